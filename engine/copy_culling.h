// The copies of DrawObjectCopies (draw_object.h) that can show.
//
// For an object with bounds (_VNT_BOUNDS, made by the scene's preparation:
// object_bounds.h), CopiesThatShow keeps, in their order, the copies that can
// set a pixel with the present GL state and the view the render pass hands
// it (copy_view.h: the modelview matrix placing the object, a perspective
// projection, the viewport):
// - a copy whose bounding box projects outside the viewport, or lies wholly
//   before the near or beyond the far plane, draws nothing and is left out;
// - a copy is hidden when every pixel its bounding box can reach is covered
//   by other copies nearer than its nearest point. A copy surely covers the
//   pixels whose centres see the disc of its inner ball (the ball inside a
//   closed convex mesh; a copy of any other mesh hides nothing) facing the
//   eye through its centre, at most at its centre's depth; the copy behind
//   is nowhere nearer than its centre's depth less its outer radius. Those
//   discs are drawn into a depth map of the viewport, and a copy whose
//   pixels (those of its box whose rays can meet its outer ball) all hold a
//   depth below its nearest is left out. Only when the drawing tests and
//   writes depth with GL_LESS or GL_LEQUAL and nothing else can drop a
//   fragment of one copy and keep the same pixel of another (no alpha or
//   stencil test, clip plane, polygon offset, stipple, line or point mode,
//   multisampling; no culling but of back faces, counter-clockwise the
//   front) and the modelview matrix keeps lengths: the pixels are then those
//   of drawing every copy. The copies kept are then ordered nearest first,
//   which changes no pixel either (but where two copies meet at the very
//   same depth) and lets the depth test drop hidden fragments early.
// An object without bounds, or any other state, keeps every copy in its order.
//
// The depth map and the copies' test are shared with a worker (jobs.h).
#pragma once

#include "GL.h"
#include "copy_view.h"
#include "draw_object.h"

#include <span>
#include <vector>

// What CopiesThatShow found, for TrianglesThatShow: whether the depth map
// holds (the depth test decides), whether back faces are culled, the view,
// and the map of the nearest discs' depths, one per viewport pixel. The
// caller keeps it between frames for its memory.
struct CopyCulling {
  bool hide = false, back = false;
  CopyView view;
  std::vector<float> depth_map;
};

void CopiesThatShow(const _VNT_OBJECT& o, const CopyView& view, std::span<const SceneCopy> copies,
                    std::vector<SceneCopy>& out, CopyCulling& culling);

// After CopiesThatShow has filled `culling` (same state): of the triangles `indices` makes of `positions` (the copies'
// vertices in the object's space), leaves out, in their order, those that
// cannot set a pixel either: outside the viewport, wound clockwise on the
// window with back faces culled (by a margin that the rasteriser's rounding
// cannot cross), or hidden as a copy is hidden, every pixel they can reach
// holding a copy nearer than their nearest vertex. A triangle with a vertex
// before the near or beyond the far plane stays. Otherwise nothing changes.
// `eye` is its working memory. It makes no GL call, and calls on different
// arrays may run on different threads at once (until the next
// CopiesThatShow with the same `culling`).
void TrianglesThatShow(const CopyCulling& culling, std::span<const _VNT_VECTOR> positions,
                       std::vector<GLuint>& indices, std::vector<_VNT_VECTOR>& eye);

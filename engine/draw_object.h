// Object drawing: one object of a scene with its fog, transform, material,
// textures and environment layer, plus the drawing used by the engine's other
// render paths.
//
//   DrawObject          the show's path: the mesh from the object's GL buffer
//                       objects, one glDrawElements (two with an environment
//                       layer).
//   DrawObjectArrays    the same job from client-side arrays (no fog, no
//                       ObjectOffset/ObjectScale, no texture scroll).
//   DrawObjectWireframe every triangle edge as a line, in one grey.
//   DrawObjectOccluder  an untextured black silhouette (flare visibility).
//   DrawFlares          a camera-facing additive sprite per flare object.
//
// The render pass sets the material's blend, depth and alpha-test state
// before calling DrawObject; the drawing sets everything else it needs and
// restores nothing but the modelview matrix (see the state notes in
// DrawObject). An object index outside the scene's table draws nothing and
// makes no GL call. Objects are drawn in world space: the caller has put the
// camera on the modelview matrix.
#pragma once

#include "copy_view.h"
#include "vnt_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The object's material, or null when its index lies outside the scene's
// material table. Such an object (the loader lets one through only with a
// distancemode that is never drawn) is treated like one beyond the draw
// distance: fog and matrix handling only.
inline const _VNT_MATERIAL* DrawObjectMaterial(const _VNT_SCENE& scene, const _VNT_OBJECT& o) {
  if (o.material < 0 || o.material >= scene.materialcount || !scene.materials) return nullptr;
  return &scene.materials[o.material];
}

void DrawObject(_VNT_SCENE& scene, int32_t index, float frame);
void DrawObjectArrays(_VNT_SCENE& scene, int32_t index, float frame);
void DrawObjectWireframe(_VNT_SCENE& scene, int32_t index, float frame, float grey);
void DrawObjectOccluder(_VNT_SCENE& scene, int32_t index, float frame);
void DrawFlares(_VNT_SCENE& scene, float frame);

// One copy of a scene in RenderSceneCopies (render.h): the ObjectOffset and
// ObjectScale a RenderScene of that copy would draw with.
struct SceneCopy {
  _VNT_VECTOR offset;
  _VNT_VECTOR scale;
};

// DrawObject once per copy, as one draw: fog, placement, distance test and
// material are done once; every copy's vertices are moved by its offset and
// scale on the CPU (normals divided by the scale, as the inverse transpose of
// the modelview matrix does) and drawn from client arrays with glDrawElements
// (one per chunk of at most eight chunks of consecutive copies, each chunk's
// arrays made on a second thread while the chunks before it are drawn: the
// pixels of one draw), then the object's buffers are bound again as
// DrawObject leaves them. Copies and triangles that cannot set a pixel
// (outside the view, turned away, or hidden behind nearer copies of a closed
// convex mesh) are left out of the draw, and the copies drawn go nearest
// first, as CopiesThatShow and TrianglesThatShow (copy_culling.h) decide from
// `camera`, the view as the render pass has set it (the camera on the
// modelview matrix), and the object's bounds. The statistics grow as for one
// DrawObject per copy. Only for objects DrawObjectCopiesPossible accepts.
void DrawObjectCopies(_VNT_SCENE& scene, int32_t index, float frame, std::span<const SceneCopy> copies,
                      const CopyView& camera);
// The object has its arrays in memory with every face index inside them, no
// environment layer, and `copies` copies fit one draw.
bool DrawObjectCopiesPossible(const _VNT_SCENE& scene, const _VNT_OBJECT& o, size_t copies);
// Frees the working memory DrawObjectCopies keeps between frames.
void ResetCopyDraw();

// Right and up vectors of a camera-facing sprite for the view direction
// v = eye - target, with Y taken as the vertical axis. When v is parallel to
// Y the camera's own right vector (view direction x world Z) stands in, and
// up completes the basis; a zero v gives right = X, up = Z. Used by the
// flares; the particles take DrawSpriteAxesFor (draw_common.h) directly and
// skip the frame's drawing for such a view instead.
void DrawSpriteBasis(const _VNT_VECTOR& v, _VNT_VECTOR& right, _VNT_VECTOR& up);

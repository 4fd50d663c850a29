// Stencil shadow volumes. See shadow.h.
#include "shadow.h"

#include "GL.h"
#include "anim.h"
#include "mesh_edges.h"

// Counts shadow volume layers per pixel in the stencil buffer, one object at a time. The
// light-facing faces are marked first, the contour is derived from those marks and the quads are
// built from the contour, so the steps must run in that order, with the same light and offset for
// marking and building. Results pass through scratch arrays on the object and the scene, the
// extrusion factor through the shared Shadow record.
ShadowState Shadow;

void ResetShadow() { Shadow = ShadowState{}; }

void MarkLightFacingFaces(_VNT_OBJECT& o, const _VNT_VECTOR& l, const _VNT_VECTOR& offset) {
  if (!o.lightvisible || !o.facecenters || !o.facenormals) return;
  for (int32_t f = 0; f < o.facecount; ++f) {
    const _VNT_VECTOR& c = o.facecenters[f];
    const _VNT_VECTOR& n = o.facenormals[f];
    const float dx = c.x + offset.x - l.x;
    const float dy = c.y + offset.y - l.y;
    const float dz = c.z + offset.z - l.z;
    // The vector runs from the light to the face centre, so a face is marked when its stored
    // normal points along it: light at the origin, centre (0, 0, 5) and normal (0, 0, 1) give 5.
    // An edge-on face gives 0 and stays unmarked.
    o.lightvisible[f] = dx * n.x + dy * n.y + dz * n.z > 0.0f;
  }
}

void FindContourEdges(_VNT_OBJECT& o) {
  if (!o.contour || !o.lightvisible) return;
  for (int32_t i = 0; i < 3 * o.facecount; ++i) o.contour[i] = 0;
  for (int32_t f = 0; f < o.facecount; ++f) {
    if (!o.lightvisible[f]) continue;
    for (int32_t e = 0; e < 3; ++e) {
      // A neighbour number outside the face table counts as none.
      const int32_t n = o.neighbours ? FaceNeighbour(o.neighbours[f], e) : -1;
      // The range checks come first so that lightvisible is not read outside the table. Edge 2 of
      // face 4 uses slot 14.
      if (n < 0 || n >= o.facecount || !o.lightvisible[n]) o.contour[f * 3 + e] = 1;
    }
  }
}

void BuildShadowVolume(_VNT_SCENE& scene, _VNT_OBJECT& o, const _VNT_VECTOR& l, const _VNT_VECTOR& offset) {
  if (!o.contour || !o.faces || !o.vertices || !scene.volumevertices) return;
  const float k = ShadowVolumeExtent;
  for (int32_t f = 0; f < o.facecount; ++f) {
    for (int32_t e = 0; e < 3; ++e) {
      if (!o.contour[f * 3 + e]) continue;
      const _VNT_VECTOR& v0 = o.vertices[FaceCorner(o.faces[f], e)];
      const _VNT_VECTOR& v1 = o.vertices[FaceCorner(o.faces[f], e + 1)];
      const _VNT_VECTOR a = {v0.x + offset.x, v0.y + offset.y, v0.z + offset.z};
      const _VNT_VECTOR b = {v1.x + offset.x, v1.y + offset.y, v1.z + offset.z};
      // Pushes the corner away from the light by k times its distance: light x 0, a.x 2 and k 10
      // give 22.
      const _VNT_VECTOR a2 = {a.x + k * (a.x - l.x), a.y + k * (a.y - l.y), a.z + k * (a.z - l.z)};
      const _VNT_VECTOR b2 = {b.x + k * (b.x - l.x), b.y + k * (b.y - l.y), b.z + k * (b.z - l.z)};
      const int32_t q = scene.volumequadcount;
      scene.volumevertices[4 * q] = a;
      scene.volumevertices[4 * q + 1] = a2;
      scene.volumevertices[4 * q + 2] = b2;
      scene.volumevertices[4 * q + 3] = b;
      scene.volumequadcount = q + 1;
    }
  }
}

void RenderShadowVolumes(_VNT_SCENE& scene, const _VNT_VECTOR& light, float frame) {
  ShadowVolumeExtent = scene.volumeextent;
  GLENABLE(GL_CULL_FACE);
  GLENABLE(GL_DEPTH_TEST);
  GLENABLE(GL_STENCIL_TEST);
  GLDEPTHMASK(GL_FALSE);
  GLDEPTHFUNC(GL_LEQUAL);
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_BLEND);
  GLSTENCILFUNC(GL_ALWAYS, 0, ~0u);
  GLCOLORMASK(0, 0, 0, 0);
  scene.volumequadcount = 0;

  const int32_t n = scene.objects ? scene.objectcount : 0;
  for (int32_t i = 0; i < n; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    if (!o.visible || !o.castshadow) continue;
    // Each object refills volumevertices from the start, so the array holds one object's quads at
    // a time.
    scene.volumequadcount = 0;
    const _VNT_VECTOR offset = ObjectTrackAtFrame(scene, i, frame);
    MarkLightFacingFaces(o, light, offset);
    FindContourEdges(o);
    BuildShadowVolume(scene, o, light, offset);

    // The volumes come from client memory: no buffer object may stay bound
    // on either target (the object drawing leaves its own bound).
    GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, 0);
    GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
    GLVERTEXPOINTER(3, GL_FLOAT, 12, scene.volumevertices);
    // Incrementing goes first because GL_DECR stops at 0: a decrement on a cleared pixel would be
    // lost and leave a false count.
    GLSTENCILOP(GL_KEEP, GL_KEEP, GL_INCR);
    GLCULLFACE(GL_BACK);
    GLDRAWELEMENTS(GL_TRIANGLES, 6 * scene.volumequadcount, GL_UNSIGNED_INT, scene.volumeindices);
    GLSTENCILOP(GL_KEEP, GL_KEEP, GL_DECR);
    GLCULLFACE(GL_FRONT);
    GLDRAWELEMENTS(GL_TRIANGLES, 6 * scene.volumequadcount, GL_UNSIGNED_INT, scene.volumeindices);
    GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
  }

  // Lighting and blending stay off after the call.
  GLCULLFACE(GL_BACK);
  GLCOLORMASK(1, 1, 1, 1);
  GLSTENCILOP(GL_KEEP, GL_KEEP, GL_KEEP);
  GLDEPTHMASK(GL_TRUE);
  GLENABLE(GL_TEXTURE_2D);
}

// Stencil shadow volumes (depth-pass method) for one point light.
//
// RenderShadowVolumes(scene, light, frame) writes the shadow volumes of every
// visible shadow-casting object into the stencil buffer: for each object it
// marks the faces turned towards the light, finds the contour edges between
// lit and unlit faces (and the open edges of lit faces), extrudes each into a
// quad away from the light, and draws the quads with colour and depth writes
// off, front faces incrementing the stencil value and back faces
// decrementing it. With the camera outside every volume the stencil buffer is
// then non-zero where the visible scene lies in shadow; darkening those
// pixels is the caller's work. The caller clears the stencil buffer first
// (ClearScreen does) and gets the stencil test left on with GL_ALWAYS.
//
// The volumes use the object's vertices moved by its position track only:
// rotation, ObjectOffset and ObjectScale do not enter them.
//
// The three steps for one object are public for tests and other passes;
// `offset` is the object's position-track value at the frame. They work in
// the scratch arrays the scene preparation allocated (lightvisible, contour,
// volumevertices, volumeindices).
#pragma once

#include "vnt_types.h"

// What the pass keeps between its steps, one record; ResetShadow (called by
// Engine_init) zeroes it.
struct ShadowState {
  // Extrusion factor of the pass: a copy of the scene's volumeextent taken
  // at the start of each RenderShadowVolumes call.
  float ShadowVolumeExtent = 0.0f;
};
extern ShadowState Shadow;
void ResetShadow();

inline float& ShadowVolumeExtent = Shadow.ShadowVolumeExtent;

void RenderShadowVolumes(_VNT_SCENE& scene, const _VNT_VECTOR& light, float frame);
void MarkLightFacingFaces(_VNT_OBJECT& object, const _VNT_VECTOR& light, const _VNT_VECTOR& offset);
void FindContourEdges(_VNT_OBJECT& object);
void BuildShadowVolume(_VNT_SCENE& scene, _VNT_OBJECT& object, const _VNT_VECTOR& light, const _VNT_VECTOR& offset);

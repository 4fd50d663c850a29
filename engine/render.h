// The scene render pass and its variants.
//
// RenderScene(scene, frame) draws a loaded and prepared scene at one
// animation frame into the current frame buffer: projection from the scene's
// camera settings (4:3, field of view in radians), the camera from its two
// tracks (world up is +Z; CameraEye/CameraTarget are updated), the eight
// lights, then every visible object pass by pass (0 .. maxpass, list order
// within a pass) with the blend, depth and alpha-test state of its material,
// each drawn by DrawObject. It neither clears nor swaps, and restores no
// state: the caller resets what it needs afterwards.
//
// A scene without a camera position or target track logs the scene error and
// is not drawn (no GL call follows the message).
//
// The variants share the skeleton:
//   RenderFlareVisibility     measures each flare object's visible colour
//                             (flarecolor) for DrawFlares; hides flare objects
//   RenderSceneThroughCamera  objects and lights of one scene through the
//                             camera of another, ObjectScale on the view
//   RenderSceneWireframe      ProjectionScale, wireframe pre-pass, no depth
//                             function table
//   RenderSceneArrays         as the wireframe variant, objects drawn from
//                             client arrays, lights set before the camera
//   PickObject                selection-mode render at (PickX, PickY);
//                             1-based number of the nearest object, 0 = none
//   SetupCamera[LookAt]       camera and projection only, both on the
//                             projection matrix
//   RenderMirrored            the scene reflected by a scale vector, the mirror
//                             object added on top, then the scene itself
#pragma once

#include "draw_object.h"
#include "particles.h"
#include "vnt_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

void RenderScene(_VNT_SCENE& scene, float frame);
void RenderFlareVisibility(_VNT_SCENE& scene, float frame);
void RenderSceneThroughCamera(_VNT_SCENE& scene, _VNT_SCENE& camera, float cameraframe, float frame);
void RenderSceneWireframe(_VNT_SCENE& scene, float frame);
void RenderSceneArrays(_VNT_SCENE& scene, float frame);
int32_t PickObject(_VNT_SCENE& scene, float frame);
void SetupCamera(_VNT_SCENE& scene, float frame);
void SetupCameraLookAt(_VNT_SCENE& scene, const _VNT_VECTOR& eye, const _VNT_VECTOR& target);
void RenderMirrored(_VNT_SCENE& scene, int32_t mirror, float frame, const _VNT_VECTOR& scale);

// Many copies of one scene: RenderSceneCopies draws what one RenderScene per
// copy would, in the copies' order, with ObjectOffset and ObjectScale set to
// each copy's offset and scale, and leaves the GL state and the statistics as
// those renders would. The copies of a frame differ only in their modelview
// matrix, so when the scene has a single drawn object (the passes would draw
// one object, without an environment layer, with a scale of no zero
// component) the state is set once and every copy goes into one vertex array
// and one draw: offset and scale are applied to the vertices on the CPU and
// the inverse scale to the normals, as the modelview matrix would. The
// pixels can differ from the one-render-per-copy path only by the rounding
// of those transforms (copies that cannot show are left out and the others
// drawn nearest first only where that changes no pixel: see
// copy_culling.h). Any other scene takes that path, RenderSceneEachCopy.
// Both leave ObjectOffset and ObjectScale as they found them.
void RenderSceneCopies(_VNT_SCENE& scene, float frame, std::span<const SceneCopy> copies);
void RenderSceneEachCopy(_VNT_SCENE& scene, float frame, std::span<const SceneCopy> copies);
// True when RenderSceneCopies draws these copies of the scene in one draw.
bool RenderCopiesBatched(const _VNT_SCENE& scene, std::span<const SceneCopy> copies);

// The messages of the camera-track check: the render passes use the first,
// the camera set-ups and the mirrored render the second.
inline constexpr const char* RENDER_NO_CAMERA =
    "VANTREL: Scene not renderable without camera animation target and position track";
inline constexpr const char* RENDER_NO_CAMERA_SETUP =
    "Vantrel: Scene not renderable without camera animation target and position track";

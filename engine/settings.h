// Engine settings, statistics counters and small utilities.
//
// The settings are plain engine-wide variables that the application may change
// between render calls; Engine_init (run once while the modules start, before
// the show's main procedure) gives them their defaults and zeroes the
// counters and the camera vectors. Tests call it again to reset.
//
// The counters are advanced by the drawing code (triangles and objects by
// DrawObject and DrawObjectArrays, particle sprites by UpdateParticles) and
// zeroed by the application at the end of every frame; nothing reads them.
#pragma once

#include "vnt_types.h"

#include <cstdint>
#include <string_view>

// --- settings -------------------------------------------------------------------
extern _VNT_VECTOR ObjectOffset;     // object-space translation of every drawn object
extern _VNT_VECTOR ObjectScale;      // object-space scale of every drawn object
extern bool ClipPlaneEnabled;        // GL_CLIP_PLANE0 in the render passes
extern double ClipPlane[4];          // a, b, c, d (world space) for glClipPlane
extern float ProjectionScale;        // uniform scale after gluPerspective
extern bool AnisotropicFiltering;    // maximum anisotropy on colour textures
extern int32_t FlarePointSize;       // point size of flare sources
extern int32_t GlowSize;             // edge of the glow texture in pixels
extern int32_t PickX;                // pick position in window pixels,
extern int32_t PickY;                // y downwards
inline constexpr bool WireframeOverlay = true;     // fixed
inline constexpr float WireframeLineWidth = 2.0f;  // fixed

// --- statistics counters ----------------------------------------------------------
extern int32_t TriangleCount;
extern int32_t ObjectCount;
extern int32_t ParticleCount;

// FindObject's result when no object has the name.
inline constexpr int32_t ENGINE_NO_OBJECT = 65535;

// Start-up procedure of the engine: every setting to its default, counters
// and CameraEye / CameraTarget to zero.
void Engine_init();

// Clears colour and depth, then stencil, to zero.
void ClearScreen();

// Reports a scene problem as one log line and returns; the show goes on.
void SceneError(std::string_view message);

// Set / clear `visible` of every object whose name equals `name` exactly
// (length and bytes, letter case significant).
void ShowObject(_VNT_SCENE& scene, std::string_view name);
void HideObject(_VNT_SCENE& scene, std::string_view name);

// Index of the last object named `name`, or ENGINE_NO_OBJECT (65535).
int32_t FindObject(const _VNT_SCENE& scene, std::string_view name);

void SetObjectOffset(float x, float y, float z);

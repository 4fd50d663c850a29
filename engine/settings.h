// Engine settings, statistics counters and small utilities.
//
// The settings are one engine-wide record (EngineSettings) that the
// application may change between render calls, each setting also reachable
// under its own name (ObjectOffset, ...); Engine_init (run once while the
// modules start, before the show's main procedure) gives them their defaults
// and resets the engine's other records. Tests call it again to reset.
//
// The counters are advanced by the drawing code (triangles and objects by
// DrawObject and DrawObjectArrays, particle sprites by UpdateParticles) and
// zeroed by the application at the end of every frame; nothing reads them.
#pragma once

#include "vnt_types.h"

#include <cstdint>
#include <string_view>

// --- settings -------------------------------------------------------------------
// One record; its member initialisers are the defaults, which ResetSettings
// (called by Engine_init) puts back.
struct EngineSettings {
  _VNT_VECTOR ObjectOffset{0.0f, 0.0f, 0.0f};  // object-space translation of every drawn object
  _VNT_VECTOR ObjectScale{1.0f, 1.0f, 1.0f};   // object-space scale of every drawn object
  bool ClipPlaneEnabled = false;               // GL_CLIP_PLANE0 in the render passes
  double ClipPlane[4] = {0.0, 0.0, 0.0, 0.0};  // a, b, c, d (world space) for glClipPlane
  float ProjectionScale = 1.0f;                // uniform scale after gluPerspective
  bool AnisotropicFiltering = true;            // maximum anisotropy on colour textures
  bool CombinedEnvironmentLayer = false;       // DrawObject adds the layer in the base pass where it can
  int32_t FlarePointSize = 5;                  // point size of flare sources (*)
  int32_t GlowSize = 8;                        // edge of the glow texture in pixels (*)
  int32_t PickX = 0;                           // pick position in window pixels at the
  int32_t PickY = 0;                           // picture's size, y downwards
  // (*) pixels of the 800 x 600 picture, scaled to its size (picture.h).
};
extern EngineSettings Settings;
void ResetSettings();

// Every setting under its own name as well.
inline _VNT_VECTOR& ObjectOffset = Settings.ObjectOffset;
inline _VNT_VECTOR& ObjectScale = Settings.ObjectScale;
inline bool& ClipPlaneEnabled = Settings.ClipPlaneEnabled;
inline double (&ClipPlane)[4] = Settings.ClipPlane;
inline float& ProjectionScale = Settings.ProjectionScale;
inline bool& AnisotropicFiltering = Settings.AnisotropicFiltering;
inline bool& CombinedEnvironmentLayer = Settings.CombinedEnvironmentLayer;
inline int32_t& FlarePointSize = Settings.FlarePointSize;
inline int32_t& GlowSize = Settings.GlowSize;
inline int32_t& PickX = Settings.PickX;
inline int32_t& PickY = Settings.PickY;
inline constexpr bool WireframeOverlay = true;     // fixed
inline constexpr float WireframeLineWidth = 2.0f;  // fixed

// --- statistics counters ----------------------------------------------------------
struct EngineCounters {
  int32_t TriangleCount = 0, ObjectCount = 0, ParticleCount = 0;
};
extern EngineCounters Counters;
void ResetCounters();

inline int32_t& TriangleCount = Counters.TriangleCount;
inline int32_t& ObjectCount = Counters.ObjectCount;
inline int32_t& ParticleCount = Counters.ParticleCount;

// FindObject's result when no object has the name.
inline constexpr int32_t ENGINE_NO_OBJECT = 65535;

// Start-up procedure of the engine, which tests call again to start afresh:
// puts the settings, the counters, the camera of the last pass, the
// frame-buffer texture names, the shadow extent, the particles' random
// generator and the copies' drawing memory back to their start
// (ResetSettings, ResetCounters, ResetCamera, ResetFrameBuffers, ResetShadow,
// ResetParticleRandom, ResetCopyDraw). The scene writer's
// version (SceneLoader_init) and the texture table (ResetTextures) have
// resets of their own.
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

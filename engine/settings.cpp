// Engine settings, counters and utilities. See settings.h.
#include "settings.h"

#include "Base.h"
#include "GL.h"
#include "anim.h"
#include "draw_object.h"
#include "framebuffer.h"
#include "particles.h"
#include "shadow.h"

// Holds the engine-wide settings and counter records and resets them in place. The object helpers
// scan the scene's table linearly by exact name, bounded by object_total, so a scene without
// objects gives no match.
EngineSettings Settings;
EngineCounters Counters;

namespace {
// The objects a scene really has: a table that was never allocated, or a
// negative count, holds none.
int32_t object_total(const _VNT_SCENE& scene) {
  return scene.objects && scene.objectcount > 0 ? scene.objectcount : 0;
}

void set_visible(_VNT_SCENE& scene, std::string_view name, vbool visible) {
  const int32_t n = object_total(scene);
  // No early exit: objects sharing the name all change together.
  for (int32_t i = 0; i < n; ++i)
    if (scene.objects[i].name.view() == name) scene.objects[i].visible = visible;
}
}  // namespace

// Assigns into the existing record, so the references bound to its fields, such as ObjectOffset,
// stay valid.
void ResetSettings() { Settings = EngineSettings{}; }

void ResetCounters() { Counters = EngineCounters{}; }

void Engine_init() {
  ResetSettings();
  ResetCounters();
  ResetCamera();
  ResetFrameBuffers();
  ResetShadow();
  ResetParticleRandom();
  ResetCopyDraw();
}

void ClearScreen() {
  GLCLEARCOLOR(0, 0, 0, 0);
  // glClear obeys the write masks, so depth writes must be on here.
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GLCLEAR(GL_STENCIL_BUFFER_BIT);
}

void SceneError(std::string_view message) { LOG(message); }

void ShowObject(_VNT_SCENE& scene, std::string_view name) { set_visible(scene, name, 1); }

void HideObject(_VNT_SCENE& scene, std::string_view name) { set_visible(scene, name, 0); }

int32_t FindObject(const _VNT_SCENE& scene, std::string_view name) {
  int32_t found = ENGINE_NO_OBJECT;
  const int32_t n = object_total(scene);
  // Runs to the end so the last match wins: matches at 2 and 5 give 5.
  for (int32_t i = 0; i < n; ++i)
    if (scene.objects[i].name.view() == name) found = i;
  return found;
}

// Writes through to Settings, so the offset lasts until changed or ResetSettings.
void SetObjectOffset(float x, float y, float z) { ObjectOffset = {x, y, z}; }

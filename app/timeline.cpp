// The show's time windows, its carried state and seeks. See timeline.h.
#include "timeline.h"

#include "GL.h"
#include "anim.h"
#include "font.h"
#include "ife.h"
#include "particles.h"
#include "render.h"
#include "settings.h"
#include "still_layer.h"
#include "voxel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The road of a frame. Each window below calls the operations through
// ShowCalls, a table the tests swap for a recorder of the drawing sequence;
// in the show it holds these functions:
//   ShowCalls.clear      ClearScreen          (engine/settings.cpp)
//   ShowCalls.overlay    DrawShowOverlay      (app/still_layer.cpp: DrawOverlay,
//                                              ife/ife.cpp, or a still one's copy)
//   ShowCalls.scene      RenderScene          (engine/render.cpp)
//   ShowCalls.particles  UpdateParticles      (engine/particles.cpp)
//   ShowCalls.voxels     DrawVoxelFieldPart   (app/voxel.cpp, window 3)
//   ShowCalls.counter    UpdateFrameCounter   (app/font.cpp)
// So `ShowCalls.scene(Show.gears, f)` in window4 is RenderScene(Show.gears, f).
const ShowCallTable ShowCallsDefault = {
    ClearScreen, DrawShowOverlay, RenderScene, UpdateParticles, DrawVoxelFieldPart, UpdateFrameCounter,
};
TimelineState ShowTimeline;

void ResetTimeline() { ShowTimeline = TimelineState{}; }

namespace {

// Milliseconds as the time of an overlay or a scene frame: divided by the
// milliseconds per unit in double precision, handed on as a float.
float ms_to_units(int64_t ms, double ms_per_unit) {
  return static_cast<float>(static_cast<double>(ms) / ms_per_unit);
}

void post_scene_reset() {
  GLDISABLE(GL_LIGHTING);
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLDEPTHFUNC(GL_LEQUAL);
}

void end_of_frame_reset() {
  GLDISABLE(GL_DEPTH_TEST);
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLENABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_LIGHTING);
  GLCOLOR3F(1, 1, 1);
  TriangleCount = 0;
  ObjectCount = 0;
  ParticleCount = 0;
}

// Window 4: gears whose name has "J" as its fourth character turn one way,
// "B" the other, both at t / 10 degrees about Z.
void turn_gears(uint32_t t) {
  _VNT_SCENE& s = Show.gears;
  for (int32_t i = 0; i < s.objectcount; ++i) {
    std::string_view name = s.objects[i].name.view();
    if (name.size() < 4) continue;
    if (name[3] == 'J') s.objects[i].rotation.z = static_cast<float>(t / 10.0);
    if (name[3] == 'B') s.objects[i].rotation.z = static_cast<float>(-(t / 10.0));
  }
}

// The frame values of the particle windows, shared by the drawn frame and the
// stepped one so that both feed the simulation the same numbers.
int32_t window2_scene_frame(int64_t u) {
  return static_cast<int32_t>(ShowNearest(static_cast<double>(u) / 15.3) % 100);
}
float window7_scene_frame(int64_t u) { return ms_to_units(u, 32.0); }

// What the frame at u does to the pool of a particle window, without drawing:
// the camera the scene render would leave, then the update.
void step_particles(_VNT_SCENE& scene, float scene_frame, float particle_frame) {
  if (SceneHasCamera(scene)) CameraAtFrame(scene, scene_frame, CameraEye, CameraTarget);
  StepParticles(scene, particle_frame);
}

void window1(uint32_t t) {
  ShowCalls.clear();
  ShowCalls.overlay(Show.zentra01, ms_to_units(t, 12.9));
}

void window2(int64_t u) {
  ShowCalls.clear();
  ShowCalls.overlay(Show.zentra03, ms_to_units(u, 15.3));
  GLDISABLE(GL_LIGHTING);
  SceneFrame = window2_scene_frame(u);
  ShowCalls.scene(Show.particle, static_cast<float>(SceneFrame));
  post_scene_reset();
  ShowCalls.particles(Show.particle, static_cast<float>(SceneFrame));
  ShowCalls.overlay(Show.zentra02, ms_to_units(u, 15.3));
}

void window3(uint32_t t, int64_t u, size_t voxel_copies) {
  ShowCalls.clear();
  ShowCalls.overlay(Show.zentra05, 0.0f);
  GLDISABLE(GL_LIGHTING);
  GLENABLE(GL_NORMALIZE);
  ShowTimeline.frame.normalize = true;
  ShowCalls.voxels(Show.sphere_smooth, t, ms_to_units(u, 23.4), voxel_copies);
  post_scene_reset();
  ShowCalls.overlay(Show.zentra04, ms_to_units(u, 23.4));
  ShowCalls.overlay(Show.xfade, ms_to_units(u, 23.4));
}

void window4(uint32_t t, int64_t u) {
  ShowCalls.clear();
  GLDISABLE(GL_LIGHTING);
  turn_gears(t);
  ShowCalls.scene(Show.gears, ms_to_units(u, 26.4));
  post_scene_reset();
  ShowCalls.overlay(Show.zentra06, ms_to_units(u, 26.4));
}

void window5(uint32_t t, int64_t u) {
  ShowCalls.clear();
  ShowCalls.overlay(Show.zentra07, ms_to_units(u, 23.0));
  if (Show.squid.objectcount > 0)
    Show.squid.objects[0].rotation = {static_cast<float>(-(t / 10.0)), static_cast<float>(t / 12.0),
                                      static_cast<float>(t / 82.0)};
  ShowCalls.scene(Show.squid, ms_to_units(u, 23.0));
  post_scene_reset();
  ShowCalls.overlay(Show.xfade, ms_to_units(u, 23.0));
}

void window6(int64_t u) {
  ShowCalls.clear();
  const double x = static_cast<double>(u) / 23.0;
  ShowCalls.overlay(Show.zentra08, static_cast<float>(x));
  GLDISABLE(GL_LIGHTING);
  SceneFrame = static_cast<int32_t>(ShowNearest((x - 500.0) * 2.0));
  if (x > 500.0) {
    ShowCalls.scene(Show.dino, static_cast<float>(SceneFrame));
    post_scene_reset();
    ShowCalls.overlay(Show.xfade, static_cast<float>(SceneFrame));
  }
  ShowCalls.overlay(Show.xfade, static_cast<float>(x));
}

void window7(int64_t u) {
  ShowCalls.clear();
  GLDISABLE(GL_LIGHTING);
  ShowCalls.scene(Show.worm, window7_scene_frame(u));
  post_scene_reset();
  ShowCalls.particles(Show.worm, 0.0f);
  ShowCalls.overlay(Show.zentra09, ms_to_units(u, 15.5));
  ShowCalls.overlay(Show.xfade, ms_to_units(u, 15.5));
}

void window8(uint32_t t, int64_t u) {
  ShowCalls.clear();
  ShowCalls.overlay(Show.bkgend, ms_to_units(u, 19.2));
  GLDISABLE(GL_LIGHTING);
  const double z = 400.0 - static_cast<double>(u) / 10.0;
  ObjectOffset.z = static_cast<float>(z < 0.0 ? 0.0 : z);
  if (Show.pyramid.objectcount > 0) Show.pyramid.objects[0].rotation.z = static_cast<float>(t / 10.0);
  ShowCalls.scene(Show.pyramid, 0.0f);
  post_scene_reset();
  ObjectOffset.z = 0.0f;
  ShowCalls.overlay(Show.flashend, ms_to_units(u, 19.2));
}

}  // namespace

int ShowWindowAt(uint32_t t) {
  int window = 1;
  for (size_t i = 1; i < SHOW_WINDOW_START.size(); ++i)
    if (t >= SHOW_WINDOW_START[i]) window = static_cast<int>(i) + 1;
  return window;
}

int64_t ShowNearest(double x) { return static_cast<int64_t>(std::nearbyint(x)); }

void DrawShowFrame(uint32_t t, const ShowFrameOptions& options) {
  const int window = ShowWindowAt(t);
  const int64_t u = static_cast<int64_t>(t) - static_cast<int64_t>(SHOW_WINDOW_START[window - 1]);
  switch (window) {
    case 1: window1(t); break;
    case 2: window2(u); break;
    case 3: window3(t, u, options.voxel_copies); break;
    case 4: window4(t, u); break;
    case 5: window5(t, u); break;
    case 6: window6(u); break;
    case 7: window7(u); break;
    default: window8(t, u); break;
  }
  ShowCalls.overlay(Show.hitflash, static_cast<float>(t / 120.0));
  end_of_frame_reset();
  if (options.counter) ShowCalls.counter(t);
}

ShowCarriedState SaveShowState() {
  ShowCarriedState s;
  s.frame = ShowTimeline.frame;
  auto pool = [](const _VNT_SCENE& scene) {
    return scene.particles ? std::vector<_VNT_PARTICLE>(scene.particles, scene.particles + scene.particlecount)
                           : std::vector<_VNT_PARTICLE>{};
  };
  s.particle_pool = pool(Show.particle);
  s.worm_pool = pool(Show.worm);
  s.random = ParticleRandomState();
  s.counter = Font.counter;
  return s;
}

namespace {

void set_normalize(bool on) {
  ShowTimeline.frame.normalize = on;
  if (on)
    GLENABLE(GL_NORMALIZE);
  else
    GLDISABLE(GL_NORMALIZE);
}

}  // namespace

void RestoreShowState(const ShowCarriedState& s) {
  ShowTimeline.frame = s.frame;
  auto pool = [](_VNT_SCENE& scene, const std::vector<_VNT_PARTICLE>& saved) {
    if (scene.particles && saved.size() == static_cast<size_t>(scene.particlecount))
      std::copy(saved.begin(), saved.end(), scene.particles);
  };
  pool(Show.particle, s.particle_pool);
  pool(Show.worm, s.worm_pool);
  ParticleRandomSeed(s.random);
  Font.counter = s.counter;
  set_normalize(s.frame.normalize);
}

uint32_t ShowFrameTime(uint32_t from, uint64_t k, uint32_t fps) {
  // k x 1000 stays far below 2^53 for any frame count a show time can have.
  return from + static_cast<uint32_t>(ShowNearest(static_cast<double>(k) * 1000.0 / fps));
}

namespace {

// What the frame at show time f does to the particle windows' pools, without
// drawing; true when it is a frame of window 3 or later.
bool step_frame(_VNT_SCENE& particle, _VNT_SCENE& worm, uint32_t f) {
  const int window = ShowWindowAt(f);
  const int64_t u = static_cast<int64_t>(f) - static_cast<int64_t>(SHOW_WINDOW_START[window - 1]);
  if (window == 2)
    step_particles(particle, static_cast<float>(window2_scene_frame(u)), static_cast<float>(window2_scene_frame(u)));
  if (window == 7) step_particles(worm, window7_scene_frame(u), 0.0f);
  return window >= 3;
}

}  // namespace

// Steps the particle windows as a run from 0 at fps frames per second does
// before t; true when such a run has drawn a frame of window 3 or later.
bool SeekParticlePools(_VNT_SCENE& particle, _VNT_SCENE& worm, uint32_t t, uint32_t fps) {
  if (fps == 0) fps = SHOW_STEP_FPS;
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  ResetParticles(particle);
  ResetParticles(worm);
  // Nothing is stepped after window 7, and every frame rate has frames
  // between window 2 and it: the walk stops there, however late t is.
  const uint32_t limit = std::min(t, SHOW_WINDOW_START[7]);
  bool past_window2 = t > limit;
  for (uint64_t k = 0;; ++k) {
    const uint32_t f = ShowFrameTime(0, k, fps);
    if (f >= limit) break;
    if (step_frame(particle, worm, f)) past_window2 = true;
  }
  return past_window2;
}

void ShowSeek(uint32_t t, uint32_t fps) { set_normalize(SeekParticlePools(Show.particle, Show.worm, t, fps)); }

void ShowSeekRun(uint32_t from, uint64_t frames, uint32_t fps) {
  if (fps == 0) fps = SHOW_STEP_FPS;
  bool past_window2 = SeekParticlePools(Show.particle, Show.worm, from, fps);
  for (uint64_t k = 0; k < frames; ++k) {
    const uint32_t f = ShowFrameTime(from, k, fps);
    if (f >= SHOW_WINDOW_START[7]) {
      past_window2 = true;
      break;
    }
    if (step_frame(Show.particle, Show.worm, f)) past_window2 = true;
  }
  set_normalize(past_window2);
}

void SeekShowState(uint32_t t, uint32_t fps) {
  ShowSeek(t, fps);
  // The frame counter measures from the first frame after the seek.
  FrameCount = 0;
  FrameCountTime = static_cast<int32_t>(t);
}

// The show's assets, time windows and main loop. See timeline.h.
#include "timeline.h"

#include "GL.h"
#include "anim.h"
#include "backdrop.h"
#include "font.h"
#include "framebuffer.h"
#include "ife.h"
#include "particles.h"
#include "player.h"
#include "render.h"
#include "scene.h"
#include "settings.h"
#include "texture.h"
#include "texture_prefetch.h"
#include "voxel.h"
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <span>
#include <vector>

ShowAssets Show;
int32_t SceneFrame;

namespace {
// Whether the show has switched normal rescaling on (window 3 does, for
// good); kept beside the GL state so that saving it needs no GL query.
bool NormalizeOn;
}  // namespace

// The road of a frame. Each window below calls the operations through
// ShowCalls, a table the tests swap for a recorder of the drawing sequence;
// in the show it holds these functions:
//   ShowCalls.clear      ClearScreen          (engine/settings.cpp)
//   ShowCalls.overlay    DrawOverlay          (ife/ife.cpp)
//   ShowCalls.backdrop   DrawStillBackdrop    (app/backdrop.cpp, window 3)
//   ShowCalls.scene      RenderScene          (engine/render.cpp)
//   ShowCalls.particles  UpdateParticles      (engine/particles.cpp)
//   ShowCalls.voxels     DrawVoxelField       (app/voxel.cpp, window 3)
//   ShowCalls.counter    UpdateFrameCounter   (app/font.cpp)
// So `ShowCalls.scene(Show.gears, f)` in window4 is RenderScene(Show.gears, f).
const ShowCallTable ShowCallsDefault = {
    ClearScreen, DrawOverlay, DrawStillBackdrop, RenderScene, UpdateParticles, DrawVoxelField, UpdateFrameCounter,
};
ShowCallTable ShowCalls = ShowCallsDefault;

namespace {

constexpr const char* kTextures = SHOW_TEXTURE_DIR;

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

void window3(uint32_t t, int64_t u) {
  ShowCalls.clear();
  ShowCalls.backdrop(Show.zentra05, 0.0f);
  GLDISABLE(GL_LIGHTING);
  GLENABLE(GL_NORMALIZE);
  NormalizeOn = true;
  ShowCalls.voxels(Show.sphere_smooth, t, ms_to_units(u, 23.4));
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

const std::array<ShowOverlayFile, 13> SHOW_OVERLAY_FILES = {{
    {&Show.zentra01, "data/zentra01.ife"}, {&Show.zentra02, "data/zentra02.ife"},
    {&Show.zentra03, "data/zentra03.ife"}, {&Show.zentra04, "data/zentra04.ife"},
    {&Show.zentra05, "data/zentra05.ife"}, {&Show.zentra06, "data/zentra06.ife"},
    {&Show.zentra07, "data/zentra07.ife"}, {&Show.zentra08, "data/zentra08.ife"},
    {&Show.zentra09, "data/zentra09.ife"}, {&Show.xfade, "data/xfade.ife"},
    {&Show.hitflash, "data/hitflash.ife"}, {&Show.flashend, "data/flashend.ife"},
    {&Show.bkgend, "data/bkgend.ife"},
}};

const std::array<ShowSceneFile, 7> SHOW_SCENE_FILES = {{
    {&Show.particle, "data/particle.vnt", 5000}, {&Show.sphere_smooth, "data/sphere_smooth.vnt", 0},
    {&Show.gears, "data/gears.vnt", 0},          {&Show.dino, "data/dino.vnt", 0},
    {&Show.worm, "data/worm.vnt", 5000},         {&Show.pyramid, "data/pyramid.vnt", 0},
    {&Show.squid, "data/squid.vnt", 0},
}};

namespace {

void load_scene(const ShowSceneFile& a) {
  LoadScene(*a.scene, a.file);
  LoadSceneTextures(*a.scene, kTextures);
  if (a.particles > 0) SetupParticles(*a.scene, a.particles);
}

}  // namespace

void PrefetchShowTextures() {
  // The overlays' images in the order LoadShowAssets asks for them (each
  // overlay file is read again there: a few kilobytes), then every other
  // image of the folder; a file that cannot be read is left to the loading.
  std::vector<std::string> paths;
  auto add = [&](std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  };
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) {
    std::FILE* f = std::fopen(a.file, "r");
    if (!f) continue;
    try {
      IfeReader in{f, a.file};
      for (const IfeLayerText& layer : IfeParse(in).layers) {
        const std::string_view name = layer.layer.name.view();
        if (name != "RT" && name != "GLOW") add(std::string(kTextures) + "/" + std::string(name));
      }
    } catch (const std::exception&) {
    }
    std::fclose(f);
  }
  std::error_code ec;
  std::vector<std::string> rest;
  for (const auto& e : std::filesystem::directory_iterator(kTextures, ec))
    if (e.is_regular_file(ec)) rest.push_back(std::string(kTextures) + "/" + e.path().filename().string());
  std::sort(rest.begin(), rest.end());
  for (std::string& path : rest) add(std::move(path));
  PrefetchTextures(std::move(paths), 1);
}

namespace {

// The assets in the asset table's order; of the frame-buffer textures only
// the first (the one loaders name) when `all_frame_buffers` is false.
void load_assets(bool all_frame_buffers) {
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) LoadOverlay(*a.overlay, a.file, kTextures);

  // Materials may name the frame-buffer copy, so it exists before any scene.
  if (all_frame_buffers)
    CreateFrameBufferTextures();
  else
    CreateFrameBufferTexture(0);

  for (const ShowSceneFile& a : SHOW_SCENE_FILES) load_scene(a);
}

}  // namespace

void LoadShowAssets() { load_assets(true); }

void LoadShowAssetsFirst() {
  // Every image is read and checked now; the uploads of those the first
  // window's frames do not draw wait for the load steps.
  DeferTextureUploads(true);
  load_assets(false);
  DeferTextureUploads(false);
  for (const ife_interface* overlay : {&Show.zentra01, &Show.hitflash})
    for (int32_t i = 0; overlay->layers && i < overlay->layercount; ++i)
      UploadPendingTexture(overlay->layers[i].texture);
}

size_t ShowLoadStepCount() { return FRAMEBUFFER_TEXTURES - 1; }

void ShowLoadStep(size_t i) {
  if (i + 1 < FRAMEBUFFER_TEXTURES) CreateFrameBufferTexture(static_cast<int32_t>(i + 1));
}

bool ShowUploadStep() {
  // Small images share a step: up to about a frame's worth of texels.
  return UploadPendingTextures(512 * 512);
}

int ShowWindowAt(uint32_t t) {
  int window = 1;
  for (size_t i = 1; i < SHOW_WINDOW_START.size(); ++i)
    if (t >= SHOW_WINDOW_START[i]) window = static_cast<int>(i) + 1;
  return window;
}

int64_t ShowNearest(double x) { return static_cast<int64_t>(std::nearbyint(x)); }

void DrawShowFrame(uint32_t t) {
  const int window = ShowWindowAt(t);
  const int64_t u = static_cast<int64_t>(t) - static_cast<int64_t>(SHOW_WINDOW_START[window - 1]);
  switch (window) {
    case 1: window1(t); break;
    case 2: window2(u); break;
    case 3: window3(t, u); break;
    case 4: window4(t, u); break;
    case 5: window5(t, u); break;
    case 6: window6(u); break;
    case 7: window7(u); break;
    default: window8(t, u); break;
  }
  ShowCalls.overlay(Show.hitflash, static_cast<float>(t / 120.0));
  end_of_frame_reset();
  ShowCalls.counter(t);
}

ShowCarriedState SaveShowState() {
  ShowCarriedState s;
  s.scene_frame = SceneFrame;
  auto pool = [](const _VNT_SCENE& scene) {
    return scene.particles ? std::vector<_VNT_PARTICLE>(scene.particles, scene.particles + scene.particlecount)
                           : std::vector<_VNT_PARTICLE>{};
  };
  s.particle_pool = pool(Show.particle);
  s.worm_pool = pool(Show.worm);
  s.random = ParticleRandomState();
  s.frame_count = FrameCount;
  s.frame_count_time = FrameCountTime;
  s.normalize = NormalizeOn;
  return s;
}

namespace {

void set_normalize(bool on) {
  NormalizeOn = on;
  if (on)
    GLENABLE(GL_NORMALIZE);
  else
    GLDISABLE(GL_NORMALIZE);
}

}  // namespace

void RestoreShowState(const ShowCarriedState& s) {
  SceneFrame = s.scene_frame;
  auto pool = [](_VNT_SCENE& scene, const std::vector<_VNT_PARTICLE>& saved) {
    if (scene.particles && saved.size() == static_cast<size_t>(scene.particlecount))
      std::copy(saved.begin(), saved.end(), scene.particles);
  };
  pool(Show.particle, s.particle_pool);
  pool(Show.worm, s.worm_pool);
  ParticleRandomSeed(s.random);
  FrameCount = s.frame_count;
  FrameCountTime = s.frame_count_time;
  set_normalize(s.normalize);
}

const std::vector<WarmUpStep>& WarmUpSteps() {
  static const std::vector<WarmUpStep> steps = [] {
    // The voxel field's buffers grow with the lit cells (up to about 900):
    // about 0.1 ms per cell the first time, more where a buffer is moved to
    // a larger one, in steps of a hundred.
    constexpr size_t kVoxelSteps[] = {100, 200, 300, 400, 500, 600, 700, 800};
    std::vector<WarmUpStep> list;
    for (size_t w = 1; w < SHOW_WINDOW_START.size(); ++w) {
      const uint32_t begin = SHOW_WINDOW_START[w];
      const uint32_t end = w + 1 < SHOW_WINDOW_START.size() ? SHOW_WINDOW_START[w + 1] : SHOW_LENGTH_MS;
      const uint32_t first = begin + (end - begin) / 4 * 3;
      if (w == 2)
        for (size_t copies : kVoxelSteps) list.push_back({first, copies});
      list.push_back({first});
      list.push_back({begin + (end - begin) / 4});
    }
    return list;
  }();
  return steps;
}

namespace {

// The voxel field of a warm-up step with its most lit cells.
size_t WarmUpVoxelCopies = SIZE_MAX;

// The frames of `steps` into the small viewport, then one of the first
// window, between a save and a restore of the carried state.
void warm_up_frames(std::span<const WarmUpStep> steps) {
  const ShowCarriedState saved = SaveShowState();
  const ShowCallTable calls = ShowCalls;
  ShowCalls.counter = [](uint32_t) {};
  if (ShowCalls.voxels == DrawVoxelField)
    ShowCalls.voxels = [](_VNT_SCENE& sphere, uint32_t t, float frame) {
      DrawVoxelFieldPart(sphere, t, frame, WarmUpVoxelCopies);
    };
  // llvmpipe compiles a shader variant for each new combination of state,
  // whatever the size of what is drawn: into a viewport of a few pixels the
  // frames make the same variants with almost no rasterisation.
  GLint viewport[4] = {0, 0, DEMO_WIDTH, DEMO_HEIGHT};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  GLVIEWPORT(viewport[0], viewport[1], WARM_UP_WIDTH, WARM_UP_HEIGHT);
  for (const WarmUpStep& step : steps) {
    WarmUpVoxelCopies = step.voxel_copies;
    DrawShowFrame(step.t);
  }
  DrawShowFrame(SHOW_WINDOW_START[1] / 4);
  GLVIEWPORT(viewport[0], viewport[1], viewport[2], viewport[3]);

  ShowCalls = calls;
  // Window 3 switches normal rescaling on for good; the frames that follow
  // see it as before the warm-up, and the particles as never stepped.
  RestoreShowState(saved);
}

}  // namespace

void WarmUpShowStep(const WarmUpStep& step) { warm_up_frames({&step, 1}); }

void WarmUpShow() {
  warm_up_frames(WarmUpSteps());
  GLFINISH();
}

uint32_t ShowFrameTime(uint32_t from, uint64_t k, uint32_t fps) {
  // k x 1000 stays far below 2^53 for any frame count a show time can have.
  return from + static_cast<uint32_t>(ShowNearest(static_cast<double>(k) * 1000.0 / fps));
}

namespace {

// Steps the particle windows as a run from 0 at fps frames per second does
// before t; true when such a run has drawn a frame of window 3 or later.
bool seek_particles(uint32_t t, uint32_t fps) {
  if (fps == 0) fps = SHOW_STEP_FPS;
  ParticleRandomSeed(PARTICLE_RANDOM_SEED);
  ResetParticles(Show.particle);
  ResetParticles(Show.worm);
  // Nothing is stepped after window 7, and every frame rate has frames
  // between window 2 and it: the walk stops there, however late t is.
  const uint32_t limit = std::min(t, SHOW_WINDOW_START[7]);
  bool past_window2 = t > limit;
  for (uint64_t k = 0;; ++k) {
    const uint32_t f = ShowFrameTime(0, k, fps);
    if (f >= limit) break;
    const int window = ShowWindowAt(f);
    const int64_t u = static_cast<int64_t>(f) - static_cast<int64_t>(SHOW_WINDOW_START[window - 1]);
    if (window == 2) step_particles(Show.particle, static_cast<float>(window2_scene_frame(u)),
                                    static_cast<float>(window2_scene_frame(u)));
    if (window == 7) step_particles(Show.worm, window7_scene_frame(u), 0.0f);
    if (window >= 3) past_window2 = true;
  }
  return past_window2;
}

}  // namespace

void ShowSeek(uint32_t t, uint32_t fps) { set_normalize(seek_particles(t, fps)); }

void SeekShowState(uint32_t t, uint32_t fps) {
  ShowSeek(t, fps);
  // The frame counter measures from the first frame after the seek.
  FrameCount = 0;
  FrameCountTime = static_cast<int32_t>(t);
}

namespace {

// The show time a run has reached: `anchor_time` at clock reading
// `anchor_ticks`, advancing with the clock unless paused.
struct RunClock {
  uint32_t (*clock)();
  uint32_t anchor_time;
  uint32_t anchor_ticks;
};

// Applies what the player asked for since the last frame: a pause, a
// resume, a seek. The carried state of a paused frame is kept so that every
// redraw of it starts from the same state.
void apply_player_requests(PlayerState& p, RunClock& c, const ShowRunOptions& options) {
  if (p.toggle_pause) {
    p.toggle_pause = false;
    if (!p.paused) {
      p.paused = true;
      // The picture stops where its clock is now (the music too), and the
      // paused frame is the one a single render of that time draws.
      if (p.seek < 0) p.seek = static_cast<uint32_t>(c.clock() - c.anchor_ticks + c.anchor_time);
    } else {
      p.paused = false;
      if (p.seek < 0) {
        c.anchor_ticks = c.clock();
        if (options.on_seek) options.on_seek(c.anchor_time, false);
      }
    }
  }
  if (p.seek >= 0) {
    const uint32_t t = static_cast<uint32_t>(std::min<int64_t>(p.seek, SHOW_LENGTH_MS - 1));
    p.seek = -1;
    // Silent while the state is set: stepping the particle windows takes a
    // while, and the music must not run ahead of the picture meanwhile.
    if (options.on_seek) options.on_seek(t, true);
    SeekShowState(t, SHOW_STEP_FPS);
    if (p.paused) p.paused_state = SaveShowState();
    c.anchor_time = t;
    c.anchor_ticks = c.clock();
    if (options.on_seek) options.on_seek(t, p.paused);
  }
}

}  // namespace

void RunShow(uint32_t (*clock)(), const ShowRunOptions& options) {
  RunClock c{clock ? clock : SDL_GetTicks, options.start, 0};
  PlayerState* player = options.player;
  bool (*step)() = options.start_step;
  auto steps_rest = [&] {
    while (step && step()) {
    }
    step = nullptr;
  };
  if (ShowWindowAt(c.anchor_time) != 1) steps_rest();
  if (c.anchor_time > 0) SeekShowState(c.anchor_time, SHOW_STEP_FPS);
  if (player && player->paused) player->paused_state = SaveShowState();
  if (options.on_seek) options.on_seek(c.anchor_time, player && player->paused);
  c.anchor_ticks = c.clock();
  uint32_t t = 0;
  bool done = false;
  bool shown_first = false;
  // The test uses the t of the previous frame: the frame that first reaches
  // the end is still drawn and shown.
  while (!done && (t < SHOW_LENGTH_MS || options.loop)) {
    if (t >= SHOW_LENGTH_MS) {
      SeekShowState(0, SHOW_STEP_FPS);
      if (options.on_restart) options.on_restart();
      c.anchor_ticks = c.clock();
      c.anchor_time = 0;
    }
    if (player) apply_player_requests(*player, c, options);
    auto frame_time = [&] {
      return player && player->paused ? c.anchor_time : c.clock() - c.anchor_ticks + c.anchor_time;
    };
    t = frame_time();
    if (step) {
      // From the second frame on: the first is shown as soon as it can be.
      if (ShowWindowAt(t) != 1)
        steps_rest();
      else if (shown_first && !step())
        step = nullptr;
      t = frame_time();
    }
    if (player && player->paused) RestoreShowState(player->paused_state);
    DrawShowFrame(t);
    shown_first = true;
    if (player) player->shown = t;
    if (options.after_frame) options.after_frame(t);
    if (options.between_frames) options.between_frames(t);
    done = PumpMessages();
  }
}

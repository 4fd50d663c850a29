// The show: its assets and the fixed timeline of eight time windows.
//
// LoadShowAssets loads the thirteen overlays, the frame-buffer textures and
// the seven scenes in the order of the asset table. DrawShowFrame draws one
// frame at show time t (milliseconds): the time window that contains t, the
// flash overlay, the end-of-frame reset and the frame counter. RunShow is the
// main loop around it, against the millisecond clock, until the window closes
// or the first frame at or past SHOW_LENGTH_MS has been shown. qel-render
// calls DrawShowFrame directly.
//
// The operations a frame calls go through ShowCalls, so a test can record
// the drawing sequence of any show time.
#pragma once

#include "ife_type.h"
#include "vnt_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t SHOW_LENGTH_MS = 158880;

// Start of each time window in milliseconds; window n runs from
// SHOW_WINDOW_START[n - 1] to the next start.
inline constexpr std::array<uint32_t, 8> SHOW_WINDOW_START = {0,      12900,  28200,  51600,
                                                              78000,  101000, 124000, 139680};

struct ShowAssets {
  ife_interface zentra01, zentra02, zentra03, zentra04, zentra05, zentra06, zentra07, zentra08,
      zentra09, xfade, hitflash, flashend, bkgend;
  _VNT_SCENE particle, sphere_smooth, gears, dino, worm, pyramid, squid;
};
extern ShowAssets Show;

// Written and read in windows 2 and 6.
extern int32_t SceneFrame;

struct ShowCallTable {
  void (*clear)();
  void (*overlay)(ife_interface& overlay, float time);
  void (*scene)(_VNT_SCENE& scene, float frame);
  void (*particles)(_VNT_SCENE& scene, float frame);
  void (*voxels)(_VNT_SCENE& sphere, uint32_t t, float frame);
  void (*counter)(uint32_t t);
};
extern ShowCallTable ShowCalls;
extern const ShowCallTable ShowCallsDefault;

// The asset table: the file of every overlay and scene, in loading order;
// scenes with particles get a pool of that size.
struct ShowOverlayFile {
  ife_interface* overlay;
  const char* file;
};
struct ShowSceneFile {
  _VNT_SCENE* scene;
  const char* file;
  int32_t particles;  // pool size, 0 for none
};
extern const std::array<ShowOverlayFile, 13> SHOW_OVERLAY_FILES;
extern const std::array<ShowSceneFile, 7> SHOW_SCENE_FILES;
// Folder of the images the overlays and scenes name.
inline constexpr const char* SHOW_TEXTURE_DIR = "textures";

// Throws InputError when an asset cannot be read.
void LoadShowAssets();
// The same in two parts, for a show that starts drawing before all is
// made: LoadShowAssetsFirst loads every overlay and scene but makes only the
// first frame-buffer texture (the one loaders name; the others hold zeroes
// until a copy and cost about 9 ms each to make), then ShowLoadStep(i) for i
// from 0 to ShowLoadStepCount() - 1 makes one of the others each. The first
// throws as LoadShowAssets does. It reads and checks every image, but
// uploads only those of the first window's overlays (zentra01 and the
// hit flash); ShowUploadStep uploads the others, a few at a time (false when
// none is left), and must have run out before anything else is drawn.
void LoadShowAssetsFirst();
size_t ShowLoadStepCount();
void ShowLoadStep(size_t i);
bool ShowUploadStep();
// Starts decoding the images LoadShowAssets will load on a worker thread
// (PrefetchTextures), the overlays' images first in their loading order;
// LoadShowAssets then takes them decoded. FinishPrefetch frees the rest.
void PrefetchShowTextures();

// 1..8: the time window that contains show time t.
int ShowWindowAt(uint32_t t);

// Rounds to the nearest integer, ties to even.
int64_t ShowNearest(double x);

void DrawShowFrame(uint32_t t);

// What the show carries from one frame to the next besides what every frame
// sets again: the scene frame of windows 2 and 6, the two particle pools and
// the particles' random generator, the frame counter, and normal rescaling
// (window 3 switches it on for good). SaveShowState takes a copy,
// RestoreShowState puts one back (GL_NORMALIZE included), SeekShowState sets
// it as a run from show time 0 at fps frames per second leaves it before its
// frame at show time t (the frame counter starts again at t).
struct ShowCarriedState {
  int32_t scene_frame = 0;
  std::vector<_VNT_PARTICLE> particle_pool, worm_pool;
  uint64_t random = 0;
  int32_t frame_count = 0, frame_count_time = 0;
  bool normalize = false;
};
ShowCarriedState SaveShowState();
void RestoreShowState(const ShowCarriedState& state);
void SeekShowState(uint32_t t, uint32_t fps);

// The warm-up: two frames of every time window after the first, drawn
// unseen. The driver compiles its shader variants and grows its buffers for
// each new kind of drawing on first use (0.2 to 0.6 s in the first frame of a
// window on llvmpipe), so that happens before the window is shown instead of
// in its first frame. The frames are drawn into a viewport of WARM_UP_WIDTH x
// WARM_UP_HEIGHT pixels (the variants do not depend on the size drawn, the
// rasterisation does), and the viewport is put back.
//
// The warm-up comes in steps of about a frame's work each (WarmUpSteps): one
// frame of a window, or, for the voxel field, which grows the driver's
// buffers with the number of lit cells, its frame with at most so many cells
// drawn. The live show runs one step before each frame of the first window
// after its first (ShowStartupStep through ShowRunOptions::start_step), so
// that the first frame is shown without waiting for any. WarmUpShowStep saves the carried state
// before and restores it after (the particles as never stepped, normal
// rescaling as it was), and ends with a frame of the first window, so the
// frame that follows sees the state a frame of the first window leaves.
// WarmUpShow runs every step at once.
inline constexpr int WARM_UP_WIDTH = 8;
inline constexpr int WARM_UP_HEIGHT = 6;
struct WarmUpStep {
  uint32_t t;                    // show time of the frame drawn
  size_t voxel_copies = SIZE_MAX;  // most lit cells of the voxel field drawn
};
const std::vector<WarmUpStep>& WarmUpSteps();
void WarmUpShowStep(const WarmUpStep& step);
void WarmUpShow();

// The frame rate at which a picture that starts late steps the particle
// windows when nothing else says: that of a 60 fps capture, so a single frame
// equals the capture's frame at the same time.
inline constexpr uint32_t SHOW_STEP_FPS = 60;

// Show time of frame k of a run at fps frames per second that starts at
// `from`: from + round(k x 1000 / fps) (halves to even).
uint32_t ShowFrameTime(uint32_t from, uint64_t k, uint32_t fps);

// Prepares a picture that starts at show time t without drawing the frames
// before it: the particle pools and their random generator are left as a run
// from show time 0 at fps frames per second (frames at ShowFrameTime(0, k,
// fps) before t) leaves them, stepping those frames of windows 2 and 7
// without drawing; normal rescaling is on when such a run has passed window 3
// (it switches it on for good). fps 0 means SHOW_STEP_FPS. Needs the assets.
// The frame counter is left alone (SeekShowState restarts it too).
void ShowSeek(uint32_t t, uint32_t fps);

struct PlayerState;

// How the player runs the loop; the defaults are the show as it always runs.
struct ShowRunOptions {
  uint32_t start = 0;  // show time of the first frame; the carried state is
                       // set as at that time (SeekShowState at SHOW_STEP_FPS)
  bool loop = false;   // after the frame that reaches the end, back to 0
  // Called after each frame is drawn, before it is shown (the stats overlay).
  void (*after_frame)(uint32_t t) = nullptr;
  // Called after after_frame, before the frame is shown: drawing over the
  // frame and work between two frames (the file watcher's reloads).
  void (*between_frames)(uint32_t t) = nullptr;
  // Called when a loop goes back to show time 0 (the music restarts there).
  void (*on_restart)() = nullptr;
  // The player's pause and seek requests, applied before each frame (none:
  // the show runs by the clock alone). A seek sets the carried state as at
  // its time; a pause seeks to the time shown, and every frame while paused
  // draws that time from the same carried state, as a single render does.
  PlayerState* player = nullptr;
  // Called once before the first frame, after a seek (paused or not) and on
  // resume (paused false) with the show time the picture goes on from, just
  // before its clock starts: the music follows it.
  void (*on_seek)(uint32_t t, bool paused) = nullptr;
  // The start-up's work left for the first window (ShowStartupStep): called
  // before each frame of the first window after the first frame, one step of
  // about a frame's work each, until it returns false (nothing left). A run
  // that starts in, or moves to, another window before then runs the rest at
  // once, before that window's frame (or before the clock starts).
  bool (*start_step)() = nullptr;
};

// The main loop; clock() gives unsigned milliseconds (SDL_GetTicks by default).
void RunShow(uint32_t (*clock)() = nullptr, const ShowRunOptions& options = {});

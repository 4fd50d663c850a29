// The show's fixed timeline of eight time windows.
//
// DrawShowFrame draws one frame at show time t (milliseconds): the time
// window that contains t, the flash overlay, the end-of-frame reset and the
// frame counter. qel-render calls it directly; RunShow (main_loop.h) is the
// main loop around it. The frame draws the assets of the asset table
// (assets.h); the warm-up (warm_up.h) draws its frames unseen.
//
// The operations a frame calls go through ShowCalls, so a test can record
// the drawing sequence of any show time.
#pragma once

#include "assets.h"
#include "font.h"
#include "ife_type.h"
#include "main_loop.h"
#include "vnt_types.h"
#include "warm_up.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t SHOW_LENGTH_MS = 158880;

// Start of each time window in milliseconds; window n runs from
// SHOW_WINDOW_START[n - 1] to the next start.
inline constexpr std::array<uint32_t, 8> SHOW_WINDOW_START = {0,      12900,  28200,  51600,
                                                              78000,  101000, 124000, 139680};

struct ShowCallTable {
  void (*clear)();
  void (*overlay)(ife_interface& overlay, float time);
  void (*scene)(_VNT_SCENE& scene, float frame);
  void (*particles)(_VNT_SCENE& scene, float frame);
  // the voxel field with at most `most_copies` lit cells drawn (SIZE_MAX: all)
  void (*voxels)(_VNT_SCENE& sphere, uint32_t t, float frame, size_t most_copies);
  void (*counter)(uint32_t t);
};
extern const ShowCallTable ShowCallsDefault;

// What the timeline carries from one frame to the next itself.
struct ShowFrameState {
  int32_t SceneFrame = 0;  // written and read in windows 2 and 6
  // Whether the show has switched normal rescaling on (window 3 does, for
  // good); kept beside the GL state so that saving it needs no GL query.
  bool normalize = false;
};
// The timeline's module state, one record: the operations a frame calls and
// its own carried state. The member initialisers are the start values;
// ResetTimeline puts them back (the show's table, nothing carried; GL state
// is left alone).
struct TimelineState {
  ShowCallTable calls = ShowCallsDefault;
  ShowFrameState frame;
};
extern TimelineState ShowTimeline;
void ResetTimeline();
inline ShowCallTable& ShowCalls = ShowTimeline.calls;
inline int32_t& SceneFrame = ShowTimeline.frame.SceneFrame;

// 1..8: the time window that contains show time t.
int ShowWindowAt(uint32_t t);

// Rounds to the nearest integer, ties to even.
int64_t ShowNearest(double x);

// What a frame draws other than the show's own frame at its time: the
// warm-up's frames draw at most so many cells of the voxel field and leave
// the frame counter alone.
struct ShowFrameOptions {
  size_t voxel_copies = SIZE_MAX;  // most lit cells of window 3's voxel field drawn
  bool counter = true;             // the frame counter counts the frame
};
void DrawShowFrame(uint32_t t, const ShowFrameOptions& options = {});

// What the show carries from one frame to the next besides what every frame
// sets again: the scene frame of windows 2 and 6, the two particle pools and
// the particles' random generator, the frame counter, and normal rescaling
// (window 3 switches it on for good). SaveShowState takes a copy,
// RestoreShowState puts one back (GL_NORMALIZE included), SeekShowState sets
// it as a run from show time 0 at fps frames per second leaves it before its
// frame at show time t (the frame counter starts again at t).
struct ShowCarriedState {
  ShowFrameState frame;  // the timeline's own (ShowTimeline.frame)
  std::vector<_VNT_PARTICLE> particle_pool, worm_pool;
  uint64_t random = 0;
  FrameCounterState counter;  // the frame counter (Font.counter)
};
ShowCarriedState SaveShowState();
void RestoreShowState(const ShowCarriedState& state);
void SeekShowState(uint32_t t, uint32_t fps);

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
// ShowSeek(from, fps), then the first `frames` frames of a run from `from`
// at fps frames per second (at ShowFrameTime(from, k, fps)) stepped without
// drawing: a run that starts at its frame `frames` continues the run from
// `from` exactly (qel-capture's pieces).
void ShowSeekRun(uint32_t from, uint64_t frames, uint32_t fps);
// What ShowSeek does to the pools, on the records given in place of
// Show.particle and Show.worm (only their pools are written) and with the
// calling thread's generator: a reloaded scene's pools are rebuilt on a
// worker this way. True when normal rescaling would be on.
bool SeekParticlePools(_VNT_SCENE& particle, _VNT_SCENE& worm, uint32_t t, uint32_t fps);


// The picture's size while the show plays (qel --render auto): a pure
// function of the frame times and its own state, with no clock of its own,
// so that a test can drive it with made-up times.
//
//   AutoSizeState s;                       // 800 x 600 to begin with
//   int h = AutoSizeFrame(s, now_ms, frame_ms, native_height);
//   // draw the next frame at h * 4 / 3 x h
//
// The sizes are steps of 4:3 (AutoSizeHeights: 640 x 480, 800 x 600, 960 x
// 720, 1024 x 768, 1200 x 900, 1440 x 1080, 1600 x 1200, ... up to the
// native size, which is always the last). It keeps the frame times of the
// last AUTO_SIZE_SPAN_MS at the present size and
// - steps down at once when their p95 over the last second exceeds the
//   16.7 ms budget (at least AUTO_SIZE_DOWN_FRAMES frames measured there;
//   below 800 x 600 only after a whole second at 800 x 600 whose last half
//   is late too);
// - steps up when it has held the present size for AUTO_SIZE_SPAN_MS and
//   the p95, scaled by the next size's share of pixels, still leaves a
//   tenth of the budget free: the cost is taken as wholly per pixel, which
//   overestimates it, so there is clear room;
// - after stepping down from a size, does not go back up to it for
//   AUTO_SIZE_HOLD_MS, twice as long each time it has to come down from it
//   again: it settles rather than oscillates;
// - never goes above the native size (a smaller native size takes effect at
//   once) nor below 640 x 480.
// The first frames after a change (AUTO_SIZE_SKIP_FRAMES) are not
// measured: they carry the change itself. A frame_ms of 0 or less is not a
// measure (the first frame, one after a seek).
#pragma once

#include <vector>

inline constexpr double AUTO_SIZE_BUDGET_MS = 1000.0 / 60.0;
inline constexpr double AUTO_SIZE_SPAN_MS = 2000.0;
inline constexpr double AUTO_SIZE_HOLD_MS = 10000.0;
inline constexpr int AUTO_SIZE_DOWN_FRAMES = 10;
inline constexpr int AUTO_SIZE_SKIP_FRAMES = 3;

struct AutoSizeState {
  struct Sample {
    double now_ms, frame_ms;
  };
  int height = 600;             // the size drawn now
  double since_ms = -1;         // when it was taken; -1: not yet
  int skip = 0;                 // frames still left out after a change
  std::vector<Sample> recent;   // frame times at this size, oldest first
  int ceiling = 0;              // the size last stepped down from (0: none)
  double ceiling_until_ms = 0;  // no step up to it before then
  double hold_ms = AUTO_SIZE_HOLD_MS;
};

// The heights of the steps up to `native_height` (which is the last one);
// at least 480.
std::vector<int> AutoSizeHeights(int native_height);

// The height to draw the next frame at, after a frame that took `frame_ms`
// ending at `now_ms`.
int AutoSizeFrame(AutoSizeState& s, double now_ms, double frame_ms, int native_height);

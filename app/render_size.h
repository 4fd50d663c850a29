// The size the player draws the picture at (qel --render): a size given,
// the native size of the window, or one that follows the frame times.
//
//   ParseRenderOption("auto");       // or "native", "WxH"; false when bad
//   DemoWindow.picture_size = RenderSizeBeforeFrame;   // window.h
//   RenderSizeFrameTime(now_ms, frame_ms);             // after each frame
//
// - WxH (4:3, both even, picture.h's range): drawn at that size, shown
//   scaled to the window as any picture is (present.h).
// - native: the largest 4:3 size with both sides even that fits the
//   window's drawable (1440 x 1080 on 1920 x 1080), following it when it is
//   resized.
// - auto: auto_size.h's steps from 800 x 600, never above native.
// - nothing given: auto wherever the picture is scaled at 800 x 600 (a
//   window, desktop full screen, a display without the 800 x 600 mode);
//   800 x 600 where the show's window is drawn into straight, as before.
// Each change of the size is logged once: "[picture] drawn at W x H".
// RenderSizeBeforeFrame needs the context current (SetPictureSize).
#pragma once

#include "auto_size.h"

#include <string_view>

enum class RenderMode { Default, Fixed, Native, Auto };

// The module's state, one record; ResetRenderSize puts the initialisers back.
struct RenderSizeState {
  RenderMode mode = RenderMode::Default;
  int width = 800, height = 600;  // Fixed
  AutoSizeState auto_size;
  int native_height = 600;        // of the drawable at the last frame
};
extern RenderSizeState RenderSize;
void ResetRenderSize();

bool ParseRenderOption(std::string_view text);
// The largest 4:3 size, both sides even, within w x h and picture.h's
// range (at least 320 x 240).
void NativePictureSize(int w, int h, int* pw, int* ph);
// The picture's size for the next frame on a drawable of w x h.
void RenderSizeBeforeFrame(int w, int h);
// The frame that ended at `now_ms` took `frame_ms` (0: not measured).
void RenderSizeFrameTime(double now_ms, double frame_ms);

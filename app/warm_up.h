// The show's warm-up, and the start-up's work a staged start leaves for the
// first window's frames (ShowStartupStep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// ShowStartup with ShowStart::Staged (startup.h): ShowStartupStep has its
// steps to run from the first.
void StageShowStartupSteps();
// No staged start: ShowStartupStep has nothing to do (the start value).
void ResetWarmUp();
// One step of the start-up's work a Staged start left (a frame-buffer
// texture, then a warm-up step), each about a frame's work; false when
// nothing is left.
bool ShowStartupStep();
// Whether the next ShowStartupStep is a warm-up step (every upload and
// loading step has run), and how many loading and warm-up steps are left.
bool ShowStartupStepWarmsUp();
size_t ShowStartupStepsLeft();

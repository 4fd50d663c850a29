// The warm-up and the start-up's staged steps. See warm_up.h.
#include "warm_up.h"

#include "GL.h"
#include "assets.h"
#include "driver.h"
#include "texture.h"
#include "timeline.h"
#include "window.h"

#include <cstdint>
#include <span>
#include <vector>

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

// The frames of `steps` into the small viewport, then one of the first
// window, none counted by the frame counter, between a save and a restore of
// the carried state.
void warm_up_frames(std::span<const WarmUpStep> steps) {
  const ShowCarriedState saved = SaveShowState();
  // The frames go into the warm-up's small viewport (driver.h).
  GLint viewport[4] = {0, 0, PictureWidth(), PictureHeight()};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  ApplyDriverAdjustments(DriverStage::WarmUp);
  for (const WarmUpStep& step : steps) DrawShowFrame(step.t, {.voxel_copies = step.voxel_copies, .counter = false});
  DrawShowFrame(SHOW_WINDOW_START[1] / 4, {.counter = false});
  GLVIEWPORT(viewport[0], viewport[1], viewport[2], viewport[3]);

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

namespace {

// The module's state: the steps ShowStartupStep has run, loading steps,
// then warm-up steps (SIZE_MAX: no staged start).
struct WarmUpState {
  size_t StartupStepsDone = SIZE_MAX;
};
WarmUpState WarmUp;

}  // namespace

void ResetWarmUp() { WarmUp = WarmUpState{}; }

void StageShowStartupSteps() { WarmUp.StartupStepsDone = 0; }

bool ShowStartupStep() {
  if (WarmUp.StartupStepsDone != SIZE_MAX && ShowUploadStep()) return true;
  const size_t loads = ShowLoadStepCount();
  const std::vector<WarmUpStep>& warm_up = WarmUpSteps();
  if (WarmUp.StartupStepsDone >= loads + warm_up.size()) return false;
  const size_t i = WarmUp.StartupStepsDone++;
  if (i < loads) {
    ShowLoadStep(i);
  } else {
    WarmUpShowStep(warm_up[i - loads]);
  }
  return true;
}

bool ShowStartupStepWarmsUp() {
  return WarmUp.StartupStepsDone != SIZE_MAX && PendingTextureUploads() == 0 &&
         WarmUp.StartupStepsDone >= ShowLoadStepCount() && ShowStartupStepsLeft() > 0;
}

size_t ShowStartupStepsLeft() {
  const size_t all = ShowLoadStepCount() + WarmUpSteps().size();
  return WarmUp.StartupStepsDone >= all ? 0 : all - WarmUp.StartupStepsDone;
}

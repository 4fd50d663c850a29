// The player's size of the picture. See render_size.h.
#include "render_size.h"

#include "Base.h"
#include "picture.h"
#include "window.h"

#include <algorithm>
#include <string>

// Chooses the size the picture is drawn at and applies it between frames. The option fills
// RenderSize; RenderSizeBeforeFrame settles a mode still at Default, then turns the mode into a
// size. RenderSizeFrameTime passes measured times to the auto state, which the next
// RenderSizeBeforeFrame reads.
RenderSizeState RenderSize;

void ResetRenderSize() { RenderSize = RenderSizeState{}; }

bool ParseRenderOption(std::string_view text) {
  if (text == "native" || text == "auto") {
    RenderSize.mode = text == "native" ? RenderMode::Native : RenderMode::Auto;
    return true;
  }
  // The mode changes only after the size has parsed, so bad text leaves it as it was.
  if (!ParsePictureSize(text, &RenderSize.width, &RenderSize.height)) return false;
  RenderSize.mode = RenderMode::Fixed;
  return true;
}

void NativePictureSize(int w, int h, int* pw, int* ph) {
  // Heights that are multiples of 6 have an even width of 4/3 of them.
  int64_t height = std::min<int64_t>(h, int64_t{w} * 3 / 4);
  // A 1000 x 700 drawable gives min(700, 750) = 700, cut to 696, hence 928 x 696. The clamp comes
  // last, so a tiny drawable gets a picture larger than itself.
  height = std::clamp<int64_t>(height - height % 6, PICTURE_SMALLEST_HEIGHT, PICTURE_LARGEST_HEIGHT);
  *ph = static_cast<int>(height);
  *pw = static_cast<int>(height * 4 / 3);
}

namespace {

// Where nothing was given: auto where the 800 x 600 picture would be scaled.
void resolve_default(int w, int h) {
  const bool straight = !DemoWindow.windowed && !DemoWindow.fullscreen && DemoWindow.depth &&
                        w == PICTURE_DEFAULT_WIDTH && h == PICTURE_DEFAULT_HEIGHT;
  // Default is never left behind, so a later resize does not reopen the choice.
  RenderSize.mode = straight ? RenderMode::Fixed : RenderMode::Auto;
}

void set_size(int w, int h) {
  if (w == PictureWidth() && h == PictureHeight()) return;
  if (const std::string beyond = PictureSizeBeyondDriver(w, h); !beyond.empty()) {
    LOG("[picture] cannot draw " + beyond + ": it stays at " + std::to_string(PictureWidth()) + " x " +
        std::to_string(PictureHeight()));
    // Pinned to the current size, the next frame returns at the first test instead of trying and
    // logging again.
    RenderSize.mode = RenderMode::Fixed;
    RenderSize.width = PictureWidth();
    RenderSize.height = PictureHeight();
    return;
  }
  SetPictureSize(w, h);
  LOG("[picture] drawn at " + std::to_string(w) + " x " + std::to_string(h));
}

}  // namespace

void RenderSizeBeforeFrame(int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (RenderSize.mode == RenderMode::Default) resolve_default(w, h);
  int nw = 0, nh = 0;
  NativePictureSize(w, h, &nw, &nh);
  // Kept for RenderSizeFrameTime, which is not given the drawable's size.
  RenderSize.native_height = nh;
  switch (RenderSize.mode) {
    case RenderMode::Fixed:
      set_size(RenderSize.width, RenderSize.height);
      break;
    case RenderMode::Native:
      set_size(nw, nh);
      break;
    case RenderMode::Auto: {
      // The cap leaves auto_size itself unchanged.
      const int height = std::min(RenderSize.auto_size.height, AutoSizeHeights(nh).back());
      set_size(height * 4 / 3, height);
      break;
    }
    case RenderMode::Default:
      break;
  }
}

void RenderSizeFrameTime(double now_ms, double frame_ms) {
  if (RenderSize.mode != RenderMode::Auto) return;
  AutoSizeFrame(RenderSize.auto_size, now_ms, frame_ms, RenderSize.native_height);
}

// The table of driver adjustments. See driver.h.
#include "driver.h"

#include "Base.h"
#include "GL.h"
#include "settings.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

namespace {

bool always() { return true; }

bool renderer_is_llvmpipe() {
  const auto* renderer = reinterpret_cast<const char*>(GLGETSTRING(GL_RENDERER));
  return renderer && std::string_view(renderer).find("llvmpipe") != std::string_view::npos;
}

// Mesa's software rasteriser reads the options of its code generator from
// the environment when it starts, before the first context. Two of them
// make trilinear filtering cheaper: "brilinear" blends two mip levels only
// near the switch from one to the next (plain bilinear on the nearer level
// elsewhere) and "rho_approx" takes the level from a cheaper estimate of a
// pixel's footprint. The textured floors and gears of the scenes cost about
// a tenth less a frame (show_frames_bench, window 4 at 66 s: 21.6 against
// 24 ms of CPU); the pictures stay within 51 dB of full trilinear filtering.
// No driver can be asked before a context: other drivers do not read the
// variable, and a value already set is left as it is.
bool gallivm_perf_unset() { return std::getenv("GALLIVM_PERF") == nullptr; }
void approximate_trilinear_filtering() { setenv("GALLIVM_PERF", DRIVER_GALLIVM_PERF, 0); }

// Whether the display lists the show's mode for the switch to try.
bool display_offers_demo_mode() {
  const int modes = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < modes; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == SHOW_MODE_WIDTH && mode.h == SHOW_MODE_HEIGHT) return true;
  }
  return false;
}

// A window that always shows the scaled picture draws into the picture's
// target, which has its own depth and stencil buffers; llvmpipe scales into
// a window without them about three times faster. A presenting window without
// a display, or of the show with no option on a display offering a mode
// of the picture's size, may be drawn into straight and keeps them, as does every
// window of the programs that do not present (qel-view draws into its own).
bool window_shows_only_picture() {
  return DemoWindow.presents && (DemoWindow.windowed || DemoWindow.fullscreen ||
                                 (!DemoWindow.headless && !display_offers_demo_mode()));
}
void window_without_depth() { DemoWindow.depth = false; }

// Mesa's software rasteriser (llvmpipe) can spend seconds, at worst
// minutes, on a single pixel of a far ground triangle seen almost edge-on
// when the texture has any anisotropy above 1: its sample count is not
// bounded for such a footprint. With the filter off the same frame takes
// milliseconds; on other drivers the engine's default stays.
void anisotropy_off() { AnisotropicFiltering = false; }

// On Mesa's software rasteriser the second pass of an environment layer
// costs a whole rasterisation of the object again (about 2.5 ms a frame
// with the gears close); one pass with a second texture unit adds the
// same, where the driver has the combiner.
bool llvmpipe_with_combiner() {
  const auto* extensions = reinterpret_cast<const char*>(GLGETSTRING(GL_EXTENSIONS));
  if (!renderer_is_llvmpipe() || !extensions) return false;
  if (!GLHAVEMULTITEXTURE || !GLHAVETEXTUREENVCOMBINE || !GLACTIVETEXTUREARB) return false;
  return std::string_view(extensions).find("GL_ATI_texture_env_combine3") != std::string_view::npos;
}
void environment_layers_in_one_pass() { CombinedEnvironmentLayer = true; }

// llvmpipe compiles a shader variant for each new combination of state,
// whatever the size of what is drawn: into a viewport of a few pixels the
// warm-up's frames make the same variants with almost no rasterisation. The
// warm-up puts its viewport back after its frames.
void warm_up_viewport() {
  GLint viewport[4] = {0, 0, PictureWidth(), PictureHeight()};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  GLVIEWPORT(viewport[0], viewport[1], WARM_UP_WIDTH, WARM_UP_HEIGHT);
}

constexpr DriverAdjustment kAdjustments[] = {
    {"approximate trilinear filtering", DriverStage::Process, gallivm_perf_unset, approximate_trilinear_filtering,
     nullptr},
    {"window without depth buffer", DriverStage::Window, window_shows_only_picture, window_without_depth, nullptr},
    {"anisotropic filtering off", DriverStage::Context, renderer_is_llvmpipe, anisotropy_off,
     "[gl] anisotropic filtering off: llvmpipe"},
    {"environment layers in one pass", DriverStage::Context, llvmpipe_with_combiner, environment_layers_in_one_pass,
     "[gl] environment layers in one pass: llvmpipe"},
    {"warm-up in a small viewport", DriverStage::WarmUp, always, warm_up_viewport, nullptr},
};

}  // namespace

std::span<const DriverAdjustment> DriverAdjustments() { return kAdjustments; }

void ApplyDriverAdjustments(DriverStage stage) {
  for (const DriverAdjustment& a : kAdjustments) {
    if (a.stage != stage || !a.detect()) continue;
    a.apply();
    if (a.log) LOG(a.log);
  }
}

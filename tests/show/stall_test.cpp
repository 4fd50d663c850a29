// Frames of the dino window that once kept one rasteriser thread busy for
// seconds (and, at other camera positions, for minutes): a far ground
// triangle seen almost edge-on sampled with anisotropic filtering. The
// show's start-up switches the filter off on llvmpipe; these frames must
// now draw as fast as their neighbours.
#include "GL.h"
#include "settings.h"
#include "startup.h"
#include "test_support.h"
#include "timeline.h"
#include "window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

double DrawMs(uint32_t t) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    DrawShowFrame(t);
    GLFINISH();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

TEST(Stall, FramesThatStalledTheRendererDrawLikeTheirNeighbours) {
  // HeadlessOpen's steps by hand: the log is captured from between loading
  // the modules and the start-up.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  ASSERT_EQ(chdir(QEL_SHOW_DIR), 0);
  LogCapture log;
  ShowStartup(false);
  EXPECT_FALSE(AnisotropicFiltering);
  EXPECT_NE(log.text().find("[gl] anisotropic filtering off: llvmpipe\n"), std::string::npos);
  // Each took 0.5 to 1.5 s before; their neighbours take about 20 ms. The
  // bound is far above any neighbour on a loaded machine and far below the
  // stall.
  for (uint32_t t : {112560u, 118900u, 122750u}) EXPECT_LT(DrawMs(t), 400.0) << "show time " << t;
}

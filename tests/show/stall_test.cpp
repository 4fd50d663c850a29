// Frames of the dino window that once kept one rasteriser thread busy for
// seconds (and, at other camera positions, for minutes): a far ground
// triangle seen almost edge-on sampled with anisotropic filtering. The
// show's start-up switches the filter off on llvmpipe, and these frames are
// drawn without it; what they cost is measured by
// bench/stall_frames_bench.cpp.
#include "GL.h"
#include "gl_recorder.h"
#include "settings.h"
#include "startup.h"
#include "test_support.h"
#include "timeline.h"
#include "window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

TEST(Stall, FramesThatStalledTheRendererDrawWithoutAnisotropicFiltering) {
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
  for (uint32_t t : {112560u, 118900u, 122750u}) {
    size_t textured = 0, anisotropic = 0;
    {
      GLHookScope hooks;
      DrawShowFrame(t);
      GLFINISH();
      for (const GLCall& c : GLCallsNamed("glBindTexture")) textured += c.arg(1) != 0;
      for (const GLCall& c : GLCallsNamed("glTexParameterf"))
        anisotropic += c.e(1) == GL_TEXTURE_MAX_ANISOTROPY_EXT;
    }
    EXPECT_GT(textured, 0u) << "show time " << t;  // the ground is textured
    EXPECT_EQ(anisotropic, 0u) << "show time " << t;
  }
}

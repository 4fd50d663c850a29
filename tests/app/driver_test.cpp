// The driver adjustments: each row of the table, stage by stage, in a real
// llvmpipe context with the GL calls recorded, and on a GL that answers
// nothing (another driver, as far as the detection can tell).
#include "driver.h"

#include "GL.h"
#include "gl_recorder.h"
#include "settings.h"
#include "test_support.h"
#include "timeline.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (const GLCall& c : GLCalls) names.emplace_back(c.name);
  return names;
}

}  // namespace

TEST(DriverAdjustments, EveryRowHasItsStageDetectionAndEffect) {
  std::vector<std::string> names;
  for (const DriverAdjustment& a : DriverAdjustments()) {
    EXPECT_NE(a.detect, nullptr) << a.name;
    EXPECT_NE(a.apply, nullptr) << a.name;
    names.emplace_back(a.name);
  }
  const std::vector<std::string> expect = {"approximate trilinear filtering", "window without depth buffer",
                                           "anisotropic filtering off", "environment layers in one pass",
                                           "warm-up in a small viewport"};
  EXPECT_EQ(names, expect);
}

TEST(DriverAdjustments, ProcessSetsTheRasteriserOptionsUnlessSetAndCallsNoGL) {
  unsetenv("GALLIVM_PERF");
  {
    GLHookScope hooks(GLHooks::SwallowAll);
    ApplyDriverAdjustments(DriverStage::Process);
  }
  EXPECT_TRUE(GLCalls.empty());
  ASSERT_NE(std::getenv("GALLIVM_PERF"), nullptr);
  EXPECT_STREQ(std::getenv("GALLIVM_PERF"), DRIVER_GALLIVM_PERF);
  setenv("GALLIVM_PERF", "nopt", 1);
  ApplyDriverAdjustments(DriverStage::Process);
  EXPECT_STREQ(std::getenv("GALLIVM_PERF"), "nopt");
  setenv("GALLIVM_PERF", DRIVER_GALLIVM_PERF, 1);
}

TEST(DriverAdjustments, WindowLeavesOutDepthOnlyWhereThePictureIsAlwaysScaled) {
  TestGLContext();  // SDL's offscreen driver: its display offers no 800 x 600 mode
  const DemoWindowState saved = DemoWindow;
  struct Case {
    bool presents, windowed, fullscreen, headless, depth;
  };
  const Case cases[] = {
      {false, true, true, false, true},   // a program that does not present draws into its window
      {true, true, false, true, false},   // windowed: always scaled
      {true, false, true, true, false},   // desktop full screen: always scaled
      {true, false, false, true, true},   // headless 800 x 600: drawn straight
      {true, false, false, false, false},  // no 800 x 600 mode to switch to
  };
  for (const Case& c : cases) {
    DemoWindow.presents = c.presents;
    DemoWindow.windowed = c.windowed;
    DemoWindow.fullscreen = c.fullscreen;
    DemoWindow.headless = c.headless;
    DemoWindow.depth = true;
    {
      GLHookScope hooks;
      ApplyDriverAdjustments(DriverStage::Window);
    }
    EXPECT_EQ(DemoWindow.depth, c.depth) << c.presents << c.windowed << c.fullscreen << c.headless;
    EXPECT_TRUE(GLCalls.empty());
  }
  DemoWindow = saved;
}

TEST(DriverAdjustments, ContextOnLlvmpipeSwitchesAnisotropyOffAndCombinesLayers) {
  TestGLContext();
  ResetSettings();
  LogCapture log;
  {
    GLHookScope hooks;
    ApplyDriverAdjustments(DriverStage::Context);
  }
  // Only questions to the driver: the effects are engine settings.
  for (const GLCall& c : GLCalls) EXPECT_EQ(c.name, "glGetString");
  EXPECT_FALSE(GLCalls.empty());
  EXPECT_FALSE(AnisotropicFiltering);
  EXPECT_TRUE(CombinedEnvironmentLayer);
  const std::vector<std::string> lines = {"[gl] anisotropic filtering off: llvmpipe",
                                          "[gl] environment layers in one pass: llvmpipe"};
  EXPECT_EQ(log.lines(), lines);
  ResetSettings();
}

TEST(DriverAdjustments, ContextOnAnotherDriverKeepsTheDefaults) {
  TestGLContext();
  ResetSettings();
  LogCapture log;
  {
    GLHookScope hooks(GLHooks::Swallow);  // glGetString answers null
    ApplyDriverAdjustments(DriverStage::Context);
  }
  EXPECT_TRUE(AnisotropicFiltering);
  EXPECT_FALSE(CombinedEnvironmentLayer);
  EXPECT_TRUE(log.text().empty());
  const std::vector<std::string> asked = {"glGetString", "glGetString", "glGetString"};
  EXPECT_EQ(call_names(), asked);  // the renderer twice, the extensions once
}

TEST(DriverAdjustments, WarmUpNarrowsTheViewportAtItsOrigin) {
  TestGLContext();
  GLVIEWPORT(3, 5, PictureWidth(), PictureHeight());
  {
    GLHookScope hooks;
    ApplyDriverAdjustments(DriverStage::WarmUp);
  }
  const std::vector<GLCall> set = GLCallsNamed("glViewport");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].args, (std::vector<double>{3, 5, WARM_UP_WIDTH, WARM_UP_HEIGHT}));
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], WARM_UP_WIDTH);
  EXPECT_EQ(viewport[3], WARM_UP_HEIGHT);
  GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
}

// The logic of the shader cache's filling process: how long the show holds
// its warm-up steps, whether Mesa keeps a cache, and the process's argument.
#include "shader_cache.h"
#include "timeline.h"
#include "warm_up.h"

#include <gtest/gtest.h>

namespace {

TEST(ShaderCacheDeadline, LeavesEveryStepItsTimeBeforeTheSecondWindow) {
  struct Case {
    size_t steps;
    double frame_ms;
    uint32_t deadline;
  };
  const Case cases[] = {
      {0, 0, 12900 - 1000},             // nothing left: up to the margin
      {29, 0, 12900 - 1000 - 2900},     // 100 ms a step at the least
      {29, 20, 12900 - 1000 - 2900},    // fast frames take no less
      {29, 70, 12900 - 1000 - 4060},    // slow frames: twice a frame a step
      {10, 66.67, 12900 - 1000 - 1334}, // rounded up to whole milliseconds
      {119, 0, 0},                      // even at once they would not end in time
      {1000, 0, 0},
      {1, 1e300, 0},                    // a frame interval beyond reason
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShaderCacheDeadline(c.steps, c.frame_ms), c.deadline) << c.steps << " steps, " << c.frame_ms << " ms";
}

TEST(ShaderCacheDeadline, TheShowsStepsFitWithRoomToSpare) {
  // Every step of a staged start held until its deadline at 60 fps still
  // starts after the first seconds of the show.
  const size_t steps = ShowLoadStepCount() + WarmUpSteps().size();
  EXPECT_GT(ShaderCacheDeadline(steps, 1000.0 / 60), 5000u);
  EXPECT_LT(ShaderCacheDeadline(steps, 1000.0 / 60), SHOW_WINDOW_START[1]);
}

TEST(ShaderCacheEnabled, FollowsMesasReadingOfTheVariable) {
  EXPECT_TRUE(ShaderCacheEnabled(nullptr));
  for (const char* off : {"1", "true", "TRUE", "y", "Yes"}) EXPECT_FALSE(ShaderCacheEnabled(off)) << off;
  for (const char* on : {"", "0", "false", "no", "n", "2", "truex"}) EXPECT_TRUE(ShaderCacheEnabled(on)) << on;
}

TEST(ShaderCacheArgument, RoundTripsAndRefusesAnythingElse) {
  const ShaderCacheTarget target{1440, 1080, 1920, 1080, false};
  const std::string text = ShaderCacheArgument(4321, target);
  EXPECT_EQ(text, "4321:1440x1080:1920x1080:0");
  pid_t parent = 0;
  ShaderCacheTarget back;
  ASSERT_TRUE(ParseShaderCacheArgument(text, &parent, &back));
  EXPECT_EQ(parent, 4321);
  EXPECT_EQ(back.picture_w, 1440);
  EXPECT_EQ(back.picture_h, 1080);
  EXPECT_EQ(back.drawable_w, 1920);
  EXPECT_EQ(back.drawable_h, 1080);
  EXPECT_FALSE(back.depth);
  ASSERT_TRUE(ParseShaderCacheArgument("7:800x600:800x600:1", &parent, &back));
  EXPECT_TRUE(back.depth);
  for (const char* bad : {"", "7", "7:800x600:800x600", "7:800x600:800x600:2", "7:800x600:800x600:1:",
                          "0:800x600:800x600:1", "-7:800x600:800x600:1", "7:800x0:800x600:1",
                          "7:16385x600:800x600:1", "7:800x600:800x600:1 ", "7:800x600x800x600:1",
                          "7:99999999999999999999x600:800x600:1"})
    EXPECT_FALSE(ParseShaderCacheArgument(bad, &parent, &back)) << bad;
}

}  // namespace

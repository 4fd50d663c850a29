// The auto size of the picture driven by made-up frame times: a fake clock
// and a cost per frame that grows with the picture's pixels.
#include "auto_size.h"
#include "render_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Frames of `cost(height)` ms each for `seconds`; every height drawn, and
// the number of changes.
struct Played {
  std::vector<int> heights;
  int changes = 0;
};

Played play(AutoSizeState& s, double& now, double seconds, int native, const std::function<double(int)>& cost) {
  Played r;
  const double end = now + seconds * 1000;
  while (now < end) {
    const int before = s.height;
    const double ms = cost(before);
    now += ms;
    AutoSizeFrame(s, now, ms, native);
    r.heights.push_back(s.height);
    if (s.height != before) ++r.changes;
  }
  return r;
}

// 2 ms of fixed cost plus `per_megapixel` ms for each million pixels.
std::function<double(int)> pixels(double per_megapixel) {
  return [=](int h) { return 2.0 + per_megapixel * h * (h * 4.0 / 3) / 1e6; };
}

TEST(AutoSize, StepsAreFourByThreeUpToNative) {
  EXPECT_EQ(AutoSizeHeights(1080), (std::vector<int>{480, 600, 720, 768, 900, 1080}));
  EXPECT_EQ(AutoSizeHeights(1200), (std::vector<int>{480, 600, 720, 768, 900, 1080, 1200}));
  EXPECT_EQ(AutoSizeHeights(996), (std::vector<int>{480, 600, 720, 768, 900, 996}));
  EXPECT_EQ(AutoSizeHeights(300), (std::vector<int>{480}));
  for (int h : AutoSizeHeights(5760)) EXPECT_EQ(h % 6, 0) << h;  // both sides even
}

TEST(AutoSize, CheapFramesStepUpToNativeAndNoFurther) {
  AutoSizeState s;
  double now = 0;
  const Played r = play(s, now, 60, 1080, [](int) { return 5.0; });
  EXPECT_EQ(s.height, 1080);
  EXPECT_EQ(r.changes, 4);  // 600 -> 720 -> 768 -> 900 -> 1080
  EXPECT_LE(*std::max_element(r.heights.begin(), r.heights.end()), 1080);
  // The first step waits for two seconds of frames at 800 x 600.
  EXPECT_EQ(r.heights[100], 600);
}

TEST(AutoSize, LateFramesStepDownAtOnceAndSettleWithoutOscillating) {
  AutoSizeState s;
  s.height = 1080;
  double now = 0;
  // 20 ms at 1440 x 1080, 11.6 at 1024 x 768: 900 is the largest in time.
  const Played r = play(s, now, 120, 1080, pixels(11.5));
  EXPECT_EQ(s.height, 900);
  // Down within a second of late frames.
  const auto first_down = std::find(r.heights.begin(), r.heights.end(), 900) - r.heights.begin();
  EXPECT_LT(first_down, 60);
  EXPECT_LE(r.changes, 3) << "oscillates";
  // Frames that grow late later: down again, and never below 640 x 480.
  const Played worse = play(s, now, 60, 1080, [](int) { return 40.0; });
  EXPECT_EQ(s.height, 480);
  EXPECT_GE(*std::min_element(worse.heights.begin(), worse.heights.end()), 480);
}

TEST(AutoSize, ACostJustOverTheBudgetAtTheNextSizeDoesNotFlipBackAndForth) {
  AutoSizeState s;
  double now = 0;
  // 768 costs 15.8 ms (in time), 900 costs 21: a step up is tried at most
  // once, and each try keeps it away longer.
  const Played r = play(s, now, 300, 1080, [](int h) { return h <= 768 ? 15.8 : 21.0; });
  EXPECT_LE(s.height, 768);
  EXPECT_LE(r.changes, 4) << "oscillates";
}

TEST(AutoSize, ABurstOfLateFramesAtTheStartKeeps800x600) {
  AutoSizeState s;
  double now = 0;
  // 0.6 s of 40 ms frames (new shaders, say), then 8 ms ones.
  const Played late = play(s, now, 0.6, 1080, [](int) { return 40.0; });
  const Played after = play(s, now, 1, 1080, [](int) { return 8.0; });
  EXPECT_GE(*std::min_element(late.heights.begin(), late.heights.end()), 600);
  EXPECT_GE(*std::min_element(after.heights.begin(), after.heights.end()), 600);
}

TEST(AutoSize, ASmallerNativeSizeTakesEffectAtOnce) {
  AutoSizeState s;
  s.height = 1080;
  double now = 0;
  AutoSizeFrame(s, now += 5, 5, 720);
  EXPECT_EQ(s.height, 720);
  AutoSizeFrame(s, now += 5, 5, 450);
  EXPECT_EQ(s.height, 480);  // never below 640 x 480
}

TEST(AutoSize, UnmeasuredFramesCountForNothing) {
  AutoSizeState s;
  double now = 0;
  for (int i = 0; i < 500; ++i) AutoSizeFrame(s, now += 50, 0, 1080);
  EXPECT_EQ(s.height, 600);
}

TEST(RenderOption, SizesNativeAndAutoParse) {
  struct Case {
    const char* text;
    bool ok;
    RenderMode mode;
  } cases[] = {{"native", true, RenderMode::Native}, {"auto", true, RenderMode::Auto},
               {"1440x1080", true, RenderMode::Fixed}, {"800x600", true, RenderMode::Fixed},
               {"0x0", false, RenderMode::Default},   {"801x600", false, RenderMode::Default},
               {"99999x3", false, RenderMode::Default}, {"Native", false, RenderMode::Default},
               {"", false, RenderMode::Default}};
  for (const Case& c : cases) {
    ResetRenderSize();
    EXPECT_EQ(ParseRenderOption(c.text), c.ok) << c.text;
    EXPECT_EQ(RenderSize.mode, c.mode) << c.text;
  }
  ResetRenderSize();
}

TEST(RenderOption, NativeIsTheLargestEvenFourByThreeThatFits) {
  struct Case {
    int w, h, pw, ph;
  } cases[] = {{1920, 1080, 1440, 1080}, {1600, 1200, 1600, 1200}, {2560, 1440, 1920, 1440}, {800, 600, 800, 600},
               {1000, 1000, 1000, 750}, {1000, 700, 928, 696}, {100, 100, 320, 240}, {20000, 9000, 7680, 5760}};
  for (const Case& c : cases) {
    int pw = 0, ph = 0;
    NativePictureSize(c.w, c.h, &pw, &ph);
    EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h;
    EXPECT_EQ(pw, ph * 4 / 3) << c.w << "x" << c.h;
    EXPECT_EQ(pw % 2, 0);
  }
}

}  // namespace

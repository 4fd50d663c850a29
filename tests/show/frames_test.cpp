// What a viewer sees: qel-render draws five frames in each of the eight time
// windows; every frame shows something, and the frames of one window differ
// (things move).
#include "test_support.h"
#include "timeline.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Has qel-render draw all the chosen moments in one run, then loads the pictures and measures how
// much of each is lit and how far neighbours differ. The millisecond values are worked out once
// and kept, because they serve both as arguments and as file names. A Frame that could not be
// loaded is empty, so its width must be checked before anything is measured.
struct Frame {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

Frame Load(const fs::path& file) {
  Frame f;
  int n = 0;
  // The last argument forces three bytes per pixel whatever the file holds; n only receives the
  // file's own channel count.
  unsigned char* p = stbi_load(file.c_str(), &f.w, &f.h, &n, 3);
  if (!p) return f;
  f.rgb.assign(p, p + static_cast<size_t>(f.w) * f.h * 3);
  stbi_image_free(p);
  return f;
}

// Share of pixels brighter than a dark grey.
double LitShare(const Frame& f) {
  // A pixel counts when its channels add up to more than 60: (20, 20, 20) does not, (61, 0, 0)
  // does.
  size_t lit = 0;
  for (size_t i = 0; i + 2 < f.rgb.size(); i += 3)
    if (f.rgb[i] + f.rgb[i + 1] + f.rgb[i + 2] > 3 * 20) ++lit;
  return static_cast<double>(lit) / static_cast<double>(f.rgb.size() / 3);
}

// The mean is per channel byte, not per pixel: a change of 3 in one channel of every pixel gives
// 1.0, which is not yet enough for the test.
double MeanDifference(const Frame& a, const Frame& b) {
  double d = 0;
  for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) d += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return d / static_cast<double>(a.rgb.size());
}

}  // namespace

TEST(Frames, EveryWindowShowsMovingPictures) {
  constexpr double kAt[] = {0.12, 0.3, 0.5, 0.7, 0.88};
  std::vector<std::string> argv = {ShowPath("qel-render")};
  std::vector<std::vector<uint32_t>> times(8);
  for (int w = 0; w < 8; ++w) {
    const double start = SHOW_WINDOW_START[static_cast<size_t>(w)];
    // The eighth window has no following start, so it ends with the show.
    const double end = w == 7 ? SHOW_LENGTH_MS : SHOW_WINDOW_START[static_cast<size_t>(w) + 1];
    for (double a : kAt) {
      // A window from 0 to 10000 ms would be sampled at 1200, 3000, 5000, 7000 and 8800.
      const auto t = static_cast<uint32_t>(start + (end - start) * a);
      times[static_cast<size_t>(w)].push_back(t);
      argv.push_back("--at");
      argv.push_back(std::to_string(t));
    }
  }
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path out = fs::temp_directory_path() / ("qel-frames-" + std::to_string(::getpid()));
  argv.push_back("-o");
  argv.push_back(out.string());
  const ProcessResult r = TestRun(argv, {"SDL_VIDEODRIVER=offscreen"}, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* bad : {"Texture Loader Error", "Chunk size corruption !", "not found", "Scene not renderable"})
    EXPECT_EQ(r.output.find(bad), std::string::npos) << r.output;

  for (int w = 0; w < 8; ++w) {
    std::vector<Frame> frames;
    for (uint32_t t : times[static_cast<size_t>(w)]) {
      Frame f = Load(out / ("frame-" + std::to_string(t) + ".png"));
      ASSERT_EQ(f.w, 800) << "no frame at " << t;
      EXPECT_GT(LitShare(f), 0.05) << "window " << w + 1 << " is black at " << t << " ms";
      frames.push_back(std::move(f));
    }
    // Starts at 1 to pair each frame with the one before it, within this window only.
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_GT(MeanDifference(frames[i - 1], frames[i]), 1.0)
          << "window " << w + 1 << " does not move between " << times[static_cast<size_t>(w)][i - 1] << " and "
          << times[static_cast<size_t>(w)][i] << " ms";
  }
  fs::remove_all(out);
}

// The letterboxed windows (2, 3, 4, 5, 7, 8) draw their black bars over their
// scenes: the rows of the bars are one even colour (black, or the beat flash's
// grey over black), nothing of a scene or backdrop in them.
TEST(Frames, LetterboxBarsLieOverTheScene) {
  const fs::path dir = fs::temp_directory_path() / ("qel_bars_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const uint32_t times[] = {20000, 40000, 60000, 81000, 87000, 95000, 132000, 150000};
  std::vector<std::string> argv = {ShowPath("qel-render")};
  for (uint32_t t : times) argv.insert(argv.end(), {"--at", std::to_string(t)});
  argv.insert(argv.end(), {"-o", dir.string()});
  const ProcessResult r = TestRun(argv, {"DISPLAY="}, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (uint32_t t : times) {
    const Frame f = Load(dir / ("frame-" + std::to_string(t) + ".png"));
    ASSERT_EQ(f.w, 800) << t;
    // The bars are 72 of 768 overlay rows (56 of 600); a caption may touch
    // the bottom one's inner edge.
    for (const auto& [y0, y1] : {std::pair{0, 52}, std::pair{548, 600}}) {
      int lo = 255, hi = 0;
      for (size_t i = size_t(y0) * 800 * 3; i < size_t(y1) * 800 * 3; ++i) {
        lo = std::min(lo, int(f.rgb[i]));
        hi = std::max(hi, int(f.rgb[i]));
      }
      EXPECT_LE(hi - lo, 2) << "show time " << t << ", rows " << y0 << " to " << y1;
    }
  }
  fs::remove_all(dir);
}

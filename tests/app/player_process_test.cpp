// The player options of qel, each run as a real process under Xvfb with the
// sound muted or on OpenAL Soft's null output: usage errors, --help and
// --version, the --stats CSV, --start showing the window of its time, --loop
// going past the end, --windowed with a border, --mute opening no device.
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path temp(const std::string& name) {
  return fs::temp_directory_path() / ("qel-player-" + std::to_string(getpid()) + "-" + name);
}

ProcessResult run_qel(const TestXvfb& x, std::vector<std::string> args, const std::function<void(int)>& during = {},
                      const std::string& audio = "ALSOFT_DRIVERS=null") {
  args.insert(args.begin(), ShowPath("qel"));
  return TestRun(args, {x.env(), "SDL_VIDEODRIVER=x11", audio}, {}, 120, during);
}

struct CsvRow {
  uint32_t t;
  double frame_ms;
};

std::vector<CsvRow> read_csv(const fs::path& file, std::string* header) {
  std::ifstream in(file);
  std::vector<CsvRow> rows;
  std::string line;
  std::getline(in, *header);
  while (std::getline(in, line)) {
    CsvRow r{};
    char comma = 0;
    std::istringstream s(line);
    if (s >> r.t >> comma >> r.frame_ms && comma == ',') rows.push_back(r);
  }
  return rows;
}

// The X window of the show (xdotool's decimal id), waiting up to 30 s.
std::string wait_for_window(const TestXvfb& x) {
  for (int i = 0; i < 300; ++i) {
    const ProcessResult r = TestRun({"/usr/bin/xdotool", "search", "--name", "^qel$"}, {x.env()}, {}, 5);
    if (r.exit_code == 0) return r.output.substr(0, r.output.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

void press(const TestXvfb& x, const char* key) { TestRun({"/usr/bin/xdotool", "key", key}, {x.env()}, {}, 5); }

std::vector<unsigned char> load_rgb(const fs::path& p) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(p.c_str(), &w, &h, &n, 3);
  std::vector<unsigned char> v;
  if (px && w == 800 && h == 600) v.assign(px, px + 800 * 600 * 3);
  stbi_image_free(px);
  return v;
}

// The top left 800 x 600 of the screen.
std::vector<unsigned char> screenshot(const TestXvfb& x, const fs::path& file) {
  TestRun({"/usr/bin/import", "-display", x.env().substr(8), "-window", "root", "-crop", "800x600+0+0", file.string()},
          {}, {}, 20);
  return load_rgb(file);
}

// Waits (up to a minute: start-up and warm-up come first) until the main
// loop draws: the --stats counter shows white text in the top left corner.
bool wait_for_counter(const TestXvfb& x, const fs::path& file) {
  for (int i = 0; i < 120; ++i) {
    const std::vector<unsigned char> s = screenshot(x, file);
    for (size_t y = 0; y < 30 && !s.empty(); ++y)
      for (size_t px = 0; px < 200; ++px)
        if (s[(y * 800 + px) * 3] > 200 && s[(y * 800 + px) * 3 + 1] > 200 && s[(y * 800 + px) * 3 + 2] > 200)
          return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ready() || !TestHave("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  }
  TestXvfb x_;
};

TEST(PlayerOptions, BadOptionsPrintTheUsageAndEndWith64) {
  const std::vector<std::vector<std::string>> cases = {
      {"--no-such-option"}, {"--start", "abc"},   {"--start", "-1"},   {"--start", "158880"},
      {"--start"},          {"stray-argument"},    {"--mute", "--loop", "--start", "1e3"},
      {"--stats=/no/such/folder/stats.csv"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {ShowPath("qel")};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = TestRun(argv, {"DISPLAY="});
    EXPECT_EQ(r.exit_code, 64) << args[0] << "\n" << r.output;
    if (args[0].rfind("--stats", 0) == 0)
      EXPECT_NE(r.output.find("/no/such/folder/stats.csv"), std::string::npos) << r.output;
    else
      EXPECT_NE(r.output.find("Usage:"), std::string::npos) << r.output;
  }
}

TEST(PlayerOptions, HelpAndVersionEndWith0) {
  ProcessResult r = TestRun({ShowPath("qel"), "--help"}, {"DISPLAY="});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* option : {"--windowed", "--start", "--loop", "--stats", "--mute", "--version"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
  r = TestRun({ShowPath("qel"), "--version"}, {"DISPLAY="});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "qel 1.0\n");
}

TEST_F(Player, StatsWritesOneCsvRowPerFrameAndStartNearTheEndEndsByItself) {
  const fs::path csv = temp("stats.csv");
  const ProcessResult r = run_qel(x_, {"--start", "158000", "--stats=" + csv.string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string header;
  const std::vector<CsvRow> rows = read_csv(csv, &header);
  fs::remove(csv);
  EXPECT_EQ(header, "show_time_ms,frame_time_ms");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_GE(rows.front().t, 158000u);
  EXPECT_LT(rows.front().t, 158880u);
  EXPECT_EQ(rows.front().frame_ms, 0.0);
  EXPECT_GE(rows.back().t, 158880u);  // the frame that reaches the end is the last
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_GE(rows[i].t, rows[i - 1].t);
    EXPECT_GT(rows[i].frame_ms, 0.0);
  }
}

TEST_F(Player, StartShowsTheWindowOfItsTime) {
  // The screen once a start at 60 s runs (window 4, gears) against
  // qel-render's frames of window 4 and of window 1 (the title).
  const fs::path shot = temp("start.png");
  std::vector<unsigned char> screen;
  const ProcessResult r = run_qel(x_, {"--start", "60000", "--mute", "--stats"}, [&](int) {
    if (wait_for_window(x_).empty()) return;
    if (wait_for_counter(x_, shot)) screen = screenshot(x_, shot);
    press(x_, "Escape");
  });
  fs::remove(shot);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(screen.empty()) << "the show never drew a frame with its counter";
  const fs::path frames = temp("frames");
  const ProcessResult render = TestRun({ShowPath("qel-render"), "--at", "61000", "--at", "1000", "-o", frames.string()},
                                       {"DISPLAY=", "ALSOFT_DRIVERS=none"}, {}, 120);
  ASSERT_EQ(render.exit_code, 0) << render.output;
  const auto gears = load_rgb(frames / "frame-61000.png"), title = load_rgb(frames / "frame-1000.png");
  fs::remove_all(frames);
  ASSERT_FALSE(gears.empty());
  ASSERT_FALSE(title.empty());
  // The screenshot's moment is not known exactly and the gears turn: compare
  // the mean colours of 100 x 100 blocks, which show which scene it is.
  auto blocks = [](const std::vector<unsigned char>& f) {
    std::vector<double> m(8 * 6 * 3, 0.0);
    for (size_t y = 0; y < 600; ++y)
      for (size_t x = 0; x < 800; ++x)
        for (size_t c = 0; c < 3; ++c) m[((y / 100) * 8 + x / 100) * 3 + c] += f[(y * 800 + x) * 3 + c] / 10000.0;
    return m;
  };
  const std::vector<double> seen = blocks(screen);
  auto diff = [&](const std::vector<unsigned char>& f) {
    const std::vector<double> m = blocks(f);
    double d = 0;
    for (size_t i = 0; i < m.size(); ++i) d += std::abs(m[i] - seen[i]);
    return d / static_cast<double>(m.size());
  };
  EXPECT_LT(diff(gears), 0.5 * diff(title)) << "gears " << diff(gears) << ", title " << diff(title);
}

TEST_F(Player, LoopGoesBackToTheStartAfterTheEndUntilEscape) {
  const fs::path csv = temp("loop.csv");
  const fs::path shot = temp("loop.png");
  bool alive_after_end = false;
  const ProcessResult r = run_qel(x_, {"--start", "158500", "--loop", "--mute", "--stats=" + csv.string()}, [&](int pid) {
    if (wait_for_window(x_).empty() || !wait_for_counter(x_, shot)) return;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // well past the end at 158.88 s
    alive_after_end = kill(pid, 0) == 0;
    press(x_, "Escape");
  });
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(alive_after_end);
  fs::remove(shot);
  std::string header;
  const std::vector<CsvRow> rows = read_csv(csv, &header);
  fs::remove(csv);
  size_t wrap = 0;
  for (size_t i = 1; i < rows.size() && !wrap; ++i)
    if (rows[i].t < rows[i - 1].t) wrap = i;
  ASSERT_GT(wrap, 0u) << "no frame after the end went back to the start";
  EXPECT_GE(rows[wrap - 1].t, 158880u);
  EXPECT_LT(rows[wrap].t, 1000u);
}

TEST_F(Player, WindowedHasABorderAndMovesTheWindowOffTheCorner) {
  // SDL states the border through the Motif hints when the display knows
  // the atom (a window manager would have made it).
  TestRun({"/usr/bin/xprop", "-display", x_.env().substr(8), "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set",
           "_MOTIF_WM_HINTS", "0"});
  struct Case {
    bool windowed;
    const char* hints;     // flags, functions, decorations, ...
    const char* position;  // xdotool's geometry line
  } cases[] = {
      {false, "= 0x2, 0x0, 0x0, 0x0, 0x0", "Position: 0,0"},
      {true, "= 0x2, 0x0, 0x1, 0x0, 0x0", "Position: 112,84"},  // centred on 1024 x 768
  };
  for (const Case& c : cases) {
    std::string hints, geometry;
    std::vector<std::string> args = {"--mute"};
    if (c.windowed) args.push_back("--windowed");
    const ProcessResult r = run_qel(x_, args, [&](int) {
      const std::string id = wait_for_window(x_);
      if (id.empty()) return;
      hints = TestRun({"/usr/bin/xprop", "-display", x_.env().substr(8), "-id", id, "_MOTIF_WM_HINTS"}).output;
      geometry = TestRun({"/usr/bin/xdotool", "getwindowgeometry", id}, {x_.env()}).output;
      press(x_, "Escape");
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(hints.find(c.hints), std::string::npos) << c.windowed << ": " << hints;
    EXPECT_NE(geometry.find(c.position), std::string::npos) << c.windowed << ": " << geometry;
    EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
  }
}

TEST_F(Player, MuteOpensNoAudioDevice) {
  // With an output driver that does not exist the show cannot start its
  // sound (code 3); muted it never tries and plays to its end.
  const std::string no_audio = "ALSOFT_DRIVERS=no-such-driver";
  EXPECT_EQ(run_qel(x_, {"--start", "158700"}, {}, no_audio).exit_code, 3);
  const ProcessResult r = run_qel(x_, {"--start", "158700", "--mute"}, {}, no_audio);
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

}  // namespace

// The player options of qel, each run as a real process under Xvfb with the
// sound muted or on OpenAL Soft's null output: usage errors, --help and
// --version, the --stats CSV and table, --start showing the window of its
// time, --loop going past the end, --windowed with a border, --mute opening
// no device; the scaled picture on screens of other sizes, seeking while
// paused, the frame-time graph, and the music following a pause and a seek
// (recorded by OpenAL Soft's wave writer).
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <stb/stb_image.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
                      const std::vector<std::string>& audio = {"ALSOFT_DRIVERS=null"}) {
  args.insert(args.begin(), ShowPath("qel"));
  std::vector<std::string> env = {x.env(), "SDL_VIDEODRIVER=x11"};
  env.insert(env.end(), audio.begin(), audio.end());
  return TestRun(args, env, {}, 120, during);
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
      {"--size", "0x600"},  {"--size", "800x16385"}, {"--size", "800"},     {"--size", "800x600x2"},
      {"--size", "-800x600"}, {"--size", "800x600", "--fullscreen"},      {"--fullscreen", "--windowed"},
      {"--paused", "--start", "x"}, {"--render", "0x0"},   {"--render", "801x600"}, {"--render", "99999x3"},
      {"--render", "Native"}, {"--render"},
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
  for (const char* option : {"--windowed", "--fullscreen", "--size", "--controls", "--paused", "--start", "--loop",
                             "--stats", "--mute", "--watch", "--render", "--version"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
  r = TestRun({ShowPath("qel"), "--version"}, {"DISPLAY="});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "qel 1.0\n");
}

// A stats file that cannot be written when the show has played is an output
// failure (7), not a bad command line; one that is not a regular file is
// refused before the show, with the command line's code.
TEST_F(Player, StatsThatCannotBeWrittenAtTheEndEndWith7) {
  const fs::path folder = temp("stats-folder");
  fs::create_directories(folder);
  const fs::path csv = folder / "stats.csv";
  const ProcessResult r = run_qel(x_, {"--start", "158300", "--stats=" + csv.string()}, [&](int) {
    // The folder goes while the show plays: the write at the end fails.
    if (x_.wait_for_show(60)) fs::remove_all(folder);
  });
  EXPECT_EQ(r.exit_code, 7) << r.output;
  EXPECT_NE(r.output.find("cannot write " + csv.string()), std::string::npos) << r.output;

  const fs::path fifo = temp("stats.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ProcessResult refused = TestRun({ShowPath("qel"), "--stats=" + fifo.string()}, {"DISPLAY="});
  EXPECT_EQ(refused.exit_code, 64) << refused.output;
  EXPECT_NE(refused.output.find("is not a regular file (a FIFO)"), std::string::npos) << refused.output;
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove(fifo);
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
  // The table on standard error: every measured interval is in window 8.
  const size_t table = r.output.find("window frames median_ms p95_ms p99_ms worst_ms picture\n");
  ASSERT_NE(table, std::string::npos) << r.output;
  std::istringstream line(r.output.substr(table + r.output.substr(table).find('\n') + 1));
  int window = 0;
  size_t frames = 0;
  double median = 0, p95 = 0, p99 = 0, worst = 0;
  std::string picture;
  ASSERT_TRUE(line >> window >> frames >> median >> p95 >> p99 >> worst >> picture) << r.output;
  EXPECT_EQ(window, 8);
  // The bare show on a screen without the 800 x 600 mode: its size follows
  // the frame times, from 800 x 600, never above native (1024 x 768 here).
  EXPECT_TRUE(picture == "640x480" || picture == "800x600" || picture == "960x720" || picture == "1024x768")
      << picture;
  EXPECT_EQ(frames, rows.size() - 1);
  EXPECT_GT(median, 0.0);
  EXPECT_LE(median, p95);
  EXPECT_LE(p95, p99);
  EXPECT_LE(p99, worst);
}

TEST_F(Player, StartShowsTheWindowOfItsTime) {
  // The screen once a start at 60 s runs (window 4, gears) against
  // qel-render's frames of window 4 and of window 1 (the title). The display
  // offers the 800 x 600 mode, so the show's picture is the whole screen.
  TestXvfb x("800x600");
  ASSERT_TRUE(x.ready());
  const fs::path shot = temp("start.png");
  std::vector<unsigned char> screen;
  const ProcessResult r = run_qel(x, {"--start", "60000", "--mute", "--stats"}, [&](int) {
    if (wait_for_window(x).empty()) return;
    if (wait_for_counter(x, shot)) screen = screenshot(x, shot);
    press(x, "Escape");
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
      for (size_t px = 0; px < 800; ++px)
        for (size_t c = 0; c < 3; ++c) m[((y / 100) * 8 + px / 100) * 3 + c] += f[(y * 800 + px) * 3 + c] / 10000.0;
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
    // Past the end: the middle of the screen goes dark with the ending's
    // fade and lights up again with the title's nebula.
    const std::string middle = "700x380+160+190";
    bool dark = false, title = false;
    for (int i = 0; i < 600 && !title; ++i) {
      const double lit = x_.lit_share(5, middle);
      dark = dark || (lit >= 0 && lit < 0.1);
      title = dark && lit > 0.2;
    }
    alive_after_end = title && kill(pid, 0) == 0;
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

TEST_F(Player, WindowedHasABorderAndTheShowWithoutAModeFillsTheScreen) {
  // SDL states the border through the Motif hints when the display knows
  // the atom (a window manager would have made it).
  TestRun({"/usr/bin/xprop", "-display", x_.env().substr(8), "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set",
           "_MOTIF_WM_HINTS", "0"});
  struct Case {
    bool windowed;
    const char* hints;     // flags, functions, decorations, ...
    const char* position;  // xdotool's geometry lines
    const char* size;
  } cases[] = {
      // No 800 x 600 mode on this screen: the show fills it.
      {false, "= 0x2, 0x0, 0x0, 0x0, 0x0", "Position: 0,0", "Geometry: 1024x768"},
      {true, "= 0x2, 0x0, 0x1, 0x0, 0x0", "Position: 112,84", "Geometry: 800x600"},  // centred on 1024 x 768
  };
  for (const Case& c : cases) {
    std::string hints, geometry;
    std::vector<std::string> args = {"--mute"};
    if (c.windowed) args.push_back("--windowed");
    const ProcessResult r = run_qel(x_, args, [&](int) {
      const std::string id = wait_for_window(x_);
      if (id.empty()) return;
      hints = TestRun({"/usr/bin/xprop", "-display", x_.env().substr(8), "-id", id, "_MOTIF_WM_HINTS"}).output;
      // The window appears at 800 x 600 and takes the screen a moment later.
      for (int i = 0; i < 100; ++i) {
        geometry = TestRun({"/usr/bin/xdotool", "getwindowgeometry", id}, {x_.env()}).output;
        if (geometry.find(c.size) != std::string::npos && geometry.find(c.position) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      press(x_, "Escape");
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(hints.find(c.hints), std::string::npos) << c.windowed << ": " << hints;
    EXPECT_NE(geometry.find(c.position), std::string::npos) << c.windowed << ": " << geometry;
    EXPECT_NE(geometry.find(c.size), std::string::npos) << geometry;
  }
}

TEST_F(Player, MuteOpensNoAudioDevice) {
  // With an output driver that does not exist the show cannot start its
  // sound (code 3); muted it never tries and plays to its end.
  const std::string no_audio = "ALSOFT_DRIVERS=no-such-driver";
  EXPECT_EQ(run_qel(x_, {"--start", "158700"}, {}, {no_audio}).exit_code, 3);
  const ProcessResult r = run_qel(x_, {"--start", "158700", "--mute"}, {}, {no_audio});
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

// RGB of a PNG of w x h; empty when it is not.
std::vector<unsigned char> load_sized(const fs::path& p, int w, int h) {
  int iw = 0, ih = 0, n = 0;
  unsigned char* px = stbi_load(p.c_str(), &iw, &ih, &n, 3);
  std::vector<unsigned char> v;
  if (px && iw == w && ih == h) v.assign(px, px + static_cast<size_t>(w) * h * 3);
  stbi_image_free(px);
  return v;
}

// The whole screen, RGB.
std::vector<unsigned char> screenshot_all(const TestXvfb& x, const fs::path& file, int w, int h) {
  TestRun({"/usr/bin/import", "-display", x.env().substr(8), "-window", "root", file.string()}, {}, {}, 20);
  return load_sized(file, w, h);
}

// The 4:3 picture of a w x h screen shrunk back to 800 x 600 (the mean of
// the screen pixels each picture pixel covers); `bars` gets the largest
// colour value outside the picture.
std::vector<unsigned char> shrink_picture(const std::vector<unsigned char>& s, int w, int h, int* bars) {
  const int pw = std::min(w, h * 4 / 3), ph = pw * 3 / 4, px0 = (w - pw) / 2, py0 = (h - ph) / 2;
  *bars = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < px0 || x >= px0 + pw || y < py0 || y >= py0 + ph)
        for (int c = 0; c < 3; ++c) *bars = std::max<int>(*bars, s[(static_cast<size_t>(y) * w + x) * 3 + c]);
  std::vector<unsigned char> out(800 * 600 * 3);
  const double scale = pw / 800.0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const int x0 = px0 + static_cast<int>(x * scale), x1 = std::max(x0 + 1, px0 + static_cast<int>((x + 1) * scale));
      const int y0 = py0 + static_cast<int>(y * scale), y1 = std::max(y0 + 1, py0 + static_cast<int>((y + 1) * scale));
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) sum += s[(static_cast<size_t>(sy) * w + sx) * 3 + c];
        out[(static_cast<size_t>(y) * 800 + x) * 3 + c] =
            static_cast<unsigned char>(sum / ((y1 - y0) * (x1 - x0)) + 0.5);
      }
    }
  return out;
}

// PSNR in dB of two 800 x 600 RGB pictures over rows y0 to y1 (from the top).
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int y0 = 0, int y1 = 600) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double se = 0;
  for (size_t i = static_cast<size_t>(y0) * 800 * 3; i < static_cast<size_t>(y1) * 800 * 3; ++i)
    se += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = se / ((y1 - y0) * 800.0 * 3.0);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// qel-render's frames at the given times (ms -> RGB).
std::vector<std::vector<unsigned char>> render_frames(const std::vector<uint32_t>& times) {
  const fs::path frames = temp("frames");
  std::vector<std::string> args = {ShowPath("qel-render")};
  for (uint32_t t : times) args.insert(args.end(), {"--at", std::to_string(t)});
  args.insert(args.end(), {"-o", frames.string()});
  const ProcessResult r = TestRun(args, {"DISPLAY=", "ALSOFT_DRIVERS=none"}, {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::vector<unsigned char>> out;
  for (uint32_t t : times) out.push_back(load_rgb(frames / ("frame-" + std::to_string(t) + ".png")));
  fs::remove_all(frames);
  return out;
}

TEST(PlayerScreen, TheScaledPictureEqualsTheRenderedFrameWithBlackBarsAndRightWhilePausedSeeks5s) {
  if (!TestHave("xdotool") || !TestHave("import")) GTEST_SKIP() << "xdotool or ImageMagick missing";
  const auto frames = render_frames({60000, 65000});
  ASSERT_FALSE(frames[0].empty());
  ASSERT_FALSE(frames[1].empty());
  struct Case {
    const char* screen;
    int w, h;
    std::vector<std::string> args;
    bool stats;
  } cases[] = {
      // No option names the screen: no 800 x 600 mode, so the show fills it.
      // The picture is drawn at 800 x 600 as before and scaled.
      {"1600x1200", 1600, 1200, {"--paused", "--start", "60000", "--mute", "--render", "800x600"}, false},
      {"1920x1080", 1920, 1080,
       {"--fullscreen", "--paused", "--start", "60000", "--mute", "--stats", "--render", "800x600"}, true},
  };
  for (const Case& c : cases) {
    TestXvfb x(c.screen);
    ASSERT_TRUE(x.ready());
    const fs::path shot = temp("screen.png");
    // The overlays of --stats (counter, graph) and the status line cover
    // the top 100 and the bottom 30 rows; the rest is the show's picture.
    const int y0 = c.stats ? 100 : 0, y1 = 570;
    double at_start = 0, after_right = 0, after_right_vs_start = 0;
    int bars = -1;
    std::vector<unsigned char> corner;
    const ProcessResult r = run_qel(x, c.args, [&](int) {
      if (wait_for_window(x).empty()) return;
      // Start-up and warm-up first: wait until the paused frame is there.
      for (int i = 0; i < 120 && at_start < 30; ++i) {
        const auto s = screenshot_all(x, shot, c.w, c.h);
        if (!s.empty()) at_start = psnr(shrink_picture(s, c.w, c.h, &bars), frames[0], y0, y1);
        if (at_start < 30) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      if (c.stats) corner = shrink_picture(screenshot_all(x, shot, c.w, c.h), c.w, c.h, &bars);
      press(x, "Right");
      for (int i = 0; i < 40 && after_right < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto s = screenshot_all(x, shot, c.w, c.h);
        if (s.empty()) continue;
        int b = 0;
        const auto p = shrink_picture(s, c.w, c.h, &b);
        after_right = psnr(p, frames[1], y0, y1);
        after_right_vs_start = psnr(p, frames[0], y0, y1);
      }
      press(x, "Escape");
    });
    fs::remove(shot);
    EXPECT_EQ(r.exit_code, 0) << c.screen << "\n" << r.output;
    EXPECT_GE(at_start, 30.0) << c.screen;
    EXPECT_EQ(bars, 0) << c.screen;
    EXPECT_GE(after_right, 30.0) << c.screen;
    EXPECT_LT(after_right_vs_start, after_right) << c.screen;
    if (c.stats) {
      // The graph's box in the top right corner of the picture: darkened,
      // with the yellow 16.7 ms line across it.
      ASSERT_FALSE(corner.empty());
      int yellow = 0;
      double diff = 0;
      for (int y = 8; y < 88; ++y)
        for (int px = 560; px < 792; ++px) {
          const size_t i = (static_cast<size_t>(y) * 800 + px) * 3;
          if (corner[i] > 150 && corner[i + 1] > 150 && corner[i + 2] < 110) ++yellow;
          for (int k = 0; k < 3; ++k) diff += std::abs(corner[i + k] - frames[0][i + k]);
        }
      EXPECT_GT(yellow, 150) << "no 16.7 ms line";
      EXPECT_GT(diff / (80.0 * 232 * 3), 10.0) << "the graph's corner looks like the show's frame";
    }
  }
}

// qel-render's frame at `at` ms drawn at w x h, RGB; empty on failure.
std::vector<unsigned char> render_sized(int w, int h, uint32_t at) {
  const fs::path frame = temp("sized.png");
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const ProcessResult r = TestRun({ShowPath("qel-render"), "--size", size, "--at", std::to_string(at), "-o",
                                   frame.string()},
                                  {"DISPLAY=", "ALSOFT_DRIVERS=none"}, {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<unsigned char> v = load_sized(frame, w, h);
  fs::remove(frame);
  return v;
}

// The screen's bytes that differ from `want` (pw x ph, centred on the w x h
// screen); `bars` gets the largest colour value outside it. -1 when the
// screenshot failed.
long differing_bytes(const std::vector<unsigned char>& s, int w, int h, const std::vector<unsigned char>& want,
                     int pw, int ph, int* bars) {
  if (s.size() != static_cast<size_t>(w) * h * 3) return -1;
  const int x0 = (w - pw) / 2, y0 = (h - ph) / 2;
  long differing = 0;
  *bars = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = s[(static_cast<size_t>(y) * w + x) * 3 + c];
        if (x < x0 || x >= x0 + pw || y < y0 || y >= y0 + ph)
          *bars = std::max(*bars, v);
        else
          differing += v != want[(static_cast<size_t>(y - y0) * pw + x - x0) * 3 + c];
      }
  return differing;
}

// Screenshots of the w x h screen until the picture equals `want` byte for
// byte (up to a minute: start-up and warm-up may come first); the differing
// bytes of the last one.
long wait_for_picture(const TestXvfb& x, int w, int h, const std::vector<unsigned char>& want, int pw, int ph,
                      int* bars) {
  const fs::path shot = temp("picture-screen.png");
  long differing = -1;
  for (int i = 0; i < 120 && differing != 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    differing = differing_bytes(screenshot_all(x, shot, w, h), w, h, want, pw, ph, bars);
  }
  fs::remove(shot);
  return differing;
}

// --render native on a 1920 x 1080 screen draws the picture at 1440 x 1080
// and shows it 1:1 between black bars: what qel-render draws at that size,
// byte for byte.
TEST(PlayerScreen, NativeDrawsTheLargestPictureThatFitsAsQelRenderDrawsIt) {
  if (!TestHave("import")) GTEST_SKIP() << "ImageMagick missing";
  const std::vector<unsigned char> want = render_sized(1440, 1080, 60000);
  ASSERT_FALSE(want.empty());
  TestXvfb x("1920x1080");
  ASSERT_TRUE(x.ready());
  long differing = -1;
  int bars = -1;
  const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
    if (child.wait_for("[picture] drawn at 1440 x 1080\n", 60) == std::string::npos) return;
    differing = wait_for_picture(x, 1920, 1080, want, 1440, 1080, &bars);
    press(x, "Escape");
  };
  const ProcessResult r = TestRun({ShowPath("qel"), "--render", "native", "--paused", "--start", "60000", "--mute"},
                                  {x.env(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"}, {}, 120, during);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(differing, 0) << r.output;
  EXPECT_EQ(bars, 0);
  // The size changed once, from 800 x 600.
  EXPECT_EQ(r.output.find("[picture] drawn at"), r.output.rfind("[picture] drawn at")) << r.output;
}

// The window's own pixels (RGB, w x h), through ImageMagick.
std::vector<unsigned char> window_shot(const TestXvfb& x, const std::string& id, int w, int h) {
  const fs::path file = temp("window.png");
  TestRun({"/usr/bin/import", "-display", x.env().substr(8), "-window", id, file.string()}, {}, {}, 20);
  std::vector<unsigned char> v = load_sized(file, w, h);
  fs::remove(file);
  return v;
}

// F11 and a resize between pictures shown 1:1 and scaled, with --render
// native: full screen 1440 x 1080 1:1, a window of 800 x 600 1:1, the
// window made 1000 x 700 (928 x 696 scaled to 933 x 700), full screen
// again. Shown 1:1 the picture is qel-render's at that size byte for byte.
TEST(PlayerScreen, F11AndAResizeGoBetweenPicturesShown1To1AndScaled) {
  if (!TestHave("import") || !TestHave("xdotool")) GTEST_SKIP() << "ImageMagick or xdotool missing";
  const std::vector<unsigned char> large = render_sized(1440, 1080, 60000);
  const std::vector<unsigned char> small = render_sized(800, 600, 60000);
  ASSERT_FALSE(large.empty());
  ASSERT_FALSE(small.empty());
  TestXvfb x("1920x1080");
  ASSERT_TRUE(x.ready());
  long full = -1, windowed = -1, again = -1;
  int full_bars = -1, again_bars = -1;
  double resized = 0;
  const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
    size_t at = child.wait_for("[picture] drawn at 1440 x 1080\n", 60);
    const std::string id = wait_for_window(x);
    if (at == std::string::npos || id.empty()) return;
    full = wait_for_picture(x, 1920, 1080, large, 1440, 1080, &full_bars);
    press(x, "F11");
    at = child.wait_for("[picture] drawn at 800 x 600\n", 60, at);
    for (int i = 0; i < 120 && windowed != 0 && at != std::string::npos; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      int bars = 0;
      windowed = differing_bytes(window_shot(x, id, 800, 600), 800, 600, small, 800, 600, &bars);
    }
    TestRun({"/usr/bin/xdotool", "windowsize", id, "1000", "700"}, {x.env()}, {}, 5);
    at = child.wait_for("[picture] drawn at 928 x 696\n", 60, at);
    // Scaled from 928 x 696 to 933 x 700: close to the 800 x 600 frame
    // shrunk back, not equal.
    for (int i = 0; i < 120 && resized < 25 && at != std::string::npos; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const std::vector<unsigned char> s = window_shot(x, id, 1000, 700);
      int bars = 0;
      if (!s.empty()) resized = psnr(shrink_picture(s, 1000, 700, &bars), small);
    }
    press(x, "F11");
    if (child.wait_for("[picture] drawn at 1440 x 1080\n", 60, at) != std::string::npos)
      again = wait_for_picture(x, 1920, 1080, large, 1440, 1080, &again_bars);
    press(x, "Escape");
  };
  const ProcessResult r =
      TestRun({ShowPath("qel"), "--fullscreen", "--render", "native", "--paused", "--start", "60000", "--mute"},
              {x.env(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"}, {}, 240, during);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(full, 0) << r.output;
  EXPECT_EQ(full_bars, 0);
  EXPECT_EQ(windowed, 0) << r.output;
  EXPECT_GE(resized, 25.0) << r.output;
  EXPECT_EQ(again, 0) << r.output;
  EXPECT_EQ(again_bars, 0);
}

// A window drawn natively follows its size.
TEST_F(Player, NativeFollowsTheWindowWhenItIsResized) {
  bool followed = false;
  const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
    const size_t first = child.wait_for("[picture] drawn at 640 x 480\n", 60);
    const std::string id = wait_for_window(x_);
    if (first == std::string::npos || id.empty()) return;
    TestRun({"/usr/bin/xdotool", "windowsize", id, "1000", "700"}, {x_.env()}, {}, 5);
    followed = child.wait_for("[picture] drawn at 928 x 696\n", 60, first) != std::string::npos;
    press(x_, "Escape");
  };
  const ProcessResult r = TestRun({ShowPath("qel"), "--windowed", "--size", "640x480", "--render", "native", "--mute"},
                                  {x_.env(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"}, {}, 120, during);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(followed) << r.output;
}

// Mono samples of a sound file and its rate; empty when unreadable.
std::vector<float> read_mono(const fs::path& file, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> all(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(static_cast<size_t>(got));
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += all[i * static_cast<size_t>(info.channels) + c];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  *rate = info.samplerate;
  return mono;
}

// Means of `factor` samples.
std::vector<float> decimate(const std::vector<float>& s, size_t factor) {
  std::vector<float> out(s.size() / factor);
  for (size_t i = 0; i < out.size(); ++i) {
    float sum = 0;
    for (size_t k = 0; k < factor; ++k) sum += s[i * factor + k];
    out[i] = sum / static_cast<float>(factor);
  }
  return out;
}

// Where `part` lies in `song`, searched from `from` to `to` (indices), by
// normalised cross-correlation.
size_t locate(const std::vector<float>& song, const std::vector<float>& part, size_t from, size_t to) {
  double best = -2;
  size_t at = from;
  double pe = 0;
  for (float v : part) pe += static_cast<double>(v * v);
  for (size_t p = from; p < to && p + part.size() <= song.size(); ++p) {
    double dot = 0, se = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      dot += static_cast<double>(song[p + i] * part[i]);
      se += static_cast<double>(song[p + i] * song[p + i]);
    }
    const double c = dot / std::sqrt(se * pe + 1e-20);
    if (c > best) {
      best = c;
      at = p;
    }
  }
  return at;
}

TEST_F(Player, TheMusicIsSilentWhilePausedAndGoesOnFromTheSeekTime) {
  const fs::path mix = temp("mix.wav"), conf = temp("alsoft.conf"), shot = temp("music.png");
  std::ofstream(conf) << "[wave]\nfile = " << mix.string() << "\n";
  const ProcessResult r = run_qel(
      x_, {"--controls", "--start", "30000", "--stats"},
      [&](int) {
        if (wait_for_window(x_).empty() || !wait_for_counter(x_, shot)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        press(x_, "space");
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        press(x_, "Right");
        press(x_, "space");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        press(x_, "Escape");
      },
      {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()});
  fs::remove(shot);
  fs::remove(conf);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  int rate = 0, song_rate = 0;
  const std::vector<float> heard = read_mono(mix, &rate);
  fs::remove(mix);
  const std::vector<float> song = read_mono(ShowPath("data/music.ogg"), &song_rate);
  ASSERT_FALSE(heard.empty());
  ASSERT_FALSE(song.empty());
  ASSERT_EQ(rate, song_rate);

  // 50 ms blocks: music, then the pause (silence), then music again.
  const size_t block = static_cast<size_t>(rate) / 20;
  std::vector<bool> silent(heard.size() / block);
  for (size_t b = 0; b < silent.size(); ++b) {
    float peak = 0;
    for (size_t i = b * block; i < (b + 1) * block; ++i) peak = std::max(peak, std::abs(heard[i]));
    silent[b] = peak < 1e-4f;
  }
  size_t first_music = 0;
  while (first_music < silent.size() && silent[first_music]) ++first_music;
  size_t gap = first_music, gap_len = 0;
  for (size_t b = first_music; b < silent.size();) {
    size_t e = b;
    while (e < silent.size() && silent[e]) ++e;
    if (e - b > gap_len && e < silent.size()) {
      gap = b;
      gap_len = e - b;
    }
    b = e + 1;
  }
  ASSERT_GE(gap_len * 50, 1500u) << "no silence while paused";
  EXPECT_LE(gap_len * 50, 3000u);

  // A quarter second before the pause and one after it, found in the song.
  const size_t factor = 8, quarter = static_cast<size_t>(rate) / 4;
  const std::vector<float> song8 = decimate(song, factor);
  auto position_ms = [&](size_t begin, size_t from_ms, size_t to_ms) {
    const std::vector<float> part(heard.begin() + static_cast<std::ptrdiff_t>(begin),
                                  heard.begin() + static_cast<std::ptrdiff_t>(begin + quarter));
    const size_t at = locate(song8, decimate(part, factor), from_ms * rate / 1000 / factor,
                             to_ms * rate / 1000 / factor);
    return static_cast<double>(at * factor) * 1000.0 / rate;
  };
  const size_t before = gap * block - quarter - block;  // ends a block before the silence
  const size_t after = (gap + gap_len) * block + block;  // starts a block after it
  const double paused_at = position_ms(before, 28000, 40000) + 300.0;  // where the music stopped
  const double resumed_at = position_ms(after, static_cast<size_t>(paused_at) + 3000,
                                        static_cast<size_t>(paused_at) + 7000) - 50.0;
  EXPECT_GT(paused_at, 31000.0);
  EXPECT_NEAR(resumed_at - paused_at, 5000.0, 150.0) << "paused at " << paused_at << ", resumed at " << resumed_at;
}

}  // namespace

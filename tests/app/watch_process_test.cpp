// qel --watch as a person uses it: the show plays from a copy of its folder
// under Xvfb while its hitflash overlay (drawn over every frame) is changed
// on disk. A new version replaced by rename appears on screen; a broken one
// written in place keeps the last good picture and shows the loader's
// message at the bottom; the fixed version replaces both; the last of a
// burst of a thousand writes wins.
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The overlay with one more layer: a plain rectangle of colour `rgb` ("R G
// B", 0 to 255) 200 x 200 overlay units at (300, 300), at every time.
std::string with_probe(const std::string& overlay, const std::string& rgb) {
  std::istringstream in(overlay);
  std::string out, line;
  bool counted = false;
  while (std::getline(in, line)) {
    if (!counted && !line.empty() && line[0] != '#') {
      line = std::to_string(std::stoi(line) + 1);
      counted = true;
    }
    out += line + "\n";
  }
  for (const std::string& l : {std::string("# layer"), std::string("feher.tga"), std::string("probe"),
                               std::string("test"), std::string("2"), std::string("0"),
                               "0 300 300 0 0 200 200 " + rgb + " 255", "5000 300 300 0 0 200 200 " + rgb + " 255"})
    out += l + "\n";
  return out;
}

struct Screen {
  std::vector<unsigned char> rgb;  // 800 x 600, empty when none could be taken
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * 800 + x) * 3]; }
  // The probe's centre: (300, 300) of the 1024 x 768 overlay screen, from the bottom.
  char probe() const {
    const unsigned char* p = at(234, 600 - 234);
    if (p[1] > 200 && p[0] < 60 && p[2] < 60) return 'g';
    if (p[2] > 200 && p[0] < 60 && p[1] < 60) return 'b';
    return '?';
  }
  // White text in the bottom rows, where the watcher's messages go.
  bool message() const {
    int white = 0;
    for (int y = 576; y < 600; ++y)
      for (int x = 0; x < 800; ++x) white += at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200;
    return white >= 50;
  }
  // The --stats counter in the top left corner: the main loop runs.
  bool counter() const {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x)
        if (at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200) return true;
    return false;
  }
};

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ready() || !TestHave("xdotool") || !TestHave("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
    dir_ = fs::temp_directory_path() / ("qel-watch-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    for (const char* entry : {"qel", "Modules", "data", "textures"})
      fs::copy(ShowPath(entry), dir_ / entry, fs::copy_options::recursive);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string window() const {
    for (int i = 0; i < 300; ++i) {
      const ProcessResult r = TestRun({"/usr/bin/xdotool", "search", "--name", "^qel$"}, {x_.env()}, {}, 5);
      if (r.exit_code == 0) return r.output.substr(0, r.output.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  Screen shot(const std::string& id) const {
    const fs::path png = dir_ / "shot.png";
    TestRun({"/usr/bin/import", "-display", x_.env().substr(8), "-window", id, png.string()}, {}, {}, 20);
    Screen s;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (px && w == 800 && h == 600) s.rgb.assign(px, px + 800 * 600 * 3);
    stbi_image_free(px);
    return s;
  }
  // Screenshots until `done` holds (at most `seconds`); the last one.
  Screen until(const std::string& id, double seconds, const std::function<bool(const Screen&)>& done) const {
    Screen s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      s = shot(id);
      if (!s.rgb.empty() && done(s)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < end);
    return s;
  }

  TestXvfb x_;
  fs::path dir_;
};

TEST_F(Watch, ChangesAppearBrokenVersionsKeepTheLastGoodOneAndSayWhy) {
  const fs::path file = dir_ / "data/hitflash.ife";
  const std::string original = read(file);
  const std::string green = with_probe(original, "0 255 0"), blue = with_probe(original, "0 0 255");
  Screen first, changed, broken, fixed, after_burst;
  const ProcessResult r = TestRun(
      {(dir_ / "qel").string(), "--watch", "--windowed", "--mute", "--stats", "--loop", "--start", "60000"},
      {x_.env(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"}, {}, 240, [&](int) {
        const std::string id = window();
        if (id.empty()) return;
        first = until(id, 90, [](const Screen& s) { return s.counter(); });
        // An editor's save: a new file renamed over the old one.
        std::ofstream(dir_ / "data/hitflash.new", std::ios::binary) << green;
        fs::rename(dir_ / "data/hitflash.new", file);
        changed = until(id, 30, [](const Screen& s) { return s.probe() == 'g'; });
        // Half a file written in place.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << green.substr(0, green.size() / 2);
        broken = until(id, 30, [](const Screen& s) { return s.message(); });
        std::ofstream(file, std::ios::binary | std::ios::trunc) << blue;
        fixed = until(id, 30, [](const Screen& s) { return s.probe() == 'b' && !s.message(); });
        // A thousand writes in a row, good and broken ones, ending with green.
        for (int i = 0; i < 1000; ++i) {
          const std::string& v = i % 3 == 0 ? blue : i % 3 == 1 ? green : green.substr(0, green.size() / 3);
          std::ofstream(file, std::ios::binary | std::ios::trunc) << (i == 999 ? green : v);
        }
        after_burst = until(id, 30, [](const Screen& s) { return s.probe() == 'g' && !s.message(); });
        TestRun({"/usr/bin/xdotool", "key", "--window", id, "Escape"}, {x_.env()}, {}, 5);
      });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(first.rgb.empty()) << "no frame on screen\n" << r.output;
  ASSERT_TRUE(first.counter()) << "the main loop never drew\n" << r.output;
  EXPECT_EQ(first.probe(), '?');
  EXPECT_FALSE(first.message());
  EXPECT_EQ(changed.probe(), 'g') << "the new version did not appear";
  EXPECT_TRUE(broken.message()) << "no message for the broken version";
  EXPECT_EQ(broken.probe(), 'g') << "the last good version went";
  EXPECT_EQ(fixed.probe(), 'b') << "the fixed version did not appear";
  EXPECT_FALSE(fixed.message());
  EXPECT_EQ(after_burst.probe(), 'g') << "the last of a burst of writes did not appear";
  EXPECT_FALSE(after_burst.message());
  // One log line for the failure, naming the file and the loader's problem.
  size_t failures = 0, reloads = 0, failures_before_fix = 0;
  std::istringstream log(r.output);
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("[watch] data/hitflash.ife: line ", 0) == 0 && line.find("end of file") != std::string::npos) {
      ++failures;
      if (reloads < 2) ++failures_before_fix;
    }
    if (line.rfind("[watch] reloaded data/hitflash.ife (", 0) == 0) ++reloads;
  }
  // The broken version: one line. The burst: coalesced into a few reloads
  // (one when no pause of 100 ms came between its writes).
  EXPECT_EQ(failures_before_fix, 1u) << r.output;
  EXPECT_GE(reloads, 3u) << r.output;
  EXPECT_LE(failures + reloads, 12u) << r.output;
}

}  // namespace

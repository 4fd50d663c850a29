// qel-view as a person uses it: the real program under Xvfb with real key and
// mouse events (xdotool), its F12 screenshots compared with each other and
// with qel-render's turntable; files it cannot read end with 5 before any
// window; the turntable's frames turn once around the scene; --watch keeps
// the last good version of a broken configuration text.
#include "temp_dir_test.h"
#include "test_support.h"
#include "view_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Pixels = std::vector<unsigned char>;

Pixels load_rgb(const fs::path& p) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(p.c_str(), &w, &h, &n, 3);
  Pixels v;
  if (px && w == 800 && h == 600) v.assign(px, px + 800 * 600 * 3);
  stbi_image_free(px);
  return v;
}

// A picture of any size.
struct Image {
  int w = 0, h = 0;
  Pixels px;
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3]; }
};

Image load_image(const fs::path& p) {
  Image im;
  int n = 0;
  unsigned char* px = stbi_load(p.c_str(), &im.w, &im.h, &n, 3);
  if (px) im.px.assign(px, px + static_cast<size_t>(im.w) * static_cast<size_t>(im.h) * 3);
  stbi_image_free(px);
  return im;
}

// Pixels no brighter than black's 30 (sum of the channels).
size_t black(const Image& im) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < im.px.size(); i += 3) n += im.px[i] + im.px[i + 1] + im.px[i + 2] <= 30;
  return n;
}

// Share of pixels in rows [y0, y1) whose colour differs by more than 24.
double differing(const Pixels& a, const Pixels& b, size_t y0 = 0, size_t y1 = 600) {
  size_t n = 0;
  for (size_t i = y0 * 800; i < y1 * 800; ++i) {
    int d = 0;
    for (size_t c = 0; c < 3; ++c) d += std::abs(int{a[i * 3 + c]} - int{b[i * 3 + c]});
    n += d > 24;
  }
  return static_cast<double>(n) / static_cast<double>((y1 - y0) * 800);
}

// Pixels that are not black, below the status lines.
size_t filled(const Pixels& p) {
  size_t n = 0;
  for (size_t i = 40 * 800; i < 575 * 800; ++i) n += p[i * 3] + p[i * 3 + 1] + p[i * 3 + 2] > 30;
  return n;
}

class Dir : public TempDirTest {
 protected:
  Dir() : TempDirTest("qel-view") {}
  ProcessResult render(std::vector<std::string> args) { return RunHeadless("qel-render", std::move(args)); }
};

using QelViewFiles = Dir;
using QelRenderTurntable = Dir;

TEST_F(QelViewFiles, AFileThatCannotBeReadEndsWith5BeforeAnyWindow) {
  // Without a display a viewer that got as far as its window would end with
  // 4; 5 shows it stopped before.
  const fs::path good = WriteTwoCubes(dir_);
  std::ofstream(dir_ / "empty.obj").flush();
  std::ofstream(dir_ / "empty.vnt").flush();
  std::ofstream(dir_ / "bad.glb") << "glTF but not really";
  fs::create_directory(dir_ / "folder.vnt");
  std::ifstream show(ShowPath("data/pyramid.vnt"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(show)), std::istreambuf_iterator<char>());
  std::ofstream(dir_ / "cut.vnt", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(dir_ / "typo.cfg") << "material(rde).diffuse=0.1000,0.9000,0.1000\n";
  const std::vector<std::vector<std::string>> cases = {
      {"missing.obj"}, {"empty.obj"}, {"empty.vnt"}, {"bad.glb"}, {"folder.vnt"}, {"cut.vnt"},
      {good.string(), "--config", "missing.txt"},
      {good.string(), "--config", "typo.cfg"},  // a line that cannot be applied as written
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {ShowPath("qel-view")};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = TestRun(argv, {"DISPLAY="}, dir_.string(), 60);
    EXPECT_EQ(r.exit_code, 5) << args.back() << "\n" << r.output;
    EXPECT_NE(r.output.find(args.back()), std::string::npos) << r.output;
  }
  EXPECT_EQ(TestRun({ShowPath("qel-view"), "--no-such-option", "x.obj"}, {"DISPLAY="}).exit_code, 64);
  // Values that are no size, colour or sample count: usage, before the
  // model is read or a window opened (that would end with 4 here).
  const std::vector<std::vector<std::string>> usage = {
      {"--size", "0x0"},         {"--size", "99999x3"},     {"--size", "garbage"}, {"--shot-size", "0x0"},
      {"--shot-size", "1024x"},  {"--background", "mauve"}, {"--msaa", "99"},
  };
  for (const auto& args : usage) {
    std::vector<std::string> argv = {ShowPath("qel-view"), good.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = TestRun(argv, {"DISPLAY="}, dir_.string(), 60);
    EXPECT_EQ(r.exit_code, 64) << args[0] << " " << args[1] << "\n" << r.output;
    EXPECT_NE(r.output.find(args[0]), std::string::npos) << r.output;
  }
  const ProcessResult typo = TestRun({ShowPath("qel-view"), good.string(), "--config", "typo.cfg"}, {"DISPLAY="},
                                     dir_.string(), 60);
  EXPECT_NE(typo.output.find("qel-view: " + (dir_ / "typo.cfg").string() + ": line 1: no material is named \"rde\"\n"),
            std::string::npos)
      << typo.output;
  EXPECT_NE(typo.output.find("(--config-lenient applies them the format's way)"), std::string::npos) << typo.output;
}

TEST_F(QelRenderTurntable, FramesTurnOnceAroundTheScene) {
  const fs::path model = WriteTwoCubes(dir_);
  ASSERT_EQ(render({"--scene", model.string(), "--turntable", "4", "-o", "t4"}).exit_code, 0);
  ASSERT_EQ(render({"--scene", model.string(), "--turntable", "8", "-o", "t8"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(dir_ / "t4" / "frame-0004.png"));
  std::vector<Pixels> t4, t8;
  for (int k = 0; k < 4; ++k) t4.push_back(load_rgb(dir_ / "t4" / ("frame-000" + std::to_string(k) + ".png")));
  for (int k = 0; k < 8; ++k) t8.push_back(load_rgb(dir_ / "t8" / ("frame-000" + std::to_string(k) + ".png")));
  for (const Pixels& p : t4) ASSERT_FALSE(p.empty());
  for (const Pixels& p : t8) ASSERT_FALSE(p.empty());
  // Every quarter turn shows something else ...
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_GT(differing(t4[a], t4[b]), 0.01) << a << " " << b;
  // ... and the steps are even: 4 frames and 8 frames stand at the same
  // angles, so frame 4 of 4 would be frame 8 of 8, the first view again.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(differing(t4[k], t8[2 * k]), 0.0) << k;
}

class QelView : public Dir {
 protected:
  void SetUp() override {
    Dir::SetUp();
    if (!x_.ready() || !TestHave("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  }
  bool xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return TestRun(args, {x_.env()}, {}, 10).exit_code == 0;
  }
  std::string window() {
    for (int i = 0; i < 300; ++i) {
      const ProcessResult r = TestRun({"/usr/bin/xdotool", "search", "--name", "^qel-view"}, {x_.env()}, {}, 5);
      if (r.exit_code == 0) return r.output.substr(0, r.output.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  // The first picture once the viewer draws and has the keys. Keys are lost
  // until the window has the focus: H, which prints the key list, goes
  // every second until the list is printed; from then on every key arrives,
  // and F12's screenshot is the first.
  // H also shows the list over the picture, and hides it again: an odd
  // number of lists printed means it is shown.
  Pixels first_shot(const TestChild& viewer) { return answering(viewer) ? shot(viewer) : Pixels{}; }
  bool answering(const TestChild& viewer) {
    size_t listed = std::string::npos;
    for (int i = 0; i < 30 && listed == std::string::npos; ++i) {
      xdo({"key", "h"});
      listed = viewer.wait_for("qel-view keys:", 1.0);
    }
    if (listed == std::string::npos) return false;
    return keys_listed(viewer) % 2 == 0 || press_h(viewer);
  }
  size_t keys_listed(const TestChild& viewer) {
    const std::string out = viewer.output();
    size_t n = 0;
    for (size_t at = out.find("qel-view keys:"); at != std::string::npos; at = out.find("qel-view keys:", at + 1)) ++n;
    return n;
  }
  // H, and the list it prints.
  bool press_h(const TestChild& viewer) {
    const size_t at = viewer.output().size();
    xdo({"key", "h"});
    return viewer.wait_for("qel-view keys:", 30, at) != std::string::npos;
  }
  // F12, then the screenshot it writes (named in the output once written),
  // waiting up to 30 s.
  Pixels shot(const TestChild& viewer) {
    const Image im = shot_image(viewer);
    return im.w == 800 && im.h == 600 ? im.px : Pixels{};
  }
  Image shot_image(const TestChild& viewer) {
    char name[32];
    std::snprintf(name, sizeof name, "qel-view-%03d.png", ++shots_);
    xdo({"key", "F12"});
    const std::string line = "qel-view: screenshot " + (dir_ / name).string() + "\n";
    return viewer.wait_for(line, 30) == std::string::npos ? Image{} : load_image(dir_ / name);
  }
  // Focus on the viewer's window; its id, empty when it did not appear.
  std::string focus() {
    const std::string id = window();
    if (id.empty()) return id;
    xdo({"mousemove", "--window", id, "400", "300"});
    xdo({"windowfocus", "--sync", id});
    return id;
  }
  ProcessResult view(std::vector<std::string> args, const std::function<void(const TestChild&)>& during) {
    args.insert(args.begin(), ShowPath("qel-view"));
    return TestRun(args, {x_.env(), "SDL_VIDEODRIVER=x11"}, dir_.string(), 120, during);
  }
  int shots_ = 0;
  TestXvfb x_;
};

TEST_F(QelView, MouseAndKeysChangeWhatIsDrawn) {
  const fs::path model = WriteTwoCubes(dir_);
  Pixels framed, turned, edges;
  const ProcessResult r =
      TestRun({ShowPath("qel-view"), model.string(), "--background", "black"}, {x_.env(), "SDL_VIDEODRIVER=x11"}, dir_.string(), 120, [&](const TestChild& viewer) {
        // Keys go to the window under the pointer.
        const std::string id = focus();
        if (id.empty() || first_shot(viewer).empty()) return;
        // Frame all, no grid, the model's own light, no axes: the turntable's looks.
        xdo({"key", "Return", "g", "k", "x"});
        framed = shot(viewer);
        xdo({"mousemove", "--window", id, "400", "300", "mousedown", "1", "mousemove", "--window", id, "470", "330",
             "mouseup", "1"});
        turned = shot(viewer);
        xdo({"key", "w", "w"});  // edges over the shading, then edges only
        edges = shot(viewer);
        xdo({"key", "Escape"});
      });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  char last[32];
  std::snprintf(last, sizeof last, "qel-view-%03d.png", shots_);
  EXPECT_NE(r.output.find("screenshot " + (dir_ / last).string()), std::string::npos) << r.output;
  ASSERT_FALSE(framed.empty());
  ASSERT_FALSE(turned.empty());
  ASSERT_FALSE(edges.empty());

  // Enter frames the scene as the turntable's first frame has it (the status
  // lines aside).
  ASSERT_EQ(render({"--scene", model.string(), "--turntable", "1", "-o", "t"}).exit_code, 0);
  const Pixels first = load_rgb(dir_ / "t" / "frame-0000.png");
  ASSERT_FALSE(first.empty());
  EXPECT_LT(differing(framed, first, 40, 575), 0.001);
  EXPECT_GT(filled(framed), 800u * 600 / 20);
  // The drag turned the view; edges only leave far fewer pixels filled.
  EXPECT_GT(differing(framed, turned, 40, 575), 0.02);
  EXPECT_LT(filled(edges) * 3, filled(turned)) << filled(edges) << " of " << filled(turned);
  EXPECT_GT(filled(edges), 500u);
}

TEST_F(QelView, WatchKeepsTheLastGoodVersionOfTheConfigurationText) {
  const fs::path model = WriteTwoCubes(dir_);
  const fs::path config = dir_ / "look.cfg";
  std::ofstream(config) << "material(red).diffuse=0.0000,0.0000,1.0000\n";
  // Red text at the bottom: the message line.
  auto message_shown = [](const Pixels& p) {
    size_t n = 0;
    for (size_t i = 580 * 800; i < 600 * 800; ++i) n += p[i * 3] > 200 && p[i * 3 + 2] < 150;
    return n > 20;
  };
  Pixels good, broken, fixed;
  const ProcessResult r = TestRun({ShowPath("qel-view"), model.string(), "--config", config.string(), "--watch"},
                                  {x_.env(), "SDL_VIDEODRIVER=x11"}, dir_.string(), 120, [&](const TestChild& viewer) {
                                    if (focus().empty()) return;
                                    good = first_shot(viewer);
                                    const size_t at = viewer.output().size();
                                    // Written in place, with a line that cannot be read.
                                    std::ofstream(config) << "material(red).diffuse=1.0000,1.0000,0.0000\n"
                                                             "object(left).passno=two\n";
                                    const size_t failed = viewer.wait_for("reload failed", 30, at);
                                    if (failed == std::string::npos) return;
                                    xdo({"key", "Home"});
                                    broken = shot(viewer);
                                    // Replaced by rename, as editors save.
                                    std::ofstream(dir_ / "look.new") << "material(red).diffuse=1.0000,1.0000,0.0000\n";
                                    fs::rename(dir_ / "look.new", config);
                                    if (viewer.wait_for("qel-view: reloaded", 30, failed) == std::string::npos) return;
                                    xdo({"key", "Home"});
                                    fixed = shot(viewer);
                                    xdo({"key", "Escape"});
                                  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(broken.empty());
  ASSERT_FALSE(fixed.empty());
  EXPECT_NE(r.output.find("reload failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("look.cfg: line 2"), std::string::npos) << r.output;
  EXPECT_LT(differing(good, broken, 40, 575), 0.001);  // the last good version stays
  EXPECT_FALSE(message_shown(good));
  EXPECT_TRUE(message_shown(broken));
  EXPECT_GT(differing(good, fixed, 40, 575), 0.01);   // the fixed one arrives
  EXPECT_FALSE(message_shown(fixed));
}

// Red text at the bottom: the message line; white text on the third status line.
bool message_shown(const Pixels& p) {
  size_t n = 0;
  for (size_t i = 580 * 800; i < 600 * 800 && i * 3 < p.size(); ++i) n += p[i * 3] > 200 && p[i * 3 + 2] < 150;
  return n > 20;
}
bool third_status_line(const Pixels& p) {
  size_t n = 0;
  for (size_t i = 36 * 800; i < 48 * 800 && i * 3 < p.size(); ++i) n += p[i * 3] > 200 && p[i * 3 + 1] > 200 && p[i * 3 + 2] > 200;
  return n > 20;
}

TEST_F(QelView, WatchedModelReplacedByAFifoLeavesTheViewerAnswering) {
  const fs::path model = WriteTwoCubes(dir_);
  Pixels good, after;
  const ProcessResult r = TestRun({ShowPath("qel-view"), model.string(), "--watch"}, {x_.env(), "SDL_VIDEODRIVER=x11"},
                                  dir_.string(), 120, [&](const TestChild& viewer) {
                                    if (focus().empty()) return;
                                    good = first_shot(viewer);
                                    const size_t at = viewer.output().size();
                                    fs::remove(model);
                                    ::mkfifo(model.c_str(), 0600);
                                    // The reload is refused at once: keys still answer,
                                    // and the refusal shows on the message line.
                                    if (viewer.wait_for("is not a regular file", 30, at) == std::string::npos) return;
                                    xdo({"key", "Home"});
                                    after = shot(viewer);
                                    xdo({"key", "Escape"});
                                  });
  EXPECT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_NE(r.output.find(model.string() + ": is not a regular file"), std::string::npos) << r.output;
  EXPECT_TRUE(message_shown(after));
  EXPECT_LT(differing(good, after, 40, 575), 0.001);  // the last good version stays
}

TEST_F(QelView, WatchRefusesALineThatCannotBeAppliedAsWritten) {
  // A show scene copied without its textures: the status lines say so.
  fs::copy_file(ShowPath("data/pyramid.vnt"), dir_ / "pyramid.vnt");
  const fs::path config = dir_ / "look.cfg";
  std::ofstream(config) << "camerafov=0.9000\n";
  Pixels good, typo;
  const ProcessResult r = TestRun({ShowPath("qel-view"), (dir_ / "pyramid.vnt").string(), "--config", config.string(),
                                   "--watch", "--background", "black"},
                                  {x_.env(), "SDL_VIDEODRIVER=x11"}, dir_.string(), 120, [&](const TestChild& viewer) {
                                    if (focus().empty()) return;
                                    good = first_shot(viewer);
                                    // A typing error: in the format's reading it would set the field of
                                    // view to 0 (a black picture).
                                    const size_t at = viewer.output().size();
                                    std::ofstream(config) << "camerafov=0.9OOO\n";
                                    if (viewer.wait_for("reload failed", 30, at) == std::string::npos) return;
                                    xdo({"key", "Home"});
                                    typo = shot(viewer);
                                    xdo({"key", "Escape"});
                                  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(typo.empty());
  EXPECT_NE(r.output.find("reload failed, keeping the last good version: " + config.string() +
                          ": line 1: camerafov: \"0.9OOO\" is not a number"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(message_shown(good));
  EXPECT_TRUE(message_shown(typo));
  EXPECT_LT(differing(good, typo, 60, 575), 0.001);  // the last good version stays
  EXPECT_TRUE(third_status_line(good));               // "2 textures not found ..."
  EXPECT_GT(filled(good), 800u * 600 / 50);
}

TEST_F(QelView, ThePictureFollowsTheWindowAndF12WritesItsSize) {
  const fs::path model = WriteTwoCubes(dir_);
  Image first, resized;
  ProcessResult r = view({model.string(), "--size", "640x480"}, [&](const TestChild& viewer) {
    const std::string id = focus();
    if (id.empty() || !answering(viewer)) return;
    first = shot_image(viewer);
    xdo({"windowsize", "--sync", id, "1000", "500"});
    resized = shot_image(viewer);
    xdo({"key", "Escape"});
  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(first.w, 640);
  EXPECT_EQ(first.h, 480);
  ASSERT_EQ(resized.w, 1000);
  ASSERT_EQ(resized.h, 500);
  // The gradient reaches every corner: no black region around the picture.
  EXPECT_LT(black(first), first.px.size() / 3 / 1000);
  EXPECT_LT(black(resized), resized.px.size() / 3 / 1000) << black(resized);
  // The wider picture shows more of the grid to the sides, the model as high.
  const unsigned char* corner = resized.at(995, 250);
  EXPECT_GT(corner[0] + corner[1] + corner[2], 30);

  // --shot-size: F12 draws the picture again at that size.
  shots_ = 0;
  fs::remove(dir_ / "qel-view-001.png");
  Image other;
  r = view({model.string(), "--shot-size", "1200x300"}, [&](const TestChild& viewer) {
    if (focus().empty() || !answering(viewer)) return;
    other = shot_image(viewer);
    xdo({"key", "Escape"});
  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(other.w, 1200);
  EXPECT_EQ(other.h, 300);
  EXPECT_LT(black(other), other.px.size() / 3 / 1000);
}

// Red-, green- and blue-dominant pixels in a region.
struct Hues {
  size_t red = 0, green = 0, blue = 0, amber = 0, white = 0;
};
Hues hues(const Pixels& p, size_t x0, size_t y0, size_t x1, size_t y1) {
  Hues h;
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = x0; x < x1; ++x) {
      const unsigned char* c = &p[(y * 800 + x) * 3];
      h.red += c[0] > 200 && c[1] < 120 && c[2] < 120;
      h.green += c[1] > 180 && c[0] < 120 && c[2] < 120;
      h.blue += c[2] > 200 && c[0] < 120 && c[1] < 170;
      h.amber += c[0] > 200 && c[1] > 130 && c[1] < 220 && c[2] < 80;
      h.white += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  return h;
}

TEST_F(QelView, KeysOnScreenAPickOutlinedTheAxesAndTheGradient) {
  const fs::path model = WriteTwoCubes(dir_);
  Pixels first, keys, hidden, picked;
  int cx = 0, cy = 0;
  const ProcessResult r = view({model.string()}, [&](const TestChild& viewer) {
    const std::string id = focus();
    if (id.empty()) return;
    first = first_shot(viewer);
    if (first.empty() || !press_h(viewer)) return;
    keys = shot(viewer);
    if (!press_h(viewer)) return;
    hidden = shot(viewer);
    // A click in the middle of the red cube.
    size_t n = 0, sx = 0, sy = 0;
    for (size_t y = 60; y < 575; ++y)
      for (size_t x = 0; x < 800; ++x) {
        const unsigned char* c = &first[(y * 800 + x) * 3];
        if (c[0] > 150 && c[1] < 90 && c[2] < 90) ++n, sx += x, sy += y;
      }
    if (n == 0) return;
    cx = static_cast<int>(sx / n);
    cy = static_cast<int>(sy / n);
    xdo({"mousemove", "--window", id, std::to_string(cx), std::to_string(cy), "click", "1"});
    picked = shot(viewer);
    xdo({"key", "Escape"});
  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(keys.empty());
  ASSERT_FALSE(hidden.empty());
  ASSERT_FALSE(picked.empty());
  // The gradient: lighter above than below, black nowhere.
  const unsigned char *top = &first[(70 * 800 + 10) * 3], *bottom = &first[(560 * 800 + 10) * 3];
  EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2] + 80);
  EXPECT_GT(bottom[0] + bottom[1] + bottom[2], 30);
  // The axes at the top right.
  const Hues axes = hues(first, 700, 75, 790, 165);
  EXPECT_GT(axes.red, 20u);
  EXPECT_GT(axes.green, 20u);
  EXPECT_GT(axes.blue, 20u);
  // H: the key list in white over the middle of the picture, and off again.
  EXPECT_GT(hues(keys, 100, 150, 700, 450).white, hues(first, 100, 150, 700, 450).white + 1000);
  EXPECT_LT(differing(first, hidden, 60, 575), 0.01);
  // The click outlines the red cube where it stands.
  auto around = [&](const Pixels& p) {
    return hues(p, static_cast<size_t>(std::max(0, cx - 120)), static_cast<size_t>(std::max(60, cy - 120)),
                static_cast<size_t>(std::min(800, cx + 120)), static_cast<size_t>(std::min(575, cy + 120)))
        .amber;
  };
  EXPECT_LT(around(hidden), 10u);
  EXPECT_GT(around(picked), 200u) << cx << " " << cy;
}

// Mixed colours along the edges of the red cube over black: pixels of some
// red but not full.
size_t edge_blend(const Pixels& p) {
  size_t n = 0;
  for (size_t i = 60 * 800; i < 575 * 800; ++i) n += p[i * 3] > 20 && p[i * 3] < 120 && p[i * 3 + 1] < 20 && p[i * 3 + 2] < 20;
  return n;
}

TEST_F(QelView, MultisamplingWhereTheDriverOffersIt) {
  const fs::path model = WriteTwoCubes(dir_);
  Pixels plain, smooth;
  auto run = [&](std::vector<std::string> args, Pixels& out) {
    args.insert(args.begin(), {model.string(), "--background", "black"});
    return view(args, [&](const TestChild& viewer) {
      if (focus().empty() || !answering(viewer)) return;
      xdo({"key", "g", "x"});
      out = shot(viewer);
      xdo({"key", "Escape"});
    });
  };
  ProcessResult r = run({}, plain);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = run({"--msaa", "4"}, smooth);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(smooth.empty());
  if (r.output.find("qel-view: 4 samples a pixel") == std::string::npos) {
    EXPECT_NE(r.output.find("the driver offers no window of 4 samples a pixel"), std::string::npos) << r.output;
    return;
  }
  // The cube's edges blend into the background.
  EXPECT_GT(edge_blend(smooth), edge_blend(plain) + 100) << edge_blend(smooth) << " " << edge_blend(plain);
  EXPECT_LT(differing(plain, smooth, 60, 575), 0.02);
}

TEST_F(QelView, ARotationTrackTurnsTheModelBetweenTwoFrames) {
  const fs::path model = WriteTurningSlab(dir_);
  Pixels start, second;
  const ProcessResult r = view({model.string(), "--background", "black"}, [&](const TestChild& viewer) {
    if (focus().empty() || first_shot(viewer).empty()) return;
    // From the front, no grid or axes; paused at frame 0, then 1 s on.
    xdo({"key", "1", "g", "x", "period", "Home"});
    start = shot(viewer);
    xdo({"key", "Right"});
    second = shot(viewer);
    xdo({"key", "Escape"});
  });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(start.empty());
  ASSERT_FALSE(second.empty());
  // 4 wide at the start, 1 wide after the quarter turn.
  EXPECT_GT(filled(start), 2 * filled(second)) << filled(start) << " " << filled(second);
  EXPECT_GT(filled(second), 2000u);
}

}  // namespace

// qel-render end to end: PNG frames of the show without a display.
#include "temp_dir_test.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Streambuf iterators copy the bytes as they are, whitespace included. A file that cannot be
// opened gives an empty vector, not an error, so callers check the size before they index into the
// result.
std::vector<unsigned char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// There is no bounds check: b must hold at least at + 4 bytes. The bytes 00 00 03 20 give 3 x 256
// + 32 = 800. Widening to uint32_t before the shift keeps a high first byte out of the sign bit of
// an int.
uint32_t be32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// An RGB picture read from a PNG; empty when it cannot be read.
struct Rgb {
  int w = 0, h = 0;
  std::vector<double> px;  // w * h * 3
  // Rows run from the top with the three channels side by side, and nothing checks the range. In a
  // picture 800 wide, x = 2, y = 1, c = 1 is element (800 + 2) * 3 + 1 = 2407.
  double at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * w + x) * 3 + c]; }
};

Rgb load_rgb(const fs::path& p) {
  Rgb r;
  int n = 0;
  // The last argument asks for three channels whatever the file holds, which is what the factor 3
  // in px relies on; n only receives the file's own count.
  unsigned char* data = stbi_load(p.c_str(), &r.w, &r.h, &n, 3);
  if (data) r.px.assign(data, data + static_cast<size_t>(r.w) * r.h * 3);
  // Freeing null does nothing, so a failed load needs no branch of its own here.
  stbi_image_free(data);
  return r;
}

// The mean of each f x f block.
Rgb box_reduce(const Rgb& a, int f) {
  // Integer division drops a remainder at the right and lower edge. 1600 x 1200 with f = 2 gives
  // exactly 800 x 600.
  Rgb r{a.w / f, a.h / f, {}};
  r.px.resize(static_cast<size_t>(r.w) * r.h * 3);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx) sum += a.at(x * f + dx, y * f + dy, c);
        // The mean is not rounded back to a whole level, so psnr sees no rounding error added by
        // the reduction.
        r.px[(static_cast<size_t>(y) * r.w + x) * 3 + c] = sum / (f * f);
      }
  return r;
}

// Enlarged twice with linear filtering, as the player scales a picture.
Rgb enlarge2(const Rgb& a) {
  Rgb r{a.w * 2, a.h * 2, {}};
  r.px.resize(static_cast<size_t>(r.w) * r.h * 3);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      // Pixel centres are mapped, not corners: x = 0, 1, 2, 3 land at -0.25, 0.25, 0.75, 1.25 in
      // the source. The clamp pulls -0.25 to 0 and, for a source 800 wide, 799.25 to 799, so the
      // edge pixels are repeated.
      const double sx = std::clamp((x + 0.5) / 2 - 0.5, 0.0, a.w - 1.0), sy = std::clamp((y + 0.5) / 2 - 0.5, 0.0, a.h - 1.0);
      // The clamp has made both values non-negative, so the cast rounds down as needed.
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      // On the last column or row the neighbour would lie outside the picture. The fraction is 0
      // there, so the repeated pixel has no weight.
      const int x1 = std::min(x0 + 1, a.w - 1), y1 = std::min(y0 + 1, a.h - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c)
        r.px[(static_cast<size_t>(y) * r.w + x) * 3 + c] =
            (a.at(x0, y0, c) * (1 - fx) + a.at(x1, y0, c) * fx) * (1 - fy) +
            (a.at(x0, y1, c) * (1 - fx) + a.at(x1, y1, c) * fx) * fy;
    }
  return r;
}

// Both pictures must have the same size, because the length of a alone bounds the loop.
double psnr(const Rgb& a, const Rgb& b) {
  double se = 0;
  for (size_t i = 0; i < a.px.size(); ++i) se += (a.px[i] - b.px[i]) * (a.px[i] - b.px[i]);
  const double mse = se / static_cast<double>(a.px.size());
  // Equal pictures would divide by zero, so they get a fixed 99 dB, well above the limit tested
  // below.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The variance of the 4-neighbour Laplacian of the grey picture: how much
// fine detail it holds.
double laplacian_variance(const Rgb& a) {
  // A plain mean of the channels, without luminance weights; the result is only compared with
  // another one made the same way.
  auto grey = [&](int x, int y) { return (a.at(x, y, 0) + a.at(x, y, 1) + a.at(x, y, 2)) / 3; };
  double sum = 0, sq = 0;
  size_t n = 0;
  // The outermost pixels lack a neighbour and are left out. The picture must be at least 3 x 3, or
  // n stays 0.
  for (int y = 1; y + 1 < a.h; ++y)
    for (int x = 1; x + 1 < a.w; ++x) {
      // Flat areas and even ramps give 0. A single pixel brighter by 1 gives -4 at its place and 1
      // at its four neighbours, so fine detail spreads the values.
      const double l = grey(x - 1, y) + grey(x + 1, y) + grey(x, y - 1) + grey(x, y + 1) - 4 * grey(x, y);
      sum += l;
      sq += l * l;
      ++n;
    }
  const double mean = sum / static_cast<double>(n);
  // The mean of the squares less the square of the mean, which needs one pass and no stored
  // values.
  return sq / static_cast<double>(n) - mean * mean;
}

// The tests pass relative output names to the tool and look for the results under dir_, so the
// tool has to run with that folder as its working directory.
class QelRender : public TempDirTest {
 protected:
  QelRender() : TempDirTest("qel-render") {}
  // No DISPLAY and no sound device are needed.
  ProcessResult render(std::vector<std::string> args) { return RunHeadless("qel-render", std::move(args)); }
};

TEST_F(QelRender, WritesAn800x600PngAndTheSameInputGivesTheSameFile) {
  ProcessResult r = render({"--at", "60000", "-o", "a.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The start-up's report lines only with -v.
  EXPECT_EQ(r.output.find("[init]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[ife] load:"), std::string::npos) << r.output;
  const auto png = read_file(dir_ / "a.png");
  // be32 reads up to byte 23 below, so a short or missing file has to stop the test here.
  ASSERT_GT(png.size(), 24u);
  // The signature's first byte is not a letter; the name follows in bytes 1 to 3.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // In a PNG the signature takes 8 bytes, then the first chunk's length and type 4 each, so the
  // width starts at 16 and the height at 20.
  EXPECT_EQ(be32(png, 16), 800u);
  EXPECT_EQ(be32(png, 20), 600u);
  r = render({"--at", "60000", "-o", "b.png", "-v"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The markers that had to be absent from the quiet run must appear here, which shows that the
  // checks above look for text the tool does print.
  EXPECT_NE(r.output.find("[init] --- subsystems\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[gl]   - supported DXTC modes (12): DXT1 DXT3 DXT5\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[ife] load: data/bkgend.ife\n"), std::string::npos) << r.output;
  // Compared byte for byte, so -v must not change the picture or its encoding.
  EXPECT_EQ(read_file(dir_ / "b.png"), png);
}

TEST_F(QelRender, SeveralTimesGoIntoAFolder) {
  // With two times even a name without a slash is taken as a folder, and the files are named by
  // the time without padding.
  const ProcessResult r = render({"--at", "0", "--at", "139680", "-o", "frames"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-0.png"));
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-139680.png"));
}

TEST_F(QelRender, UsageErrorsEndNonZero) {
  EXPECT_NE(render({"-o", "x.png"}).exit_code, 0);                     // no time
  EXPECT_NE(render({"--at", "soon", "-o", "x.png"}).exit_code, 0);     // not a number
  // A missing folder is a failure of the run, code 1, unlike the usage errors tested below, which
  // end with 2.
  EXPECT_EQ(render({"--at", "0", "-o", "no/such/dir/x.png"}).exit_code, 1);
  const ProcessResult help = render({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--at"), std::string::npos);
}

TEST_F(QelRender, TheLatestShowTimeStillEnds) {
  const ProcessResult r = render({"--at", "158879", "-o", "late.png"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(fs::exists(dir_ / "late.png"));
}

TEST_F(QelRender, TimesOutsideTheShowAreUsageErrors) {
  // The messages are searched for as parts of the output. 4294967295 is the largest 32-bit value
  // and the 20-digit number exceeds 64 bits as well, so neither may wrap round to a time inside
  // the show.
  struct Case {
    const char* at;
    const char* message;
  } cases[] = {
      {"158880", "--at: 158880 is past the show's end: show times run from 0 to 158879 ms"},
      {"200000", "--at: 200000 is past the show's end"},
      {"4294967295", "--at: 4294967295 is past the show's end"},
      {"99999999999999999999", "is past the show's end"},
      {"-5", "--at: -5 is before the show's start: show times run from 0 to 158879 ms"},
      {"12.5", "--at: \"12.5\" is not a whole number of milliseconds"},
  };
  for (const Case& c : cases) {
    // A valid time comes first, so a tool that drew before checking all its times would leave x
    // behind for the last check to find.
    const ProcessResult r = render({"--at", "0", "--at", c.at, "-o", "x"});
    EXPECT_EQ(r.exit_code, 2) << c.at << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.at << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(QelRender, AnOutputEndingInASlashIsAFolder) {
  fs::create_directory(dir_ / "there");
  // An ordinary file, put where a folder is asked for further down.
  std::ofstream(dir_ / "a file").flush();
  // Both levels are missing and have to be made.
  ASSERT_EQ(render({"--at", "60000", "-o", "new/folder/"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "new" / "folder" / "frame-60000.png"));
  ASSERT_EQ(render({"--at", "60000", "-o", "there/"}).exit_code, 0);  // an existing folder
  EXPECT_TRUE(fs::exists(dir_ / "there" / "frame-60000.png"));
  EXPECT_EQ(render({"--at", "60000", "-o", "there"}).exit_code, 1);  // without "/": a file, which cannot be written
  const std::string scene = ShowPath("data/pyramid.vnt");
  ASSERT_EQ(render({"--scene", scene, "--frame", "6", "-o", "fr/"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "fr" / "frame-6.png"));

  // A folder cannot be made where a file of that name stands.
  ProcessResult r = render({"--at", "0", "-o", "a file/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("cannot make the folder " + (dir_ / "a file/").string()), std::string::npos) << r.output;
  r = render({"--at", "0", "-o", "missing/x.png"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("no such folder: " + (dir_ / "missing").string()), std::string::npos) << r.output;
}

// --size draws natively at that size: a frame of every time window at
// 1600 x 1200, reduced to 800 x 600, is close to the 800 x 600 frame, and it
// holds more detail than that frame enlarged.
TEST_F(QelRender, SizeDrawsTheSamePictureSharperInEveryWindow) {
  const std::vector<std::string> times = {"6000", "20000", "40000", "60000", "90000", "120000", "130000", "150000"};
  std::vector<std::string> args = {"-o", "small"}, large = {"--size", "1600x1200", "-o", "large"};
  for (const std::string& t : times)
    for (auto* a : {&args, &large}) a->insert(a->end(), {"--at", t});
  ASSERT_EQ(render(args).exit_code, 0);
  const ProcessResult r = render(large);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const std::string& t : times) {
    const Rgb small = load_rgb(dir_ / "small" / ("frame-" + t + ".png"));
    const Rgb big = load_rgb(dir_ / "large" / ("frame-" + t + ".png"));
    // A missing file leaves w at 0 and stops here, before the pictures are indexed against each
    // other.
    ASSERT_EQ(small.w, 800) << t;
    ASSERT_EQ(big.w, 1600) << t;
    ASSERT_EQ(big.h, 1200) << t;
    const double close = psnr(box_reduce(big, 2), small);
    // Both are measured at 1600 x 1200, so the Laplacian spans the same distance in the picture
    // for each.
    const double sharp = laplacian_variance(big), enlarged = laplacian_variance(enlarge2(small));
    std::printf("%s ms: %.1f dB, Laplacian variance %.1f native, %.1f enlarged\n", t.c_str(), close, sharp, enlarged);
    // 27 dB is a mean squared error of about 130, or some 11 levels of 255.
    EXPECT_GE(close, 27.0) << t;
    // A frame drawn at 800 x 600 and merely scaled up this way would come out near 1 times, not 2.
    EXPECT_GT(sharp, 2.0 * enlarged) << t;
  }
}

// A size outside 4:3, odd, or out of range is a usage error before
// anything is opened, for each kind of frame.
TEST_F(QelRender, BadSizesAreUsageErrors) {
  const std::string scene = ShowPath("data/pyramid.vnt");
  const std::vector<std::vector<std::string>> kinds = {
      {"--at", "0"}, {"--scene", scene, "--frame", "0"}, {"--scene", scene, "--turntable", "2"}};
  // 0x0 and -800x-600 pass a bare ratio test, so the range or the form must refuse them. 802x600
  // is even but gives 802 x 3 = 2406 against 600 x 4 = 2400, and 318x238 misses by only 954 to
  // 952.
  for (const char* size : {"0x0", "801x600", "802x600", "99999x3", "1600x1201", "318x238", "7682x5762", "800x",
                           "x600", "800x600x", "800*600", "-800x-600"})
    for (const auto& kind : kinds) {
      std::vector<std::string> args = kind;
      args.insert(args.end(), {"--size", size, "-o", "out/"});
      const ProcessResult r = render(args);
      EXPECT_EQ(r.exit_code, 2) << size << "\n" << r.output;
      EXPECT_NE(r.output.find(std::string("--size: \"") + size + "\" is not WxH of a 4:3 size"), std::string::npos)
          << r.output;
      EXPECT_NE(r.output.find("Usage:"), std::string::npos) << r.output;
    }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  // The smallest and a scene and turntable at their size.
  ASSERT_EQ(render({"--at", "60000", "--size", "320x240", "-o", "s.png"}).exit_code, 0);
  ASSERT_EQ(render({"--scene", scene, "--frame", "0", "--size", "640x480", "-o", "f.png"}).exit_code, 0);
  ASSERT_EQ(render({"--scene", scene, "--turntable", "1", "--size", "1024x768", "-o", "turn"}).exit_code, 0);
  // Turntable frames are numbered from 0 with four digits, unlike those of --frame, which carry
  // the bare number.
  for (auto [file, w, h] : {std::tuple{"s.png", 320u, 240u}, {"f.png", 640u, 480u}, {"turn/frame-0000.png", 1024u, 768u}}) {
    const auto png = read_file(dir_ / file);
    ASSERT_GT(png.size(), 24u) << file;
    EXPECT_EQ(be32(png, 16), w) << file;
    EXPECT_EQ(be32(png, 20), h) << file;
  }
}

// A scene file of the show finds the show's textures one level up, as qel-view
// does; where none can be found, the tool says which.
TEST_F(QelRender, SceneTexturesAreFoundOneLevelUp) {
  fs::create_directories(dir_ / "show" / "data");
  fs::create_directories(dir_ / "show" / "textures");
  fs::create_directories(dir_ / "alone");
  for (const char* where : {"show/data/pyramid.vnt", "alone/pyramid.vnt"})
    fs::copy_file(ShowPath("data/pyramid.vnt"), dir_ / where);
  // The textures go beside data, not into it, so they are found only by going up from the scene's
  // folder.
  for (const auto& e : fs::directory_iterator(ShowPath("textures")))
    fs::copy_file(e.path(), dir_ / "show" / "textures" / e.path().filename());
  ProcessResult r = render({"--scene", "show/data/pyramid.vnt", "--frame", "0", "-o", "found.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  r = render({"--scene", ShowPath("data/pyramid.vnt"), "--frame", "0", "--textures", ShowPath("textures"), "-o",
              "given.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Equal bytes show that the search arrived at the same textures as the folder given by hand.
  EXPECT_EQ(read_file(dir_ / "found.png"), read_file(dir_ / "given.png"));
  r = render({"--scene", "alone/pyramid.vnt", "--frame", "0", "-o", "alone.png"});
  // Missing textures are reported but do not fail the run.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("qel-render: 2 textures not found (--textures DIR names the folder): stone.jpg envmap.jpg "
                          "(looked in " + (dir_ / "alone" / "textures").string() + ")"),
            std::string::npos)
      << r.output;
}

}  // namespace

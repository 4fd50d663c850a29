// Texture loader library: the real Modules/TL.so of the build, opened with
// dlopen as the program opens it, fed small files made by code; its DDS
// decoder is compared with Mesa's in a real context.
#include "GL.h"
#include "test_support.h"
#include "tl_fixtures.h"
#include "txbitmap.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using tlfix::Bytes;
using tlfix::Dxt;
using tlfix::Pixels;

// Checks the pixels, header fields and error codes that the texture library gives for generated
// images, good and damaged. Tl() resolves the entry points into one table for the whole process,
// and the tests call the library only through it. Options and the last result live inside the
// library, so the fixture calls txInit before a test body runs, and a result is read before
// another load or save can replace it. Image owns what a load returns, while the fixture's
// temporary folder holds the files. The Dds helpers build blocks whose decoded colours can be
// worked out by hand.
struct TlApi {
  void* lib = nullptr;
  txInit_t init = nullptr;
  txOptions_t options = nullptr;
  txLoad_t load = nullptr;
  txLoadMemory_t load_memory = nullptr;
  txFree_t free = nullptr;
  txSave_t save = nullptr;
  txGetResult_t result = nullptr;
  txGetResultText_t result_text = nullptr;
  txGetVersion_t version = nullptr;
  txGetDepth_t depth = nullptr;
  txDup_t dup = nullptr;
  tx24to32_t to32 = nullptr;
  txBGR2RGB_t bgr2rgb = nullptr;
  txIntensity_t intensity = nullptr;
  txGetImage_t get_image = nullptr;
  txGetImageSize_t get_image_size = nullptr;
};

// Hands the pointer back through fn because ASSERT_NE needs a function returning void. A missing
// symbol ends only this call, so Tl() goes on to look up the remaining names and reports those
// too.
template <typename T>
void Fetch(void* lib, T& fn, const char* name) {
  fn = reinterpret_cast<T>(dlsym(lib, name));
  ASSERT_NE(fn, nullptr) << name;
}

const TlApi& Tl() {
  // Filled on the first successful open and never closed, so the function pointers stay valid for
  // Image destructors. While lib is null, a later call tries the open again.
  static TlApi api;
  if (!api.lib) {
    const std::string path = ShowPath("Modules/TL.so");
    // RTLD_NOW makes an unresolved dependency fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reachable only
    // through dlsym.
    api.lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(api.lib, nullptr) << dlerror();
    // An ASSERT cannot be used in a function that returns a value, so the table goes back with
    // null pointers and SetUp stops the test on the null lib.
    if (!api.lib) return api;
    Fetch(api.lib, api.init, "txInit");
    Fetch(api.lib, api.options, "txOptions");
    Fetch(api.lib, api.load, "txLoad");
    Fetch(api.lib, api.load_memory, "txLoadMemory");
    Fetch(api.lib, api.free, "txFree");
    Fetch(api.lib, api.save, "txSave");
    Fetch(api.lib, api.result, "txGetResult");
    Fetch(api.lib, api.result_text, "txGetResultText");
    Fetch(api.lib, api.version, "txGetVersion");
    Fetch(api.lib, api.depth, "txGetDepth");
    Fetch(api.lib, api.dup, "txDup");
    Fetch(api.lib, api.to32, "tx24to32");
    Fetch(api.lib, api.bgr2rgb, "txBGR2RGB");
    Fetch(api.lib, api.intensity, "txIntensity");
    Fetch(api.lib, api.get_image, "txGetImage");
    Fetch(api.lib, api.get_image_size, "txGetImageSize");
  }
  return api;
}

// Owns a loaded image; frees it through txFree.
struct Image {
  txBitmap* p = nullptr;
  Image() = default;
  // Takes ownership. Null is accepted and stands for a failed load, which the bool conversion
  // reports.
  explicit Image(txBitmap* image) : p(image) {}
  // A copy would free the same image twice. LoadFile and LoadMemory can still return by value,
  // since C++17 builds their result directly in the caller's variable.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (p) Tl().free(&p);
  }
  // Does not check for null, so a test asserts the image itself before reading its fields.
  txBitmap* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class TlTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so bodies may use the table and dir_
  // without checking them again.
  void SetUp() override {
    ASSERT_NE(Tl().lib, nullptr);
    // Puts the options back to their defaults; a format allowed by one test would otherwise change
    // how the next one's DDS files load.
    Tl().init(0);
    // A writable array, because mkdtemp replaces the X characters in place with the unique suffix.
    char tmpl[] = "/tmp/qel-tl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the full path; since it ends in name, BadFilesGiveNoImage can look for that name in
  // the library's error text.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(tlfix::WriteFile(path, bytes)) << path;
    return path;
  }
  // The path string is a temporary that lives until the whole expression ends, so c_str() stays
  // valid during the load.
  Image LoadFile(const std::string& name, const Bytes& bytes) { return Image(Tl().load(Write(name, bytes).c_str())); }
  static Image LoadMemory(const Bytes& bytes) { return Image(Tl().load_memory(bytes.data(), bytes.size())); }

  std::string dir_;
};

// Bytes in a row rounded up to a multiple of 4: 3 pixels of 3 channels are 9 bytes, (9 + 3) & ~3 =
// 12; 5 pixels give 15 and become 16; a row of 8 stays 8.
size_t Stride(int width, int channels) { return (size_t(width) * channels + 3) & ~size_t{3}; }

// Every pixel of level 0 against the expected pixels, expanded to the
// image's channels (grey to RGB, opaque when the source had no alpha).
void ExpectPixels(const txBitmap& image, const Pixels& want, int tolerance) {
  const int channels = image.BPP / 8;
  const size_t stride = Stride(image.WIDTH, channels);
  // Fatal, as the loops below run over the expected size and would read outside the image if it
  // were smaller.
  ASSERT_EQ(image.WIDTH, want.width);
  ASSERT_EQ(image.HEIGHT, want.height);
  // Confirms the padded row length before it is used to find pixels; tightly packed rows would
  // give a smaller total.
  ASSERT_EQ(size_t(image.IMAGESIZE[0]), stride * size_t(image.HEIGHT));
  int bad = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const uint8_t* got = image.IMAGE[0] + size_t(y) * stride + size_t(x) * channels;
      const uint8_t* w = want.at(x, y);
      // Starts as opaque grey, which is already right for one component; the next lines overwrite
      // what the source really had. A grey-alpha pixel (90, 40) becomes 90, 90, 90, 40.
      uint8_t exp[4] = {w[0], w[0], w[0], 255};
      if (want.comp >= 3) std::memcpy(exp, w, 3);
      if (want.comp == 2) exp[3] = w[1];
      if (want.comp == 4) exp[3] = w[3];
      for (int c = 0; c < channels; ++c)
        if (std::abs(int(got[c]) - int(exp[c])) > tolerance && bad++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(got[c]) << ", want "
                        << int(exp[c]);
    }
}

// One row of the format table. The make functions capture the test's local pixels by reference, so
// a case must not outlive the test body that built it.
struct FormatCase {
  const char* name;
  // Called inside the loop, so a failure while encoding is reported under the case's own name.
  std::function<Bytes()> make;
  Pixels want;
  int32_t source;
  int tolerance;  // JPEG is lossy
};

TEST_F(TlTest, ReadsEachFormatTopRowFirstWithPaddedRows) {
  // Width 3 (and 5) make rows of 9 or 15 bytes that need padding.
  const Pixels rgb = tlfix::Pattern(3, 2, 3);
  const Pixels rgba = tlfix::Pattern(3, 2, 4);
  const Pixels grey = tlfix::Pattern(5, 3, 1);
  const Pixels grey_alpha = tlfix::Pattern(3, 3, 2);
  // Repeated pixels so that RLE makes run packets as well as raw ones.
  Pixels runs = tlfix::Pattern(5, 4, 3);
  // Makes the whole top row one colour, a run of five equal pixels; the copies start at x = 1
  // because the source is pixel 0 itself.
  for (int x = 1; x < 5; ++x) std::memcpy(&runs.data[size_t(x) * 3], runs.at(0, 0), 3);
  Pixels runs_alpha = tlfix::Pattern(5, 4, 4);
  // Fills row 2 (pixels 10 to 14) with the first pixel of row 1, so the run lies inside the image
  // and not at its start.
  for (int x = 0; x < 5; ++x) std::memcpy(&runs_alpha.data[(size_t(2 * 5 + x)) * 4], runs_alpha.at(0, 1), 4);
  const Pixels quads = tlfix::Quadrants(16, 16);
  // A colour key makes an RGB PNG one with alpha.
  const uint8_t key[3] = {rgb.at(1, 0)[0], rgb.at(1, 0)[1], rgb.at(1, 0)[2]};
  Pixels keyed = tlfix::Pattern(3, 2, 4);
  for (int i = 0; i < 6; ++i) {
    std::memcpy(&keyed.data[size_t(i) * 4], &rgb.data[size_t(i) * 3], 3);
    // A pixel equal to the key gets alpha 0 but keeps its colour bytes, and another pixel that
    // happened to share the colour would be keyed as well.
    keyed.data[size_t(i) * 4 + 3] = std::memcmp(&rgb.data[size_t(i) * 3], key, 3) == 0 ? 0 : 255;
  }

  const FormatCase cases[] = {
      {"png_rgb", [&] { return tlfix::StbPng(rgb); }, rgb, TX_SOURCE_PNG, 0},
      {"png_rgba", [&] { return tlfix::StbPng(rgba); }, rgba, TX_SOURCE_PNG, 0},
      {"png_grey", [&] { return tlfix::StbPng(grey); }, grey, TX_SOURCE_PNG, 0},
      {"png_grey_alpha", [&] { return tlfix::StbPng(grey_alpha); }, grey_alpha, TX_SOURCE_PNG, 0},
      {"png_colour_key", [&] { return tlfix::PngWithColourKey(rgb, key); }, keyed, TX_SOURCE_PNG, 0},
      {"bmp_rgb", [&] { return tlfix::StbBmp(rgb); }, rgb, TX_SOURCE_BMP, 0},
      {"bmp_rgba", [&] { return tlfix::StbBmp(rgba); }, rgba, TX_SOURCE_BMP, 0},
      {"bmp_top_down", [&] { return tlfix::BmpTopDown(rgb); }, rgb, TX_SOURCE_BMP, 0},
      {"tga_stb_rle", [&] { return tlfix::StbTga(runs, true); }, runs, TX_SOURCE_TGA, 0},
      {"tga_stb_plain_rgba", [&] { return tlfix::StbTga(rgba, false); }, rgba, TX_SOURCE_TGA, 0},
      {"tga_24_bottom", [&] { return tlfix::Tga(rgb, false, false); }, rgb, TX_SOURCE_TGA, 0},
      {"tga_24_top", [&] { return tlfix::Tga(rgb, true, false); }, rgb, TX_SOURCE_TGA, 0},
      {"tga_32_bottom", [&] { return tlfix::Tga(rgba, false, false); }, rgba, TX_SOURCE_TGA, 0},
      {"tga_32_top", [&] { return tlfix::Tga(rgba, true, false); }, rgba, TX_SOURCE_TGA, 0},
      {"tga_rle_24_bottom", [&] { return tlfix::Tga(runs, false, true); }, runs, TX_SOURCE_TGA, 0},
      {"tga_rle_24_top", [&] { return tlfix::Tga(runs, true, true); }, runs, TX_SOURCE_TGA, 0},
      {"tga_rle_32_bottom", [&] { return tlfix::Tga(runs_alpha, false, true); }, runs_alpha, TX_SOURCE_TGA, 0},
      {"tga_rle_32_top", [&] { return tlfix::Tga(runs_alpha, true, true); }, runs_alpha, TX_SOURCE_TGA, 0},
      {"tga_grey", [&] { return tlfix::Tga(grey, false, false); }, grey, TX_SOURCE_TGA, 0},
      {"jpeg_baseline", [&] { return tlfix::StbJpeg(quads); }, quads, TX_SOURCE_JPEG, 12},
      {"jpeg_progressive", [&] { return tlfix::ProgressiveJpeg(quads); }, quads, TX_SOURCE_JPEG, 12},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.make();
    // The case names carry no file extension, so the library has to recognise the format from the
    // contents.
    Image image = LoadFile(c.name, bytes);
    ASSERT_TRUE(image) << Tl().result_text();
    EXPECT_EQ(Tl().result(), TX_OK);
    // Two and four components mean alpha, so grey loads as 24 bits and grey with alpha as 32; no
    // case expects an 8 or 16 bit image.
    const bool alpha = c.want.comp == 2 || c.want.comp == 4;
    EXPECT_EQ(image->TYP, TX_TYPE_RGB);
    EXPECT_EQ(image->BPP, alpha ? 32 : 24);
    EXPECT_EQ(image->SUBTYPE, alpha ? 1 : 0);
    EXPECT_EQ(image->SOURCE, c.source);
    EXPECT_EQ(image->MIPMAP, 1);
    // The slot after the last level is null, also when the file holds just one level.
    EXPECT_EQ(image->IMAGE[1], nullptr);
    ExpectPixels(*image.p, c.want, c.tolerance);

    // The same bytes from memory give the same image.
    Image again = LoadMemory(bytes);
    ASSERT_TRUE(again);
    // Must hold before the memcmp, which reads that many bytes from both images.
    ASSERT_EQ(again->IMAGESIZE[0], image->IMAGESIZE[0]);
    EXPECT_EQ(std::memcmp(again->IMAGE[0], image->IMAGE[0], size_t(image->IMAGESIZE[0])), 0);
  }
}

TEST_F(TlTest, ProgressiveFixtureIsProgressive) {
  // Guards the test above: the libjpeg fixture carries an SOF2 marker.
  const Bytes b = tlfix::ProgressiveJpeg(tlfix::Quadrants(16, 16));
  bool sof2 = false;
  // Looks for FF C2. Inside JPEG's compressed data an FF byte is followed by a stuffed 0 or a
  // restart marker, so pixel data cannot imitate it. Writing i + 1 < size keeps the last read in
  // range and copes with an empty buffer.
  for (size_t i = 0; i + 1 < b.size(); ++i) sof2 |= b[i] == 0xFF && b[i + 1] == 0xC2;
  EXPECT_TRUE(sof2);
}

// --- DDS -------------------------------------------------------------------

// Level i of the DDS fixtures: end colours red and blue for level 0, green
// and white for the others; texel k of a block takes index k % 4, so each
// row of a block reads c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1 (four-colour
// mode) or c0, c1, the mean, black (three-colour mode, DXT1 with c0 <= c1).
constexpr uint32_t kIndicesByColumn = 0xE4E4E4E4;  // 0,1,2,3 in each row
// The order of the two packed values selects the DXT1 mode: red 0xF800 is above blue 0x001F,
// giving four colours on level 0, while green 0x07E0 is below white 0xFFFF, giving three on later
// levels.
uint16_t LevelC0(int level) { return level == 0 ? tlfix::Rgb565(255, 0, 0) : tlfix::Rgb565(0, 255, 0); }
uint16_t LevelC1(int level) { return level == 0 ? tlfix::Rgb565(0, 0, 255) : tlfix::Rgb565(255, 255, 255); }

// Texel k has nibble k, so a swapped nibble or row shows up as a wrong alpha value.
const uint8_t kAlphaNibbles[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Runs up and then down through the eight 3-bit codes, so each code is used twice, in different
// places of the packed bits.
const uint8_t kAlphaCodes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

// DXT1 is the 8-byte colour block alone; DXT3 and DXT5 put 8 bytes of alpha in front of it.
// Swapping the DXT5 end values between levels 0 and 1 brings both alpha modes into one file.
Bytes DdsBlock(Dxt f, int level) {
  Bytes colour = tlfix::ColourBlock(LevelC0(level), LevelC1(level), kIndicesByColumn);
  if (f == Dxt::DXT1) return colour;
  Bytes b = f == Dxt::DXT3 ? tlfix::ExplicitAlphaBlock(kAlphaNibbles)
                           : tlfix::InterpolatedAlphaBlock(level == 0 ? 200 : 40, level == 0 ? 40 : 200, kAlphaCodes);
  b.insert(b.end(), colour.begin(), colour.end());
  return b;
}

Bytes DdsFixture(Dxt f, uint32_t w, uint32_t h, uint32_t levels) {
  // The callback ignores the block position, so a level repeats one block and the expected pixel
  // depends only on the level and on x and y modulo 4.
  return tlfix::Dds(f, w, h, levels, [f](int level, int, int) { return DdsBlock(f, level); });
}

// The value serves both as the option number that allows a format and as the SUBTYPE expected on
// an image passed through compressed.
int32_t GlFormat(Dxt f) {
  return f == Dxt::DXT1 ? TX_FORMAT_DXT1 : f == Dxt::DXT3 ? TX_FORMAT_DXT3 : TX_FORMAT_DXT5;
}

TEST_F(TlTest, DdsPassesCompressedWhenItsFormatIsAllowed) {
  for (Dxt f : {Dxt::DXT1, Dxt::DXT3, Dxt::DXT5}) {
    SCOPED_TRACE(GlFormat(f));
    Tl().init(0);
    Tl().options(GlFormat(f), 1);
    // 8 x 4 with its full chain: 8x4, 4x2, 2x1, 1x1.
    const Bytes file = DdsFixture(f, 8, 4, 4);
    Image image = LoadFile("c.dds", file);
    ASSERT_TRUE(image) << Tl().result_text();
    EXPECT_EQ(image->TYP, TX_TYPE_COMPRESSED);
    EXPECT_EQ(image->SUBTYPE, GlFormat(f));
    EXPECT_EQ(image->SOURCE, TX_SOURCE_DDS);
    EXPECT_EQ(uint32_t(image->FOURCC), tlfix::DxtFourCC(f));
    EXPECT_EQ(image->WIDTH, 8);
    EXPECT_EQ(image->HEIGHT, 4);
    // The depth the pixels would have once decoded, not the compressed size: DXT1 counts as RGB,
    // the other two as RGBA.
    EXPECT_EQ(image->BPP, f == Dxt::DXT1 ? 24 : 32);
    ASSERT_EQ(image->MIPMAP, 4);
    const int bs = int(tlfix::DxtBlockBytes(f));
    // 8 x 4 is two 4 x 4 blocks, and the smaller levels still take a whole block each. DXT1 with
    // its 8-byte block gives 16, 8, 8, 8.
    const int want_sizes[4] = {2 * bs, bs, bs, bs};
    // The pixel data follows the 4-byte magic and the 124-byte header. For DXT1 the levels then
    // start at 128, 144, 152 and 160.
    size_t offset = 128;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(image->IMAGESIZE[i], want_sizes[i]) << "level " << i;
      EXPECT_EQ(std::memcmp(image->IMAGE[i], file.data() + offset, size_t(want_sizes[i])), 0) << "level " << i;
      offset += size_t(want_sizes[i]);
    }
    EXPECT_EQ(image->IMAGE[4], nullptr);
  }
}

TEST_F(TlTest, DdsIsDecodedWithItsLevelsWhenItsFormatIsNotAllowed) {
  // Palettes by index for four-colour blocks: index 2 is two thirds of the first colour and one
  // third of the second, so red and blue give (170, 0, 85).
  const uint8_t red_blue[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
  const uint8_t green_white[4][3] = {{0, 255, 0}, {255, 255, 255}, {85, 255, 85}, {170, 255, 170}};
  // DXT5 alpha of texel k: codes above with a0 = 200 > a1 = 40 (eight steps)
  // on level 0, a0 = 40 < a1 = 200 (six steps, then 0 and 255) on level 1.
  auto dxt5_alpha = [](int level, int k) -> int {
    const int a0 = level == 0 ? 200 : 40, a1 = level == 0 ? 40 : 200, c = kAlphaCodes[k];
    if (c == 0) return a0;
    if (c == 1) return a1;
    // Code 2 on level 0 gives (6 * 200 + 1 * 40) / 7 = 177. The division truncates, and alpha is
    // compared exactly below, so the library has to truncate too.
    if (a0 > a1) return ((8 - c) * a0 + (c - 1) * a1) / 7;
    // Code 2 on level 1 gives (4 * 40 + 1 * 200) / 5 = 72.
    return c == 6 ? 0 : c == 7 ? 255 : ((6 - c) * a0 + (c - 1) * a1) / 5;
  };
  for (Dxt f : {Dxt::DXT1, Dxt::DXT3, Dxt::DXT5}) {
    SCOPED_TRACE(GlFormat(f));
    Tl().init(0);
    // The other formats allowed, this one not.
    for (Dxt other : {Dxt::DXT1, Dxt::DXT3, Dxt::DXT5}) Tl().options(GlFormat(other), other == f ? 0 : 1);
    // 5 x 6: blocks cut at the right and bottom edges; levels 5x6, 2x3, 1x1.
    Image image = LoadFile("d.dds", DdsFixture(f, 5, 6, 3));
    ASSERT_TRUE(image) << Tl().result_text();
    const int channels = f == Dxt::DXT1 ? 3 : 4;
    EXPECT_EQ(image->TYP, TX_TYPE_RGB);
    EXPECT_EQ(image->BPP, channels * 8);
    EXPECT_EQ(image->SUBTYPE, channels == 4 ? 1 : 0);
    ASSERT_EQ(image->MIPMAP, 3);
    // Each side is halved and rounded down, never below 1: 5 x 6, 2 x 3, 1 x 1.
    const int sizes[3][2] = {{5, 6}, {2, 3}, {1, 1}};
    for (int level = 0; level < 3; ++level) {
      const int w = sizes[level][0], h = sizes[level][1];
      const size_t stride = Stride(w, channels);
      ASSERT_EQ(size_t(image->IMAGESIZE[level]), stride * size_t(h)) << "level " << level;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Pixel (4, 5) lies in the cut block at the lower right, at column 0 and row 1 of it, so
          // k = 4.
          const int k = (y % 4) * 4 + (x % 4);  // texel within its block
          const uint8_t* got = image->IMAGE[level] + size_t(y) * stride + size_t(x) * channels;
          // Not (c ? a : b)[i]: gcc 12 with -fsanitize=undefined picks the wrong array.
          const uint8_t* want = level == 0 ? red_blue[x % 4] : green_white[x % 4];
          // DXT1's level 1 has c0 (green) <= c1 (white): three colours.
          const bool three = f == Dxt::DXT1 && level > 0;
          // In this mode index 2 is the plain mean, 127 for 0 and 255, and index 3 is black. The
          // comparison allows 1 either way for rounding.
          const uint8_t three_colour[4][3] = {{0, 255, 0}, {255, 255, 255}, {127, 255, 127}, {0, 0, 0}};
          if (three) want = three_colour[x % 4];
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], 1) << "level " << level << " (" << x << ", " << y << ") c" << c;
          if (channels == 4) {
            // Multiplying by 17 spreads a 4-bit value over the full byte range: 0 stays 0, 8
            // becomes 136 and 15 becomes 255.
            const int alpha = f == Dxt::DXT3 ? kAlphaNibbles[k] * 17 : dxt5_alpha(level, k);
            EXPECT_EQ(got[3], alpha) << "level " << level << " (" << x << ", " << y << ")";
          }
        }
    }
  }
}

TEST_F(TlTest, DdsDecodingCanBeSwitchedOff) {
  const Bytes file = DdsFixture(Dxt::DXT5, 4, 4, 1);
  // The format must be refused as well as decoding, because an allowed format is passed through
  // whatever the decode option says.
  Tl().options(TX_FORMAT_DXT5, 0);
  EXPECT_EQ(Tl().options(TX_OPTION_DECODE_S3TC, 0), 1);  // on by default
  EXPECT_FALSE(LoadMemory(file));
  EXPECT_EQ(Tl().result(), TX_ERR_UNSUPPORTED);
  // Decoding is still off here, which shows that passing the blocks through does not depend on it.
  Tl().options(TX_FORMAT_DXT5, 1);
  Image passed = LoadMemory(file);
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->TYP, TX_TYPE_COMPRESSED);
  // txInit puts every option back: DXT5 decoded again.
  Tl().init(0);
  Image decoded = LoadMemory(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->TYP, TX_TYPE_RGB);
}

TEST_F(TlTest, OptionsReportThePreviousValue) {
  // Returns 0 because SetUp has just reset the options, so formats start as not allowed.
  EXPECT_EQ(Tl().options(TX_FORMAT_DXT1, 1), 0);
  EXPECT_EQ(Tl().options(TX_FORMAT_DXT1, 1), 1);
  EXPECT_EQ(Tl().options(TX_FORMAT_DXT1, 7), 1);  // only 1 allows
  // Getting 0 back shows that the 7 was stored as not allowed instead of being kept or ignored.
  EXPECT_EQ(Tl().options(TX_FORMAT_DXT1, 0), 0);
  EXPECT_EQ(Tl().options(TX_OPTION_DECODE_S3TC, 1), 1);
  EXPECT_EQ(Tl().options(0x83F1, 1), -1);  // DXT1 with alpha: not a format of the library
  // Since -1 marks an unknown option, it cannot be confused with a previous value of 0 or 1.
  EXPECT_EQ(Tl().options(42, 1), -1);
  EXPECT_EQ(Tl().version(), 0x0100);
}

// The decoder against the driver's: the same blocks uploaded compressed to
// Mesa and read back, level by level, match what the library decodes, to
// within the rounding of the interpolated colours (the library truncates,
// as the format's reference decoder does; llvmpipe rounds some values up).
TEST_F(TlTest, DdsDecodingMatchesTheDriver) {
  // The context has to exist before any GL call, and the entry point checked next is null if the
  // driver lacks compressed textures.
  TestGLContext();
  ASSERT_NE(GLCOMPRESSEDTEXIMAGE2DARB, nullptr);
  // Varied blocks: both colour orders (DXT1's two modes), all indices, both
  // DXT5 alpha modes.
  uint32_t seed = 12345;
  // A fixed seed makes the blocks the same in every run. The unsigned product wraps modulo 2^32 by
  // definition, and the assignment returns the new state.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (Dxt f : {Dxt::DXT1, Dxt::DXT3, Dxt::DXT5}) {
    SCOPED_TRACE(GlFormat(f));
    // 12 x 8 with levels 12x8, 6x4, 3x2, 1x1: the RGB rows of 6 and 3
    // pixels need padding, as glGetTexImage pads them.
    const Bytes file = tlfix::Dds(f, 12, 8, 4, [&](int, int, int) {
      Bytes b(tlfix::DxtBlockBytes(f));
      // Takes the top byte, since the low bits of this kind of generator repeat after short
      // periods.
      for (uint8_t& v : b) v = uint8_t(next() >> 24);
      return b;
    });
    // The defaults make the first load decode; allowing the format afterwards makes the second
    // load hand over the raw blocks of the same file.
    Tl().init(0);
    Image decoded = LoadMemory(file);
    Tl().options(GlFormat(f), 1);
    Image compressed = LoadMemory(file);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(compressed);
    ASSERT_EQ(compressed->TYP, TX_TYPE_COMPRESSED);

    GLuint tex = 0;
    GLGENTEXTURES(1, &tex);
    GLBINDTEXTURE(GL_TEXTURE_2D, tex);
    int w = 12, h = 8;
    for (int level = 0; level < 4; ++level) {
      // SUBTYPE goes straight to GL as the internal format, so its value must be the GL constant
      // for that format.
      GLCOMPRESSEDTEXIMAGE2DARB(GL_TEXTURE_2D, level, GLenum(compressed->SUBTYPE), w, h, 0,
                                compressed->IMAGESIZE[level], compressed->IMAGE[level]);
      ASSERT_EQ(GLGETERROR(), GLenum(GL_NO_ERROR));
      // Both sides pad rows to 4 bytes, GL through its default pack alignment, so the library's
      // level size fits the driver's rows: 6 RGB pixels are 18 bytes in a row of 20.
      std::vector<uint8_t> driver(size_t(decoded->IMAGESIZE[level]));
      GLGETTEXIMAGE(GL_TEXTURE_2D, level, decoded->BPP == 32 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, driver.data());
      ASSERT_EQ(GLGETERROR(), GLenum(GL_NO_ERROR));
      const int channels = decoded->BPP / 8;
      int bad = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * channels; ++x) {
          // x counts bytes of real pixels only, so the padding at the end of a row, whose contents
          // mean nothing, is not compared.
          const size_t at = size_t(y) * Stride(w, channels) + size_t(x);
          if (std::abs(driver[at] - decoded->IMAGE[level][at]) > 1 && bad++ < 5)
            ADD_FAILURE() << "level " << level << " byte (" << x << ", " << y << "): library "
                          << int(decoded->IMAGE[level][at]) << ", driver " << int(driver[at]);
        }
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    GLDELETETEXTURES(1, &tex);
  }
}

// --- Bad input ---------------------------------------------------------------

Bytes Patch32(Bytes b, size_t offset, uint32_t v) {
  // Writes the value little-endian, as BMP, TGA and DDS store it. PNG is big-endian, so its values
  // are given reversed: 0xFFFFFF7F puts 7F FF FF FF in the file, a width of 2147483647. The offset
  // must leave room for four bytes.
  for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(v >> (8 * i));
  return b;
}
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}
// An 18-byte header without pixels: type at byte 2, the sizes at 12 and 14, the depth at 16. The
// last byte, 0, means rows run from the bottom up.
Bytes TgaHeader(uint8_t type, unsigned w, unsigned h, uint8_t bits) {
  Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  tlfix::Put16(b, w);
  tlfix::Put16(b, h);
  b.push_back(bits);
  b.push_back(0);
  return b;
}

// The first Huffman table of a JPEG with more than 256 codes.
Bytes OverfullHuffmanTable(Bytes jpeg) {
  // The bound of 21 keeps the last write, at i + 20, inside the buffer. A file without the marker
  // comes back unchanged.
  for (size_t i = 0; i + 21 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      // The 16 code counts follow the two marker bytes, two length bytes and the table id, hence
      // the 5. Sixteen times 200 claims 3200 codes.
      for (size_t k = 0; k < 16; ++k) jpeg[i + 5 + k] = 200;
      break;
    }
  return jpeg;
}

// The expected result is the same for the file and the memory load, so damaged data must be judged
// by its contents alone.
struct BadCase {
  const char* name;
  Bytes bytes;
  int32_t result;
};

TEST_F(TlTest, BadFilesGiveNoImage) {
  const Pixels rgb = tlfix::Pattern(8, 8, 3);
  const Bytes png = tlfix::StbPng(rgb);
  const Bytes jpeg = tlfix::StbJpeg(tlfix::Quadrants(16, 16));
  const Bytes bmp = tlfix::StbBmp(rgb);
  const Bytes tga = tlfix::Tga(rgb, false, false);
  const Bytes tga_rle = tlfix::Tga(tlfix::Quadrants(64, 64), false, true);
  // 16 x 16 has exactly five levels (16, 8, 4, 2, 1), so the case that claims six exceeds the
  // chain by one.
  const Bytes dds = DdsFixture(Dxt::DXT5, 16, 16, 5);
  // The header claims about 12.9 GB of pixels and 64 bytes follow. The case expects a size error,
  // so the limit has to be tested before the missing data is.
  Bytes big_tga = TgaHeader(2, 65535, 65535, 24);
  big_tga.resize(big_tga.size() + 64, 0x55);

  // The patched offsets are header fields: in DDS, 12 is the height, 16 the width, 28 the level
  // count, 80 and 84 the pixel format's flags and code, 112 the cube map bits. A 4096 x 4096 image
  // may have 13 levels, so dds_levels_beyond_file passes the size checks and fails only for lack
  // of data.
  const BadCase cases[] = {
      {"empty", {}, TX_ERR_FORMAT},
      {"three_bytes", {1, 2, 3}, TX_ERR_FORMAT},
      {"text", Bytes(std::begin("just some text, not an image"), std::end("just some text, not an image")),
       TX_ERR_FORMAT},
      {"png_magic_only", Cut(png, 8), TX_ERR_TRUNCATED},
      {"png_half", Cut(png, png.size() / 2), TX_ERR_TRUNCATED},
      {"png_chunk_beyond_file", Patch32(png, 33, 0xF0FFFF7F), TX_ERR_TRUNCATED},
      {"png_corrupt_width", Patch32(png, 16, 0xFFFFFF7F), TX_ERR_DECODE},
      {"jpeg_header_only", Cut(jpeg, 20), TX_ERR_DECODE},
      {"jpeg_overfull_huffman_table", OverfullHuffmanTable(jpeg), TX_ERR_DECODE},
      {"bmp_half", Cut(bmp, bmp.size() / 2), TX_ERR_TRUNCATED},
      {"bmp_header_only", Cut(bmp, 20), TX_ERR_TRUNCATED},
      {"bmp_negative_width", Patch32(bmp, 18, uint32_t(-8)), TX_ERR_SIZE},
      {"bmp_huge", Patch32(Patch32(bmp, 18, 100000), 22, 100000), TX_ERR_SIZE},
      {"tga_half", Cut(tga, tga.size() / 2), TX_ERR_TRUNCATED},
      {"tga_rle_header_only", Cut(tga_rle, 18), TX_ERR_TRUNCATED},
      {"tga_absurd_size", big_tga, TX_ERR_SIZE},
      {"tga_no_pixels", TgaHeader(2, 0, 4, 24), TX_ERR_SIZE},
      {"tga_bad_type", Patch32(tga, 0, 0x00070000), TX_ERR_FORMAT},
      {"tga_bad_bits", TgaHeader(2, 2, 2, 13), TX_ERR_UNSUPPORTED},
      {"dds_magic_only", Cut(dds, 4), TX_ERR_TRUNCATED},
      {"dds_header_only", Cut(dds, 128), TX_ERR_TRUNCATED},
      {"dds_last_level_short", Cut(dds, dds.size() - 1), TX_ERR_TRUNCATED},
      {"dds_bad_header_size", Patch32(dds, 4, 100), TX_ERR_FORMAT},
      {"dds_14_levels", Patch32(dds, 28, 14), TX_ERR_SIZE},
      {"dds_huge_level_count", Patch32(dds, 28, 0xFFFFFFFF), TX_ERR_SIZE},
      {"dds_levels_beyond_chain", Patch32(dds, 28, 6), TX_ERR_SIZE},
      {"dds_levels_beyond_file", Patch32(Patch32(Patch32(dds, 12, 4096), 16, 4096), 28, 13), TX_ERR_TRUNCATED},
      {"dds_zero_width", Patch32(dds, 16, 0), TX_ERR_SIZE},
      {"dds_huge_width", Patch32(dds, 16, 0x7FFFFFFF), TX_ERR_SIZE},
      {"dds_unknown_fourcc", Patch32(dds, 84, 0x30315844), TX_ERR_UNSUPPORTED},
      {"dds_no_fourcc_flag", Patch32(dds, 80, 0x40), TX_ERR_UNSUPPORTED},
      {"dds_cube_map", Patch32(dds, 112, 0xFE00), TX_ERR_UNSUPPORTED},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image from_file = LoadFile(c.name, c.bytes);
    EXPECT_FALSE(from_file);
    EXPECT_EQ(Tl().result(), c.result) << Tl().result_text();
    // LoadFile used the case name as the file name, so finding it shows that the message tells the
    // user which file failed.
    EXPECT_NE(std::string(Tl().result_text()).find(c.name), std::string::npos) << "names the file";
    // For the empty case data() may be null with size 0, and that still has to give a format
    // error, not an argument error.
    Image from_memory = LoadMemory(c.bytes);
    EXPECT_FALSE(from_memory);
    EXPECT_EQ(Tl().result(), c.result) << Tl().result_text();
  }
  // The DDS above itself is fine, with the options either way.
  EXPECT_TRUE(LoadMemory(dds));
  Tl().options(TX_FORMAT_DXT5, 1);
  EXPECT_TRUE(LoadMemory(dds));
}

TEST_F(TlTest, MissingAndUnreadablePathsGiveNoImage) {
  EXPECT_EQ(Tl().load((dir_ + "/missing.tga").c_str()), nullptr);
  EXPECT_EQ(Tl().result(), TX_ERR_OPEN);
  EXPECT_NE(std::string(Tl().result_text()).find("missing.tga"), std::string::npos);
  EXPECT_EQ(Tl().load(dir_.c_str()), nullptr);  // a directory
  EXPECT_EQ(Tl().result(), TX_ERR_OPEN);
  EXPECT_EQ(Tl().load(nullptr), nullptr);
  EXPECT_EQ(Tl().result(), TX_ERR_ARGUMENT);
  // Null with a length above 0 is a wrong call, so it has its own code, apart from those for bad
  // contents.
  EXPECT_EQ(Tl().load_memory(nullptr, 10), nullptr);
  EXPECT_EQ(Tl().result(), TX_ERR_ARGUMENT);
}

TEST_F(TlTest, FreeReleasesAndClearsThePointer) {
  const Bytes png = tlfix::StbPng(tlfix::Pattern(4, 4, 3));
  // Held as a raw pointer, because an Image would hide the call to txFree that this test makes
  // itself.
  txBitmap* image = Tl().load_memory(png.data(), png.size());
  ASSERT_NE(image, nullptr);
  Tl().free(&image);
  EXPECT_EQ(image, nullptr);
  Tl().free(&image);  // already null
  Tl().free(nullptr);
}

// --- txSave and the helpers ---------------------------------------------------

TEST_F(TlTest, SaveWritesTgaThatLoadsBack) {
  for (int comp : {3, 4}) {
    SCOPED_TRACE(comp);
    const Pixels want = tlfix::Pattern(3, 5, comp);
    Image image = LoadMemory(tlfix::StbPng(want));
    ASSERT_TRUE(image);
    const std::string path = dir_ + "/saved.tga";
    ASSERT_EQ(Tl().save(TX_SOURCE_TGA, path.c_str(), image.p), 1) << Tl().result_text();
    // An uncompressed top-left TGA: 18-byte header and the pixels.
    EXPECT_EQ(std::filesystem::file_size(path), 18u + 3u * 5u * unsigned(comp));
    Image back(Tl().load(path.c_str()));
    ASSERT_TRUE(back) << Tl().result_text();
    EXPECT_EQ(back->BPP, comp * 8);
    EXPECT_EQ(back->SOURCE, TX_SOURCE_TGA);
    ExpectPixels(*back.p, want, 0);
  }
}

TEST_F(TlTest, SaveRefusesWhatItCannotWrite) {
  Image plain = LoadMemory(tlfix::StbPng(tlfix::Pattern(4, 4, 3)));
  Tl().options(TX_FORMAT_DXT1, 1);
  // Needs the option set just before; otherwise the DDS would be decoded to RGB, which txSave can
  // write.
  Image compressed = LoadMemory(DdsFixture(Dxt::DXT1, 4, 4, 1));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(compressed);
  const std::string path = dir_ + "/out.tga";
  EXPECT_EQ(Tl().save(TX_SOURCE_TGA, path.c_str(), compressed.p), 0);
  EXPECT_EQ(Tl().result(), TX_ERR_UNSUPPORTED);
  EXPECT_EQ(Tl().save(TX_SOURCE_PNG, path.c_str(), plain.p), 0);
  EXPECT_EQ(Tl().save(TX_SOURCE_TGA, path.c_str(), nullptr), 0);
  EXPECT_EQ(Tl().save(TX_SOURCE_TGA, (dir_ + "/no/such/dir.tga").c_str(), plain.p), 0);
  EXPECT_EQ(Tl().result(), TX_ERR_WRITE);
  // A record that claims more pixels than its level holds.
  txBitmap lying = *plain.p;
  lying.HEIGHT = 400;
  EXPECT_EQ(Tl().save(TX_SOURCE_TGA, path.c_str(), &lying), 0);
  EXPECT_EQ(Tl().result(), TX_ERR_ARGUMENT);
  // None of the refused saves may leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TlTest, HelpersWorkOnEveryLevel) {
  Image image = LoadMemory(DdsFixture(Dxt::DXT1, 8, 8, 4));  // decoded: RGB levels 8, 4, 2, 1
  ASSERT_TRUE(image);
  EXPECT_EQ(Tl().depth(image.p), 24);
  EXPECT_EQ(Tl().get_image(image.p, 2), image->IMAGE[2]);
  // One RGB pixel is 3 bytes, padded to 4. The next two calls show that a level out of range gives
  // null or 0 and is not used as an index.
  EXPECT_EQ(Tl().get_image_size(image.p, 3), 4);
  EXPECT_EQ(Tl().get_image(image.p, 13), nullptr);
  EXPECT_EQ(Tl().get_image_size(image.p, -1), 0);

  Image copy(Tl().dup(image.p));
  ASSERT_TRUE(copy);
  for (int i = 0; i < 4; ++i) {
    // Different addresses prove a deep copy, so both Image objects can free their own levels and
    // the changes below leave the source as it was.
    ASSERT_NE(copy->IMAGE[i], image->IMAGE[i]);
    ASSERT_EQ(copy->IMAGESIZE[i], image->IMAGESIZE[i]);
    EXPECT_EQ(std::memcmp(copy->IMAGE[i], image->IMAGE[i], size_t(image->IMAGESIZE[i])), 0);
  }

  ASSERT_EQ(Tl().bgr2rgb(copy.p), 1);
  EXPECT_EQ(copy->IMAGE[0][0], 0);  // red became blue
  EXPECT_EQ(copy->IMAGE[0][2], 255);
  EXPECT_EQ(copy->IMAGE[3][0], 0);  // the last level too (green: unchanged)

  ASSERT_EQ(Tl().to32(copy.p), 1);
  EXPECT_EQ(copy->BPP, 32);
  EXPECT_EQ(copy->SUBTYPE, 1);
  // Level 0 grows from 8 rows of 24 bytes to 8 rows of 32. The last level stays at 4 bytes, as the
  // alpha takes the place of the padding.
  EXPECT_EQ(copy->IMAGESIZE[0], 8 * 8 * 4);
  EXPECT_EQ(copy->IMAGESIZE[3], 4);
  const uint8_t first[4] = {0, 0, 255, 255};
  EXPECT_EQ(std::memcmp(copy->IMAGE[0], first, 4), 0);
  // Returns 0 when there is nothing to convert, so a caller cannot read 0 as damage to the image.
  EXPECT_EQ(Tl().to32(copy.p), 0);  // already 32 bit

  // Runs on the 32-bit copy, so it also shows that greying equalises the three colours and leaves
  // alpha alone.
  ASSERT_EQ(Tl().intensity(copy.p), 1);
  EXPECT_EQ(copy->IMAGE[0][0], copy->IMAGE[0][1]);
  EXPECT_EQ(copy->IMAGE[0][1], copy->IMAGE[0][2]);
  EXPECT_EQ(copy->IMAGE[0][3], 255);
}

}  // namespace

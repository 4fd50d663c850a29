// Writes the seed corpus of fuzz_tl: one small file of each format and
// variant the texture loader reads, made with the test fixtures.
//   tl_make_corpus <directory>
#include "tl_fixtures.h"

#include <cstdio>
#include <cstring>
#include <string>

// Builds every seed in memory first, then writes them one by one into the given folder. A wrong
// argument count returns 2, a failed write returns 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tl_make_corpus <directory>\n");
    return 2;
  }
  using namespace tlfix;
  // Widths 3 and 5 give rows of 9 and 5 bytes at 3 and 1 bytes a pixel, so formats that pad rows
  // to four bytes need padding here.
  const Pixels rgb = Pattern(3, 2, 3), rgba = Pattern(3, 2, 4), grey = Pattern(5, 3, 1);
  const Pixels quads = Quadrants(16, 16);
  Pixels runs = Pattern(9, 4, 4);
  // Row 0 becomes nine equal pixels, a run for the RLE seeds; starting at 1 keeps memcpy's source
  // and target apart.
  for (int x = 1; x < 9; ++x) std::memcpy(&runs.data[size_t(x) * 4], runs.at(0, 0), 4);
  auto dds = [](Dxt f, uint32_t w, uint32_t h, uint32_t levels) {
    return Dds(f, w, h, levels, [f](int level, int x, int y) {
      // The first endpoint's red stays at 135 or more (level 3) and the second's at 20 or less, so
      // DXT1 reads the block in its four-colour mode.
      Bytes colour = ColourBlock(Rgb565(255 - 40 * level, 30 * x, 50 * y), Rgb565(20 * y, 255, 40 * level),
                                 0xE4B41B00u + uint32_t(level * 7 + x + y));
      if (f == Dxt::DXT1) return colour;
      // Codes stop at 7 so that one table fits both DXT3's 4-bit alpha and DXT5's 3-bit indices.
      const uint8_t codes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
      Bytes b = f == Dxt::DXT3 ? ExplicitAlphaBlock(codes) : InterpolatedAlphaBlock(uint8_t(200 - level), 40, codes);
      // DXT3 and DXT5 store the alpha half before the colour half, 8 + 8 bytes.
      b.insert(b.end(), colour.begin(), colour.end());
      return b;
    });
  };
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"png_rgb.png", StbPng(rgb)},
      {"png_rgba.png", StbPng(rgba)},
      {"png_grey.png", StbPng(grey)},
      {"bmp_rgb.bmp", StbBmp(rgb)},
      {"bmp_rgba.bmp", StbBmp(rgba)},
      {"bmp_top_down.bmp", BmpTopDown(rgb)},
      {"tga_24_bottom.tga", Tga(rgb, false, false)},
      {"tga_32_top.tga", Tga(rgba, true, false)},
      {"tga_grey.tga", Tga(grey, false, false)},
      {"tga_rle_32_bottom.tga", Tga(runs, false, true)},
      {"tga_rle_32_top.tga", Tga(runs, true, true)},
      {"tga_stb_rle.tga", StbTga(rgb, true)},
      {"jpeg_baseline.jpg", StbJpeg(quads, 80)},
      {"jpeg_progressive.jpg", ProgressiveJpeg(quads, 80)},
      {"dds_dxt1_mips.dds", dds(Dxt::DXT1, 8, 8, 4)},
      {"dds_dxt3_mips.dds", dds(Dxt::DXT3, 8, 4, 4)},
      {"dds_dxt5_mips.dds", dds(Dxt::DXT5, 5, 6, 3)},
  };
  for (const auto& s : seeds) {
    const std::string path = std::string(argv[1]) + "/" + s.name;
    // Stops at the first failure; seeds already written stay in the folder.
    if (!WriteFile(path, s.bytes)) {
      std::fprintf(stderr, "tl_make_corpus: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

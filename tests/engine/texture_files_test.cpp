// The texture table with the real texture loader library, on image files
// written here: the formats the show's textures come in, compressed levels
// from a DDS file, and files that are missing, empty, cut short or no image.
#include "Base.h"
#include "GL.h"
#include "TL.h"
#include "jobs.h"
#include "test_support.h"
#include "texture.h"
#include "texture_prefetch.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string g_dir;

// w x h pixels of `channels` bytes: left half one colour, right half another.
std::vector<uint8_t> Pixels(int w, int h, int channels) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        p[(static_cast<size_t>(y) * w + x) * channels + c] = x < w / 2 ? (c == 0 ? 255 : c == 3 ? 255 : 0)
                                                                        : (c == 2 ? 255 : c == 3 ? 128 : 0);
  return p;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DXT1 DDS file of w x h with `levels` mip levels.
std::vector<uint8_t> Dxt1File(int w, int h, int levels) {
  std::vector<uint8_t> b(128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  Put32(b, 4, 124);
  Put32(b, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, levels, size
  Put32(b, 12, static_cast<uint32_t>(h));
  Put32(b, 16, static_cast<uint32_t>(w));
  Put32(b, 20, static_cast<uint32_t>(((w + 3) / 4) * ((h + 3) / 4) * 8));
  Put32(b, 28, static_cast<uint32_t>(levels));
  Put32(b, 76, 32);   // pixel format size
  Put32(b, 80, 0x4);  // four-character code present
  std::memcpy(b.data() + 84, "DXT1", 4);
  Put32(b, 108, 0x1000 | 0x8 | 0x400000);  // texture, complex, mip-map
  for (int i = 0; i < levels; ++i) {
    const int lw = std::max(w >> i, 1), lh = std::max(h >> i, 1);
    b.insert(b.end(), static_cast<size_t>((lw + 3) / 4) * ((lh + 3) / 4) * 8, 0x33);
  }
  return b;
}

class TextureFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestGLContext();
    if (!TXLIB) SYSTLINIT();
    g_dir = ::testing::TempDir() + "qel_texture_files-" + std::to_string(getpid()) + "/";
    fs::create_directories(g_dir);
    const auto rgb = Pixels(64, 32, 3);
    const auto rgba = Pixels(64, 32, 4);
    stbi_write_tga(Path("rgb.tga").c_str(), 64, 32, 3, rgb.data());
    stbi_write_png(Path("rgba.png").c_str(), 64, 32, 4, rgba.data(), 64 * 4);
    stbi_write_jpg(Path("photo.jpg").c_str(), 64, 32, 3, rgb.data(), 90);
    stbi_write_tga(Path("odd.tga").c_str(), 5, 3, 3, Pixels(5, 3, 3).data());
    WriteBytes(Path("levels.dds"), Dxt1File(256, 64, 9));
    WriteBytes(Path("empty.tga"), {});
    WriteBytes(Path("text.jpg"), std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    auto png = ReadBytes(Path("rgba.png"));
    png.resize(png.size() / 2);
    WriteBytes(Path("half.png"), png);
    auto dds = Dxt1File(256, 64, 9);
    dds.resize(200);
    WriteBytes(Path("short.dds"), dds);
  }
  static std::string Path(const std::string& name) { return g_dir + name; }

  void SetUp() override { FreeAllTextures(); }
  void TearDown() override { FreeAllTextures(); }
};

GLint LevelParam(int level, GLenum pname) {
  GLint v = -1;
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, level, pname, &v);
  return v;
}

TEST_F(TextureFiles, ImagesLoadWithTheirSizeAndDepth) {
  struct Case {
    const char* file;
    int32_t type;
    int w, h, bpp;
  };
  const Case cases[] = {
      {"rgb.tga", 3, 64, 32, 24},  {"rgba.png", 1, 64, 32, 32}, {"photo.jpg", 3, 64, 32, 24},
      {"photo.jpg", 0, 64, 32, 24}, {"odd.tga", 1, 5, 3, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " type " + std::to_string(c.type));
    const uint32_t tex = LoadTexture(Path(c.file), c.type);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(TextureBpp(tex), c.bpp);
    EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), c.w);
    EXPECT_EQ(LevelParam(0, GL_TEXTURE_HEIGHT), c.h);
  }
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFiles, TopRowOfTheFileIsTheFirstTextureRow) {
  const uint32_t tex = LoadTexture(Path("rgba.png"), 0);
  ASSERT_NE(tex, 0u);
  std::vector<uint8_t> back(64 * 32 * 4);
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 4);
  GLGETTEXIMAGE(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, Pixels(64, 32, 4));
}

TEST_F(TextureFiles, DdsLevelsArriveCompressed) {
  if (!GLHAVEDXT1) GTEST_SKIP() << "driver without DXT1";
  const uint32_t tex = LoadTexture(Path("levels.dds"), 3);
  ASSERT_NE(tex, 0u);
  GLint max_level = -1;
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
  EXPECT_EQ(max_level, 8);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(LevelParam(i, GL_TEXTURE_WIDTH), std::max(256 >> i, 1)) << i;
    EXPECT_EQ(LevelParam(i, GL_TEXTURE_HEIGHT), std::max(64 >> i, 1)) << i;
    EXPECT_EQ(LevelParam(i, GL_TEXTURE_INTERNAL_FORMAT), 0x83F0) << i;
  }
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFiles, BadFilesLogTheLoaderErrorAndGiveNoTexture) {
  for (const char* name : {"missing.tga", "empty.tga", "text.jpg", "half.png", "short.dds"}) {
    SCOPED_TRACE(name);
    LogCapture log;
    const std::string path = Path(name);
    EXPECT_EQ(LoadTexture(path, 3), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Error occoured ! Texture Loader Error. ( " + path + " )"});
    EXPECT_TRUE(TextureTable[0].free);
  }
  // The show goes on: the next good file loads into the first entry.
  const uint32_t tex = LoadTexture(Path("rgb.tga"), 1);
  EXPECT_NE(tex, 0u);
  EXPECT_FALSE(TextureTable[0].free);
}

}  // namespace

// Images decoded on worker threads are the loader's own results: the same
// size, depth and bytes as a load on the calling thread. Each is handed over
// once; a path not asked for is left to the caller.
TEST_F(TextureFiles, PrefetchedImagesAreTheLoadersOwnAndHandedOverOnce) {
  const char* files[] = {"photo.jpg", "rgb.tga", "rgba.png", "odd.tga"};
  std::vector<std::string> paths;
  for (const char* f : files) paths.push_back(Path(f));
  PrefetchTextures(paths, 2);
  WaitForPrefetch();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    txBitmap* ahead = TakePrefetchedImage(path);
    txBitmap* here = TXLOAD(path);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(ahead->WIDTH, here->WIDTH);
    EXPECT_EQ(ahead->HEIGHT, here->HEIGHT);
    EXPECT_EQ(ahead->BPP, here->BPP);
    EXPECT_EQ(ahead->SUBTYPE, here->SUBTYPE);
    EXPECT_EQ(ahead->MIPMAP, here->MIPMAP);
    ASSERT_EQ(ahead->IMAGESIZE[0], here->IMAGESIZE[0]);
    EXPECT_EQ(std::memcmp(ahead->IMAGE[0], here->IMAGE[0], static_cast<size_t>(here->IMAGESIZE[0])), 0);
    EXPECT_EQ(TakePrefetchedImage(path), nullptr);
    TXFREE(&ahead);
    TXFREE(&here);
  }
  EXPECT_EQ(TakePrefetchedImage(Path("not-asked.tga")), nullptr);
  // Through the texture table: the prefetched image is uploaded.
  PrefetchTextures({Path("rgba.png")}, 1);
  const uint32_t tex = LoadTexture(Path("rgba.png"), 0);
  ASSERT_NE(tex, 0u);
  EXPECT_EQ(TextureBpp(tex), 32);
  FinishPrefetch();
  ResetJobs();  // the decoding tasks have ended: nothing holds the workers
}

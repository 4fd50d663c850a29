// The texture table in a real GL context, fed by a stand-in loader that hands
// out records made here (exact sizes, levels and formats), with the GL
// recorder on to see which texture calls each load issued.
#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "TL.h"
#include "gl_recorder.h"
#include "test_support.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- stand-in loader ---------------------------------------------------------

// One image the stand-in loader knows by path: the record and its level data.
struct FakeImage {
  // The level pointers stay null in the stored record. fake_load sets them on the copy it hands
  // out, because they must point into that copy's own buffers.
  txBitmap record{};
  std::vector<std::vector<uint8_t>> levels;
};

// The key is the exact path with its letter case, so "a.tga" and "A.tga" are two images.
std::map<std::string, FakeImage> g_images;
// Counts attempts, including those for a path that has no image.
int g_loads = 0;
int g_frees = 0;
// Option and value pairs in the order they were sent, so a test can check both the order and the
// number of sends.
std::vector<std::pair<int32_t, int32_t>> g_options;

// Records handed out and not yet given back, by address.
std::map<txBitmap*, std::unique_ptr<FakeImage>> g_out;

// Gives the caller a fresh copy of the stored image and keeps ownership of it in g_out until
// fake_free gets the same address. An unknown path gives null and leaves nothing to give back.
txBitmap* fake_load(const char* path) {
  ++g_loads;
  auto it = g_images.find(path);
  if (it == g_images.end()) return nullptr;
  // With a copy per load, a test may replace or erase the stored image later without touching a
  // record that is still out, such as one waiting for its upload.
  auto copy = std::make_unique<FakeImage>(it->second);
  // Copying the vectors gave them new buffers, so the pointers are set afterwards. A level that a
  // test has taken off the list keeps a null pointer here, whatever size the record claims for it.
  for (size_t i = 0; i < copy->levels.size(); ++i) copy->record.IMAGE[i] = copy->levels[i].data();
  txBitmap* record = &copy->record;
  // Moving the unique_ptr does not move the image itself, so the address taken above stays right
  // as the key.
  g_out[record] = std::move(copy);
  return record;
}

void fake_free(txBitmap** image) {
  ++g_frees;
  // This destroys the copy together with its pixels, so an upload has to be finished before the
  // record is given back.
  g_out.erase(*image);
  *image = nullptr;
}

int32_t fake_options(int32_t option, int32_t value) {
  g_options.emplace_back(option, value);
  return 0;
}

// Plain pixels of one colour, rows padded to 4 bytes, `levels` levels (each
// half the one before, at least 1) when more than one is asked for.
FakeImage RgbImage(int w, int h, int bpp, uint32_t rgba = 0xff336699u, int levels = 1) {
  // The colour is read low byte first: 0xff336699 gives red 0x99, green 0x66, blue 0x33 and alpha
  // 0xff. At 24 bits the alpha byte is dropped.
  FakeImage img;
  txBitmap& r = img.record;
  r.TYP = TX_TYPE_RGB;
  // The subtype has to agree with the depth: with 1 the table uploads four components per pixel,
  // with 0 three. The bpp_mismatch case below breaks this pairing on purpose.
  r.SUBTYPE = bpp == 32 ? 1 : 0;
  r.WIDTH = w;
  r.HEIGHT = h;
  r.BPP = bpp;
  r.MIPMAP = levels;
  const int pixel = bpp / 8;
  for (int i = 0; i < levels; ++i) {
    // Sides halve with the fraction dropped and stop at 1: 8 x 4 with three levels gives 8 x 4, 4
    // x 2 and 2 x 1.
    const int lw = std::max(w >> i, 1), lh = std::max(h >> i, 1);
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: three 24-bit pixels
    // give 9 + 3 = 12, which stays 12, and five give 15 + 3 = 18, which becomes 16.
    const size_t stride = (static_cast<size_t>(lw) * pixel + 3) & ~size_t{3};
    std::vector<uint8_t> data(stride * lh);
    // Only the pixels are filled in; the padding at the end of a row keeps the zeros the vector
    // started with.
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x)
        for (int c = 0; c < pixel; ++c) data[y * stride + x * pixel + c] = (rgba >> (8 * c)) & 0xff;
    r.IMAGESIZE[i] = static_cast<int32_t>(data.size());
    img.levels.push_back(std::move(data));
  }
  return img;
}

// S3TC DXT1 blocks (8 bytes per 4 x 4 block) for `levels` levels.
FakeImage Dxt1Image(int w, int h, int levels) {
  FakeImage img;
  txBitmap& r = img.record;
  r.TYP = TX_TYPE_COMPRESSED;
  r.SUBTYPE = TX_FORMAT_DXT1;
  r.WIDTH = w;
  r.HEIGHT = h;
  // The compressed record also carries a depth, although its data is measured in blocks and not in
  // pixels.
  r.BPP = 24;
  r.MIPMAP = levels;
  for (int i = 0; i < levels; ++i) {
    const int lw = std::max(w >> i, 1), lh = std::max(h >> i, 1);
    // Sides are rounded up to whole blocks, so 256 x 64 takes 64 * 16 * 8 = 8192 bytes and the 1 x
    // 1 level still takes one block of 8.
    std::vector<uint8_t> data(static_cast<size_t>((lw + 3) / 4) * ((lh + 3) / 4) * 8, 0x55);
    r.IMAGESIZE[i] = static_cast<int32_t>(data.size());
    img.levels.push_back(std::move(data));
  }
  return img;
}

// --- GL recorder ---------------------------------------------------------------

__attribute__((format(printf, 1, 2))) std::string Fmt(const char* f, ...) {
  // vsnprintf cuts longer text at 255 characters instead of writing past the buffer; the call
  // lines built here are far shorter.
  char buf[256];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  return buf;
}

// Every texture call the table made while the recorder ran, as text; the
// other calls are left out.
std::vector<std::string> Calls() {
  // The list is built anew from what has been recorded so far, so a test may ask several times
  // while the recorder runs and pick out entries by position.
  std::vector<std::string> out;
  for (const GLCall& c : GLCalls) {
    // Arguments are narrowed to the type their format expects: signed for counts, sizes and
    // levels, unsigned for the enums printed in hex.
    const auto i = [&](size_t k) { return static_cast<int>(c.arg(k)); };
    const auto u = [&](size_t k) { return static_cast<unsigned>(c.arg(k)); };
    const std::string_view n = c.name;
    if (n == "glGenTextures") out.push_back(Fmt("GenTextures %d", i(0)));
    else if (n == "glBindTexture") out.push_back(Fmt("BindTexture %#x", u(0)));
    else if (n == "glTexParameteri") out.push_back(Fmt("TexParameteri %#x %#x %#x", u(0), u(1), i(2)));
    else if (n == "glTexImage2D")
      out.push_back(Fmt("TexImage2D level %d comp %d %dx%d format %#x", i(1), i(2), i(3), i(4), u(6)));
    else if (n == "glCompressedTexImage2DARB")
      out.push_back(Fmt("CompressedTexImage2D level %d format %#x %dx%d size %d", i(1), u(2), i(3), i(4), i(6)));
    else if (n == "gluBuild2DMipmaps")
      out.push_back(Fmt("Build2DMipmaps comp %d %dx%d format %#x", i(1), i(2), i(3), u(4)));
    else if (n == "glDeleteTextures") out.push_back(Fmt("DeleteTextures %d", i(0)));
  }
  return out;
}

// The # flag puts 0x before a value but prints zero as a bare 0, which is why the expected text
// for a parameter that is switched off ends in " 0". The 0xde1 in those texts is GL_TEXTURE_2D.
std::string Hex(int v) { return Fmt("%#x", v); }

// Asks about the texture bound at the moment, so the caller has to bind the right one first. The
// -1 remains if GL rejects the query.
GLint TexParam(GLenum pname) {
  GLint v = -1;
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, pname, &v);
  return v;
}

// GL reports width 0 for a level that has no image, and the tests use that to show that nothing
// was uploaded.
GLint LevelParam(int level, GLenum pname) {
  GLint v = -1;
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, level, pname, &v);
  return v;
}

GLint Bound() {
  GLint v = -1;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &v);
  return v;
}

// A released entry keeps its old ref, so the free flag has to be checked as well, or a dead
// texture would be found. The pointer leads into the table itself, so later changes to the entry
// show through it.
const txNode* EntryOf(uint32_t ref) {
  for (const txNode& n : TextureTable)
    if (!n.free && n.ref == ref) return &n;
  return nullptr;
}

// Gives the place in the table, or -1 when no live entry has this ref. Tests use it to check that
// a new texture takes the lowest free entry.
int IndexOf(uint32_t ref) {
  for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i)
    if (!TextureTable[i].free && TextureTable[i].ref == ref) return i;
  return -1;
}

class TextureTable_ : public ::testing::Test {
 protected:
  txLoad_t saved_load = nullptr;
  txFree_t saved_free = nullptr;
  txOptions_t saved_options = nullptr;

  void SetUp() override {
    TestGLContext();
    saved_load = TXLOADPROC;
    saved_free = TXFREE;
    saved_options = TXOPTIONS;
    // The table reaches the loader through these pointers, so replacing them is enough to feed it
    // records made here, without a single image file.
    TXLOADPROC = fake_load;
    TXFREE = fake_free;
    TXOPTIONS = fake_options;
    g_images.clear();
    g_loads = g_frees = 0;
    g_options.clear();
    // Tests count on their first texture landing in entry 0, so each one starts with an emptied
    // table.
    FreeAllTextures();
  }
  void TearDown() override {
    // This check comes before the table is emptied, so an image still waiting for its upload at
    // the end of a test counts as not given back.
    EXPECT_TRUE(g_out.empty()) << "every record handed out is given back";
    FreeAllTextures();
    TXLOADPROC = saved_load;
    TXFREE = saved_free;
    TXOPTIONS = saved_options;
  }

  // Three images loaded while uploads wait, in this order: a and b 8 x 8,
  // c 16 x 16 (64, 64 and 256 texels). Their texture names a and c.
  struct Waiting {
    uint32_t a, c;
  };
  // Gives the waiting tests a fixed queue of three. The name of b is not returned, because they
  // follow it only through the number still waiting.
  Waiting LoadThreeWaiting() {
    g_images["textures/a.tga"] = RgbImage(8, 8, 24);
    g_images["textures/b.tga"] = RgbImage(8, 8, 24);
    g_images["textures/c.tga"] = RgbImage(16, 16, 24);
    // Only the loads between the two switches wait. Switching deferral off does not send them:
    // three are still pending afterwards.
    DeferTextureUploads(true);
    const uint32_t a = LoadTexture("textures/a.tga", 1);
    LoadTexture("textures/b.tga", 1);
    const uint32_t c = LoadTexture("textures/c.tga", 1);
    DeferTextureUploads(false);
    return {a, c};
  }
};

// --- tests ---------------------------------------------------------------------

TEST_F(TextureTable_, StartsWithEveryEntryEmpty) {
  ResetTextures();
  for (const txNode& n : TextureTable) {
    EXPECT_EQ(n.name, "empty");
    EXPECT_EQ(n.ref, 0u);
    EXPECT_FALSE(n.uploaded);
    EXPECT_TRUE(n.free);
    EXPECT_EQ(n.type, 3);
    EXPECT_EQ(n.reqs, 0);
  }
}

TEST_F(TextureTable_, EveryLoadSendsTheThreeCompressionOptionsFirst) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  LoadTexture("textures/a.tga", 1);
  LoadTexture("textures/a.tga", 1);
  const std::vector<std::pair<int32_t, int32_t>> once = {
      {0x83F0, GLHAVEDXT1 ? 1 : 0}, {0x83F2, GLHAVEDXT3 ? 1 : 0}, {0x83F3, GLHAVEDXT5 ? 1 : 0}};
  // The second load merely shares the texture, yet the options go out again, so six pairs are
  // expected and not three.
  std::vector<std::pair<int32_t, int32_t>> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(g_options, twice);
}

TEST_F(TextureTable_, SecondLoadOfSamePathAndTypeSharesTheTextureWithoutGLCalls) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  const uint32_t first = LoadTexture("textures/a.tga", 1);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(static_cast<GLint>(first), Bound()) << "a new texture is left bound";

  // Another texture is bound in between; without it, a shared load that bound its texture again
  // would leave no trace in the binding.
  GLuint other = 0;
  GLGENTEXTURES(1, &other);
  GLBINDTEXTURE(GL_TEXTURE_2D, other);
  uint32_t second = 0;
  {
    GLHookScope rec;
    second = LoadTexture("textures/a.tga", 1);
    EXPECT_TRUE(Calls().empty()) << Calls().front();
  }
  EXPECT_EQ(second, first);
  EXPECT_EQ(Bound(), static_cast<GLint>(other)) << "the bound texture is left as it was";
  EXPECT_EQ(EntryOf(first)->reqs, 2);
  EXPECT_EQ(g_loads, 1) << "the image is loaded once";
  // One record came out of the loader and one went back; the shared request never had an image to
  // return.
  EXPECT_EQ(g_frees, 1);
  GLDELETETEXTURES(1, &other);
}

TEST_F(TextureTable_, PathAndTypeBothIdentifyATexture) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  g_images["textures/A.tga"] = RgbImage(8, 8, 24);
  const uint32_t linear = LoadTexture("textures/a.tga", 1);
  const uint32_t mipmapped = LoadTexture("textures/a.tga", 3);
  const uint32_t upper = LoadTexture("textures/A.tga", 1);
  EXPECT_NE(linear, 0u);
  EXPECT_NE(mipmapped, 0u);
  EXPECT_NE(upper, 0u);
  EXPECT_NE(linear, mipmapped);
  EXPECT_NE(linear, upper);
  EXPECT_NE(mipmapped, upper);
  // Entries are taken in load order from the front of the table, one for each path and type pair.
  EXPECT_EQ(IndexOf(linear), 0);
  EXPECT_EQ(IndexOf(mipmapped), 1);
  EXPECT_EQ(IndexOf(upper), 2);
  EXPECT_EQ(g_loads, 3);
}

TEST_F(TextureTable_, ReleaseCountsDownDeletesAndFreesTheEntryKeepingItsName) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  g_images["textures/b.tga"] = RgbImage(8, 8, 32);
  g_images["textures/c.tga"] = RgbImage(8, 8, 24);
  const uint32_t a = LoadTexture("textures/a.tga", 1);
  // This second request raises the count to 2, so the first release below must leave the texture
  // alive and the next one must delete it.
  LoadTexture("textures/a.tga", 1);
  const uint32_t b = LoadTexture("textures/b.tga", 1);
  ASSERT_EQ(IndexOf(a), 0);

  {
    GLHookScope rec;
    ReleaseTexture(a);
    EXPECT_TRUE(Calls().empty());
  }
  EXPECT_EQ(TextureTable[0].reqs, 1);
  EXPECT_EQ(TextureBpp(a), 24);

  {
    GLHookScope rec;
    ReleaseTexture(a);
    EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteTextures 1"});
  }
  // Releasing changes the flags but leaves name and ref in place, so free is what tells a dead
  // entry from a live one.
  const txNode& released = TextureTable[0];
  EXPECT_TRUE(released.free);
  EXPECT_FALSE(released.uploaded);
  EXPECT_EQ(released.name, "textures/a.tga");
  EXPECT_EQ(released.ref, a);
  EXPECT_EQ(TextureBpp(a), 0);

  {
    GLHookScope rec;
    ReleaseTexture(a);  // no longer live: ignored
    EXPECT_TRUE(Calls().empty());
  }

  const std::string report = ::testing::TempDir() + "texture_release_report.txt";
  // The report is checked because the entry still holds its old name, which must no longer be
  // listed.
  WriteTextureReport(report);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("textures/a.tga"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("textures/b.tga"), std::string::npos);

  // The released entry is the lowest free one: the next new texture takes it.
  const uint32_t c = LoadTexture("textures/c.tga", 1);
  EXPECT_EQ(IndexOf(c), 0);
  EXPECT_EQ(TextureTable[0].name, "textures/c.tga");
  // The entry of b does not move up when the one before it is freed; the gap is filled by the next
  // load.
  EXPECT_EQ(IndexOf(b), 1);
  std::remove(report.c_str());
}

TEST_F(TextureTable_, BppOfLiveTexturesOnly) {
  g_images["textures/rgb.tga"] = RgbImage(4, 4, 24);
  g_images["textures/rgba.tga"] = RgbImage(4, 4, 32);
  const uint32_t rgb = LoadTexture("textures/rgb.tga", 0);
  const uint32_t rgba = LoadTexture("textures/rgba.tga", 0);
  EXPECT_EQ(TextureBpp(rgb), 24);
  EXPECT_EQ(TextureBpp(rgba), 32);
  EXPECT_EQ(TextureBpp(0), 0);
  // A name that no load gave out, as opposed to one that has been released.
  EXPECT_EQ(TextureBpp(rgba + 1000), 0);
  ReleaseTexture(rgb);
  EXPECT_EQ(TextureBpp(rgb), 0);
}

TEST_F(TextureTable_, TypeOutsideZeroToThreeMakesAnImagelessTextureMarkedUploaded) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  uint32_t tex = 0;
  {
    GLHookScope rec;
    tex = LoadTexture("textures/a.tga", 4);
    // The name is made and bound and nothing follows: no filters are set and no image is sent for
    // such a type.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GenTextures 1", "BindTexture 0xde1"}));
  }
  ASSERT_NE(tex, 0u);
  const txNode* n = EntryOf(tex);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->uploaded);
  EXPECT_EQ(n->type, 4);
  EXPECT_EQ(n->bpp, 24);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 0) << "no image";
  EXPECT_EQ(g_frees, 1);

  // Such a texture is shared like any other. The pointer n still leads to its entry, so the count
  // read next is the new one.
  EXPECT_EQ(LoadTexture("textures/a.tga", 4), tex);
  EXPECT_EQ(n->reqs, 2);
  // A type below the range makes an entry of its own as well, since the type is part of what
  // identifies a texture.
  EXPECT_NE(LoadTexture("textures/a.tga", -1), tex);
}

TEST_F(TextureTable_, FiltersPerType) {
  struct Case {
    int32_t type;
    GLint mag, min;
  };
  const Case cases[] = {
      {0, GL_NEAREST, GL_NEAREST},
      {1, GL_LINEAR, GL_LINEAR},
      {2, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
      {3, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
  };
  g_images["textures/a.tga"] = RgbImage(16, 16, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    uint32_t tex = 0;
    {
      GLHookScope rec;
      tex = LoadTexture("textures/a.tga", c.type);
      // Entries 0 and 1 are the making and binding of the name, so the filters stand at 2 and 3.
      // Checking the size first keeps the indexing inside the list.
      ASSERT_GE(Calls().size(), 4u);
      EXPECT_EQ(Calls()[2], "TexParameteri 0xde1 " + Hex(GL_TEXTURE_MAG_FILTER) + " " + Hex(c.mag))
          << "magnification filter first";
      EXPECT_EQ(Calls()[3], "TexParameteri 0xde1 " + Hex(GL_TEXTURE_MIN_FILTER) + " " + Hex(c.min));
    }
    ASSERT_EQ(Bound(), static_cast<GLint>(tex));
    EXPECT_EQ(TexParam(GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 16);
    // Mip-mapped types carry the whole chain down to 1 x 1.
    EXPECT_EQ(LevelParam(4, GL_TEXTURE_WIDTH), c.type >= 2 ? 1 : 0);
  }
}

TEST_F(TextureTable_, SingleLevelImageIsMipmappedByGluOrUploadedOnce) {
  g_images["textures/rgb.tga"] = RgbImage(64, 32, 24);
  g_images["textures/rgba.tga"] = RgbImage(64, 32, 32);
  struct Case {
    const char* path;
    int32_t type;
    std::string upload;
  };
  const Case cases[] = {
      {"textures/rgb.tga", 3, "Build2DMipmaps comp 3 64x32 format " + Hex(GL_RGB)},
      {"textures/rgb.tga", 2, "Build2DMipmaps comp 3 64x32 format " + Hex(GL_RGB)},
      {"textures/rgb.tga", 1, "TexImage2D level 0 comp 3 64x32 format " + Hex(GL_RGB)},
      {"textures/rgb.tga", 0, "TexImage2D level 0 comp 3 64x32 format " + Hex(GL_RGB)},
      {"textures/rgba.tga", 3, "Build2DMipmaps comp 4 64x32 format " + Hex(GL_RGBA)},
      {"textures/rgba.tga", 1, "TexImage2D level 0 comp 4 64x32 format " + Hex(GL_RGBA)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(c.type));
    GLHookScope rec;
    ASSERT_NE(LoadTexture(c.path, c.type), 0u);
    // No pair of path and type comes twice, so nothing is shared and a load makes five calls:
    // name, binding, two filters and one upload. For types 2 and 3 that upload is the GLU call,
    // which builds the smaller levels itself.
    ASSERT_EQ(Calls().size(), 5u);
    EXPECT_EQ(Calls()[4], c.upload);
  }
}

TEST_F(TextureTable_, CompressedImageUploadsItsOwnLevels) {
  if (!GLHAVEDXT1 || !GLCOMPRESSEDTEXIMAGE2DARB) GTEST_SKIP() << "driver without DXT1";
  g_images["textures/c.dds"] = Dxt1Image(256, 64, 9);
  // The width needs eight halvings to reach 1, which makes nine levels. The height gets there at
  // level 6 and stays at 1 for the last two.
  const std::pair<int, int> sizes[] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                                       {8, 2},    {4, 1},    {2, 1},   {1, 1}};
  for (int32_t type : {1, 3}) {  // the type does not change the levels
    SCOPED_TRACE(type);
    uint32_t tex = 0;
    {
      GLHookScope rec;
      tex = LoadTexture("textures/c.dds", type);
      std::vector<std::string> expected = {"GenTextures 1", "BindTexture 0xde1"};
      // The filters depend on the type and have their own test, so they are copied from the
      // recording. With at(), a list that is too short throws instead of being read past its end.
      expected.push_back(Calls().at(2));  // the two filters
      expected.push_back(Calls().at(3));
      // Automatic mip-map generation is switched off before level 0 goes up, so GL does not
      // replace the supplied levels with its own.
      expected.push_back("TexParameteri 0xde1 " + Hex(GL_GENERATE_MIPMAP) + " 0");
      for (int i = 0; i < 9; ++i) {
        const auto [w, h] = sizes[i];
        // The size GL is told must count whole blocks: the 8 x 2 level takes 2 * 1 * 8 = 16 bytes
        // and the 4 x 1 level 8.
        const int size = ((w + 3) / 4) * ((h + 3) / 4) * 8;
        expected.push_back(Fmt("CompressedTexImage2D level %d format 0x83f0 %dx%d size %d", i, w, h, size));
      }
      // The last level is the number of levels less one, here 9 - 1 = 8, and is set after they
      // have been sent.
      expected.push_back("TexParameteri 0xde1 " + Hex(GL_TEXTURE_MAX_LEVEL) + " 0x8");
      EXPECT_EQ(Calls(), expected);
    }
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(TexParam(GL_TEXTURE_MAX_LEVEL), 8);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(LevelParam(i, GL_TEXTURE_WIDTH), sizes[i].first) << i;
      EXPECT_EQ(LevelParam(i, GL_TEXTURE_HEIGHT), sizes[i].second) << i;
      EXPECT_EQ(LevelParam(i, GL_TEXTURE_COMPRESSED), GL_TRUE) << i;
    }
    EXPECT_EQ(LevelParam(0, GL_TEXTURE_INTERNAL_FORMAT), 0x83F0);
  }
}

TEST_F(TextureTable_, SuppliedPlainLevelsAreUploadedAsTheyCome) {
  // The three levels stop at 2 x 1, one short of 1 x 1. Setting the last level to 2 is what lets
  // GL treat the chain as complete under a mip-mapping filter.
  g_images["textures/levels.tga"] = RgbImage(8, 4, 32, 0xff0000ffu, 3);
  for (int32_t type : {0, 3}) {
    SCOPED_TRACE(type);
    GLHookScope rec;
    ASSERT_NE(LoadTexture("textures/levels.tga", type), 0u);
    const std::vector<std::string> calls = Calls();
    // The first four calls are the name, the binding and the two filters. What remains is the same
    // for type 0, which does not mip-map, so supplied levels go up whatever the type.
    const std::vector<std::string> tail(calls.begin() + 4, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "TexParameteri 0xde1 " + Hex(GL_GENERATE_MIPMAP) + " 0",
                        "TexImage2D level 0 comp 4 8x4 format " + Hex(GL_RGBA),
                        "TexImage2D level 1 comp 4 4x2 format " + Hex(GL_RGBA),
                        "TexImage2D level 2 comp 4 2x1 format " + Hex(GL_RGBA),
                        "TexParameteri 0xde1 " + Hex(GL_TEXTURE_MAX_LEVEL) + " 0x2",
                    }));
  }
}

TEST_F(TextureTable_, TheWholeTableOfDistinctTexturesLoadsThenAFullTableRefuses) {
  // Types from 10 up lie outside 0 to 3, so these textures get a name but no image, which keeps
  // filling the table cheap.
  g_images["textures/x.tga"] = RgbImage(1, 1, 24);
  // One path, 1001 types: 1001 distinct textures from one stand-in image.
  for (int i = 0; i < TEXTURE_TABLE_SIZE; ++i) ASSERT_NE(LoadTexture("textures/x.tga", 10 + i), 0u) << i;
  EXPECT_FALSE(TextureTable[1000].free);
  // The last entry holds type 10 + 1000.
  EXPECT_EQ(TextureTable[1000].type, 1010);

  LogCapture log;
  {
    GLHookScope rec;
    // Type 5 was not among 10 to 1010, so it needs a new entry. With none free the load must stop
    // before it makes a GL name.
    EXPECT_EQ(LoadTexture("textures/x.tga", 5), 0u);
    EXPECT_TRUE(Calls().empty());
  }
  EXPECT_NE(log.text().find("textures/x.tga"), std::string::npos) << log.text();
  // A texture already in the table is still shared.
  EXPECT_EQ(LoadTexture("textures/x.tga", 10), TextureTable[0].ref);
}

TEST_F(TextureTable_, ReportListsEntriesInUse) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  // The space in the name checks that the path is written as it is, without quotes or escapes.
  g_images["textures/b b.jpg"] = RgbImage(8, 8, 24);
  const uint32_t a = LoadTexture("textures/a.tga", 1);
  LoadTexture("textures/a.tga", 1);
  const uint32_t b = LoadTexture("textures/b b.jpg", 3);
  // The same path with another type is a third entry and so gets its own line, while the two loads
  // of type 1 show up as one line with two requests.
  const uint32_t c = LoadTexture("textures/a.tga", 7);
  const std::string file = ::testing::TempDir() + "texture_report.txt";
  WriteTextureReport(file);
  // Opened as binary so that the comparison sees the line ends exactly as they were written.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hollow!tidemark texture management system\n"
                        " \n"
                        "textures/a.tga OpenGL ref.:" + std::to_string(a) + " uploaded:TRUE type:1 reqs.:2\n"
                        "textures/b b.jpg OpenGL ref.:" + std::to_string(b) + " uploaded:TRUE type:3 reqs.:1\n"
                        "textures/a.tga OpenGL ref.:" + std::to_string(c) + " uploaded:TRUE type:7 reqs.:1\n");
  std::remove(file.c_str());

  // A report that cannot be created is skipped silently.
  LogCapture log;
  WriteTextureReport("/nonexistent-folder/report.txt");
  EXPECT_EQ(log.text(), "");
}

TEST_F(TextureTable_, AnImageThatFailsGivesNoTextureAndTheEntryBack) {
  FakeImage short_rows = RgbImage(5, 3, 24);
  // Five 24-bit pixels need a padded row of 16 bytes, so three rows need 48. The record offers 45,
  // and an upload would read past its end.
  short_rows.record.IMAGESIZE[0] = 5 * 3 * 3;  // rows not padded to 4 bytes
  short_rows.levels[0].resize(5 * 3 * 3);
  FakeImage bpp_mismatch = RgbImage(4, 4, 24);
  bpp_mismatch.record.SUBTYPE = 1;  // would read 4 bytes per pixel of 3
  FakeImage missing_level = RgbImage(8, 8, 24, 0xff0000ffu, 3);
  // The record still announces three levels, but the last has neither data nor a size.
  missing_level.levels.pop_back();
  missing_level.record.IMAGESIZE[2] = 0;
  FakeImage too_many_levels = RgbImage(8, 8, 24);
  // An 8 x 8 image has at most four levels (8, 4, 2, 1), and one is supplied here.
  too_many_levels.record.MIPMAP = 14;
  FakeImage no_width = RgbImage(4, 4, 24);
  no_width.record.WIDTH = 0;
  FakeImage compressed_without_data = Dxt1Image(16, 16, 2);
  // Unlike missing_level, the record still states 32 bytes for level 1 while its pointer stays
  // null, so checking the size alone would not catch it.
  compressed_without_data.levels.pop_back();

  const std::pair<const char*, FakeImage*> cases[] = {
      {"textures/missing.tga", nullptr},
      {"textures/short_rows.tga", &short_rows},
      {"textures/bpp_mismatch.tga", &bpp_mismatch},
      {"textures/missing_level.tga", &missing_level},
      {"textures/too_many_levels.tga", &too_many_levels},
      {"textures/no_width.tga", &no_width},
      {"textures/compressed_without_data.dds", &compressed_without_data},
  };
  for (const auto& [path, image] : cases) {
    SCOPED_TRACE(path);
    g_images.clear();
    if (image) g_images[path] = *image;
    LogCapture log;
    GLHookScope rec;
    // Both types run for each image, since one leads to a plain upload and the other to mip-maps.
    // That is why two log lines and two returned records are expected.
    for (int32_t type : {0, 3}) EXPECT_EQ(LoadTexture(path, type), 0u);
    // The record must be checked before a GL name is made, or a failed load would leave an unused
    // texture behind.
    EXPECT_TRUE(Calls().empty()) << Calls().front();
    const std::string line = std::string("Error occoured ! Texture Loader Error. ( ") + path + " )";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
    EXPECT_TRUE(TextureTable[0].free);
    // A failed load puts the name back to "empty", where a released texture leaves its path in the
    // entry.
    EXPECT_EQ(TextureTable[0].name, "empty");
    EXPECT_EQ(g_frees, image ? 2 : 0) << "every record is given back";
    // The count runs on from case to case, so it starts again for the next one.
    g_frees = 0;
  }
  // The table goes on normally afterwards.
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  const uint32_t a = LoadTexture("textures/a.tga", 3);
  EXPECT_EQ(IndexOf(a), 0);
}

TEST_F(TextureTable_, PaddedRowsOfOddWidthsUploadExactly) {
  // 3 x 2 RGB: 9-byte rows padded to 12, as the default unpack alignment reads.
  g_images["textures/odd.tga"] = RgbImage(3, 2, 24, 0xff102030u);
  const uint32_t tex = LoadTexture("textures/odd.tga", 0);
  ASSERT_NE(tex, 0u);
  // Read back as four bytes per pixel, so the result has no padding and pixel p starts at p * 4.
  std::vector<uint8_t> back(3 * 2 * 4);
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLGETTEXIMAGE(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  for (size_t p = 0; p < 6; ++p) {
    EXPECT_EQ(back[p * 4 + 0], 0x30) << p;
    EXPECT_EQ(back[p * 4 + 1], 0x20) << p;
    EXPECT_EQ(back[p * 4 + 2], 0x10) << p;
  }
}

TEST_F(TextureTable_, ReleasedEntryIsNeverMatchedAgain) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  const uint32_t first = LoadTexture("textures/a.tga", 1);
  ReleaseTexture(first);
  const int loads = g_loads;
  const uint32_t again = LoadTexture("textures/a.tga", 1);
  // The new name is not compared with the old one, because GL may hand out a deleted name again.
  // The load count shows that the image was fetched anew.
  EXPECT_NE(again, 0u);
  EXPECT_EQ(g_loads, loads + 1) << "a released entry is loaded anew";
  EXPECT_EQ(EntryOf(again)->reqs, 1);
}

TEST_F(TextureTable_, FreeAllDeletesLiveTexturesAndEmptiesTheTable) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  g_images["textures/b.tga"] = RgbImage(8, 8, 24);
  LoadTexture("textures/a.tga", 1);
  const uint32_t b = LoadTexture("textures/b.tga", 1);
  // This leaves a free entry that still holds a name and a ref. FreeAllTextures must clear both,
  // yet must not delete the texture a second time.
  ReleaseTexture(b);
  {
    GLHookScope rec;
    FreeAllTextures();
    EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteTextures 1"}) << "only the live one";
  }
  for (const txNode& n : TextureTable) {
    EXPECT_TRUE(n.free);
    EXPECT_EQ(n.name, "empty");
    EXPECT_EQ(n.ref, 0u);
  }
}

TEST_F(TextureTable_, ReloadAllMakesNewTexturesAndKeepsCounts) {
  g_images["textures/a.tga"] = RgbImage(8, 8, 24);
  g_images["textures/b.tga"] = RgbImage(16, 16, 24);
  const uint32_t a = LoadTexture("textures/a.tga", 0);
  // The second request gives a count of 2, which the reload has to carry over to the new texture.
  LoadTexture("textures/a.tga", 0);
  const uint32_t b = LoadTexture("textures/b.tga", 3);

  g_images["textures/a.tga"] = RgbImage(32, 32, 32);  // the file changed
  g_images.erase("textures/b.tga");                    // and this one is gone
  // The three loads above have sent their options already; after this the list holds what the
  // reload sends.
  g_options.clear();
  LogCapture log;
  {
    GLHookScope rec;
    ReloadAllTextures();
    // The first call deletes the old texture of a and the last uploads its new image. Nothing
    // comes after that for b, whose image could not be loaded.
    EXPECT_EQ(Calls().front(), "DeleteTextures 1");
    EXPECT_EQ(Calls().back(), "TexImage2D level 0 comp 4 32x32 format " + Hex(GL_RGBA));
  }
  // The options go out once for the whole reload: three pairs, not six for two textures.
  EXPECT_EQ(g_options.size(), 3u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Error occoured ! Texture Loader Error. (NIL RETURN VALUE)"});

  const txNode& na = TextureTable[0];
  EXPECT_TRUE(na.uploaded);
  EXPECT_EQ(na.reqs, 2);
  // Size and depth come from the changed file, while the type stays 0 and with it the nearest
  // filter checked below.
  EXPECT_EQ(na.bpp, 32);
  EXPECT_EQ(na.type, 0);
  EXPECT_EQ(TextureBpp(na.ref), 32);
  EXPECT_EQ(Bound(), static_cast<GLint>(na.ref));
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 32);
  EXPECT_EQ(TexParam(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  (void)a;

  // The entry whose image failed keeps its old texture.
  const txNode& nb = TextureTable[1];
  EXPECT_EQ(nb.ref, b);
  EXPECT_TRUE(nb.uploaded);
  // The reload left the texture of a bound, so b is bound before its size is read.
  GLBINDTEXTURE(GL_TEXTURE_2D, b);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 16);
}

// The bound texture drawn over the whole cleared screen.
void DrawBoundTextureFullScreen() {
  TestScreen2D();
  GLCOLOR4F(1, 1, 1, 1);
  // Modulating with the white set above leaves the texels unchanged, so the pixels read back are
  // those of the texture.
  GLTEXENVI(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  GLCLEARCOLOR(0, 0, 0, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLENABLE(GL_TEXTURE_2D);
  TestDrawFullScreenQuad();
}

TEST_F(TextureTable_, LoadedTextureDrawsItsPixels) {
  g_images["textures/red.tga"] = RgbImage(4, 4, 24, 0xff0000ffu);
  const uint32_t tex = LoadTexture("textures/red.tga", 3);
  ASSERT_NE(tex, 0u);
  DrawBoundTextureFullScreen();
  // The mask drops the alpha byte, and red sits in the lowest one. The background was cleared to
  // black, so it cannot be taken for the texture.
  EXPECT_EQ(TestReadPixel(400, 300) & 0xffffffu, 0x0000ffu);
  EXPECT_EQ(TestReadPixel(10, 590) & 0xffffffu, 0x0000ffu);
}

TEST_F(TextureTable_, DeferredUploadKeepsTheImageUntilAskedThenDrawsItsPixels) {
  g_images["textures/red.tga"] = RgbImage(4, 4, 24, 0xff0000ffu);
  g_images["textures/b.tga"] = RgbImage(8, 8, 24);
  DeferTextureUploads(true);
  const uint32_t red = LoadTexture("textures/red.tga", 3);
  DeferTextureUploads(false);
  ASSERT_NE(red, 0u);
  ASSERT_EQ(PendingTextureUploads(), 1u);
  // The name, the entry and the filters exist; the image does not yet.
  EXPECT_EQ(TextureBpp(red), 24);
  // The record has not been given back, since its pixels are still needed for the upload.
  EXPECT_EQ(g_frees, 0);
  GLBINDTEXTURE(GL_TEXTURE_2D, red);
  EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 0);

  // Uploads are immediate again once deferral is off.
  const uint32_t b = LoadTexture("textures/b.tga", 1);
  // The texture just loaded is left bound, so this reads the size of b while red is still waiting.
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 8);
  EXPECT_EQ(PendingTextureUploads(), 1u);
  // This one went up at once, so there is nothing to send for it and the answer is false.
  EXPECT_FALSE(UploadPendingTexture(b));

  EXPECT_TRUE(UploadPendingTexture(red));
  EXPECT_EQ(Bound(), static_cast<GLint>(b)) << "the binding is put back";
  EXPECT_EQ(PendingTextureUploads(), 0u);
  EXPECT_FALSE(UploadPendingTexture());
  // One record for b, given back right after its load, and one for red, given back after the late
  // upload.
  EXPECT_EQ(g_frees, 2);
  GLBINDTEXTURE(GL_TEXTURE_2D, red);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 4);
  DrawBoundTextureFullScreen();
  EXPECT_EQ(TestReadPixel(400, 300) & 0xffffffu, 0x0000ffu);
}

TEST_F(TextureTable_, WaitingImagesGoWithTheirTexturesAndAreUploadedBeforeAReload) {
  const auto [a, c] = LoadThreeWaiting();
  ASSERT_EQ(PendingTextureUploads(), 3u);

  {
    GLHookScope rec;
    ReleaseTexture(a);  // the last request: the waiting image goes, unsent
    EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteTextures 1"});
  }
  EXPECT_EQ(PendingTextureUploads(), 2u);
  // The record goes back to the loader although its pixels were never sent.
  EXPECT_EQ(g_frees, 1);

  // A reload works on uploaded textures: everything waiting goes first.
  EXPECT_TRUE(ReloadTexture("textures/c.tga"));
  // The reload named c alone, but b was waiting too and went up with it.
  EXPECT_EQ(PendingTextureUploads(), 0u);
  GLBINDTEXTURE(GL_TEXTURE_2D, c);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 16);

  DeferTextureUploads(true);
  LoadTexture("textures/a.tga", 1);
  DeferTextureUploads(false);
  // The image of a is still waiting here. It has to be handed back now, or TearDown would find its
  // record still out.
  FreeAllTextures();  // drops what still waits
  EXPECT_EQ(PendingTextureUploads(), 0u);
}

TEST_F(TextureTable_, WaitingImagesGoUpOldestFirstAsManyAsTheTexelsAllow) {
  const auto [a, c] = LoadThreeWaiting();
  // 64 + 64 fills the allowance of 128 exactly, so a and b both go and the 256 texels of c have to
  // wait.
  EXPECT_TRUE(UploadPendingTextures(128));  // a and b: 64 texels each
  EXPECT_EQ(PendingTextureUploads(), 1u);
  GLBINDTEXTURE(GL_TEXTURE_2D, a);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 8);
  // The image has 256 texels against an allowance of 1 and is sent all the same, so one larger
  // than the allowance cannot stay in the queue for good.
  EXPECT_TRUE(UploadPendingTextures(1));  // one more than the texels allow
  GLBINDTEXTURE(GL_TEXTURE_2D, c);
  EXPECT_EQ(LevelParam(0, GL_TEXTURE_WIDTH), 16);
  // With the queue empty the answer is false however many texels are allowed, so a caller can tell
  // that nothing was sent.
  EXPECT_FALSE(UploadPendingTextures(1 << 20));
}

}  // namespace

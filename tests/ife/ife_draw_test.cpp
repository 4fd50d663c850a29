// Overlays drawn in a real GL context (Mesa, 800 x 600) and read back: the
// overlay screen, blending, rotation, texture orientation of image and
// frame-buffer layers; the order of the state changes (through the GL
// recorder); the loader's textures and wrap mode.
#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "TL.h"
#include "framebuffer.h"
#include "gl_recorder.h"
#include "ife.h"
#include "test_support.h"
#include "texture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An overlay built in memory; the vectors own what the records point at.
struct Overlay {
  // Runs in parallel with keys: keys[i] belongs to layers[i], and Add extends both together.
  std::vector<ife_layer> layers;
  std::vector<std::vector<ife_keys>> keys;
  ife_interface record{};

  // Leaves keycount and the key pointer at zero; Get fills them in, so a layer is not ready to
  // draw before that call.
  void Add(const char* name, uint8_t blend, std::vector<ife_keys> k, uint32_t texture = 0) {
    ife_layer l{};
    l.name.assign(name);
    l.blend = blend;
    l.texture = texture;
    layers.push_back(l);
    keys.push_back(std::move(k));
  }
  // The pointers are set here and not in Add, because a later push_back may move the layers to new
  // storage. The returned record points into this object, so the object must outlive it, and Get
  // has to be called again after another Add.
  ife_interface& Get() {
    for (size_t i = 0; i < layers.size(); ++i) {
      layers[i].keycount = static_cast<int32_t>(keys[i].size());
      layers[i].keys = keys[i].empty() ? nullptr : keys[i].data();
    }
    record = {static_cast<int32_t>(layers.size()), 0, layers.empty() ? nullptr : layers.data()};
    return record;
  }
};

// x and y are the centre of the rectangle and y grows upwards: centre (512, 384) with size 1024 x
// 768 spans 0 to 1024 and 0 to 768. Colours and alpha run from 0 to 255, the angle is in degrees.
ife_keys Rect(float x, float y, float w, float h, float r, float g, float b, float a = 255.0f,
              float angle = 0.0f, int32_t frame = 0) {
  return ife_keys{frame, x, y, 0, angle, w, h, r, g, b, a};
}

// Pixels read back hold red in the lowest byte and alpha in the highest, the reverse of the
// 0xRRGGBB order that WriteTga takes.
int R(uint32_t px) { return static_cast<int>(px & 0xFF); }
int G(uint32_t px) { return static_cast<int>((px >> 8) & 0xFF); }
int B(uint32_t px) { return static_cast<int>((px >> 16) & 0xFF); }

// Comparing a whole pixel with these constants also requires an alpha of 255, which is why the
// clear colour has alpha 1.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFF0000FFu;

class IfeDraw : public ::testing::Test {
 protected:
  // Tests also call this by hand between draws to get a black window again. Blending is switched
  // off because the GL state set by one draw lasts into the next.
  void SetUp() override {
    TestGLContext();
    GLDISABLE(GL_BLEND);
    GLCLEARCOLOR(0, 0, 0, 1);
    GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

// A 24-bit uncompressed TGA with its first row at the top.
void WriteTga(const fs::path& p, int w, int h, const std::vector<uint32_t>& rgb_top_first) {
  // The 18-byte header starts zeroed, so there is no image ID and no colour map; type 2 is
  // uncompressed true colour.
  std::vector<unsigned char> d(18, 0);
  d[2] = 2;
  // Width and height are 16-bit values stored low byte first: 300 becomes 0x2C, 0x01.
  d[12] = static_cast<unsigned char>(w);
  d[13] = static_cast<unsigned char>(w >> 8);
  d[14] = static_cast<unsigned char>(h);
  d[15] = static_cast<unsigned char>(h >> 8);
  d[16] = 24;
  d[17] = 0x20;  // top-left origin
  for (uint32_t c : rgb_top_first) {
    // The lowest byte of 0xRRGGBB is blue, so taking bytes from the bottom up gives the order TGA
    // wants: 0xFF0000 is written as 00 00 FF.
    d.push_back(static_cast<unsigned char>(c));  // stored B, G, R
    d.push_back(static_cast<unsigned char>(c >> 8));
    d.push_back(static_cast<unsigned char>(c >> 16));
  }
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()),
                                            static_cast<std::streamsize>(d.size()));
}

}  // namespace

TEST_F(IfeDraw, WorkedExampleIsHalfGreyOverBlack) {
  // One "feher.tga" layer, blend 2, alpha 0 at frame 0 and 255 at 1000.
  Overlay o;
  o.Add("feher.tga", 2,
        {Rect(512, 384, 1024, 768, 255, 255, 255, 0, 0, 0), Rect(512, 384, 1024, 768, 255, 255, 255, 255, 0, 1000)},
        /*texture=*/0);
  // Time 500 lies halfway between the keys at 0 and 1000, so alpha is 127.5 of 255; white at that
  // alpha over black gives about 127.5. The tolerance of 1 accepts rounding to either side.
  DrawOverlay(o.Get(), 500.0f);
  for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {0, 599}, {799, 0}, {400, 300}}) {
    const uint32_t px = TestReadPixel(x, y);
    for (int c : {R(px), G(px), B(px)}) EXPECT_NEAR(c, 127.5, 1.0) << x << "," << y;
  }
}

TEST_F(IfeDraw, OverlayScreenIs1024By768OverTheViewport) {
  Overlay o;
  o.Add("feher.tga", 0, {Rect(512, 384, 1024, 768, 255, 0, 0)});
  DrawOverlay(o.Get(), 0.0f);
  for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {0, 599}, {799, 0}, {400, 300}})
    EXPECT_EQ(TestReadPixel(x, y), kRed) << x << "," << y;

  // A quarter of the overlay screen is a quarter of the window, bottom left.
  SetUp();
  Overlay q;
  // The rectangle spans 0 to 512 by 0 to 384. Scaled to the window that is 512 * 800 / 1024 = 400
  // by 384 * 600 / 768 = 300 pixels, so 399 and 299 are the last red column and row.
  q.Add("feher.tga", 0, {Rect(256, 192, 512, 384, 255, 0, 0)});
  DrawOverlay(q.Get(), 0.0f);
  EXPECT_EQ(TestReadPixel(0, 0), kRed);
  EXPECT_EQ(TestReadPixel(399, 299), kRed);
  EXPECT_EQ(TestReadPixel(400, 299), kBlack);
  EXPECT_EQ(TestReadPixel(399, 300), kBlack);
  EXPECT_EQ(TestReadPixel(799, 599), kBlack);
}

TEST_F(IfeDraw, PositiveAngleTurnsCounterClockwise) {
  Overlay o;
  o.Add("feher.tga", 0, {Rect(512, 384, 600, 40, 255, 0, 0, 255, 30)});
  DrawOverlay(o.Get(), 0.0f);
  // One scale serves both axes, since 800 / 1024 and 600 / 768 are both 0.78125; the angle is
  // therefore not distorted in the window.
  const double s = 800.0 / 1024.0, c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  auto at = [&](double dx, double dy) {
    return TestReadPixel(static_cast<int>((512 + dx) * s), static_cast<int>((384 + dy) * s));
  };
  EXPECT_EQ(at(0, 0), kRed);
  // 250 units along the bar stays inside its half length of 300. The point is about (216.5, 125)
  // from the centre.
  EXPECT_EQ(at(250 * c30, 250 * s30), kRed);    // up to the right
  EXPECT_EQ(at(-250 * c30, -250 * s30), kRed);  // down to the left
  EXPECT_EQ(at(250 * c30, -250 * s30), kBlack);  // the clockwise turn would be here
  // This point is 250 * sin 30 = 125 units away from the axis of the turned bar, well beyond its
  // half thickness of 20.
  EXPECT_EQ(at(250, 0), kBlack);                 // the unturned bar would be here
}

TEST_F(IfeDraw, FrameBufferLayersAreFlippedAgainstImageLayers) {
  // 2 x 2 texture, first row (red, green), second row (blue, white).
  const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint tex = 0;
  GLGENTEXTURES(1, &tex);
  GLBINDTEXTURE(GL_TEXTURE_2D, tex);
  GLPIXELSTOREI(GL_UNPACK_ALIGNMENT, 1);
  GLTEXIMAGE2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Only level 0 is uploaded, and the default minifying filter needs mipmaps, without which the
  // texture would be incomplete. Nearest filtering also keeps each quarter of the window one pure
  // colour for the exact comparisons.
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000, white = 0xFFFFFFFF;
  struct Case {
    const char* name;
    uint32_t top_left, top_right, bottom_left, bottom_right;
  };
  // The same texture is used throughout, so the layer name alone decides which way up it is drawn.
  const Case cases[] = {
      {"image.tga", red, green, blue, white},  // first row at the top
      {"RT", blue, white, red, green},         // first row at the bottom
      {"GLOW", blue, white, red, green},
  };
  for (const Case& c : cases) {
    SetUp();
    Overlay o;
    o.Add(c.name, 0, {Rect(512, 384, 1024, 768, 255, 255, 255)}, tex);
    DrawOverlay(o.Get(), 0.0f);
    // The samples are the centres of the four quarters of the window. Rows are counted from the
    // bottom, so y = 450 is the upper half.
    EXPECT_EQ(TestReadPixel(200, 450), c.top_left) << c.name;
    EXPECT_EQ(TestReadPixel(600, 450), c.top_right) << c.name;
    EXPECT_EQ(TestReadPixel(200, 150), c.bottom_left) << c.name;
    EXPECT_EQ(TestReadPixel(600, 150), c.bottom_right) << c.name;
  }
  // "feher.tga" draws the plain colour even with a texture.
  SetUp();
  Overlay f;
  f.Add("feher.tga", 0, {Rect(512, 384, 1024, 768, 255, 0, 0)}, tex);
  DrawOverlay(f.Get(), 0.0f);
  EXPECT_EQ(TestReadPixel(600, 450), kRed);
  GLDELETETEXTURES(1, &tex);
  GLPIXELSTOREI(GL_UNPACK_ALIGNMENT, 4);  // the default the texture table uploads with
}

TEST_F(IfeDraw, UnknownBlendModeKeepsTheBlendingBeforeIt) {
  const float grey = 100.0f;
  // Layer 1 (blend 7) adds like layer 0 (blend 1).
  Overlay o;
  o.Add("feher.tga", 1, {Rect(512, 384, 1024, 768, grey, grey, grey)});
  o.Add("feher.tga", 7, {Rect(512, 384, 1024, 768, grey, grey, grey)});
  // Both layers add 100 to the black background, giving 200; had the second one replaced the
  // first, the result would be 100.
  DrawOverlay(o.Get(), 0.0f);
  EXPECT_NEAR(R(TestReadPixel(400, 300)), 200, 1);

  // Layer 0 with blend 7 takes the caller's blending; blend 0 turns it off.
  for (auto [blend, expected] : {std::pair<uint8_t, int>{7, 200}, {0, 100}}) {
    SetUp();
    // The background must be grey here: over black, adding and overwriting would both give 100.
    // Over 100, the caller's GL_ONE, GL_ONE gives 200, while blend 0 overwrites and leaves 100.
    GLCLEARCOLOR(grey / 255.0f, grey / 255.0f, grey / 255.0f, 1);
    GLCLEAR(GL_COLOR_BUFFER_BIT);
    GLENABLE(GL_BLEND);
    GLBLENDFUNC(GL_ONE, GL_ONE);
    Overlay p;
    p.Add("feher.tga", blend, {Rect(512, 384, 1024, 768, grey, grey, grey)});
    DrawOverlay(p.Get(), 0.0f);
    EXPECT_NEAR(R(TestReadPixel(400, 300)), expected, 1) << int(blend);
  }
}

TEST_F(IfeDraw, LayerWithoutKeysDrawsNothingAndLaterLayersStillDraw) {
  Overlay o;
  // The layer without keys comes first, so a draw that stopped at it instead of skipping it would
  // miss the red rectangle.
  o.Add("feher.tga", 0, {});
  o.Add("feher.tga", 0, {Rect(256, 192, 512, 384, 255, 0, 0)});
  DrawOverlay(o.Get(), 0.0f);
  EXPECT_EQ(TestReadPixel(100, 100), kRed);
  EXPECT_EQ(TestReadPixel(600, 450), kBlack);
}

TEST_F(IfeDraw, LeavesTheModelviewAsFoundAndMatrixModeModelview) {
  // The three pieces of matrix state get values that differ from what the draw should leave or
  // could set by itself: a scaled texture matrix, a translated modelview and projection as the
  // current mode.
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLSCALEF(2, 2, 2);
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLTRANSLATEF(1, 2, 3);
  GLMATRIXMODE(GL_PROJECTION);
  Overlay o;
  o.Add("feher.tga", 0, {Rect(100, 100, 10, 10, 255, 0, 0)});
  DrawOverlay(o.Get(), 0.0f);
  GLint mode = 0;
  GLGETINTEGERV(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  float m[16];
  GLGETFLOATV(GL_MODELVIEW_MATRIX, m);
  // GL returns matrices column by column, so elements 12 to 14 hold the translation set above.
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
  GLGETFLOATV(GL_TEXTURE_MATRIX, m);
  // Unlike the modelview, the texture matrix is not put back: the scale of 2 is gone and the
  // identity remains.
  EXPECT_EQ(m[0], 1.0f);
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_CULL_FACE})
    EXPECT_FALSE(GLISENABLED(cap)) << cap;
  // The current mode is modelview at this point, so this clears the translation for the tests that
  // follow.
  GLLOADIDENTITY();
}

// --- the order of the GL calls ----------------------------------------------------

namespace {

// %g drops trailing zeros, so 1024.0 becomes "1024", and keeps six significant digits. Expected
// fractions must go through this function too, so that both sides are rounded alike.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
std::string num(float v) { return num(static_cast<double>(v)); }

// One switch serves capabilities, matrix modes, primitives and blend factors, since the listed
// values are distinct. A value that is not listed, GL_ONE for example, prints as "?" and has to be
// added before a test can expect it by name.
const char* cap(GLenum e) {
  switch (e) {
    case GL_LIGHTING: return "LIGHTING";
    case GL_DEPTH_TEST: return "DEPTH_TEST";
    case GL_ALPHA_TEST: return "ALPHA_TEST";
    case GL_CULL_FACE: return "CULL_FACE";
    case GL_BLEND: return "BLEND";
    case GL_TEXTURE_2D: return "TEXTURE_2D";
    case GL_MODELVIEW: return "MODELVIEW";
    case GL_PROJECTION: return "PROJECTION";
    case GL_TEXTURE: return "TEXTURE";
    case GL_QUADS: return "QUADS";
    case GL_SRC_ALPHA: return "SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "ONE_MINUS_SRC_ALPHA";
    case GL_TEXTURE_WRAP_S: return "WRAP_S";
    case GL_TEXTURE_WRAP_T: return "WRAP_T";
    case GL_CLAMP_TO_EDGE: return "CLAMP_TO_EDGE";
    default: return "?";
  }
}

// The recorded state changes and immediate-mode calls as text; other calls
// (queries, clears) are left out.
std::vector<std::string> Calls() {
  // Reads the list that a GLHookScope filled. The callers do this after the scope has closed, so
  // calls made later by the test itself do not mix in.
  std::vector<std::string> out;
  for (const GLCall& c : GLCalls) {
    const std::string_view n = c.name;
    const auto a = [&](size_t i) { return num(c.arg(i)); };
    if (n == "glDisable") out.push_back(std::string("Disable ") + cap(c.e(0)));
    else if (n == "glEnable") out.push_back(std::string("Enable ") + cap(c.e(0)));
    else if (n == "glMatrixMode") out.push_back(std::string("MatrixMode ") + cap(c.e(0)));
    else if (n == "glPushMatrix") out.push_back("PushMatrix");
    else if (n == "glPopMatrix") out.push_back("PopMatrix");
    else if (n == "glLoadIdentity") out.push_back("LoadIdentity");
    else if (n == "gluOrtho2D") out.push_back("Ortho2D " + a(0) + " " + a(1) + " " + a(2) + " " + a(3));
    else if (n == "glBlendFunc") out.push_back(std::string("BlendFunc ") + cap(c.e(0)) + " " + cap(c.e(1)));
    else if (n == "glBindTexture")
      out.push_back(std::string("BindTexture ") + cap(c.e(0)) + " " + std::to_string(static_cast<GLuint>(c.arg(1))));
    else if (n == "glColor4f") out.push_back("Color " + a(0) + " " + a(1) + " " + a(2) + " " + a(3));
    else if (n == "glTranslatef") out.push_back("Translate " + a(0) + " " + a(1) + " " + a(2));
    else if (n == "glRotatef") out.push_back("Rotate " + a(0) + " " + a(1) + " " + a(2) + " " + a(3));
    else if (n == "glBegin") out.push_back(std::string("Begin ") + cap(c.e(0)));
    else if (n == "glEnd") out.push_back("End");
    else if (n == "glTexCoord2f") out.push_back("TexCoord " + a(0) + " " + a(1));
    else if (n == "glVertex2f") out.push_back("Vertex " + a(0) + " " + a(1));
    else if (n == "glTexParameteri")
      out.push_back(std::string("TexParameter ") + cap(c.e(0)) + " " + cap(c.e(1)) + " " +
                    cap(static_cast<GLenum>(static_cast<GLint>(c.arg(2)))));
  }
  return out;
}

// Issued once per draw and not once per layer. The PushMatrix here is matched by the PopMatrix in
// kEpilogue, which selects the modelview first because the layers leave another matrix mode
// current.
const std::vector<std::string> kPrologue = {"Disable LIGHTING", "Disable DEPTH_TEST", "Disable ALPHA_TEST",
                                            "Disable CULL_FACE", "MatrixMode MODELVIEW", "PushMatrix"};
const std::vector<std::string> kEpilogue = {"MatrixMode MODELVIEW", "PopMatrix"};

}  // namespace

TEST_F(IfeDraw, StateChangesInOrder) {
  Overlay o;
  // Texture 5 is just a number to find again in the BindTexture call; this test compares calls and
  // not pixels.
  o.Add("pic.tga", 2, {Rect(100, 200, 40, 20, 255, 255, 255, 128, 45)}, 5);
  std::vector<std::string> expected = kPrologue;
  // Projection is the last mode selected, so Translate and Rotate act on the projection matrix,
  // after Ortho2D. Translating before rotating turns the quad about its own centre, and its
  // corners are half of 40 x 20, that is 20 and 10 either side of the origin. The upper corners
  // take t = 0, which puts the first texture row at the top.
  const std::vector<std::string> layer = {
      "MatrixMode TEXTURE", "LoadIdentity", "MatrixMode MODELVIEW", "LoadIdentity",
      "MatrixMode PROJECTION", "LoadIdentity", "Ortho2D 0 1024 0 768",
      "Enable BLEND", "BlendFunc SRC_ALPHA ONE_MINUS_SRC_ALPHA",
      "Enable TEXTURE_2D", "BindTexture TEXTURE_2D 5",
      "Color 1 1 1 " + num(128.0f / 255.0f),
      "Translate 100 200 0", "Rotate 45 0 0 1",
      "Enable TEXTURE_2D",
      "Begin QUADS",
      "TexCoord 1 0", "Vertex 20 10",
      "TexCoord 1 1", "Vertex 20 -10",
      "TexCoord 0 1", "Vertex -20 -10",
      "TexCoord 0 0", "Vertex -20 10",
      "End"};
  expected.insert(expected.end(), layer.begin(), layer.end());
  expected.insert(expected.end(), kEpilogue.begin(), kEpilogue.end());
  {
    GLHookScope r;
    DrawOverlay(o.Get(), 0.0f);
  }
  EXPECT_EQ(Calls(), expected);
}

TEST_F(IfeDraw, NoLayersOrNoKeysTouchOnlyTheCommonState) {
  std::vector<std::string> expected = kPrologue;
  expected.insert(expected.end(), kEpilogue.begin(), kEpilogue.end());
  Overlay none;
  Overlay keyless;
  keyless.Add("pic.tga", 1, {});
  // A layer without keys adds no calls of its own, not even the matrix resets, so both overlays
  // give the prologue followed directly by the epilogue. The second pass also relies on a new
  // scope starting with an empty list.
  for (Overlay* o : {&none, &keyless}) {
    {
      GLHookScope r;
      DrawOverlay(o->Get(), 0.0f);
    }
    EXPECT_EQ(Calls(), expected);
  }
}

// --- loading with textures ------------------------------------------------------------

namespace {

// Gives each test an emptied texture table and a directory of its own, with overlay files at the
// top and images in tex.
class IfeLoadGL : public ::testing::Test {
 protected:
  void SetUp() override {
    TestGLContext();
    // Initialises the texture library only while TXLIB is unset, since several tests run in one
    // process.
    if (!TXLIB) SYSTLINIT();
    ResetTextures();
    // The process id keeps test programs running at the same time out of each other's files, which
    // TearDown deletes.
    dir_ = fs::temp_directory_path() / ("qel-ife-draw-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "tex");
  }
  void TearDown() override {
    FreeAllTextures();
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed to the loader.
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  std::string TexDir() const { return (dir_ / "tex").string(); }
  fs::path dir_;
};

// Skips free slots, whose name is not to be relied on. The result points into the table, so look
// the entry up again after anything that frees textures.
const txNode* Entry(const std::string& path) {
  for (const txNode& n : TextureTable)
    if (!n.free && n.name == path) return &n;
  return nullptr;
}

}  // namespace

TEST_F(IfeLoadGL, LayersShareTheTextureTableEntry) {
  WriteTga(dir_ / "tex" / "feher.tga", 2, 2, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
  // After the two header numbers, each layer has its name, two further lines, the key count, the
  // blend mode and then one line per key in the field order of ife_keys. The first layer has two
  // keys and blend 2, the second none.
  const std::string file = Write(
      "w.ife",
      "2\n0\nfeher.tga\nx\ny\n2\n2\n0 512 384 0 0 1024 768 255 255 255 0\n"
      "1000 512 384 0 0 1024 768 255 255 255 255\nfeher.tga\nx\ny\n0\n0\n");
  ife_interface o{};
  LoadOverlay(o, file, TexDir());
  const txNode* e = Entry(TexDir() + "/feher.tga");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 1);
  // Two layers name the same file, so there is one entry with two requests, and both layers hold
  // its GL name.
  EXPECT_EQ(e->reqs, 2);
  EXPECT_NE(o.layers[0].texture, 0u);
  EXPECT_EQ(o.layers[0].texture, e->ref);
  EXPECT_EQ(o.layers[1].texture, e->ref);

  // Drawn at 500: the plain half-grey rectangle of the worked example.
  GLDISABLE(GL_BLEND);
  GLCLEARCOLOR(0, 0, 0, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  DrawOverlay(o, 500.0f);
  // The second layer has no keys and adds nothing, so the pixel shows only the first layer at
  // alpha 127.5.
  EXPECT_NEAR(R(TestReadPixel(10, 590)), 127.5, 1.0);

  FreeOverlay(o);
  EXPECT_EQ(Entry(TexDir() + "/feher.tga"), nullptr);  // both requests given back
}

TEST_F(IfeLoadGL, ImageFileTopRowIsDrawnAtTheTop) {
  // 2 x 2 image: top row red, green; bottom row blue, white.
  WriteTga(dir_ / "tex" / "quad.tga", 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  const std::string file = Write("q.ife", "1\n0\nquad.tga\nx\ny\n1\n0\n0 512 384 0 0 1024 768 255 255 255 255\n");
  ife_interface o{};
  LoadOverlay(o, file, TexDir());
  ASSERT_NE(o.layers[0].texture, 0u);
  // Filtering is changed after loading, on the texture the loader made, so that the samples are
  // unmixed texel colours.
  GLBINDTEXTURE(GL_TEXTURE_2D, o.layers[0].texture);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GLDISABLE(GL_BLEND);
  DrawOverlay(o, 0.0f);
  // Red is 0xFF0000 in the list given to WriteTga but 0xFF0000FF when read back, because the byte
  // order is reversed and alpha is added on top.
  EXPECT_EQ(TestReadPixel(200, 450), 0xFF0000FFu);
  EXPECT_EQ(TestReadPixel(600, 450), 0xFF00FF00u);
  EXPECT_EQ(TestReadPixel(200, 150), 0xFFFF0000u);
  EXPECT_EQ(TestReadPixel(600, 150), 0xFFFFFFFFu);
  FreeOverlay(o);
}

TEST_F(IfeLoadGL, FrameBufferLayersCopyTheNamesAtLoadTimeAndClampToEdge) {
  // The two globals are replaced by recognisable numbers for the load only, and the real names are
  // kept for restoring.
  const uint32_t saved_fb = FrameBufferTextures[0], saved_glow = GlowTexture;
  FrameBufferTextures[0] = 4001;
  GlowTexture = 4002;
  const std::string file = Write("rt.ife", "2\n0\nRT\nx\ny\n0\n0\nGLOW\nx\ny\n0\n0\n");
  ife_interface o{};
  {
    GLHookScope r;
    LoadOverlay(o, file, TexDir());
  }
  // Restoring before the checks is part of the test: the layers must still hold 4001 and 4002
  // after the globals have changed, which shows that the names were copied.
  FrameBufferTextures[0] = saved_fb;
  GlowTexture = saved_glow;
  EXPECT_EQ(o.layers[0].texture, 4001u);
  EXPECT_EQ(o.layers[1].texture, 4002u);
  // No file was loaded, and the wrap mode went to the bound texture twice.
  for (const txNode& n : TextureTable) EXPECT_TRUE(n.free);
  const std::vector<std::string> wrap = {
      "TexParameter TEXTURE_2D WRAP_S CLAMP_TO_EDGE", "TexParameter TEXTURE_2D WRAP_T CLAMP_TO_EDGE",
      "TexParameter TEXTURE_2D WRAP_S CLAMP_TO_EDGE", "TexParameter TEXTURE_2D WRAP_T CLAMP_TO_EDGE"};
  // Calls would also list a BindTexture, so this exact match shows that the loader binds nothing
  // for these layers and sets the wrap mode on whatever texture is bound already.
  EXPECT_EQ(Calls(), wrap);
  FreeOverlay(o);
}

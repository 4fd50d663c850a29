// Still overlays in a real GL context (Mesa, 800 x 600): later frames copy
// the first one's pixels and leave the GL state the full draw leaves; a
// changed image shows only after the copies are forgotten; a viewport that
// is not the whole picture, or a scissor box, draws the overlay; an overlay
// that is not still, or changes over time, is always drawn; in the picture's
// target the copy takes the target's row order.
#include "GL.h"
#include "gl_recorder.h"
#include "ife.h"
#include "present.h"
#include "still_layer.h"
#include "test_support.h"
#include "window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// An 8 x 8 RGB image with a different colour in every texel, `shift` moved.
std::vector<unsigned char> image(int shift) {
  std::vector<unsigned char> p(8 * 8 * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 37 + shift) & 0xFF);
  return p;
}

struct Fixture {
  GLuint texture = 0;
  ife_layer layer{};
  ife_keys keys[1]{};
  ife_interface overlay{};

  Fixture() {
    GLGENTEXTURES(1, &texture);
    GLBINDTEXTURE(GL_TEXTURE_2D, texture);
    upload(0);
    GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLBINDTEXTURE(GL_TEXTURE_2D, 0);
    // One opaque layer over most of the overlay screen, a little turned, so
    // that the clear colour shows around it.
    keys[0] = ife_keys{0, 500, 380, 0, 10, 700, 500, 255, 200, 150, 255};
    layer.name.assign("still.tga");
    layer.blend = 0;
    layer.texture = texture;
    layer.keycount = 1;
    layer.keys = keys;
    overlay = {1, IFE_STILL, &layer};
  }
  ~Fixture() { GLDELETETEXTURES(1, &texture); }
  void upload(int shift) {
    const std::vector<unsigned char> p = image(shift);
    GLBINDTEXTURE(GL_TEXTURE_2D, texture);
    GLTEXIMAGE2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, p.data());
  }
};

// What the frame after the overlay depends on: the pixels, and the state
// the overlay leaves for whatever is drawn next.
struct Frame {
  std::vector<unsigned char> pixels;
  std::array<float, 16> projection{};
  std::array<float, 4> colour{};
  GLint texture = 0, blend = 0, depth_test = 0, framebuffer = -1, read_framebuffer = -1;
  bool operator==(const Frame&) const = default;
};

Frame draw_frame(ife_interface& overlay) {
  // What the rest of a frame leaves behind, unlike what the overlay leaves.
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLCOLOR4F(1, 1, 1, 1);
  GLBINDTEXTURE(GL_TEXTURE_2D, 0);
  GLENABLE(GL_BLEND);
  GLENABLE(GL_DEPTH_TEST);
  GLCLEARCOLOR(0.1f, 0.2f, 0.3f, 1.0f);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawShowOverlay(overlay, 0.0f);
  Frame f;
  GLGETFLOATV(GL_PROJECTION_MATRIX, f.projection.data());
  GLGETFLOATV(GL_CURRENT_COLOR, f.colour.data());
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &f.texture);
  f.blend = GLISENABLED(GL_BLEND);
  f.depth_test = GLISENABLED(GL_DEPTH_TEST);
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &f.framebuffer);
  GLGETINTEGERV(GL_READ_FRAMEBUFFER_BINDING, &f.read_framebuffer);
  f.pixels.resize(static_cast<size_t>(PictureWidth()) * PictureHeight() * 4);
  GLREADPIXELS(0, 0, PictureWidth(), PictureHeight(), GL_RGBA, GL_UNSIGNED_BYTE, f.pixels.data());
  return f;
}

class StillLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    TestGLContext();
    GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
    GLDISABLE(GL_SCISSOR_TEST);
    GLENABLE(GL_DEPTH_TEST);
    FreeStillLayers();
  }
  void TearDown() override { FreeStillLayers(); }
};

size_t count(std::string_view name) { return GLCallsNamed(name).size(); }

TEST_F(StillLayer, LaterFramesCopyTheFirstAndLeaveTheSameState) {
  Fixture fx;
  const Frame first = draw_frame(fx.overlay);
  Frame later;
  {
    GLHookScope hooks;
    later = draw_frame(fx.overlay);
    // Drawn with rasterisation off, then the copy put in.
    EXPECT_EQ(count("glBlitFramebuffer"), 1u);
    const auto enables = GLCallsNamed("glEnable");
    EXPECT_TRUE(std::any_of(enables.begin(), enables.end(),
                            [](const GLCall& c) { return c.e(0) == GL_RASTERIZER_DISCARD; }));
  }
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(later == first);
  EXPECT_FALSE(GLISENABLED(GL_RASTERIZER_DISCARD));

  // The overlay drawn by itself gives those pixels too.
  FreeStillLayers();
  GLCLEARCOLOR(0.1f, 0.2f, 0.3f, 1.0f);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawOverlay(fx.overlay, 0.0f);
  std::vector<unsigned char> drawn(first.pixels.size());
  GLREADPIXELS(0, 0, PictureWidth(), PictureHeight(), GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
  EXPECT_EQ(drawn, first.pixels);
}

TEST_F(StillLayer, AChangedImageShowsOnceTheCopyIsForgotten) {
  Fixture fx;
  const Frame before = draw_frame(fx.overlay);
  fx.upload(99);
  EXPECT_TRUE(draw_frame(fx.overlay).pixels == before.pixels);  // still the copy
  ForgetStillLayers();
  const Frame after = draw_frame(fx.overlay);
  EXPECT_FALSE(after.pixels == before.pixels);
  EXPECT_TRUE(draw_frame(fx.overlay).pixels == after.pixels);  // and kept again
  // A still overlay is the same at every time: another time is the copy
  // too, drawn with rasterisation off and put in.
  fx.keys[0].x = 300;
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  {
    GLHookScope hooks;
    DrawShowOverlay(fx.overlay, 0.0f);
    EXPECT_EQ(count("glBlitFramebuffer"), 1u);  // same overlay, same time: the copy
    GLCalls.clear();
    DrawShowOverlay(fx.overlay, 1.0f);
    EXPECT_EQ(count("glBlitFramebuffer"), 1u);
    EXPECT_GE(count("glVertex2f"), 4u);
  }
}

TEST_F(StillLayer, APartOfThePictureIsAlwaysDrawn) {
  Fixture fx;
  draw_frame(fx.overlay);
  struct Case {
    const char* name;
    void (*set)();
    void (*undo)();
  };
  const Case cases[] = {
      {"smaller viewport", [] { GLVIEWPORT(0, 0, PictureWidth() / 2, PictureHeight() / 2); },
       [] { GLVIEWPORT(0, 0, PictureWidth(), PictureHeight()); }},
      {"scissor box", [] { GLENABLE(GL_SCISSOR_TEST); }, [] { GLDISABLE(GL_SCISSOR_TEST); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    {
      GLHookScope hooks;
      DrawShowOverlay(fx.overlay, 0.0f);
      EXPECT_EQ(count("glBlitFramebuffer"), 0u);
      EXPECT_GE(count("glVertex2f"), 4u);
      const auto enables = GLCallsNamed("glEnable");
      EXPECT_FALSE(std::any_of(enables.begin(), enables.end(),
                               [](const GLCall& g) { return g.e(0) == GL_RASTERIZER_DISCARD; }));
    }
    c.undo();
  }
}

}  // namespace

namespace {

bool discarded() {
  const auto enables = GLCallsNamed("glEnable");
  return std::any_of(enables.begin(), enables.end(), [](const GLCall& c) { return c.e(0) == GL_RASTERIZER_DISCARD; });
}

TEST_F(StillLayer, OverlaysThatAreNotStillAreAlwaysDrawn) {
  struct Case {
    const char* name;
    void (*change)(Fixture& fx);
  };
  static ife_keys two[2];
  const Case cases[] = {
      {"not marked", [](Fixture& fx) { fx.overlay.info = 0; }},
      {"a key moves",
       [](Fixture& fx) {
         two[0] = fx.keys[0];
         two[1] = fx.keys[0];
         two[1].frame = 10;
         two[1].x += 50;
         fx.layer.keys = two;
         fx.layer.keycount = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    c.change(fx);
    draw_frame(fx.overlay);
    GLHookScope hooks;
    draw_frame(fx.overlay);
    EXPECT_EQ(count("glBlitFramebuffer"), 0u);
    EXPECT_FALSE(discarded());
    EXPECT_GE(count("glVertex2f"), 4u);
  }
}

// A reload, or a new size of the picture (which makes the copy's texture
// again, picture.h), draws the overlay once more, then copies again.
TEST_F(StillLayer, AReloadOrANewPictureSizeDrawsItAgainOnce) {
  Fixture fx;
  const Frame first = draw_frame(fx.overlay);
  const auto draws_then_copies = [&](const char* what) {
    SCOPED_TRACE(what);
    {
      GLHookScope hooks;
      EXPECT_TRUE(draw_frame(fx.overlay) == first);
      EXPECT_FALSE(discarded());
    }
    GLHookScope hooks;
    EXPECT_TRUE(draw_frame(fx.overlay) == first);
    EXPECT_TRUE(discarded());
  };
  ForgetStillLayers();
  draws_then_copies("reload");
  SetPictureSize(PictureWidth() / 2, PictureHeight() / 2);
  SetPictureSize(PICTURE_DEFAULT_WIDTH, PICTURE_DEFAULT_HEIGHT);
  draws_then_copies("new size");
}

// In the picture's target the copy is taken in the target's row order (top
// row first where the picture is shown 1:1, present.h), so that both blits
// stay plain copies: a change of the order takes the copy again, once.
TEST_F(StillLayer, InThePicturesTargetTheCopyTakesItsRowOrder) {
  Fixture fx;
  const Frame in_window = draw_frame(fx.overlay);
  // 1:1 in an 800 x 600 window, scaled in a 1600 x 1200 one, 1:1 again.
  for (const int w : {800, 1600, 800}) {
    SCOPED_TRACE(w);
    ASSERT_TRUE(PreparePicture(w, w * 3 / 4, false));
    ASSERT_TRUE(PictureScaled());
    EXPECT_EQ(PictureTargetTopFirst(), w == 800);
    Frame drawn;
    {
      GLHookScope hooks;
      drawn = draw_frame(fx.overlay);
      EXPECT_FALSE(discarded());
      EXPECT_EQ(count("glFramebufferParameteri"), 1u);
    }
    GLHookScope hooks;
    EXPECT_TRUE(draw_frame(fx.overlay) == drawn);
    EXPECT_TRUE(discarded());
    EXPECT_EQ(count("glFramebufferParameteri"), 0u);
    // Top row first, the target rasterises as the window does.
    if (w == 800) {
      EXPECT_EQ(drawn.pixels, in_window.pixels);
    }
  }
  FreePicture();
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

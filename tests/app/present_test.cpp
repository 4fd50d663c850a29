// The picture presented into a window without a depth buffer, as the show's
// scaled windows get it: every frame goes through the picture's target, even
// at 800 x 600, and is shown there pixel for pixel; at 1920 x 1080 the
// scaled picture matches a linear blit of it and the bars are black; a
// picture of its rectangle's size (1440 x 1080) is copied 1:1 from a target
// that rasterises as the window does, and only the bars are cleared.
#include "GL.h"
#include "gl_recorder.h"
#include "present.h"
#include "test_support.h"
#include "window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

// One window for the file: windowed, 1920 x 1080, on SDL's offscreen driver.
void open_window() {
  static bool ready = false;
  if (ready) return;
  TestLoadBase();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  DemoWindow.presents = true;
  DemoWindow.windowed = true;
  DemoWindow.width = kW;
  DemoWindow.height = kH;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SYSGLINIT();
  ASSERT_NE(GLLIB, nullptr);
  ASSERT_TRUE(CreateDemoWindow()) << SDL_GetError();
  GLINITEXT();
  ready = true;
}

std::vector<unsigned char> read_rgba(GLuint framebuffer, int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, framebuffer);
  GLREADPIXELS(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// A picture with detail at every scale (a hash of the pixel, stripes, a
// gradient) drawn into the bound target; returns the target's name.
GLuint draw_picture() {
  std::vector<unsigned char> image(static_cast<size_t>(PictureWidth()) * PictureHeight() * 4);
  for (int y = 0; y < PictureHeight(); ++y)
    for (int x = 0; x < PictureWidth(); ++x) {
      unsigned char* p = &image[(static_cast<size_t>(y) * PictureWidth() + x) * 4];
      const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
      p[0] = static_cast<unsigned char>(x * 255 / PictureWidth());
      p[1] = static_cast<unsigned char>((x / 8 + y / 8) % 2 ? 230 : 20);
      p[2] = static_cast<unsigned char>(hash >> 8);
      p[3] = 255;
    }
  GLuint texture = 0;
  GLGENTEXTURES(1, &texture);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GLTEXIMAGE2D(GL_TEXTURE_2D, 0, GL_RGBA8, PictureWidth(), PictureHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  TestScreen2D();
  GLENABLE(GL_TEXTURE_2D);
  GLCOLOR4F(1, 1, 1, 1);
  TestDrawFullScreenQuad();
  GLDISABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, 0);
  GLDELETETEXTURES(1, &texture);
  GLint target = 0;
  GLGETINTEGERV(GL_FRAMEBUFFER_BINDING, &target);
  return static_cast<GLuint>(target);
}

TEST(Present, AWindowWithoutDepthDrawsIntoTheTargetEvenAt800x600AndShowsItPixelForPixel) {
  open_window();
  EXPECT_FALSE(DemoWindow.depth);
  GLint depth_bits = -1;
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  GLGETINTEGERV(GL_DEPTH_BITS, &depth_bits);
  EXPECT_EQ(depth_bits, 0);

  ASSERT_TRUE(PreparePicture(PictureWidth(), PictureHeight(), false));
  ASSERT_TRUE(PictureScaled());
  const GLuint target = draw_picture();
  ASSERT_NE(target, 0u);
  const std::vector<unsigned char> picture = read_rgba(target, PictureWidth(), PictureHeight());
  PresentPicture();
  // Presented as to an 800 x 600 drawable: the window's lower left corner.
  const std::vector<unsigned char> window = read_rgba(0, kW, kH);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, target);
  int differing = 0;
  for (int y = 0; y < PictureHeight(); ++y)
    for (int x = 0; x < PictureWidth(); ++x)
      for (int c = 0; c < 3; ++c)
        differing += picture[(static_cast<size_t>(y) * PictureWidth() + x) * 4 + c] !=
                     window[(static_cast<size_t>(y) * kW + x) * 4 + c];
  EXPECT_EQ(differing, 0);

  // With a depth buffer the same size is the direct path: no GL call at all.
  ASSERT_TRUE(PreparePicture(PictureWidth(), PictureHeight(), true));
  EXPECT_FALSE(PictureScaled());
  {
    GLHookScope hooks;
    PreparePicture(PictureWidth(), PictureHeight(), true);
    PresentPicture();
  }
  EXPECT_TRUE(GLCalls.empty());
}

TEST(Present, TheScaledPictureMatchesALinearBlitWithBlackBars) {
  open_window();
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  ASSERT_TRUE(PictureScaled());
  const GLuint target = draw_picture();
  PresentPicture();
  const std::vector<unsigned char> presented = read_rgba(0, kW, kH);
  // The reference: the same picture blitted with linear filtering.
  const PictureRect r = PictureFit(kW, kH);
  ASSERT_EQ(r.x, 240);
  ASSERT_EQ(r.w, 1440);
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, target);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLBLITFRAMEBUFFER(0, 0, PictureWidth(), PictureHeight(), r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  const std::vector<unsigned char> blitted = read_rgba(0, kW, kH);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, target);

  int bars = 0;
  double se = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + c;
        if (x < r.x || x >= r.x + r.w) bars = std::max<int>(bars, presented[i]);
        const double d = presented[i] - blitted[i];
        se += d * d;
      }
  EXPECT_EQ(bars, 0);
  const double mse = se / (static_cast<double>(r.w) * r.h * 3);
  EXPECT_GE(mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0, 45.0);
}

}  // namespace

namespace {

// A new size of the picture: the next frame is drawn into the target made
// again at that size, over a viewport of that size.
TEST(Present, ANewPictureSizeTakesTheTargetAndTheViewportAlong) {
  open_window();
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  SetPictureSize(960, 720);
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 960);
  EXPECT_EQ(viewport[3], 720);
  GLint target = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  EXPECT_NE(target, 0);
  EXPECT_EQ(GLCHECKFRAMEBUFFERSTATUS(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  const PictureRect r = PictureFit(kW, kH);
  EXPECT_EQ(r.w, 1440);
  EXPECT_EQ(r.h, 1080);
  PresentPicture();
  SetPictureSize(PICTURE_DEFAULT_WIDTH, PICTURE_DEFAULT_HEIGHT);
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], PICTURE_DEFAULT_WIDTH);
  EXPECT_EQ(viewport[3], PICTURE_DEFAULT_HEIGHT);
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// Triangles with fractional corners all over the picture, in many
// colours: where two rasterisations round an edge differently, pixels
// differ.
void draw_triangles() {
  TestScreen2D();
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_CULL_FACE);
  GLCLEARCOLOR(0, 0, 0, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  GLBEGIN(GL_TRIANGLES);
  for (int i = 0; i < 3000; ++i) {
    GLCOLOR3F(next(), next(), next());
    // Inside the picture: the window is wider than it.
    const float x = next() * 1.9f - 0.95f, y = next() * 1.9f - 0.95f;
    for (int k = 0; k < 3; ++k) GLVERTEX2F(x + next() * 0.05f, y + next() * 0.05f);
  }
  GLEND();
}

// The calls of one present, as "glName" lines with the scissor boxes and
// the blit's filter.
std::vector<std::string> present_calls() {
  GLHookScope hooks;
  PresentPicture();
  std::vector<std::string> out;
  for (const GLCall& c : GLCalls) {
    std::string line(c.name);
    if (c.name == "glScissor")
      for (size_t i = 0; i < 4; ++i) line += " " + std::to_string(static_cast<int>(c.arg(i)));
    if (c.name == "glBlitFramebuffer") line += c.e(9) == GL_NEAREST ? " nearest" : " linear";
    if (c.name == "glEnable" || c.name == "glDisable") line += c.e(0) == GL_SCISSOR_TEST ? " scissor" : " other";
    out.push_back(line);
  }
  return out;
}

TEST(Present, APictureOfItsRectanglesSizeIsCopied1To1BetweenClearedBars) {
  open_window();
  SetPictureSize(1440, 1080);
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  ASSERT_TRUE(PictureScaled());
  const GLuint target = draw_picture();
  const std::vector<unsigned char> picture = read_rgba(target, 1440, 1080);
  // Whatever the window held before: the bars come out black.
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, 0);
  GLCLEARCOLOR(1, 1, 1, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, target);
  const std::vector<std::string> calls = present_calls();
  const std::vector<unsigned char> window = read_rgba(0, kW, kH);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, target);
  int differing = 0, bars = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = window[(static_cast<size_t>(y) * kW + x) * 4 + c];
        if (x < 240 || x >= 1680)
          bars = std::max(bars, v);
        else
          differing += v != picture[(static_cast<size_t>(y) * 1440 + x - 240) * 4 + c];
      }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(bars, 0);
  // The two bars cleared, then one 1:1 copy: no scaling program.
  const std::vector<std::string> want = {"glBindFramebuffer",         "glEnable scissor", "glClearColor",
                                         "glScissor 0 0 240 1080",    "glClear",          "glScissor 1680 0 240 1080",
                                         "glClear",                   "glDisable scissor", "glBlitFramebuffer nearest",
                                         "glBindFramebuffer"};
  EXPECT_EQ(calls, want);

  // Drawn into the target, triangles come out as drawn straight into the
  // window (top row first, as llvmpipe keeps windows), pixel for pixel.
  draw_triangles();
  const std::vector<unsigned char> in_target = read_rgba(target, 1440, 1080);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  draw_triangles();
  const std::vector<unsigned char> in_window = read_rgba(0, 1440, 1080);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, target);
  differing = 0;
  for (size_t i = 0; i < in_target.size(); ++i) differing += i % 4 != 3 && in_target[i] != in_window[i];
  EXPECT_EQ(differing, 0);

  SetPictureSize(PICTURE_DEFAULT_WIDTH, PICTURE_DEFAULT_HEIGHT);
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  EXPECT_EQ(GLGETERROR(), static_cast<GLenum>(GL_NO_ERROR));
}

// Scaled, the window is cleared only beside the picture's rectangle.
TEST(Present, TheScaledPictureClearsOnlyTheBars) {
  open_window();
  ASSERT_TRUE(PreparePicture(kW, kH, false));
  draw_picture();
  const std::vector<std::string> calls = present_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "glClear"), 2);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glScissor 1680 0 240 1080"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "glDisable scissor") - calls.begin(), 7);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glUseProgram"), calls.end());
  // A window of the picture's own size has no bars: no clear at all.
  ASSERT_TRUE(PreparePicture(PictureWidth(), PictureHeight(), false));
  const std::vector<std::string> bare = present_calls();
  EXPECT_EQ(std::count(bare.begin(), bare.end(), "glClear"), 0);
  ASSERT_TRUE(PreparePicture(kW, kH, false));
}

}  // namespace

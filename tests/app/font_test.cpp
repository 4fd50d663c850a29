// The bitmap font (texture, glyph placement, what a drawn text shows on
// screen) and the frame counter.
#include "GL.h"
#include "font.h"
#include "gl_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Glyphs drawn by hand, one string per pixel row, top row first.
struct HandGlyph {
  char code;
  // Each row string needs at least four characters, since the tests index columns 0 to 3 of rows 0
  // to 5; '#' is a lit pixel.
  const char* rows[6];
};
const HandGlyph kGlyphs[] = {
    {'A', {"..#.", ".#.#", ".###", ".#.#", ".#.#", "...."}},
    {'0', {"..##", ".#.#", ".#.#", ".#.#", ".##.", "...."}},
    {'1', {"..#.", ".##.", "..#.", "..#.", ".###", "...."}},
    {'H', {".#.#", ".#.#", ".###", ".#.#", ".#.#", "...."}},
    {'Z', {".###", "...#", "..#.", ".#..", ".###", "...."}},
    {' ', {"....", "....", "....", "....", "....", "...."}},
};

// The table packs 64 pixels per row, lowest bit of each byte leftmost. Pixel (10, 2) gives n =
// 138, which is bit 2 of byte 17.
bool FontBit(int x, int y) {
  const int n = y * 64 + x;
  return (FontBits[n / 8] >> (n % 8)) & 1;
}

class Font_ : public ::testing::Test {
 protected:
  // Runs once for the suite: the context must be current before BuildFont, and the tests then
  // share the one FontTexture.
  static void SetUpTestSuite() {
    TestGLContext();
    BuildFont();
  }
};

TEST_F(Font_, TableHoldsTheHandDrawnGlyphs) {
  for (const HandGlyph& g : kGlyphs) {
    // Glyphs start at the space, 16 to a row, each 4 x 6 pixels. 'A' is 65 - 32 = 33, so column 1
    // and row 2, with its top left pixel at (4, 12).
    const int index = g.code - 32;
    for (int row = 0; row < 6; ++row)
      for (int col = 0; col < 4; ++col)
        EXPECT_EQ(FontBit(index % 16 * 4 + col, index / 16 * 6 + row), g.rows[row][col] == '#')
            << "'" << g.code << "' row " << row << " column " << col;
  }
}

TEST_F(Font_, TextureIsTheTableAsLuminanceWithZeroRowsBelow) {
  GLBINDTEXTURE(GL_TEXTURE_2D, FontTexture);
  GLint w = 0, h = 0, l = 0, mag = 0, min = 0, ws = 0, wt = 0;
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  GLGETTEXLEVELPARAMETERIV(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &l);
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
  GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wt);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // The driver chooses how many bits it stores, so the test asks only that there is a luminance
  // channel.
  EXPECT_GT(l, 0);
  EXPECT_EQ(mag, GL_NEAREST);
  EXPECT_EQ(min, GL_NEAREST);
  EXPECT_EQ(ws, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wt, GL_CLAMP_TO_EDGE);

  // The filler is neither 0 nor 255, so a readback that writes nothing makes every texel count as
  // wrong.
  std::vector<uint8_t> texels(64 * 64, 0x77);
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLGETTEXIMAGE(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  // Mismatches are counted, so a bad texture gives one failure instead of up to 4096.
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Six glyph rows of 6 pixels fill 36 rows. The y test comes first so that FontBit is not
      // asked for rows below them.
      const uint8_t want = y < 36 && FontBit(x, y) ? 255 : 0;
      wrong += texels[y * 64 + x] != want;
    }
  EXPECT_EQ(wrong, 0);
}

// --- glyph placement, through the GL recorder on the immediate-mode calls --------

struct Vertex {
  float s, t, x, y;
};

// The vertices drawn since the recorder started, each with the texture
// coordinates last set before it.
std::vector<Vertex> Vertices() {
  std::vector<Vertex> out;
  // Texture coordinates are current state in GL: a value holds for every later vertex until it is
  // set again, so s and t live outside the loop.
  float s = 0, t = 0;
  for (const GLCall& c : GLCalls) {
    if (c.name == "glTexCoord2f") s = static_cast<float>(c.arg(0)), t = static_cast<float>(c.arg(1));
    if (c.name == "glVertex2f") out.push_back({s, t, static_cast<float>(c.arg(0)), static_cast<float>(c.arg(1))});
  }
  return out;
}
int Begins() { return static_cast<int>(GLCallsNamed("glBegin").size()); }

TEST_F(Font_, GlyphQuadCornersAndTextureCorners) {
  GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
  DrawGlyph('A', true, 0.5f, -0.25f);
  // A fatal check, because the loop below indexes four vertices.
  ASSERT_EQ(Vertices().size(), 4u);
  // 'A' is glyph 33: column 1, row 2 of the glyph grid.
  const float s = 0.0625f, t = 2 * 0.09375f;
  // The order is top left, top right, bottom right, bottom left. A 4 x 6 glyph is 4/64 by 6/64 of
  // the texture and, at 800 x 600, 0.01 by 0.02 in a range of 2 per axis. t grows downwards while
  // y falls.
  const Vertex want[4] = {{s, t, 0.5f, -0.25f},
                          {s + 0.0625f, t, 0.51f, -0.25f},
                          {s + 0.0625f, t + 0.09375f, 0.51f, -0.27f},
                          {s, t + 0.09375f, 0.5f, -0.27f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(Vertices()[i].s, want[i].s, 1e-6f) << i;
    EXPECT_NEAR(Vertices()[i].t, want[i].t, 1e-6f) << i;
    EXPECT_NEAR(Vertices()[i].x, want[i].x, 1e-6f) << i;
    EXPECT_NEAR(Vertices()[i].y, want[i].y, 1e-6f) << i;
  }
}

TEST_F(Font_, CodesOutsideThePrintableRangeDrawTheBlankGlyph) {
  for (int code : {0, 1, 31, 128, 200, 255, 32}) {
    GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
    DrawGlyph(static_cast<uint8_t>(code), true, 0, 0);
    // The blank glyph is still drawn as a quad, not skipped.
    ASSERT_EQ(Vertices().size(), 4u);
    EXPECT_EQ(Vertices()[0].s, 0.0f) << code;
    EXPECT_EQ(Vertices()[0].t, 0.0f) << code;
  }
  GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
  // Code 127 still belongs to the table: 127 - 32 = 95 is column 15, row 5, the last cell of the
  // grid.
  DrawGlyph(127, true, 0, 0);
  EXPECT_NEAR(Vertices()[0].s, 15 * 0.0625f, 1e-6f);
  EXPECT_NEAR(Vertices()[0].t, 5 * 0.09375f, 1e-6f);
}

TEST_F(Font_, TextInCellsAndInAbsolutePositions) {
  {
    GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
    DrawText("AB", false, 0, 0);
    ASSERT_EQ(Vertices().size(), 8u);
    EXPECT_NEAR(Vertices()[0].x, -1.0f, 1e-6f) << "cell (0, 0) is the top left corner";
    EXPECT_NEAR(Vertices()[0].y, 1.0f, 1e-6f);
    // Vertex 4 is the first corner of the second glyph, one cell (0.01) to the right.
    EXPECT_NEAR(Vertices()[4].x, -0.99f, 1e-6f);
  }
  {
    GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
    // Column 199 starts at -1 + 199 * 0.01 = 0.99 and row 99 at 1 - 99 * 0.02 = -0.98. The third
    // glyph lands at 1.01, beyond the right edge: text neither wraps nor gets cut there.
    DrawText("xyz", false, 199, 99);  // the last cell of the screen, and past it
    ASSERT_EQ(Vertices().size(), 12u);
    EXPECT_NEAR(Vertices()[0].x, 0.99f, 1e-6f);
    EXPECT_NEAR(Vertices()[0].y, -0.98f, 1e-6f);
    EXPECT_NEAR(Vertices()[2].y, -1.0f, 1e-6f);
    EXPECT_NEAR(Vertices()[8].x, 1.01f, 1e-6f);
  }
  {
    GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
    DrawText("abc", true, -0.5f, 0.5f);
    ASSERT_EQ(Vertices().size(), 12u);
    for (int p = 0; p < 3; ++p) {
      EXPECT_NEAR(Vertices()[p * 4].x, -0.5f + p * 0.01f, 1e-6f) << p;
      EXPECT_NEAR(Vertices()[p * 4].y, 0.5f, 1e-6f) << p;
    }
  }
  {
    GLHookScope rec(GLHooks::Swallow);  // records, draws nothing
    DrawText("", false, 3, 3);
    EXPECT_EQ(Begins(), 0);
    // The empty text above recorded no glBegin, so all 255 counted next come from this call, one
    // per glyph.
    DrawText(std::string(300, 'a'), true, 0, 0);
    EXPECT_EQ(Begins(), 255) << "a text holds at most 255 characters";
  }
}

// One glyph covers 4 x 6 screen pixels at 800 x 600, one texel each: a text
// drawn at the top left reads back pixel for pixel.
TEST_F(Font_, DrawnTextShowsTheGlyphsPixelForPixel) {
  TestScreen2D();
  // Blue tells untouched background apart from the unlit pixels of a glyph, which are drawn black.
  GLCLEARCOLOR(0, 0, 1, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, FontTexture);
  // With GL_REPLACE the texel alone sets the colour, so lit pixels read pure white and unlit ones
  // pure black.
  GLTEXENVI(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  GLCOLOR4F(1, 1, 1, 1);
  DrawText("A0", false, 0, 0);
  DrawText("A0", false, 10, 20);  // cell column 10, row 20: pixels x 40, y 120 from the top

  struct Place {
    int left, top;  // screen pixels, y from the top
  };
  const Place places[] = {{0, 0}, {40, 120}};
  const char* text = "A0";
  for (const Place& at : places)
    for (int i = 0; i < 2; ++i) {
      // The result is dereferenced unchecked, so every character of text must have an entry in
      // kGlyphs.
      const HandGlyph& g = *std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                         [&](const HandGlyph& h) { return h.code == text[i]; });
      for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 4; ++col) {
          // GL counts window rows from the bottom, so the top row of the 600 is y = 599.
          const uint32_t p = TestReadPixel(at.left + i * 4 + col, 599 - (at.top + row));
          // The mask drops the top byte and leaves the three colour bytes.
          const uint32_t want = g.rows[row][col] == '#' ? 0xffffffu : 0u;
          EXPECT_EQ(p & 0xffffffu, want) << g.code << " at " << at.left << "," << at.top << " row " << row
                                         << " column " << col;
        }
    }
  // Nothing beyond the two glyphs.
  EXPECT_EQ(TestReadPixel(8, 599) & 0xffffffu, 0xff0000u);
  // The first row below the 6-pixel glyphs must still be the clear colour.
  EXPECT_EQ(TestReadPixel(0, 599 - 6) & 0xffffffu, 0xff0000u);
}

// --- frame counter -----------------------------------------------------------------

void ResetCounter() {
  // The counter lives in globals that outlast a test, so each test starts by clearing them.
  FrameCount = 0;
  FrameCountTime = 0;
  FrameRateText.clear();
}

TEST(FrameCounter, FirstUpdateComesWithTheFirstFrameAtOrPast1000) {
  ResetCounter();
  for (uint32_t t = 0; t < 1000; t += 100) UpdateFrameCounter(t);
  EXPECT_EQ(FrameRateText, "");
  // Calls at 0, 100, ... 900 make ten frames, none of which reaches 1000.
  EXPECT_EQ(FrameCount, 10);
  UpdateFrameCounter(1000);
  EXPECT_EQ(FrameRateText, "11") << "the frame at 1000 counts";
  EXPECT_EQ(FrameCount, 0);
  EXPECT_EQ(FrameCountTime, 1000);
  // Only 999 ms after the last update, so the text stays; this frame and the one at 2000 then make
  // "2".
  UpdateFrameCounter(1999);
  EXPECT_EQ(FrameRateText, "11");
  UpdateFrameCounter(2000);
  EXPECT_EQ(FrameRateText, "2");
  // A long stall: one update, one frame.
  UpdateFrameCounter(9000);
  // The text is the number of frames since the last update, not scaled by the time passed, and the
  // next interval starts at 9000.
  EXPECT_EQ(FrameRateText, "1");
  EXPECT_EQ(FrameCountTime, 9000);
}

TEST(FrameCounter, SteadySixtyFramesPerSecondReads60Or61) {
  // Frame times at 60 per second from a few starting offsets, in whole ms.
  for (double first : {0.0, 3.0, 8.5, 16.0}) {
    ResetCounter();
    std::set<std::string> texts;
    int updates = 0;
    for (int frame = 0; frame < 60 * 20; ++frame) {
      UpdateFrameCounter(static_cast<uint32_t>(std::floor(first + frame * 1000.0 / 60.0)));
      // A call that does not update leaves at least 1 in the count, so 0 marks an update.
      if (FrameCount == 0) {
        ++updates;
        texts.insert(FrameRateText);
      }
    }
    // The 1200 frames end just short of 20 s, so the last full interval is the 19th. From offset
    // 0, frames 0 to 60 make the first text "61" and later intervals hold 60.
    EXPECT_GE(updates, 19) << first;
    for (const std::string& text : texts) EXPECT_TRUE(text == "60" || text == "61") << text << " first " << first;
  }
}

TEST(FrameCounter, TextIsPlainDecimal) {
  ResetCounter();
  // Repeating one time below 1000 piles up frames without an update; the call at 1500 is the
  // 1235th and shows them all.
  for (int i = 0; i < 1234; ++i) UpdateFrameCounter(500);
  UpdateFrameCounter(1500);
  EXPECT_EQ(FrameRateText, "1235");
}

}  // namespace

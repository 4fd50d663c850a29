// Bitmap font and frame counter.
//
// A tiny 4 x 6 pixel font for the 96 character codes 32 to 127, packed one bit
// per pixel in FontBits (a 64 x 36 image, 16 glyphs per row, bit 0 of a byte
// is its leftmost pixel). BuildFont turns it into the 64 x 64 luminance
// texture FontTexture at start-up. DrawGlyph and DrawText draw with the
// current GL state: the caller binds FontTexture, enables texturing and sets
// projection and modelview to identity. In character cells (absolute false)
// the screen holds 200 columns and 100 rows, row 0 at the top; in absolute
// mode x and y are the normalised device coordinates of the top left corner.
//
// UpdateFrameCounter(t), called once per frame with the show time, counts
// frames and at least every 1000 ms puts the count into FrameRateText.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

extern const std::array<uint8_t, 288> FontBits;

// The frame counter, the part of the font module a show carries from one
// frame to the next.
struct FrameCounterState {
  int32_t FrameCount = 0;     // frames since the last update of the text
  int32_t FrameCountTime = 0; // show time of the last update
  std::string FrameRateText;  // at most 255 characters
};
// The font module's state, one record; the member initialisers are the
// start values, which ResetFont puts back (the texture's name is forgotten,
// not deleted).
struct FontState {
  uint32_t FontTexture = 0;
  FrameCounterState counter;
};
extern FontState Font;
void ResetFont();

// Each under its own name as well.
inline uint32_t& FontTexture = Font.FontTexture;
inline int32_t& FrameCount = Font.counter.FrameCount;
inline int32_t& FrameCountTime = Font.counter.FrameCountTime;
inline std::string& FrameRateText = Font.counter.FrameRateText;

void BuildFont();
// Codes outside 32..127 draw the blank glyph of code 32.
void DrawGlyph(uint8_t character, bool absolute, float x, float y);
// Left to right, one cell (0.01 wide in absolute mode) per character; at
// most 255 characters.
void DrawText(std::string_view text, bool absolute, float x, float y);
// One line of white text at twice the font's size, added over what is drawn
// (the glyphs' black cells add nothing): x and y as in DrawText's absolute
// mode, measured from the top left corner of the screen (from_top) or from
// its bottom left corner. Needs the state the end of a frame leaves
// (identity matrices, texturing on); leaves blending off.
void DrawScreenText(std::string_view text, bool from_top, float x, float y);
void UpdateFrameCounter(uint32_t t);
// The counter on screen: FrameRateText frames per second, the picture's
// size (picture.h, "1440x1080") and the show time t in seconds, in the top left corner at twice the font's size. Needs the
// state the end of a frame leaves (identity matrices, texturing on).
void DrawFrameCounter(uint32_t t);

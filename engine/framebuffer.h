// Frame-buffer copies and glow: textures that hold copies of the rendered
// screen, so that a later drawing step can use the picture of an earlier one.
//
// CreateFrameBufferTextures makes eight RGBA textures of the picture's size
// (zero-filled, picture.h, which makes them again when the size changes)
// once the GL context exists; CopyFrameBuffer / CopyDepthBuffer fill one of
// them from the colour or depth buffer, right after the caller has drawn what
// is to be copied. Texture 0 is what "$framebuffer$.jpg" materials and "RT"
// overlay layers draw with. The glow texture holds the lower-left GlowSize x
// GlowSize pixels of the colour buffer (GlowSize: engine setting, in pixels
// of the 800 x 600 picture: PicturePixels(GlowSize) of the picture's),
// filtered linearly so that drawn enlarged it shows a blurred copy; a depth
// copy takes the lower-left PicturePixels(512) square likewise.
//
// Loaders copy FrameBufferTextures[0] and GlowTexture when they load, so only
// what is loaded after the creation receives the real names. Every operation
// leaves GL_TEXTURE_2D enabled and its texture bound.
#pragma once

#include <cstdint>

inline constexpr int FRAMEBUFFER_TEXTURES = 8;

// The texture names, one record; ResetFrameBuffers (called by Engine_init)
// zeroes them (and takes them off the picture's list) and touches no GL
// object.
struct FrameBufferState {
  uint32_t FrameBufferTextures[FRAMEBUFFER_TEXTURES] = {};  // 0 before creation
  uint32_t GlowTexture = 0;                                 // 0 before creation
};
extern FrameBufferState FrameBuffers;
void ResetFrameBuffers();

inline uint32_t (&FrameBufferTextures)[FRAMEBUFFER_TEXTURES] = FrameBuffers.FrameBufferTextures;
inline uint32_t& GlowTexture = FrameBuffers.GlowTexture;

void CreateFrameBufferTextures();
// One of them, `index` 0-7 (others ignored): the creation in steps.
void CreateFrameBufferTexture(int32_t index);
// Colour buffer (the picture's size from the lower-left corner; the texture's first
// row is the bottom screen row) into texture `index` (0-7; others ignored).
void CopyFrameBuffer(int32_t index);
// Lower-left 512 x 512 of the depth buffer into texture `index` (0-7; others
// ignored); it stays a depth texture until the next colour copy.
void CopyDepthBuffer(int32_t index);
void CreateGlowTexture();
// Lower-left PicturePixels(GlowSize) square of the colour buffer, GlowSize
// read now.
void CopyGlow();

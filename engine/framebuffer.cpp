// Frame-buffer copies and glow. See framebuffer.h.
#include "framebuffer.h"

#include "Base.h"
#include "GL.h"
#include "picture.h"
#include "settings.h"

#include <cstring>

FrameBufferState FrameBuffers;

void ResetFrameBuffers() {
  for (uint32_t texture : FrameBufferTextures) ForgetPictureTexture(texture);
  FrameBuffers = FrameBufferState{};
}

namespace {

bool index_valid(int32_t index) { return index >= 0 && index < FRAMEBUFFER_TEXTURES; }

// A zero-filled block from the base library: these textures show their first
// contents until a copy, and nothing promises what a new block holds.
void* zeroed_block(int32_t size, const char* label) {
  void* block = MEMGET(size, label);
  std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

// Texturing on and a copy of the lower left w x h pixels of the frame buffer
// into `texture` in `format`.
void copy_into(uint32_t texture, GLenum format, GLsizei w, GLsizei h) {
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  GLCOPYTEXIMAGE2D(GL_TEXTURE_2D, 0, format, 0, 0, w, h, 0);
}

}  // namespace

namespace {

void create_from(uint32_t& texture, const void* zeroes) {
  GLENABLE(GL_TEXTURE_2D);
  GLGENTEXTURES(1, &texture);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  PictureCopyImage(texture, zeroes);
}

// The bytes of one picture: at most 16384 x 16384 x 4 = 2^30, inside the
// allocator's 32-bit size.
int32_t picture_bytes() { return static_cast<int32_t>(PictureBytes()); }

}  // namespace

void CreateFrameBufferTextures() {
  void* buffer = zeroed_block(picture_bytes(), " temporary texture data for framebuffer ");
  for (uint32_t& texture : FrameBufferTextures) create_from(texture, buffer);
  SYS_MemFree(&buffer);
}

void CreateFrameBufferTexture(int32_t index) {
  if (!index_valid(index)) return;
  void* buffer = zeroed_block(picture_bytes(), " temporary texture data for framebuffer ");
  create_from(FrameBufferTextures[index], buffer);
  SYS_MemFree(&buffer);
}

void CopyFrameBuffer(int32_t index) {
  if (!index_valid(index)) return;
  copy_into(FrameBufferTextures[index], GL_RGBA, PictureWidth(), PictureHeight());
}

void CopyDepthBuffer(int32_t index) {
  if (!index_valid(index)) return;
  copy_into(FrameBufferTextures[index], GL_DEPTH_COMPONENT, PicturePixels(512), PicturePixels(512));
}

void CreateGlowTexture() {
  const int32_t n = PicturePixels(GlowSize);
  // A side GL would take (at most 16384) keeps n * n * 4 inside 32 bits;
  // other sides get no image rather than a short buffer.
  const int64_t bytes = int64_t{n} * n * 4;
  const bool sized = n >= 0 && bytes <= INT32_MAX;
  void* buffer = sized ? zeroed_block(static_cast<int32_t>(bytes), " temporary texture data for glow ") : nullptr;
  GLENABLE(GL_TEXTURE_2D);
  GLGENTEXTURES(1, &GlowTexture);
  GLBINDTEXTURE(GL_TEXTURE_2D, GlowTexture);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (sized) GLTEXIMAGE2D(GL_TEXTURE_2D, 0, 4, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  if (buffer) SYS_MemFree(&buffer);
}

void CopyGlow() {
  const int32_t n = PicturePixels(GlowSize);
  copy_into(GlowTexture, GL_RGBA, n, n);
}

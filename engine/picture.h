// The picture: the size the show is drawn at, and every render target of
// that size.
//
// The show draws one picture of PictureWidth() x PictureHeight() pixels
// (800 x 600 unless SetPictureSize says otherwise; the overlays' 1024 x 768
// screen is a coordinate space laid over it, not a size). Everything that
// must have the picture's size is made here and listed here: the
// frame-buffer copies (framebuffer.h), the off-screen picture a window of
// another size is shown from (app/present.h) and the copies of still
// overlays (app/still_layer.h).
//
//   uint32_t t = MakePictureTexture(GL_NEAREST);
//   ...                                  // attach it, draw into it, blit it
//   SetPictureSize(1024, 768);           // every target listed is re-made
//   if (PictureGeneration() != mine) ... // what was copied before is gone
//   DeletePictureTexture(t);
//
// SetPictureSize re-makes each listed target at the new size in place: the
// GL names stay (loaders copied FrameBufferTextures[0] into their records)
// and so do the framebuffer attachments; the images are new (zeroes where
// the target was made with zeroes, undefined otherwise), so the generation
// moves on and whoever keeps a picture in a target draws it again. It needs
// the context the targets belong to current (none while no target is
// listed: qel-capture sets the size before it opens its context), and leaves the bindings of
// GL_TEXTURE_2D and GL_RENDERBUFFER as it found them. ResetPictureTargets
// (for tests starting afresh) forgets the list and the size without any GL
// call; the targets themselves end with their context or their owners.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int PICTURE_DEFAULT_WIDTH = 800;
inline constexpr int PICTURE_DEFAULT_HEIGHT = 600;
// The sizes the show's picture is drawn at: 4:3, both sides even.
inline constexpr int PICTURE_SMALLEST_HEIGHT = 240;
inline constexpr int PICTURE_LARGEST_HEIGHT = 5760;

int PictureWidth();
int PictureHeight();
// Bytes of one picture of 4-byte pixels.
int64_t PictureBytes();
// Moves on with every change of the size.
uint64_t PictureGeneration();
// Sizes from 1 to 16384 each; anything else, or the present size, changes
// nothing. Re-makes every listed target.
void SetPictureSize(int width, int height);
void ResetPictureTargets();

// What the picture's pixels are worth in pixels of the 800 x 600 picture:
// PictureHeight() / 600, exactly 1 at 800 x 600. Whatever is given in
// pixels (a line's width, a point's size, the glow's side) is multiplied by
// it, so that the picture looks the same at any size, only sharper.
float PictureScale();
// n pixels of the 800 x 600 picture at the picture's size, rounded (n
// itself at 800 x 600), at least 1 for n >= 1.
int PicturePixels(int n);

// Whether w x h is a size the picture may be drawn at: W = 4/3 H, both
// even, 320 x 240 to 7680 x 5760.
bool PictureSizeValid(int w, int h);
// "WxH" (digits, an x, digits) of a valid size; false otherwise.
bool ParsePictureSize(std::string_view text, int* w, int* h);
// Empty when the current context's texture, renderbuffer and viewport
// limits take a picture of w x h; otherwise a message that names them.
std::string PictureSizeBeyondDriver(int w, int h);

// The kinds of texture listed:
// - Copy: 4 components of RGBA bytes, made from zeroes (the frame-buffer
//   copies, whose parameters framebuffer.cpp sets);
// - Native: the driver's own byte order (an unsized internal format with
//   BGRA data takes it: B8G8R8A8 on llvmpipe, the layout of its windows),
//   one level, clamped at the edges, image undefined: the layout blits copy
//   as they are. The bound texture stays bound.

// A new Native texture of the picture's size filtered with `filter`, listed.
uint32_t MakePictureTexture(int filter);
// The image of a Copy texture of the picture's size from `zeroes`
// (PictureBytes() of them) on `texture`, which is bound and has its
// parameters; the texture is listed.
void PictureCopyImage(uint32_t texture, const void* zeroes);
// A new depth and stencil renderbuffer (24 and 8 bits) of the picture's
// size, listed; GL_RENDERBUFFER is left bound to 0.
uint32_t MakePictureDepthStencil();
// Takes a target off the list and deletes it (0 is ignored).
void DeletePictureTexture(uint32_t texture);
void DeletePictureRenderbuffer(uint32_t renderbuffer);
// Takes a texture off the list without a GL call (its context is gone, or
// its owner forgets its name).
void ForgetPictureTexture(uint32_t texture);

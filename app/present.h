// The picture on a window of any size.
//
// The show draws a picture of the picture's size (engine/picture.h, 800 x
// 600 unless the player's --render says otherwise). When the window's
// drawable has exactly that size and the window has depth and stencil
// buffers, it draws straight into the window, as it always did, and
// nothing here makes a GL call. Otherwise the picture is drawn into an
// off-screen target of the picture's size (a framebuffer object with a
// colour texture, depth and stencil, made by picture.h and made again there
// when the size changes), which stays bound while the frame is drawn, so
// that the frame-buffer copies and any read of pixels see the picture, not
// the window. PresentPicture then clears the window's bars black (the sides
// outside the picture's 4:3 rectangle, centred; nothing where there are
// none) and puts the picture into the rectangle:
// - where the picture has the rectangle's size (--render native, or a size
//   given that fits exactly), 1:1: the target then keeps its rows in the
//   window's order, top row first (GL_MESA_framebuffer_flip_y), so the
//   frame rasterises exactly as in a window of the picture's size (as
//   qel-render draws it) and a 1:1 blit is a plain copy of the rows on
//   llvmpipe (a blit between the two orders costs ten times more);
// - otherwise scaled with its aspect kept: a linearly filtered textured
//   rectangle through a small GLSL program, or a linear blit where the
//   context has no GLSL. The target keeps GL's own order (bottom row
//   first), whose rasterisation differs from a window's in a few edge
//   pixels.
//
// A window that only ever shows the scaled picture needs no depth buffer of
// its own, and llvmpipe scales about three times faster into a window
// without one (window.h decides which windows get one).
//
// PreparePicture(w, h, window_depth) runs before each frame with the
// drawable's size and chooses the path (and sets the viewport to the
// picture again after a change of the picture's size, and the target's row
// order after a change of the rectangle); PresentPicture() runs right before
// the buffer swap; FreePicture() gives the target back (the context must
// still be current).
#pragma once

// Where the picture lands in a drawable of w x h pixels: the largest 4:3
// rectangle that fits, centred (x and y from the bottom left, as GL counts).
struct PictureRect {
  int x, y, w, h;
};
PictureRect PictureFit(int w, int h);

// True while frames are drawn into the off-screen target.
bool PictureScaled();
// True while they are drawn into it in the window's row order (top row
// first: GL_MESA_framebuffer_flip_y), as where the picture is shown 1:1.
bool PictureTargetTopFirst();
// False when the picture should be scaled (the window is not of the
// picture's size, or
// has no depth buffer) and the driver offers no framebuffer objects: the
// picture then takes the window's lower left corner, unscaled (logged once).
bool PreparePicture(int w, int h, bool window_depth);
void PresentPicture();
void FreePicture();

// Whether the current context has framebuffer objects and blits
// (GL_ARB_framebuffer_object) with every entry point the picture uses.
bool HaveFramebufferObjects();

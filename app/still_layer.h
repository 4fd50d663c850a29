// Still overlays drawn once and copied after.
//
// DrawShowOverlay is how the show draws an overlay (ShowCalls.overlay). An
// overlay that is still (IfeStill, ife.h: its file marks it, and nothing in
// it changes over time) is a backdrop drawn right over the cleared picture,
// so the picture after it is the same on every frame. Drawing it textures
// and filters every pixel again (window 3's sky: about 1.5 ms of CPU a frame
// on llvmpipe, by show_frames_bench). The first time, it is drawn and the
// result (clear and overlay) is kept in a texture of the picture's size in
// the drawing target's own layout (engine/picture.h, which makes it again
// when the size changes) and, in the picture's target, its row order
// (present.h); later it is copied back with a 1:1 blit, which llvmpipe does
// as a plain memory copy between framebuffers of one row order. The overlay still runs with
// rasterisation off, so every GL state it leaves behind (matrices, colour,
// texture, blending) is what the full draw leaves: what follows draws the
// same pixels. Every other overlay is drawn by DrawOverlay.
//
// Copies are kept per overlay and reload generation: ForgetStillLayers()
// starts a new generation after any file was loaded again, so each still
// overlay is drawn again once. A copy is used only for the whole picture's
// viewport with no scissor test, on the same context and target it was
// taken from, at the same picture size; anything else draws the overlay.
// FreeStillLayers() gives the copies' GL objects back (the context must
// still be current).
#pragma once

#include "ife_type.h"

void DrawShowOverlay(ife_interface& overlay, float time);
void ForgetStillLayers();
void FreeStillLayers();

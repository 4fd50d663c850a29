// A still backdrop drawn once and copied after.
//
// Window 3 begins every frame with the same opaque overlay at the same time
// (its night sky) right after the clear, so the picture under everything
// else is the same from one frame to the next. Drawing it textures and
// filters every pixel again (about 1.5 ms of CPU a frame on llvmpipe, by
// show_frames_bench). DrawStillBackdrop draws it on its first frame, keeps
// the result (clear and backdrop) in a texture of the drawing target's own
// layout, and on later frames copies it back with a 1:1 blit, which llvmpipe
// does as a plain memory copy. The overlay still runs with rasterisation off, so every GL
// state it leaves behind (matrices, colour, texture, blending) is what the
// full draw leaves: what follows draws the same pixels.
//
// The copy is used only for the whole 800 x 600 viewport with no scissor
// test, on the same context and target it was taken from, for the same
// overlay and time; anything else draws the overlay. Call it right after the
// frame's clear. ForgetStillBackdrop() drops the copy after any file was
// loaded again; FreeStillBackdrop() gives its GL objects back (the context
// must still be current).
#pragma once

#include "ife_type.h"

void DrawStillBackdrop(ife_interface& overlay, float time);
void ForgetStillBackdrop();
void FreeStillBackdrop();

// Drawing steps shared by the scene render, the object drawing, the particles
// and the overlays: the blend table of materials and overlay layers, and the
// camera-facing sprite (its basis and its quad) of flares and particles.
//
// Each helper makes exactly the GL calls listed in its comment, in that
// order, and nothing else, so callers keep their call order by calling it
// where the steps used to stand.
#pragma once

#include "vnt_types.h"

#include <cstdint>

// The blend modes 0 to 4: 0 disables blending; 1 to 4 enable it with
// (ONE, ONE), (SRC_ALPHA, ONE_MINUS_SRC_ALPHA), (ONE_MINUS_SRC_ALPHA,
// SRC_ALPHA), (SRC_COLOR, ONE_MINUS_SRC_COLOR). Other values make no call and
// leave the blending as it is.
void DrawBlendMode(int32_t blend);

// The texture, modelview and projection matrices set to identity, in that
// order; the projection matrix stays current.
void DrawResetMatrices();

// The camera-facing axes for the view direction v = eye - target, with Y as
// the vertical axis: right = (-v.z, 0, v.x) / h and up = w / n with
// w = (-v.x v.y, h^2, -v.z v.y), h = |(v.x, v.z)| and n = |w|. Nothing is
// checked: with h or n zero the axes are not finite, and each caller decides
// what such a view means (see DrawSpriteBasis and the particles).
struct DrawSpriteAxes {
  _VNT_VECTOR right;
  _VNT_VECTOR up;
  float h;
  float n;
};
DrawSpriteAxes DrawSpriteAxesFor(const _VNT_VECTOR& v);

// One sprite of half-size s around c: a triangle strip of four textured
// vertices, c - s right, c - s up, c + s up, c + s right, with texture
// coordinates (0,0), (1,0), (0,1), (1,1).
void DrawSpriteQuad(const _VNT_VECTOR& c, float s, const _VNT_VECTOR& right, const _VNT_VECTOR& up);

// The voxel sphere field of time window 3.
//
// Three invisible spheres move through a 17 x 17 x 17 lattice (cells -8..8 on
// each axis); every cell gets a value in [0, 1] from its distance to the
// spheres (1 inside, falling linearly to 0 over one cell outside the surface,
// the largest of the three), and every cell above 0 is drawn as a copy of the
// sphere scene moved to (20 i, 20 j, 20 k) and scaled by 0.1 x its value,
// through ObjectOffset and ObjectScale, as one full RenderScene per cell
// would (see VoxelDrawPass).
// An additive floor grid in the plane z = -200 follows.
//
// DrawVoxelField(sphere, t, frame) is the whole effect for show time t
// (milliseconds), the sphere scene drawn at `frame`; the timeline calls it in
// window 3 as DrawVoxelFieldPart, whose count of lit cells drawn the warm-up's
// frames limit. It leaves ObjectOffset at (0, 0, 0) and ObjectScale at (1, 1, 1).
// Its steps are public for tests and benchmarks.
#pragma once

#include "draw_object.h"
#include "vnt_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The field: indices -10..10 on each axis, of which -8..8 are used.
inline constexpr int VOXEL_LOW = -10;
inline constexpr int VOXEL_HIGH = 10;
inline constexpr int VOXEL_USED = 8;
inline constexpr int VOXEL_SIDE = VOXEL_HIGH - VOXEL_LOW + 1;

// The voxel module's state, one record; the member initialisers are the
// start values, which ResetVoxel puts back.
struct VoxelState {
  float VoxelField[VOXEL_SIDE][VOXEL_SIDE][VOXEL_SIDE] = {};
  std::vector<SceneCopy> copies;  // VoxelDrawPass's lit cells, kept between frames for their memory
};
extern VoxelState Voxel;
void ResetVoxel();
inline float (&VoxelField)[VOXEL_SIDE][VOXEL_SIDE][VOXEL_SIDE] = Voxel.VoxelField;

// Cell (i, j, k) of the field; indices -10..10.
inline float& VoxelCell(int i, int j, int k) { return VoxelField[k - VOXEL_LOW][j - VOXEL_LOW][i - VOXEL_LOW]; }

struct VoxelSphere {
  float x, y, z;  // centre in cell units
  float radius;
};

// The three spheres at show time t.
void VoxelSpheres(uint32_t t, VoxelSphere spheres[3]);

// Clears the used cells and fills them from the three spheres.
void VoxelFieldPass(const VoxelSphere spheres[3]);

// Draws every used cell above 0 with `sphere` at `frame`, then puts
// ObjectOffset and ObjectScale back to rest. VoxelDrawPass hands all lit
// cells to RenderSceneCopies, which draws the sphere scene's one object for
// all of them in one draw; VoxelDrawPassEach is the straightforward path,
// ObjectOffset and ObjectScale set for every cell and one RenderScene per
// lit cell. Both draw the same picture up to the rounding of the vertex
// transforms (see RenderSceneCopies) and leave the same state.
// `most_copies` draws only the first that many lit cells (the warm-up grows
// the driver's buffers in steps with it).
void VoxelDrawPass(_VNT_SCENE& sphere, float frame, size_t most_copies = SIZE_MAX);
void VoxelDrawPassEach(_VNT_SCENE& sphere, float frame);

// The additive floor grid, with the matrices the last render left.
void VoxelFloor();

void DrawVoxelField(_VNT_SCENE& sphere, uint32_t t, float frame);
// The same with at most `most_copies` lit cells drawn (VoxelDrawPass).
void DrawVoxelFieldPart(_VNT_SCENE& sphere, uint32_t t, float frame, size_t most_copies);
// The same with VoxelDrawPassEach.
void DrawVoxelFieldEach(_VNT_SCENE& sphere, uint32_t t, float frame);

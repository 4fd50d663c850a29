// Voxel sphere field of time window 3. Placeholder.
#pragma once

#include "vnt_types.h"

#include <cstdint>

// Field and draw pass with scene `sphere` at `frame`, for show time t.
void DrawVoxelField(_VNT_SCENE& sphere, uint32_t t, float frame);

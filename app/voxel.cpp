#include "voxel.h"

void DrawVoxelField(_VNT_SCENE&, uint32_t, float) {}

#include "render.h"

void RenderScene(_VNT_SCENE&, float) {}
void SetupParticles(_VNT_SCENE&, int32_t) {}
void UpdateParticles(_VNT_SCENE&, float) {}

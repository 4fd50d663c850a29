// Scene render pass and particles. Placeholder.
#pragma once

#include "vnt_types.h"

void RenderScene(_VNT_SCENE& scene, float frame);
void SetupParticles(_VNT_SCENE& scene, int32_t count);
void UpdateParticles(_VNT_SCENE& scene, float frame);

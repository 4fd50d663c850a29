// Engine settings, statistics counters and small utilities. Placeholder.
#pragma once

#include "vnt_types.h"

extern _VNT_VECTOR ObjectOffset;
extern _VNT_VECTOR ObjectScale;
extern int32_t TriangleCount;
extern int32_t ObjectCount;
extern int32_t ParticleCount;

void Engine_init();  // render defaults
void ClearScreen();

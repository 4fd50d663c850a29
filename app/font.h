// Bitmap font and frame counter. Placeholder.
#pragma once

#include <cstdint>

void BuildFont();
void UpdateFrameCounter(uint32_t t);

/*
 * Defines the font's start-up and per-frame calls with bodies that do nothing.
 */
#include "font.h"

void BuildFont() {}
void UpdateFrameCounter(uint32_t) {}

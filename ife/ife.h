// Overlay loader and playback. Placeholder.
#pragma once

#include "ife_type.h"

#include <string_view>

// Throws InputError on a file it cannot read.
void LoadOverlay(ife_interface& overlay, std::string_view file, std::string_view texture_dir);
void DrawOverlay(ife_interface& overlay, float time);

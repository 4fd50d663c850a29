// Overlay records. Placeholder.
#pragma once

#include <cstdint>

struct ife_interface {
  int32_t layercount;
};

// Overlay records: one loaded ".ife" overlay (an "interface"), its layers and
// their key frames.
//
// An overlay is a stack of layers drawn in index order on a 1024 x 768
// overlay screen (origin bottom left, y up). Each layer is one rectangle with
// one texture, moved, turned, sized and coloured by its keys, which are kept
// in ascending frame order.
//
// The records are plain data: LoadOverlay (ife.h) fills them, `layers` and
// each layer's `keys` point at blocks taken from the base library with
// SYS_MemGet for exactly `layercount` layers and `keycount` keys (null when
// the count is 0), and FreeOverlay gives them back. A zero-filled
// `ife_interface` is an empty overlay.
#pragma once

#include "vnt_types.h"  // string255

#include <cstdint>
#include <type_traits>

// Nominal ceilings of the array declarations. The loader allocates exactly
// what a file holds and does not refuse larger counts.
inline constexpr int32_t IFE_MAX_LAYERS = 1001;
inline constexpr int32_t IFE_MAX_KEYS = 10001;

struct ife_keys {
  int32_t frame;   // key frame number
  float x, y;      // centre of the rectangle on the overlay screen
  uint8_t interp;  // towards the next key: 0 linear, 1 ease-out, 2 ease-in
  float angle;     // degrees, counter-clockwise
  float width, height;             // full size in overlay screen units
  float red, green, blue, alpha;   // 0 to 255
};

// The values of a key line, described once: each member with its JSON name,
// in the order the line holds them (field 1 to 11). The reader (IfeParse),
// the writer (IfeFormat) and qel-ife's JSON walk this list; `visit` gets the
// name and the member (int32 frame, uint8 interpolation, the rest float).
template <typename Key, typename Visit>
void IfeKeyValues(Key& key, Visit&& visit) {
  visit("frame", key.frame);
  visit("x", key.x);
  visit("y", key.y);
  visit("interp", key.interp);
  visit("angle", key.angle);
  visit("width", key.width);
  visit("height", key.height);
  visit("red", key.red);
  visit("green", key.green);
  visit("blue", key.blue);
  visit("alpha", key.alpha);
}

struct ife_layer {
  string255 name;    // texture file (relative to the texture folder), "RT" or "GLOW"
  string255 extra1;  // the layer's second and third text lines; read by nothing
  string255 extra2;
  uint32_t texture;  // GL texture name the layer is drawn with
  int32_t keycount;
  uint8_t blend;     // 0 to 4, see DrawOverlay; other values keep the current blending
  ife_keys* keys;    // keycount keys
};

// The header value of an overlay that its file marks still: a backdrop that
// looks the same at every time and is drawn right over the cleared picture
// (IfeStill, ife.h). Any other value marks nothing.
inline constexpr int32_t IFE_STILL = 1;

struct ife_interface {
  int32_t layercount;
  int32_t info;       // the file's second header value: IFE_STILL or 0
  ife_layer* layers;  // layercount layers
};

// The nominal array types: `layers` and `keys` point at the first element of
// such an array, allocated only as long as the count needs.
using ife_layer_array = ife_layer[IFE_MAX_LAYERS];
using ife_keys_array = ife_keys[IFE_MAX_KEYS];

static_assert(std::is_trivially_copyable_v<ife_layer> && std::is_trivially_copyable_v<ife_keys>);

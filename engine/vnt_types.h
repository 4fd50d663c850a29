// Scene records. Placeholder holding the fields the application uses; the
// full record set replaces it.
#pragma once

#include <cstdint>
#include <string_view>

// string255: a length byte and 255 character bytes.
struct string255 {
  uint8_t len;
  char text[255];
  std::string_view view() const { return {text, len}; }
};

struct _VNT_VECTOR {
  float x, y, z;
};

struct _VNT_OBJECT {
  string255 name;
  _VNT_VECTOR rotation;
};

struct _VNT_SCENE {
  string255 name;
  int32_t objectcount;
  _VNT_OBJECT* objects;
};

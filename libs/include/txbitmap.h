// Interface of the texture loader library ("Modules/TL.so").
//
// txBitmap is the image record the library allocates and fills and the
// program uploads; its layout is shared, so it is declared here once for the
// library and its binding (Modules/TL.h). Natural x86-64 C layout: eight
// int32, the palette pointer, 13 int32 level sizes, 13 level pointers.
#pragma once

#include <cstdint>

extern "C" {

enum : int32_t {
  TX_TYPE_RGB = 0,         // plain pixels, BPP 24 or 32
  TX_TYPE_COMPRESSED = 5,  // S3TC blocks; SUBTYPE is the GL internal format
};

// txOptions codes besides the S3TC formats (0x83F0, 0x83F2, 0x83F3).
enum : int32_t {
  TX_OPTION_RGBA_ALWAYS = 3,  // documented in libs/tl/tl.cpp
};

struct txBitmap {
  int32_t TYP;
  int32_t SUBTYPE;  // compressed: GL internal format; else 0 RGB, 1 RGBA
  int32_t SOURCE;
  int32_t FOURCC;
  int32_t WIDTH;
  int32_t HEIGHT;
  int32_t BPP;
  int32_t MIPMAP;  // levels present
  uint8_t* PALETTE;
  int32_t IMAGESIZE[13];
  uint8_t* IMAGE[13];
};

using txInit_t = int32_t (*)(int32_t flags);
using txOptions_t = int32_t (*)(int32_t option, int32_t value);
using txLoad_t = txBitmap* (*)(const char* path);
using txFree_t = void (*)(txBitmap** image);
using txSave_t = int32_t (*)(int32_t type, const char* path, const txBitmap* image);
using txGetResult_t = int32_t (*)();
using txGetVersion_t = int32_t (*)();

}  // extern "C"

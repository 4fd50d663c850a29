// Interface of the texture loader library ("Modules/TL.so").
//
// txBitmap is the image record the library allocates and fills and the
// program uploads; its layout is shared, so it is declared here once for the
// library and its binding (Modules/TL.h). Natural x86-64 C layout: eight
// int32, the palette pointer, 13 int32 level sizes, 13 level pointers.
//
// The entry points are plain C functions; the *_t types below are their
// pointer types as the binding fetches them. What each one does is described
// at the top of libs/tl/tl.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// txBitmap.TYP
enum : int32_t {
  TX_TYPE_RGB = 0,         // plain pixels, BPP 24 or 32
  TX_TYPE_COMPRESSED = 5,  // S3TC blocks; SUBTYPE is the GL internal format
};

// GL internal formats of the S3TC blocks; also the txOptions codes that
// allow them (value 1: the driver takes this format as it is).
enum : int32_t {
  TX_FORMAT_DXT1 = 0x83F0,  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
  TX_FORMAT_DXT3 = 0x83F2,  // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
  TX_FORMAT_DXT5 = 0x83F3,  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
};

// txOptions codes besides the S3TC formats.
enum : int32_t {
  // Value 1 (the default): an S3TC image whose format was not allowed is
  // decoded to plain pixels. Value 0: such an image is refused.
  TX_OPTION_DECODE_S3TC = 3,
};

// txBitmap.SOURCE: the file format the image came from; also the type
// argument of txSave (0 means TGA there too).
enum : int32_t {
  TX_SOURCE_NONE = 0,
  TX_SOURCE_TGA = 1,
  TX_SOURCE_JPEG = 2,
  TX_SOURCE_PNG = 3,
  TX_SOURCE_BMP = 4,
  TX_SOURCE_DDS = 5,
};

// txGetResult: the outcome of the last txLoad, txLoadMemory or txSave.
enum : int32_t {
  TX_OK = 0,
  TX_ERR_ARGUMENT = 1,     // null path, buffer or image, bad record
  TX_ERR_OPEN = 2,         // the file cannot be opened or read
  TX_ERR_FORMAT = 3,       // not an image of a known format (wrong magic)
  TX_ERR_TRUNCATED = 4,    // the data ends before the header says it does
  TX_ERR_SIZE = 5,         // dimensions or level count out of bounds
  TX_ERR_UNSUPPORTED = 6,  // a known format in a variant the library lacks
  TX_ERR_DECODE = 7,       // the decoder rejected the data
  TX_ERR_MEMORY = 8,       // out of memory
  TX_ERR_WRITE = 9,        // txSave could not write the file
};

// Bounds of what the library accepts.
enum : int32_t {
  TX_MAX_LEVELS = 13,
  TX_MAX_SIDE = 16384,
  TX_MAX_PIXELS = 8192 * 8192,  // 256 MB as RGBA: a small file cannot claim more
};

struct txBitmap {
  int32_t TYP;
  int32_t SUBTYPE;  // compressed: GL internal format; else 0 RGB, 1 RGBA
  int32_t SOURCE;   // TX_SOURCE_*
  int32_t FOURCC;   // DDS: the pixel format's four characters; else 0
  int32_t WIDTH;
  int32_t HEIGHT;
  int32_t BPP;
  int32_t MIPMAP;  // levels present
  uint8_t* PALETTE;
  int32_t IMAGESIZE[13];
  uint8_t* IMAGE[13];
};

static_assert(offsetof(txBitmap, PALETTE) == 32 && offsetof(txBitmap, IMAGESIZE) == 40 &&
                  offsetof(txBitmap, IMAGE) == 96 && sizeof(txBitmap) == 200,
              "txBitmap layout is shared with the library");

using txInit_t = int32_t (*)(int32_t flags);
using txOptions_t = int32_t (*)(int32_t option, int32_t value);
using txLoad_t = txBitmap* (*)(const char* path);
using txLoadMemory_t = txBitmap* (*)(const uint8_t* data, size_t size);
using txFree_t = void (*)(txBitmap** image);
using txSave_t = int32_t (*)(int32_t type, const char* path, const txBitmap* image);
using txGetResult_t = int32_t (*)();
using txGetResultText_t = const char* (*)();
using txGetVersion_t = int32_t (*)();
using txGetDepth_t = int32_t (*)(const txBitmap* image);
using txDup_t = txBitmap* (*)(const txBitmap* image);
using tx24to32_t = int32_t (*)(txBitmap* image);
using txBGR2RGB_t = int32_t (*)(txBitmap* image);
using txIntensity_t = int32_t (*)(txBitmap* image);
using txGetImage_t = uint8_t* (*)(const txBitmap* image, int32_t level);
using txGetImageSize_t = int32_t (*)(const txBitmap* image, int32_t level);

}  // extern "C"

// libFuzzer target for the texture loader: each input is decoded as a file
// from memory (a DDS both passed compressed and decoded), and what comes out
// is checked for a consistent record, read through to its last byte and put
// through the library's image helpers.
#include "txbitmap.h"

#include <cstdlib>
#include <cstring>

extern "C" {
int32_t txInit(int32_t flags);
int32_t txOptions(int32_t option, int32_t value);
txBitmap* txLoadMemory(const uint8_t* data, size_t size);
void txFree(txBitmap** image);
txBitmap* txDup(const txBitmap* image);
int32_t tx24to32(txBitmap* image);
int32_t txBGR2RGB(txBitmap* image);
int32_t txIntensity(txBitmap* image);
}

namespace {

size_t blocks(int64_t pixels) { return size_t(pixels < 4 ? 1 : (pixels + 3) / 4); }

// The record promises what it holds: every level present has the size its
// dimensions need, and every byte of it can be read.
void check(const txBitmap& image) {
  if (image.WIDTH < 1 || image.HEIGHT < 1 || image.MIPMAP < 1 || image.MIPMAP > TX_MAX_LEVELS) abort();
  int64_t w = image.WIDTH, h = image.HEIGHT;
  volatile uint8_t sink = 0;
  for (int i = 0; i < image.MIPMAP; ++i) {
    size_t want;
    if (image.TYP == TX_TYPE_COMPRESSED)
      want = blocks(w) * blocks(h) * (image.SUBTYPE == TX_FORMAT_DXT1 ? 8 : 16);
    else
      want = ((size_t(w) * size_t(image.BPP / 8) + 3) & ~size_t{3}) * size_t(h);
    if (!image.IMAGE[i] || size_t(image.IMAGESIZE[i]) != want) abort();
    for (size_t k = 0; k < want; ++k) sink = sink ^ image.IMAGE[i][k];
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  for (int i = image.MIPMAP; i < TX_MAX_LEVELS; ++i)
    if (image.IMAGE[i]) abort();
}

void load(const uint8_t* data, size_t size) {
  txBitmap* image = txLoadMemory(data, size);
  if (!image) return;
  check(*image);
  txBitmap* copy = txDup(image);
  if (copy) {
    tx24to32(copy);
    txBGR2RGB(copy);
    txIntensity(copy);
    check(*copy);
    txFree(&copy);
  }
  txFree(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  txInit(0);
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
    txOptions(TX_FORMAT_DXT1, 1);
    txOptions(TX_FORMAT_DXT3, 1);
    txOptions(TX_FORMAT_DXT5, 1);
    load(data, size);
    txInit(0);
  }
  load(data, size);
  return 0;
}

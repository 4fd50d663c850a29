// Texture loader library ("Modules/TL.so"). Placeholder until the decoders land.
#include "txbitmap.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

QEL_EXPORT int32_t txInit(int32_t) { return 0; }
QEL_EXPORT int32_t txOptions(int32_t, int32_t) { return 0; }
QEL_EXPORT txBitmap* txLoad(const char*) { return nullptr; }
QEL_EXPORT void txFree(txBitmap** image) {
  if (image) *image = nullptr;
}

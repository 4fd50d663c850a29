// TL: binding of the texture loader library "TL" (image files to pixels).
// The texture table (engine/texture.h) is its only user.
#pragma once

#include "txbitmap.h"

#include <string_view>

extern void* TXLIB;
extern txGetResult_t TXGETRESULT;
extern txGetVersion_t TXGETVERSION;
extern txFree_t TXFREE;
extern void* TXGETDEPTH;
extern void* TXDUP;
extern void* TX24TO32;
extern void* TX24TO8;
extern void* TXINTENSITY;
extern void* TXSCALE;
extern txOptions_t TXOPTIONS;
extern void* TXBGR2RGB;
extern void* TXGETIMAGE;
extern void* TXGETIMAGESIZE;
extern txInit_t TXINIT;
extern txLoad_t TXLOADPROC;  // txLoad; TXLOAD below wraps it
extern txSave_t TXSAVEPROC;  // txSave; TXSAVE below wraps it

void TL_init();     // registers SYSTLINIT / SYSTLDONE at level 4
void SYSTLINIT();   // opens the library, fetches its entry points, txInit(0)
void SYSTLDONE();

// txLoad of NAME; null when the file cannot be read as an image.
txBitmap* TXLOAD(std::string_view NAME);
// txSave of SMP to NAME as TYP; non-zero on success.
int32_t TXSAVE(int32_t TYP, std::string_view NAME, const txBitmap* SMP);

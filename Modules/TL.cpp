// TL: texture loader binding. See TL.h.
#include "TL.h"

#include "Base.h"
#include "WM.h"

// Loads the texture library at start-up level 4 and passes image loading and saving on to it.
// TXLOAD relies on SYSTLINIT, which goes on only once the library and the needed entry points are
// there and otherwise ends the process through MSGBOX.
void* TXLIB;
txGetResult_t TXGETRESULT;
txGetVersion_t TXGETVERSION;
txFree_t TXFREE;
void* TXGETDEPTH;
void* TXDUP;
void* TX24TO32;
void* TX24TO8;
void* TXINTENSITY;
void* TXSCALE;
txOptions_t TXOPTIONS;
void* TXBGR2RGB;
void* TXGETIMAGE;
void* TXGETIMAGESIZE;
txInit_t TXINIT;
txLoad_t TXLOADPROC;
txSave_t TXSAVEPROC;

namespace {
// T is deduced from the variable, so typed function pointers and plain void* entries share one
// lookup.
template <typename T>
void bind(T& ptr, const char* name) {
  ptr = reinterpret_cast<T>(SYS_DlGetProc(TXLIB, name));
}
}  // namespace

void TL_init() {
  SYS_REGISTERINITPROC("Texture loader ...", 4, SYSTLINIT);
  SYS_REGISTEREXITPROC("Uninit texture loader ...", 4, SYSTLDONE);
}

void SYSTLINIT() {
  DLOG("[tl] lib: TL...\n");
  TXLIB = SYS_DlOpen("TL");
  if (!TXLIB) {
    DLOG("[tl] ...failed.\n");
    MSGBOX("Hollow textura loader not found. Please reinstall this software.");
  }
  DLOG("[tl] ...loaded.\n");
  bind(TXGETRESULT, "txGetResult");
  bind(TXGETVERSION, "txGetVersion");
  bind(TXFREE, "txFree");
  bind(TXGETDEPTH, "txGetDepth");
  bind(TXDUP, "txDup");
  bind(TX24TO32, "tx24to32");
  bind(TX24TO8, "tx24to8");
  bind(TXINTENSITY, "txIntensity");
  bind(TXSCALE, "txScale");
  bind(TXOPTIONS, "txOptions");
  bind(TXBGR2RGB, "txBGR2RGB");
  bind(TXGETIMAGE, "txGetImage");
  bind(TXGETIMAGESIZE, "txGetImageSize");
  bind(TXINIT, "txInit");
  bind(TXLOADPROC, "txLoad");
  bind(TXSAVEPROC, "txSave");
  // The four entry points the program calls must be there.
  if (!TXINIT || !TXLOADPROC || !TXFREE || !TXOPTIONS)
    MSGBOX("Hollow textura loader not found. Please reinstall this software.");
  TXINIT(0);
}

void SYSTLDONE() {
  // Also reached when SYSTLINIT fails, as MSGBOX runs the shut-down list; TXLIB may then be null.
  if (!TXLIB) return;
  SYS_DlClose(TXLIB);
  TXLIB = nullptr;
}

txBitmap* TXLOAD(std::string_view NAME) { return TXLOADPROC(PASSTR(NAME)); }

int32_t TXSAVE(int32_t TYP, std::string_view NAME, const txBitmap* SMP) {
  // txSave is optional, so without it saving reports failure as 0.
  return TXSAVEPROC ? TXSAVEPROC(TYP, PASSTR(NAME), SMP) : 0;
}

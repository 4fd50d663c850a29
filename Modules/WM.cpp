// WM: window manager binding. See WM.h.
#include "WM.h"

#include "Base.h"

// Loads the window manager library at start-up level 1, before GL, GLU and TL, and gives the
// bindings their fatal exit: MSGBOX logs a text, then lets SYS_SYSEXIT shut the modules down.
void* WMLIB;
WMINT_t WMINIT;
WMINT_t WMDONE;
WMPTR_t WMGETVIDEOMODES;
WMINT_t WMSETVIDEOMODE;
WMPTR_t WMCREATEWINDOW;
WMINT_t WMDESTROYWINDOW;
WMINT_t WMOPTIONS;
WMINT_t WMSHOWWINDOW;
WMVOID_t WMUPDATE;

namespace {
template <typename T>
void bind(T& ptr, const char* name) {
  ptr = reinterpret_cast<T>(SYS_DlGetProc(WMLIB, name));
}
}  // namespace

void WM_init() {
  SYS_REGISTERINITPROC("Window manager ...", 1, SYSWMINIT);
  SYS_REGISTEREXITPROC("Uninit window manager ...", 1, SYSWMDONE);
}

void SYSWMINIT() {
  WMLIB = SYS_DlOpen("WM");
  if (!WMLIB) MSGBOX("WM not loaded, please reinstall this software.");
  bind(WMINIT, "wmInit");
  bind(WMDONE, "wmDone");
  bind(WMGETVIDEOMODES, "wmGetVideoModes");
  bind(WMSETVIDEOMODE, "wmSetVideoMode");
  bind(WMCREATEWINDOW, "wmCreateWindow");
  bind(WMDESTROYWINDOW, "wmDestroyWindow");
  bind(WMOPTIONS, "wmOptions");
  bind(WMSHOWWINDOW, "wmShowWindow");
  bind(WMUPDATE, "wmUpdate");
  // A library without wmInit cannot start the video system either.
  if (!WMINIT || WMINIT() == 1) {
    DLOG("WM initialization error.\n");
    SYS_SYSEXIT(WM_FATAL_EXIT);
  }
}

void SYSWMDONE() {
  if (!WMLIB) return;
  if (WMDONE) WMDONE();
  SYS_DlClose(WMLIB);
  WMLIB = nullptr;
}

// Shut-down procedures of modules not yet started run too, so they must cope with null handles.
void MSGBOX(std::string_view STR) {
  LOG(STR);
  SYS_SYSEXIT(WM_FATAL_EXIT);
}

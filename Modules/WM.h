// WM: binding of the window manager library "WM" and MSGBOX, the fatal exit
// that the library bindings use. The show draws into its own window
// (app/window.h); from this library it needs only that it loads and starts.
#pragma once

#include <cstdint>
#include <string_view>

using WMINT_t = int32_t (*)();
using WMPTR_t = void* (*)();
using WMVOID_t = void (*)();

extern void* WMLIB;
extern WMINT_t WMINIT;
extern WMINT_t WMDONE;
extern WMPTR_t WMGETVIDEOMODES;
extern WMINT_t WMSETVIDEOMODE;
extern WMPTR_t WMCREATEWINDOW;
extern WMINT_t WMDESTROYWINDOW;
extern WMINT_t WMOPTIONS;
extern WMINT_t WMSHOWWINDOW;
extern WMVOID_t WMUPDATE;

// Exit code of every fatal start-up failure that ends through MSGBOX or the
// window manager check (the normal end, Escape and a closed window give 0).
inline constexpr int32_t WM_FATAL_EXIT = 2;

void WM_init();     // registers SYSWMINIT / SYSWMDONE at level 1
void SYSWMINIT();   // loads the library and calls wmInit
void SYSWMDONE();   // wmDone and close

// Logs STR as one line and ends the process through SYS_SYSEXIT.
[[noreturn]] void MSGBOX(std::string_view STR);

// Window manager library ("Modules/WM.so").
//
// The program opens its own window; what it needs from this library is that
// the video system is up. wmInit starts SDL's video subsystem and returns 1
// when that fails, so a machine without usable video stops at start-up.
#include <SDL.h>

#include <cstdint>

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

QEL_EXPORT int32_t wmInit() {
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 0 : 1;
}

QEL_EXPORT int32_t wmDone() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return 0;
}

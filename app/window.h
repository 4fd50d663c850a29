// The show's window: a borderless 800 x 600 window at (0, 0) with a
// double-buffered OpenGL compatibility context, on SDL.
//
// CreateDemoWindow opens it and makes the context current (false with an SDL
// error text when it cannot, or when there is no display and `headless` is
// not set); PumpMessages shows
// the frame just drawn and handles pending events (Escape or a close request
// runs DestroyDemoWindow, a quit event sets the quit flag) and returns the
// quit flag; DestroyDemoWindow releases everything and may run any number of
// times. The video subsystem is started by the window manager library.
#pragma once

#include <SDL.h>

inline constexpr int DEMO_WIDTH = 800;
inline constexpr int DEMO_HEIGHT = 600;

struct DemoWindowState {
  SDL_Window* window;
  SDL_GLContext context;
  bool quit;
  // Set by the programs that draw without a display (qel-render, the tests,
  // the benchmarks): only they may run on SDL's offscreen driver. The show
  // refuses it, since nobody would see the window or be able to stop it.
  bool headless;
  // Set before CreateDemoWindow for a normal window instead: 800 x 600 with a
  // border, movable, centred, cursor visible, no full-screen mode.
  bool windowed;
};
extern DemoWindowState DemoWindow;

bool CreateDemoWindow();
void DestroyDemoWindow();
// The role of the window procedure: one event.
void DemoWindowProc(const SDL_Event& event);
bool PumpMessages();

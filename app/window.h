// The show's window: a borderless 800 x 600 window at (0, 0) with a
// double-buffered OpenGL compatibility context, on SDL.
//
// CreateDemoWindow opens it and makes the context current; PumpMessages shows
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
};
extern DemoWindowState DemoWindow;

bool CreateDemoWindow();
void DestroyDemoWindow();
// The role of the window procedure: one event.
void DemoWindowProc(const SDL_Event& event);
bool PumpMessages();

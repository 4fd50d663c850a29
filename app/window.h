// The show's window: a borderless window of the show's mode, 800 x 600, at
// (0, 0) with a double-buffered OpenGL compatibility context, on SDL. Where
// the display gives no mode of that size it fills the display instead
// (desktop full screen), and the picture is scaled to it (present.h), as it
// is when the picture (engine/picture.h) has another size. A window without
// a display that presents nothing (qel-render, qel-capture) has the
// picture's size and takes no mode.
//
// CreateDemoWindow opens it and makes the context current (false with an SDL
// error text when it cannot, or when there is no display and `headless` is
// not set); PumpMessages shows
// the frame just drawn and handles pending events (Escape or a close request
// runs DestroyDemoWindow, a quit event sets the quit flag) and returns the
// quit flag; DestroyDemoWindow releases everything (and joins the engine's
// workers, jobs.h) and may run any number of times. The video subsystem is
// started by the window manager library.
#pragma once

#include "picture.h"

#include <SDL.h>

// The display mode the show asks for and the first size of its windows.
inline constexpr int SHOW_MODE_WIDTH = 800;
inline constexpr int SHOW_MODE_HEIGHT = 600;

// The window module's state, one record; the member initialisers are the
// start values, which ResetDemoWindow puts back (after DestroyDemoWindow: a
// window still open is forgotten, not closed).
struct DemoWindowState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool quit = false;
  // Set by the programs that draw without a display (qel-render, the tests,
  // the benchmarks): only they may run on SDL's offscreen driver. The show
  // refuses it, since nobody would see the window or be able to stop it.
  bool headless = false;
  // Set before CreateDemoWindow for a normal window instead: a border,
  // movable and resizable (the picture follows its size), centred, cursor
  // visible, no full-screen mode.
  bool windowed = false;
  // Set before CreateDemoWindow for desktop full screen (the display's own
  // mode, never a mode switch), cursor hidden, picture scaled.
  bool fullscreen = false;
  // The first size of a window (--windowed, or the window Alt+Enter and F11
  // switch to); 0 for 800 x 600.
  int width = 0, height = 0;
  // Alt+Enter and F11 switch between full screen and a window.
  bool toggle_keys = false;
  // Set before CreateDemoWindow for a window never shown, of width x height,
  // with depth and stencil buffers as `depth` says, no mode and no cursor
  // change (the process that fills the shader cache, shader_cache.h).
  bool hidden = false;
  // Set before CreateDemoWindow by the programs that show every frame
  // through PumpMessages, which presents the picture (the show, the
  // player's benchmark): their windows then get a depth buffer only where
  // the picture may be drawn straight into them.
  bool presents = false;
  // Set by CreateDemoWindow: the window has depth and stencil buffers. A
  // presenting window without a display, or of the show with no option on a
  // display offering a mode of the picture's size, gets them, and every window of the
  // other programs (qel-view draws straight into its window); the others
  // draw every frame into the picture's target (present.h), which has its
  // own, and llvmpipe scales into them about three times faster.
  bool depth = false;
  // Every key press but Escape and the toggle keys goes here (the player's
  // controls); without it they are ignored.
  void (*on_key)(const SDL_KeyboardEvent& key) = nullptr;
  // Before each frame (and once when the context is made), with the
  // drawable's size: may change the picture's size (the player's --render).
  void (*picture_size)(int w, int h) = nullptr;
};
extern DemoWindowState DemoWindow;
void ResetDemoWindow();

// The GL context the show asks SDL for: compatibility profile, RGBA 8 bits
// each, double buffered, with 24-bit depth and 8-bit stencil unless `depth`
// is false (a window that only shows the scaled picture). CreateDemoWindow
// sets them; set them before creating any other window meant to match it.
void SetDemoGLAttributes(bool depth = true);
bool CreateDemoWindow();
void DestroyDemoWindow();
// The role of the window procedure: one event.
void DemoWindowProc(const SDL_Event& event);
bool PumpMessages();
// Draws the next frames into the window or into the picture scaled to it,
// after the drawable's present size; needs the extension entry points
// (GLINITEXT). PumpMessages runs it after the events of each frame.
void PrepareDemoPicture();
// Desktop full screen on or off (the window then takes its window size).
void SetDemoFullscreen(bool on);

// The show's window on SDL. See window.h.
#include "window.h"

#include "Base.h"
#include "GL.h"
#include "driver.h"
#include "jobs.h"
#include "present.h"
#include "still_layer.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

DemoWindowState DemoWindow;

void ResetDemoWindow() { DemoWindow = DemoWindowState{}; }

namespace {

bool create_context() {
  DemoWindow.context = SDL_GL_CreateContext(DemoWindow.window);
  if (!DemoWindow.context) return false;
  if (SDL_GL_MakeCurrent(DemoWindow.window, DemoWindow.context) != 0) return false;
  DemoWindow.quit = false;
  return true;
}

int window_width() { return DemoWindow.width > 0 ? DemoWindow.width : SHOW_MODE_WIDTH; }
int window_height() { return DemoWindow.height > 0 ? DemoWindow.height : SHOW_MODE_HEIGHT; }

// Whether a window manager runs on the display of `window`: one that follows
// the common window-manager hints names its own window in the root window's
// _NET_SUPPORTING_WM_CHECK. Assumed so on drivers other than X11.
bool window_manager_runs(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data);
  const bool found = read == Success && count == 1 && data != nullptr;
  if (data) XFree(data);
  return found;
}

// The borderless window of the show's mode at the display's origin already
// is the full-screen show when the display runs in that size and no window manager
// could place anything over it. A full-screen request would change nothing
// there, and SDL waits 100 ms for a window manager's answer after it (and
// again when the window closes).
bool window_already_fills_display(SDL_Window* window) {
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
  if (desktop.w != SHOW_MODE_WIDTH || desktop.h != SHOW_MODE_HEIGHT) return false;
  int x = -1, y = -1, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  return x == 0 && y == 0 && w == SHOW_MODE_WIDTH && h == SHOW_MODE_HEIGHT && !window_manager_runs(window);
}

bool is_toggle_key(const SDL_Keysym& key) {
  return key.sym == SDLK_F11 || ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

}  // namespace

void SetDemoGLAttributes(bool depth) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth ? 24 : 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depth ? 8 : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool CreateDemoWindow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // With no display SDL quietly falls back to a driver without a screen.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver ? driver : "";
  if (!DemoWindow.headless && (name.empty() || name == "offscreen" || name == "dummy")) {
    const char* display = std::getenv("DISPLAY");
    SDL_SetError("no display could be opened (DISPLAY is %s%s%s): set DISPLAY to a running X server, "
                 "for example Xvfb :1 & DISPLAY=:1 ./qel",
                 display ? "\"" : "unset", display ? display : "", display ? "\"" : "");
    return false;
  }

  if (DemoWindow.hidden) {
    SetDemoGLAttributes(DemoWindow.depth);
    DemoWindow.window = SDL_CreateWindow("qel shader cache", 0, 0, window_width(), window_height(),
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    return DemoWindow.window && create_context();
  }
  // Depth and stencil buffers unless a driver adjustment leaves them out.
  DemoWindow.depth = true;
  ApplyDriverAdjustments(DriverStage::Window);
  SetDemoGLAttributes(DemoWindow.depth);

  if (DemoWindow.windowed) {
    DemoWindow.window = SDL_CreateWindow("qel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width(),
                                         window_height(),
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!DemoWindow.window) return false;
    return create_context();
  }
  // Without a display the window is the picture: drawn into straight.
  const bool picture_sized = DemoWindow.headless && !DemoWindow.presents;
  DemoWindow.window = SDL_CreateWindow("qel", 0, 0, picture_sized ? PictureWidth() : SHOW_MODE_WIDTH,
                                       picture_sized ? PictureHeight() : SHOW_MODE_HEIGHT,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
  if (!DemoWindow.window) return false;
  if (picture_sized && (PictureWidth() != SHOW_MODE_WIDTH || PictureHeight() != SHOW_MODE_HEIGHT))
    return create_context();
  SDL_RaiseWindow(DemoWindow.window);
  SDL_ShowCursor(SDL_DISABLE);

  if (DemoWindow.fullscreen) {
    SetDemoFullscreen(true);
  } else {
    // A full-screen mode of the show's size is attempted; where the display
    // cannot give it (the window would take another size), the show fills
    // the display and the picture is scaled to it.
    SDL_DisplayMode mode{};
    mode.w = SHOW_MODE_WIDTH;
    mode.h = SHOW_MODE_HEIGHT;
    bool switched = window_already_fills_display(DemoWindow.window);
    if (!switched) {
      switched = SDL_SetWindowDisplayMode(DemoWindow.window, &mode) == 0 &&
                 SDL_SetWindowFullscreen(DemoWindow.window, SDL_WINDOW_FULLSCREEN) == 0;
    }
    if (switched) {
      int w = 0, h = 0;
      SDL_GetWindowSize(DemoWindow.window, &w, &h);
      switched = w == SHOW_MODE_WIDTH && h == SHOW_MODE_HEIGHT;
    }
    if (!switched) SetDemoFullscreen(true);
  }

  return create_context();
}

void PrepareDemoPicture() {
  if (!DemoWindow.window || !DemoWindow.context) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(DemoWindow.window, &w, &h);
  if (DemoWindow.picture_size) DemoWindow.picture_size(w, h);
  PreparePicture(w, h, DemoWindow.depth);
}

void SetDemoFullscreen(bool on) {
  SDL_Window* window = DemoWindow.window;
  if (!window) return;
  if (on) {
    // A borderless window over the whole display first: without a window
    // manager nothing acts on the full-screen request, and SDL would report
    // the display's size for a window that kept its own.
    SDL_SetWindowFullscreen(window, 0);
    SDL_Rect bounds{0, 0, SHOW_MODE_WIDTH, SHOW_MODE_HEIGHT};
    SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowBordered(window, SDL_TRUE);
  SDL_SetWindowResizable(window, SDL_TRUE);
  SDL_SetWindowSize(window, window_width(), window_height());
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowCursor(SDL_ENABLE);
}

void DestroyDemoWindow() {
  // The drawing ends here in the show and in every tool: so do its workers.
  ResetJobs();
  if (DemoWindow.window) {
    // Back to the display's own mode after a mode switch. Desktop full
    // screen changed no mode; leaving it first would only wait for a window
    // manager to answer (up to half a second without one).
    const Uint32 flags = SDL_GetWindowFlags(DemoWindow.window);
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(DemoWindow.window, 0);
    if (DemoWindow.context) {
      FreeStillLayers();
      FreePicture();
      SDL_GL_MakeCurrent(DemoWindow.window, nullptr);
      SDL_GL_DeleteContext(DemoWindow.context);
      DemoWindow.context = nullptr;
    }
    SDL_DestroyWindow(DemoWindow.window);
    DemoWindow.window = nullptr;
    SDL_ShowCursor(SDL_ENABLE);
  }
  DemoWindow.quit = true;
}

void DemoWindowProc(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      DemoWindow.quit = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) DestroyDemoWindow();
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_ESCAPE) {
        DestroyDemoWindow();
      } else if (DemoWindow.toggle_keys && is_toggle_key(event.key.keysym)) {
        if (!event.key.repeat && DemoWindow.window)
          SetDemoFullscreen(!(SDL_GetWindowFlags(DemoWindow.window) & SDL_WINDOW_FULLSCREEN));
      } else if (DemoWindow.on_key) {
        DemoWindow.on_key(event.key);
      }
      break;
    default:
      break;
  }
}

bool PumpMessages() {
  if (DemoWindow.window) {
    PresentPicture();
    SDL_GL_SwapWindow(DemoWindow.window);
  }
  // The offscreen driver's swap does nothing, so nothing would ever end a
  // frame: the renderer would keep every frame's commands queued in one
  // growing batch (about 2.4 MB a frame). Finishing the frame bounds it.
  if (DemoWindow.headless) GLFINISH();
  SDL_Event event;
  while (SDL_PollEvent(&event)) DemoWindowProc(event);
  // A new window size takes effect with the next frame.
  PrepareDemoPicture();
  return DemoWindow.quit;
}

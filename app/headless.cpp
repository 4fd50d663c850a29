// Frames of the show without the live show. See headless.h.
#include "headless.h"

#include "GL.h"
#include "startup.h"
#include "startup_log.h"
#include "timeline.h"

#include <SDL.h>
#include <unistd.h>

#include <string>

bool HeadlessOpen(const char* show_dir, bool window, bool verbose) {
  if (!window) {
    // The hint has to be set before the start-up opens SDL's video.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    DemoWindow.headless = true;
  }
  if (show_dir) {
    // The path is built from `show_dir` as given, so this comes before chdir: a relative folder
    // would no longer resolve afterwards.
    ShowModulesInit((std::string(show_dir) + "/Modules/Base-w32.so").c_str());
    // The content is relative to the show folder.
    if (chdir(show_dir) != 0) return false;
  } else {
    ShowModulesInit();
  }
  // Has to precede ShowStartup, whose report lines it silences.
  if (!verbose) QuietStartupLog();
  ShowStartup(false);
  return true;
}

void HeadlessDraw(uint32_t t) {
  DrawShowFrame(t);
  PumpMessages();
}

void HeadlessReadPixels(std::span<uint8_t> pixels, HeadlessPixels order) {
  // A buffer that is too small is left untouched, and the caller gets no error.
  if (pixels.size() < HeadlessFrameBytes()) return;
  GLFINISH();
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(0, 0, PictureWidth(), PictureHeight(), order == HeadlessPixels::Bgra ? GL_BGRA : GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
}

void HeadlessClose() { DestroyDemoWindow(); }

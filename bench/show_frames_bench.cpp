// Frame time of the show in each of its eight time windows.
//
//   build/bench/show_frames_bench [frames per window]
//
// Runs the show's start-up with its content (no audio), then draws
// consecutive frames of each window 1/60 s of show time apart from its
// middle, as the live show would at 60 frames per second, and prints the
// median and 95th percentile frame time and the frame rate the median allows.
// With DISPLAY set (for example under Xvfb) the show's own window is opened
// and every frame ends with the buffer swap the viewer waits for; without it
// the frame is drawn offscreen and ends with glFinish (no swap). The whole
// show as a viewer gets it is measured from outside by
// ../shared/tools/frametimes; this is the quick check of one change.
#include "Base.h"
#include "GL.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
  const bool display = std::getenv("DISPLAY") != nullptr;
  if (!display) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    DemoWindow.headless = true;
  }
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  if (chdir(QEL_SHOW_DIR) != 0) return 1;  // the content is relative to the show folder
  SYS_DbgSetHook([](const char*) {});
  ShowStartup(false);

  std::printf("window  median frame     p95  frames/s   (%d frames each, 800x600, llvmpipe, %s)\n", frames,
              display ? "with the buffer swap" : "offscreen, glFinish");
  for (size_t w = 0; w < SHOW_WINDOW_START.size(); ++w) {
    const uint32_t end = w + 1 < SHOW_WINDOW_START.size() ? SHOW_WINDOW_START[w + 1] : SHOW_LENGTH_MS;
    const uint32_t mid = SHOW_WINDOW_START[w] + (end - SHOW_WINDOW_START[w]) / 2;
    ShowSeek(mid, SHOW_STEP_FPS);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      DrawShowFrame(mid + static_cast<uint32_t>(i * 1000 / 60));
      PumpMessages();
      if (display) GLFINISH();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], p95 = ms[ms.size() * 95 / 100];
    std::printf("  %zu     %9.1f ms  %6.1f  %8.1f\n", w + 1, median, p95, 1000.0 / median);
  }
  return 0;
}

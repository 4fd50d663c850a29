// Frame time of the show in each of its eight time windows.
//
//   build/bench/show_frames_bench [frames per window]
//
// Runs the show's start-up with its content (offscreen, no audio), then draws
// frames 40 ms apart from the middle of each window, each followed by glFinish
// (the swap of the live show is not included) and prints the median frame
// time and the frame rate it allows.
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
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  if (chdir(QEL_SHOW_DIR) != 0) return 1;  // the content is relative to the show folder
  SYS_DbgSetHook([](const char*) {});
  ShowStartup(false);

  std::printf("window  median frame  frames/s   (%d frames each, 800x600, llvmpipe)\n", frames);
  for (size_t w = 0; w < SHOW_WINDOW_START.size(); ++w) {
    const uint32_t end = w + 1 < SHOW_WINDOW_START.size() ? SHOW_WINDOW_START[w + 1] : SHOW_LENGTH_MS;
    const uint32_t mid = SHOW_WINDOW_START[w] + (end - SHOW_WINDOW_START[w]) / 2;
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      DrawShowFrame(mid + static_cast<uint32_t>(i) * 40);
      GLFINISH();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("  %zu     %9.1f ms  %8.1f\n", w + 1, median, 1000.0 / median);
  }
  return 0;
}

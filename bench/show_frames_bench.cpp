// Frame time of the show in each of its eight time windows.
//
//   build/bench/show_frames_bench [frames per window] [show folder] [each] [window] [at=MS] [size=WxH]
//
// Runs the show's start-up with its content (no audio), then draws
// consecutive frames of each window 1/60 s of show time apart from its
// middle, as the live show would at 60 frames per second, and prints the
// median and 95th percentile frame time, the frame rate the median allows and
// the median CPU time of a frame over all the process's threads (the
// renderer's included) and of the drawing thread alone, which a busy machine
// disturbs less than wall time.
// With DISPLAY set (for example under Xvfb) the show's own window is opened
// and every frame ends with the buffer swap the viewer waits for; without it
// the frame is drawn offscreen and ends with glFinish (no swap). The whole
// show as a viewer gets it is measured by `make bench-show`
// (scripts/bench-show.py); this is the quick check of one change. A window
// number (1 to 8) after the show folder measures that window alone;
// `at=MS` starts its frames at show time MS instead of the window's middle
// (the window is then the one MS falls in). `size=WxH` draws the picture at
// that 4:3 size instead of 800 x 600 (offscreen only: without DISPLAY).
#include "Base.h"
#include "GL.h"
#include "headless.h"
#include "picture.h"
#include "timeline.h"
#include "voxel.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU time of the calling thread alone: the drawing thread's own work
// (state, vertices, binning), without the rasteriser threads.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
  const bool display = std::getenv("DISPLAY") != nullptr;
  const std::string show = argc > 2 ? argv[2] : QEL_SHOW_DIR;
  for (int a = 3; a < argc; ++a) {
    int w = 0, h = 0;
    const std::string arg = argv[a];
    if (arg.rfind("size=", 0) != 0) continue;
    if (!ParsePictureSize(arg.substr(5), &w, &h)) {
      std::fprintf(stderr, "show_frames_bench: %s is not a 4:3 size with both sides even\n", arg.c_str());
      return 1;
    }
    SetPictureSize(w, h);
  }
  if (!HeadlessOpen(show.c_str(), display)) {
    std::fprintf(stderr, "show_frames_bench: no show folder %s\n", show.c_str());
    return 1;
  }
  SYS_DbgSetHook([](const char*) {});
  bool each = false;
  size_t only = 0;  // 0: every window
  int64_t at = -1;   // -1: each window's middle
  for (int a = 3; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "each")
      each = true;
    else if (arg.rfind("at=", 0) == 0)
      at = std::atoll(arg.c_str() + 3);
    else if (arg.size() == 1 && arg[0] >= '1' && arg[0] <= '0' + static_cast<int>(SHOW_WINDOW_START.size()))
      only = static_cast<size_t>(arg[0] - '0');
  }
  if (each)
    ShowCalls.voxels = [](_VNT_SCENE& sphere, uint32_t t, float frame, size_t) { DrawVoxelFieldEach(sphere, t, frame); };

  std::printf("window  median frame     p95  frames/s  CPU/frame  drawing thread   (%d frames each, %dx%d, llvmpipe, %s%s)\n",
              frames, PictureWidth(), PictureHeight(), display ? "with the buffer swap" : "offscreen, glFinish",
              each ? ", voxel field one render per cell" : "");
  for (size_t w = 0; w < SHOW_WINDOW_START.size(); ++w) {
    if (only != 0 && w + 1 != only) continue;
    const uint32_t end = w + 1 < SHOW_WINDOW_START.size() ? SHOW_WINDOW_START[w + 1] : SHOW_LENGTH_MS;
    if (at >= 0 && (static_cast<uint32_t>(at) < SHOW_WINDOW_START[w] || static_cast<uint32_t>(at) >= end)) continue;
    const uint32_t mid = at >= 0 ? static_cast<uint32_t>(at) : SHOW_WINDOW_START[w] + (end - SHOW_WINDOW_START[w]) / 2;
    ShowSeek(mid, SHOW_STEP_FPS);
    std::vector<double> ms, cpu, main_cpu;
    for (int i = 0; i < frames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = cpu_ms(), main_start = thread_cpu_ms();
      HeadlessDraw(mid + static_cast<uint32_t>(i * 1000 / 60));
      if (display) GLFINISH();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu.push_back(cpu_ms() - cpu_start);
      main_cpu.push_back(thread_cpu_ms() - main_start);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(main_cpu.begin(), main_cpu.end());
    const double median = ms[ms.size() / 2], p95 = ms[ms.size() * 95 / 100];
    std::printf("  %zu     %9.1f ms  %6.1f  %8.1f  %6.1f ms  %6.1f ms\n", w + 1, median, p95, 1000.0 / median,
                cpu[cpu.size() / 2], main_cpu[main_cpu.size() / 2]);
  }
  return 0;
}

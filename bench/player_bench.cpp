// The player's costs: presenting the 800 x 600 picture scaled to a larger
// window, and a seek up to its first frame.
//
//   build/bench/player_bench [Google Benchmark options]
//
// Opens a 1920 x 1080 window (SDL's offscreen driver unless DISPLAY is set,
// for example under Xvfb), loads the show's content without audio, then
// measures:
//   BM_PresentPicture   the present pass of one frame: the window cleared
//                       and the picture blitted into it, scaled with its
//                       aspect kept (ends with glFinish); what a frame costs
//                       more than at 800 x 600
//   BM_SeekFirstFrame/T a seek to show time T as the player does it (the
//                       carried state set as at T, the particle windows
//                       stepped from 0) and the first frame drawn there; T
//                       139679 is the worst case, the end of the last
//                       stepped window
// Each also reports cpu_ms, the CPU time of the whole process per iteration
// (the renderer's threads included): on a machine busy with other work the
// wall time grows, the CPU time much less.
#include "Base.h"
#include "GL.h"
#include "present.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// CPU time of the whole process (the renderer's threads included), which a
// busy machine disturbs less than wall time.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_PresentPicture(benchmark::State& state) {
  SeekShowState(60000, SHOW_STEP_FPS);
  DrawShowFrame(60000);
  GLFINISH();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(DemoWindow.window, &w, &h);
  PresentPicture();  // the driver sets up its blit on first use
  GLFINISH();
  const double cpu = cpu_ms();
  for (auto _ : state) {
    PresentPicture();
    GLFINISH();
  }
  state.counters["cpu_ms"] = (cpu_ms() - cpu) / static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (PictureScaled() ? " scaled" : " NOT scaled"));
}
BENCHMARK(BM_PresentPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekFirstFrame(benchmark::State& state) {
  const auto t = static_cast<uint32_t>(state.range(0));
  const double cpu = cpu_ms();
  for (auto _ : state) {
    SeekShowState(t, SHOW_STEP_FPS);
    DrawShowFrame(t);
    GLFINISH();
  }
  state.counters["cpu_ms"] = (cpu_ms() - cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SeekFirstFrame)
    ->Arg(0)
    ->Arg(28199)
    ->Arg(60000)
    ->Arg(139679)
    ->Arg(158879)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    DemoWindow.headless = true;
  }
  DemoWindow.windowed = true;
  DemoWindow.width = kWidth;
  DemoWindow.height = kHeight;
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  if (chdir(QEL_SHOW_DIR) != 0) return 1;  // the content is relative to the show folder
  SYS_DbgSetHook([](const char*) {});
  ShowStartup(false);
  benchmark::RunSpecifiedBenchmarks();
  DestroyDemoWindow();
  benchmark::Shutdown();
  return 0;
}

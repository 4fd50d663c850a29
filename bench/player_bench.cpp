// The player's costs: presenting the picture in a larger window, and a seek
// up to its first frame.
//
//   build/bench/player_bench [Google Benchmark options]
//   LP_NUM_THREADS=2 taskset -c 0,1 build/bench/player_bench --benchmark_filter=Present
//
// Opens a 1920 x 1080 window (SDL's offscreen driver unless DISPLAY is set,
// for example under Xvfb), loads the show's content without audio, then
// measures:
//   BM_PresentPicture/H the present pass of one frame of a picture of
//                       4/3 H x H: the bars beside the picture's rectangle
//                       (1440 x 1080) cleared and the picture drawn into it
//                       (ends with glFinish); what a frame costs more than
//                       where it is drawn straight into the window. H 600:
//                       scaled with its aspect kept; H 1080 (--render
//                       native): shown 1:1. The window has no depth buffer,
//                       as the show's scaled windows
//   BM_PresentBlit      the same with the linear glBlitFramebuffer the pass
//                       used before (and still uses without GLSL), for
//                       comparison in one run; reports psnr_db, the
//                       presented window against the blitted one
//   BM_BlitRowOrder/S   a 1:1 blit of a 1440 x 1080 picture between two
//                       targets, S 1: both in the window's row order (top
//                       row first), as the 1:1 present and the still
//                       overlays' copies do it; S 0: one in GL's own order
//                       (the rows turned over on the way)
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
#include "picture.h"
#include "present.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The picture at 4/3 h x h, drawn at 60000 ms, into the window.
void picture_at(int h) {
  SetPictureSize(h * 4 / 3, h);
  PrepareDemoPicture();
  SeekShowState(60000, SHOW_STEP_FPS);
  DrawShowFrame(60000);
  GLFINISH();
}

void BM_PresentPicture(benchmark::State& state) {
  picture_at(static_cast<int>(state.range(0)));
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(DemoWindow.window, &w, &h);
  PresentPicture();  // the driver sets up its pass on first use
  GLFINISH();
  const double cpu = cpu_ms();
  for (auto _ : state) {
    PresentPicture();
    GLFINISH();
  }
  state.counters["cpu_ms"] = (cpu_ms() - cpu) / static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(PictureWidth()) + "x" + std::to_string(PictureHeight()) + " into " +
                 std::to_string(w) + "x" + std::to_string(h) + (PictureScaled() ? "" : " NOT presented"));
  picture_at(PICTURE_DEFAULT_HEIGHT);
}
BENCHMARK(BM_PresentPicture)->Arg(600)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<unsigned char> read_window(int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, 0);
  GLREADPIXELS(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

void BM_PresentBlit(benchmark::State& state) {
  SeekShowState(60000, SHOW_STEP_FPS);
  DrawShowFrame(60000);
  GLFINISH();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(DemoWindow.window, &w, &h);
  GLint target = 0;
  GLGETINTEGERV(GL_FRAMEBUFFER_BINDING, &target);
  const PictureRect r = PictureFit(w, h);
  const auto blit = [&] {
    GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, static_cast<GLuint>(target));
    GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, 0);
    GLCLEARCOLOR(0, 0, 0, 0);
    GLCLEAR(GL_COLOR_BUFFER_BIT);
    GLBLITFRAMEBUFFER(0, 0, PictureWidth(), PictureHeight(), r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  };
  PresentPicture();
  const std::vector<unsigned char> presented = read_window(w, h);
  blit();
  const std::vector<unsigned char> blitted = read_window(w, h);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  double se = 0;
  for (size_t i = 0; i < presented.size(); ++i)
    if (i % 4 != 3) se += (presented[i] - blitted[i]) * (presented[i] - blitted[i]);
  const double mse = se / (static_cast<double>(presented.size()) / 4 * 3);
  GLFINISH();
  const double cpu = cpu_ms();
  for (auto _ : state) {
    blit();
    GLFINISH();
  }
  state.counters["cpu_ms"] = (cpu_ms() - cpu) / static_cast<double>(state.iterations());
  state.counters["psnr_db"] = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
BENCHMARK(BM_PresentBlit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlitRowOrder(benchmark::State& state) {
  SetPictureSize(1440, 1080);
  GLuint framebuffers[2] = {0, 0}, textures[2] = {0, 0};
  GLGENFRAMEBUFFERS(2, framebuffers);
  for (int i = 0; i < 2; ++i) {
    textures[i] = MakePictureTexture(GL_NEAREST);
    GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, framebuffers[i]);
    GLFRAMEBUFFERTEXTURE2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
    GLFRAMEBUFFERPARAMETERI(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, i == 0 || state.range(0) ? GL_TRUE : GL_FALSE);
  }
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, framebuffers[0]);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
  const auto blit = [] {
    GLBLITFRAMEBUFFER(0, 0, 1440, 1080, 0, 0, 1440, 1080, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GLFINISH();
  };
  blit();
  const double cpu = cpu_ms();
  for (auto _ : state) blit();
  state.counters["cpu_ms"] = (cpu_ms() - cpu) / static_cast<double>(state.iterations());
  GLDELETEFRAMEBUFFERS(2, framebuffers);
  for (GLuint t : textures) DeletePictureTexture(t);
  picture_at(PICTURE_DEFAULT_HEIGHT);
}
BENCHMARK(BM_BlitRowOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  DemoWindow.presents = true;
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

// Start-up cost of the module runtime and the bindings.
//
//   build/bench/startup_bench [runs]
//
// Measures, in one run and alternating, the time from process start to the
// first presented frame of (a) the show's own start-up without assets (module
// initialisation, the registered start-up procedures, window and context,
// extension check, texture loader options, font) and (b) a bare SDL program
// that only creates the same window and context and presents one cleared
// frame. Prints the medians and their difference. Then (c) the whole show's
// start-up as `qel` runs it (modules, window, assets, the warm-up of
// WarmUpShow, the music started on OpenAL Soft's null output) up to its first
// show frame: the time from process start to the music's start (the song's
// source playing, its first sound within one mixing period) and to the first
// show frame presented, and the CPU time the process used for it (which a busy
// machine disturbs less). Uses SDL's offscreen driver unless SDL_VIDEODRIVER
// says otherwise.
#include "Base.h"
#include "GL.h"
#include "TL.h"
#include "font.h"
#include "startup.h"
#include "texture.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void present_first_frame() {
  GLCLEARCOLOR(0, 0, 0, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  PumpMessages();
  GLFINISH();
  std::printf("%.3f\n", now_ms());
}

int child_show() {
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  SYS_DbgSetHook([](const char*) {});  // the log is not part of what is measured
  SYS_SYSINIT();
  DemoWindow.headless = true;
  if (!CreateDemoWindow()) return 1;
  GLINITEXT();
  TXOPTIONS(TX_OPTION_DECODE_S3TC, 1);
  TXOPTIONS(TX_OPTION_DECODE_S3TC, 1);
  ResetTextures();
  BuildFont();
  present_first_frame();
  return 0;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The show's start-up with assets and music, then its first frame: prints
// the time the music started and the time the frame was presented. Then the
// warm-up steps the show runs in the first window's next frames, each
// followed by a frame of the first window: prints the largest CPU time of
// the drawing thread for one step and its frame, and the sum of the steps.
// `before` runs the whole warm-up before the music instead (as the show
// did before it ran in steps).
int child_full(bool before) {
  setenv("ALSOFT_DRIVERS", "null", 1);
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  SYS_DbgSetHook([](const char*) {});
  if (chdir(QEL_SHOW_DIR) != 0) return 1;
  DemoWindow.headless = true;
  ShowStartup(true, before);
  const double music = now_ms();
  DrawShowFrame(0);
  PumpMessages();
  GLFINISH();
  const double first = now_ms();
  double worst = 0, sum = 0;
  if (!before) {
    uint32_t t = 16;
    for (const WarmUpStep& step : WarmUpSteps()) {
      const double a = thread_cpu_ms();
      WarmUpShowStep(step);
      DrawShowFrame(t += 16);
      PumpMessages();
      GLFINISH();
      const double b = thread_cpu_ms();
      worst = std::max(worst, b - a);
      if (getenv("QTR")) std::fprintf(stderr, "step %u %zu %.1f\n", step.t, step.voxel_copies, b - a);
      sum += b - a;
    }
  }
  std::printf("%.3f %.3f %.3f %.3f\n", music, first, worst, sum);
  return 0;
}

int child_bare() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* w = SDL_CreateWindow("bare", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
  if (!w) return 1;
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) return 1;
  auto clear_color = reinterpret_cast<void (*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glClear"));
  auto finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
  clear_color(0, 0, 0, 0);
  clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapWindow(w);
  finish();
  std::printf("%.3f\n", now_ms());
  return 0;
}

// Runs this program in child mode and returns milliseconds from the start to
// the child's first printed time (its first frame), and to the second in
// `second` when it prints two.
double measure(const char* self, const char* mode, double* second = nullptr, double* cpu = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl(self, self, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[128] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu)
    *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  char* rest = nullptr;
  const double first = std::strtod(buf, &rest);
  if (second) *second = std::strtod(rest, nullptr) - start;
  return first - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child-show") == 0) return child_show();
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) return child_bare();
  if (argc > 1 && std::strcmp(argv[1], "--child-full") == 0) return child_full(false);
  if (argc > 1 && std::strcmp(argv[1], "--child-full-before") == 0) return child_full(true);
  setenv("SDL_VIDEODRIVER", getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "offscreen", 1);
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  std::vector<double> show, bare;
  for (int i = 0; i < runs; ++i) {
    const double a = measure(self, "--child-show");
    const double b = measure(self, "--child-bare");
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "startup_bench: a child run failed\n");
      return 1;
    }
    show.push_back(a);
    bare.push_back(b);
  }
  const double ms = median(show), mb = median(bare);
  std::printf("process start to first presented frame, median of %d runs (%s):\n", runs, getenv("SDL_VIDEODRIVER"));
  std::printf("  qel start-up, no assets : %8.1f ms\n", ms);
  std::printf("  bare SDL context        : %8.1f ms\n", mb);
  std::printf("  added by runtime/bindings: %7.1f ms (target < 50 ms)\n", ms - mb);

  // The whole start-up is slower; a third of the runs.
  std::vector<double> music, frame, cpu;
  for (int i = 0; i < std::max(3, runs / 3); ++i) {
    double f = 0, c = 0;
    const double m = measure(self, "--child-full", &f, &c);
    if (m < 0) {
      std::fprintf(stderr, "startup_bench: a run of the show's start-up failed\n");
      return 1;
    }
    music.push_back(m);
    frame.push_back(f);
    cpu.push_back(c);
  }
  std::printf("the show's start-up with assets, warm-up and music, median of %zu runs:\n", music.size());
  std::printf("  process start to the music's start : %8.1f ms\n", median(music));
  std::printf("  process start to the first show frame: %6.1f ms (target < 500 ms)\n", median(frame));
  std::printf("  CPU time of the whole process (all threads, to its exit after that frame): %.1f ms\n", median(cpu));
  return 0;
}

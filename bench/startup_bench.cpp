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
// start-up as `qel` runs it (modules, window, the assets while the images
// decode on a second thread, the music started on OpenAL Soft's
// null output) up to its first show frame: the time from process start to the
// music's start (the song's source playing, its first sound within one mixing
// period) and to the first show frame presented, the drawing thread's CPU
// time to that frame, the cost of the start-up steps the show then runs in
// the first window's frames (the largest and the sum), and the CPU time the
// process used (which a busy machine disturbs less); alternating with (d) the
// earlier start that loads and warms up everything before the music (no
// steps left). Uses SDL's offscreen driver unless SDL_VIDEODRIVER says
// otherwise.
#include "Base.h"
#include "GL.h"
#include "TL.h"
#include "driver.h"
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
  ApplyDriverAdjustments(DriverStage::Process);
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

// The show's start-up with music, then its first frame, as `qel` runs them:
// prints the time the music started, the time the frame was presented and
// the drawing thread's CPU time up to then. Then the start-up steps the show
// runs before the first window's next frames (frame-buffer textures, the
// warm-up), each followed by a frame of the first window: prints the largest
// CPU time of the drawing thread for one step and its frame, and the sum of
// the steps. `before` loads everything and runs the whole warm-up before the
// music instead (as the show did before it ran them in steps).
int child_full(bool before) {
  setenv("ALSOFT_DRIVERS", "null", 1);
  ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
  SYS_DbgSetHook([](const char*) {});
  if (chdir(QEL_SHOW_DIR) != 0) return 1;
  DemoWindow.headless = true;
  ShowStartup(true, before ? ShowStart::WarmedUp : ShowStart::Staged);
  const double music = now_ms();
  DrawShowFrame(0);
  PumpMessages();
  GLFINISH();
  const double first = now_ms();
  const double first_cpu = thread_cpu_ms();
  double worst = 0, sum = 0;
  for (uint32_t t = 16;; t += 16) {
    const double a = thread_cpu_ms();
    if (!ShowStartupStep()) break;
    DrawShowFrame(t);
    PumpMessages();
    GLFINISH();
    const double b = thread_cpu_ms();
    worst = std::max(worst, b - a);
    sum += b - a;
  }
  std::printf("%.3f %.3f %.3f %.3f %.3f\n", music, first, first_cpu, worst, sum);
  return 0;
}

int child_bare() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SetDemoGLAttributes();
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

// Runs this program in child mode and returns the numbers the child printed
// (empty when it failed); the first two, times, become milliseconds from the
// start. `cpu` receives the child's CPU time (all threads, to its exit).
std::vector<double> measure(const char* self, const char* mode, double* cpu = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl(self, self, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[256] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu)
    *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> out;
  char* at = buf;
  for (;;) {
    char* rest = nullptr;
    const double v = std::strtod(at, &rest);
    if (rest == at) break;
    out.push_back(out.size() < 2 ? v - start : v);
    at = rest;
  }
  return out;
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
    const std::vector<double> a = measure(self, "--child-show");
    const std::vector<double> b = measure(self, "--child-bare");
    if (a.empty() || b.empty()) {
      std::fprintf(stderr, "startup_bench: a child run failed\n");
      return 1;
    }
    show.push_back(a[0]);
    bare.push_back(b[0]);
  }
  const double ms = median(show), mb = median(bare);
  std::printf("process start to first presented frame, median of %d runs (%s):\n", runs, getenv("SDL_VIDEODRIVER"));
  std::printf("  qel start-up, no assets : %8.1f ms\n", ms);
  std::printf("  bare SDL context        : %8.1f ms\n", mb);
  std::printf("  added by runtime/bindings: %7.1f ms (target < 50 ms)\n", ms - mb);

  // The whole start-up is slower; a third of the runs, the show's staged
  // start and everything before the music alternating.
  struct Figures {
    const char* mode = nullptr;
    const char* title = nullptr;
    std::vector<double> music, frame, frame_cpu, worst, steps, cpu;
  };
  Figures staged, before;
  staged.mode = "--child-full";
  staged.title = "as the show starts (frame-buffer textures and warm-up in the first window's frames)";
  before.mode = "--child-full-before";
  before.title = "everything loaded and warmed up before the music (the earlier start)";
  for (int i = 0; i < std::max(3, runs / 3); ++i) {
    for (Figures* f : {&staged, &before}) {
      double c = 0;
      const std::vector<double> m = measure(self, f->mode, &c);
      if (m.size() < 5) {
        std::fprintf(stderr, "startup_bench: a run of the show's start-up failed\n");
        return 1;
      }
      f->music.push_back(m[0]);
      f->frame.push_back(m[1]);
      f->frame_cpu.push_back(m[2]);
      f->worst.push_back(m[3]);
      f->steps.push_back(m[4]);
      f->cpu.push_back(c);
    }
  }
  for (const Figures* f : {&staged, &before}) {
    std::printf("the show's start-up with music, %s, median of %zu runs:\n", f->title, f->music.size());
    std::printf("  process start to the music's start (its first sound within a mixing period): %8.1f ms\n",
                median(f->music));
    std::printf("  process start to the first show frame presented: %8.1f ms (target < 500 ms)\n", median(f->frame));
    std::printf("  CPU time of the drawing thread to that frame: %8.1f ms\n", median(f->frame_cpu));
    if (median(f->steps) > 0)
      std::printf("  steps left for the first window's frames: largest %.1f ms, all %.1f ms (drawing thread CPU, "
                  "each with a frame)\n",
                  median(f->worst), median(f->steps));
    std::printf("  CPU time of the whole process (all threads, to its exit): %.1f ms\n", median(f->cpu));
  }
  return 0;
}

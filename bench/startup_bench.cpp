// Start-up cost of the module runtime and the bindings.
//
//   build/bench/startup_bench [runs]
//
// Measures, in one run and alternating, the time from process start to the
// first presented frame of (a) the show's own start-up without assets (module
// initialisation, the registered start-up procedures, window and context,
// extension check, texture loader options, font) and (b) a bare SDL program
// that only creates the same window and context and presents one cleared
// frame. Prints the medians and their difference. Uses SDL's offscreen driver
// unless SDL_VIDEODRIVER says otherwise.
#include "Base.h"
#include "GL.h"
#include "TL.h"
#include "font.h"
#include "startup.h"
#include "texture.h"
#include "window.h"

#include <SDL.h>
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

// Runs this program in child mode and returns milliseconds to its first frame.
double measure(const char* self, const char* mode) {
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
  char buf[64] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(buf) - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child-show") == 0) return child_show();
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) return child_bare();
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
  return 0;
}

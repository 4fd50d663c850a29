#include "test_support.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

namespace {
std::mutex g_log_lock;
std::string g_log;
int g_captures = 0;

void capture_hook(const char* text) {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_log += text;
}
}  // namespace

void TestLoadBase() {
  if (BASELIB) return;
  Base_init(QEL_SHOW_DIR "/Modules/Base-w32.so");
}

LogCapture::LogCapture() {
  TestLoadBase();
  std::lock_guard<std::mutex> g(g_log_lock);
  if (g_captures++ == 0) g_log.clear();
  SYS_DbgSetHook(capture_hook);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> g(g_log_lock);
  if (--g_captures == 0) SYS_DbgSetHook(nullptr);
}

std::string LogCapture::text() const {
  std::lock_guard<std::mutex> g(g_log_lock);
  return g_log;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_log.clear();
}

void TestGLContext() {
  static bool ready = false;
  if (ready) return;
  TestLoadBase();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SYSGLINIT();
  SYSGLUINIT();
  ASSERT_NE(GLLIB, nullptr);
  ASSERT_NE(GLULIB, nullptr);
  ASSERT_TRUE(CreateDemoWindow()) << SDL_GetError();
  GLINITEXT();
  GLVIEWPORT(0, 0, DEMO_WIDTH, DEMO_HEIGHT);
  ready = true;
}

void TestDrawFullScreenQuad() {
  GLBEGIN(GL_QUADS);
  GLTEXCOORD2F(0, 0);
  GLVERTEX2F(-1, -1);
  GLTEXCOORD2F(1, 0);
  GLVERTEX2F(1, -1);
  GLTEXCOORD2F(1, 1);
  GLVERTEX2F(1, 1);
  GLTEXCOORD2F(0, 1);
  GLVERTEX2F(-1, 1);
  GLEND();
}

uint32_t TestReadPixel(int x, int y) {
  unsigned char p[4] = {};
  GLFINISH();
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int timeout_s) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  });
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  close(fds[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ShowPath(const std::string& relative) { return std::string(QEL_SHOW_DIR) + "/" + relative; }

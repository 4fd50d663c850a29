// Shared test helpers: the base library, a log capture, a real GL context and
// child processes. A recorder on the GL pointer table is in
// tests/engine/render_gl_hooks.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loads the base library of the build's show folder once (and with it the
// working directory becomes the test binary's folder). Safe to call often.
void TestLoadBase();

// Captures everything written through SYS_DbgLog while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;
  std::vector<std::string> lines() const;  // split at line feeds
  void clear();
};

// A real 800 x 600 OpenGL context (SDL offscreen, Mesa llvmpipe) with the GL
// and GLU bindings loaded and GLINITEXT run. Created once per process.
void TestGLContext();
// One quad over the whole screen with identity matrices, texture coordinates
// (0, 0) at the bottom left to (1, 1) at the top right, in the current state.
void TestDrawFullScreenQuad();
// RGBA of the pixel at (x, y), y counted from the bottom as GL does.
uint32_t TestReadPixel(int x, int y);

struct ProcessResult {
  int exit_code;      // -1 when killed by a signal
  std::string output; // standard output and standard error, interleaved
};
// Runs argv[0] with arguments (no shell), extra environment "K=V" entries,
// in `cwd` when not empty, with a timeout in seconds.
ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                      const std::string& cwd = {}, int timeout_s = 60);

// Path of a file in the build's show folder.
std::string ShowPath(const std::string& relative);

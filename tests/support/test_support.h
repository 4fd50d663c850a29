// Shared test helpers: the base library, a log capture, a real GL context and
// child processes. The recorder on the GL pointer table is in gl_recorder.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
// The flat screen the drawing tests start from: viewport 800 x 600,
// identity projection and modelview (modelview current), no depth test,
// blending or lighting.
void TestScreen2D();
// One quad over the whole screen with identity matrices, texture coordinates
// (0, 0) at the bottom left to (1, 1) at the top right, in the current state.
void TestDrawFullScreenQuad();
// RGBA of the pixel at (x, y), y counted from the bottom as GL does.
uint32_t TestReadPixel(int x, int y);
// The whole 800 x 600 frame, finished: RGBA, rows bottom to top.
std::vector<uint8_t> TestReadFrame();
// Peak signal-to-noise ratio of the colour channels of two RGBA frames, in
// dB (1000 when equal).
double TestPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

struct ProcessResult {
  int exit_code;          // -1 when killed by a signal
  std::string output;     // standard output and standard error, interleaved
  int signal = 0;         // the signal that ended it, 0 for a normal exit
  bool timed_out = false; // killed at the timeout
  long max_rss_kb = 0;    // peak resident memory of the process
  std::chrono::steady_clock::time_point ended;  // when its end was seen (polled every 10 ms)
};
// Runs argv[0] with arguments (no shell), extra environment "K=V" entries,
// in `cwd` when not empty, with a timeout in seconds. `during`, when given,
// runs in this process while the child runs (with the child's pid), for
// example to send it a key.
ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                      const std::string& cwd = {}, int timeout_s = 60,
                      const std::function<void(int pid)>& during = {});

// A child process while it runs: what it has written so far can be read and
// waited for (a log line, a message) instead of waiting a fixed time.
class TestChild {
 public:
  int pid = -1;
  // Standard output and standard error so far.
  std::string output() const;
  // Waits up to `seconds` for `text` at or after position `from` of the
  // output; the position just past it, or std::string::npos at the time-out
  // (or when the child ended without writing it).
  size_t wait_for(const std::string& text, double seconds, size_t from = 0) const;

 private:
  friend ProcessResult TestRun(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::string&, int, const std::function<void(const TestChild&)>&);
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
// TestRun with `during` given the running child.
ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int timeout_s, const std::function<void(const TestChild&)>& during);

// A virtual X display (Xvfb, one screen of `screen` pixels, "WxH") for the
// life of the object; ready() is false when Xvfb is not installed or did not
// start.
class TestXvfb {
 public:
  explicit TestXvfb(const std::string& screen = "1024x768");
  ~TestXvfb();
  TestXvfb(const TestXvfb&) = delete;
  TestXvfb& operator=(const TestXvfb&) = delete;
  bool ready() const;
  std::string env() const { return "DISPLAY=" + display_; }
  // Waits up to `seconds` for a window named "qel", then sends `key` (an
  // xdotool key name) every 300 ms until process `pid` has ended. False when
  // no window appeared or the process did not end.
  bool send_key_to_show(const std::string& key, double seconds, int pid) const;
  // Waits up to `seconds` for a window named "qel" to appear.
  bool wait_for_show(double seconds) const;
  // Sends `key` to the focused window.
  bool send_key(const std::string& key) const;
  // The share (0 to 1) of the screen's colour values, in the `crop` area
  // ("WxH+X+Y", the whole screen when empty), above `percent` of full
  // brightness; -1 when no screenshot could be taken.
  double lit_share(double percent, const std::string& crop = {}) const;
  // Waits up to `seconds` until lit_share(percent, crop) exceeds `share`:
  // what the program draws is on the screen.
  bool wait_for_picture(double seconds, double share, double percent, const std::string& crop = {}) const;

 private:
  std::string display_;
  int pid_ = -1;
};

// True when `tool` is on the PATH.
bool TestHave(const char* tool);

// Bytes this process has had from read() so far (rchar of /proc/self/io):
// what a reader really read, whatever the size of its file.
uint64_t TestBytesRead();

// Path of a file in the build's show folder.
std::string ShowPath(const std::string& relative);

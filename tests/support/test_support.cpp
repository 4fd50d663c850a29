/*
 * Gathers text from code under test through three channels: log lines appended by a hook, pixels
 * read back from a GL context, and the output of child processes. A reader thread fills a child's
 * shared output under a lock, while the test thread searches it or sleeps on a condition variable.
 * The virtual display is built on that same process runner, asking small X tools for its state and
 * taking their exit codes as answers. The drawing helpers need the context to be made first, and
 * log captures share one text.
 */
#include "test_support.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {
std::mutex g_log_lock;
std::string g_log;
// Number of LogCapture objects alive; the hook stays set while it is above 0.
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

// Captures can nest: only the first one empties the log, and an inner one goes on appending to the
// same text. With two alive the count goes 2, 1, 0 as they end, and the hook is taken off only at
// 0.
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

// Works on the copy that text() makes under the lock, so lines logged meanwhile are not seen. A
// final line feed adds no empty line: "a\nb\n" gives two entries.
std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Empties the text for every capture alive, since they share it.
void LogCapture::clear() {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_log.clear();
}

void TestGLContext() {
  // Set only at the very end: a failed ASSERT returns from this function early, so a later call
  // tries the whole setup again.
  static bool ready = false;
  if (ready) return;
  TestLoadBase();
  // Must come before the video subsystem starts, because SDL picks its driver there.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SYSGLINIT();
  SYSGLUINIT();
  ASSERT_NE(GLLIB, nullptr);
  ASSERT_NE(GLULIB, nullptr);
  ASSERT_TRUE(CreateDemoWindow()) << SDL_GetError();
  GLINITEXT();
  GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
  ready = true;
}

void TestScreen2D() {
  GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLDISABLE(GL_DEPTH_TEST);
  GLDISABLE(GL_BLEND);
  GLDISABLE(GL_LIGHTING);
}

// The corners run counter-clockwise, which GL takes as front-facing by default.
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
  // Red ends up in the lowest byte and alpha in the highest: opaque pure red is 0xFF0000FF.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> TestReadFrame() {
  std::vector<uint8_t> px(800 * 600 * 4);
  GLFINISH();
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Averages the squared error over red, green and blue and skips alpha. `b` must be at least as
// long as `a`. If every channel differs by 1 the mean is 1 and the result is about 48.1 dB.
double TestPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (size_t c = 0; c < 3; ++c, ++n) {
      const double d = double(a[i + c]) - double(b[i + c]);
      sum += d * d;
    }
  // Equal frames would otherwise divide by zero; two empty ones, with n still 0, end here too.
  if (sum == 0) return 1000;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

struct TestChild::Shared {
  mutable std::mutex lock;
  std::condition_variable grown;
  std::string output;
  bool closed = false;  // the child's end of the pipe is closed: nothing more comes
};

std::string TestChild::output() const {
  std::lock_guard<std::mutex> g(shared_->lock);
  return shared_->output;
}

// The result can be passed as `from` of the next call to look only at later output: "ready" found
// at position 0 gives 5.
size_t TestChild::wait_for(const std::string& text, double seconds, size_t from) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
  // Held from the search until wait_until releases it, so output arriving between the two cannot
  // go unnoticed.
  std::unique_lock<std::mutex> g(shared_->lock);
  for (;;) {
    const size_t at = shared_->output.find(text, from);
    if (at != std::string::npos) return at + text.size();
    // Checked after the search, so text in the child's last bytes is still found.
    if (shared_->closed) return std::string::npos;
    if (shared_->grown.wait_until(g, until) == std::cv_status::timeout) {
      const size_t last = shared_->output.find(text, from);
      return last == std::string::npos ? last : last + text.size();
    }
  }
}

ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int timeout_s, const std::function<void(int pid)>& during) {
  std::function<void(const TestChild&)> with_child;
  // An empty `during` leaves with_child empty as well, so the other overload skips the callback.
  if (during) with_child = [&](const TestChild& child) { during(child.pid); };
  return TestRun(argv, env, cwd, timeout_s, with_child);
}

ProcessResult TestRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int timeout_s, const std::function<void(const TestChild&)>& during) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    // Both streams go to the same pipe, which keeps them interleaved as they were written.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // "A=" removes A, while "A=b=" is set, its first '=' not being the last character. putenv
    // keeps the pointer, and the strings stay in place until execv.
    for (const std::string& e : env) {
      // "K=" alone removes K from the environment.
      if (e.size() > 1 && e.back() == '=' && e.find('=') == e.size() - 1)
        unsetenv(e.substr(0, e.size() - 1).c_str());
      else
        putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search the PATH, so argv[0] has to be a path. _exit leaves without running
    // the exit handlers or flushing the stdio buffers copied from the test process.
    execv(args[0], args.data());
    _exit(127);
  }
  // With this copy of the write end open, the reader would never see the end of the pipe and the
  // join below would hang.
  close(fds[1]);
  TestChild child;
  child.pid = pid;
  child.shared_ = std::make_shared<TestChild::Shared>();
  // Drains the pipe while the child runs; otherwise a child writing more than the pipe holds would
  // block.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    TestChild::Shared& s = *child.shared_;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      std::lock_guard<std::mutex> g(s.lock);
      s.output.append(buf, static_cast<size_t>(n));
      s.grown.notify_all();
    }
    std::lock_guard<std::mutex> g(s.lock);
    s.closed = true;
    s.grown.notify_all();
  });
  // The timeout starts only after this callback returns. The child is not reaped before then, so
  // its pid stays valid throughout.
  if (during) during(child);
  ProcessResult result{-1, ""};
  int status = 0;
  struct rusage usage {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.ended = std::chrono::steady_clock::now();
  // Comes before the output is taken, so that it is complete, and before the close, as the thread
  // still reads from that descriptor.
  reader.join();
  close(fds[0]);
  result.output = child.output();
  // A child killed at the timeout gives exit_code -1 and signal SIGKILL.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

bool TestHave(const char* tool) {
  return TestRun({"/bin/sh", "-c", std::string("command -v ") + tool}).exit_code == 0;
}

TestXvfb::TestXvfb(const std::string& screen) {
  if (!TestHave("Xvfb")) return;
  // A display number of our own, far from the low numbers that xvfb-run and
  // people pick; another if that one is taken (Xvfb then exits at once).
  // -noreset: by default the server resets whenever its last client leaves,
  // and a program connecting during the reset finds no display.
  std::mt19937 random(static_cast<uint32_t>(getpid()) ^
                      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
    const int number = std::uniform_int_distribution<int>(1000, 30000)(random);
    // A lock file left by a server that was killed keeps the number taken.
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    const std::string display = ":" + std::to_string(number);
    const std::string depth = screen + "x24";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", depth.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Set before the server answers because ready() needs it; cleared again below if the start
    // fails, which lets the loop try another number.
    display_ = display;
    bool up = false, gone = false;
    // Up to 100 rounds with 50 ms pauses, so about 5 s plus the time the ready() checks take.
    for (int i = 0; i < 100 && !up && !gone; ++i) {
      gone = waitpid(pid_, nullptr, WNOHANG) == pid_;  // taken: try another
      if (gone) break;
      // Another test's server may answer on the same number while ours is
      // still failing to start: the display is ours only if ours still runs.
      up = ready();
      if (up && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        up = false;
        gone = true;
      }
      if (!up && !gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
      // A server already seen as gone was reaped by waitpid, so its pid must not be signalled
      // again.
      if (!gone) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      display_.clear();
    }
  }
}

TestXvfb::~TestXvfb() {
  // kill with 0 or a negative pid addresses whole groups of processes, so the -1 of a server that
  // never started must stop here.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool TestXvfb::ready() const {
  return pid_ > 0 && !display_.empty() && TestRun({"/usr/bin/xdpyinfo", "-display", display_}, {}, {}, 5).exit_code == 0;
}

bool TestXvfb::wait_for_show(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (TestRun({"/usr/bin/xdotool", "search", "--name", "^qel$"}, {env()}, {}, 5).exit_code == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool TestXvfb::send_key(const std::string& key) const {
  return TestRun({"/usr/bin/xdotool", "key", key}, {env()}, {}, 5).exit_code == 0;
}

double TestXvfb::lit_share(double percent, const std::string& crop) const {
  const std::string area = crop.empty() ? std::string() : " -crop " + crop;
  // The threshold turns each colour value into 0 or full, so the mean is the share above it: a
  // quarter of the screen white gives 0.25.
  const ProcessResult r = TestRun({"/bin/sh", "-c",
                                   "import -display " + display_ + " -window root" + area + " png:- | convert - -threshold " +
                                       std::to_string(percent) + "% -format '%[fx:mean]' info:"},
                                  {}, {}, 20);
  char* end = nullptr;
  const double share = std::strtod(r.output.c_str(), &end);
  // Standard error is in the output too, so a message ahead of the number leaves strtod nothing to
  // read and gives -1.
  return r.exit_code == 0 && end != r.output.c_str() ? share : -1.0;
}

bool TestXvfb::wait_for_picture(double seconds, double share, double percent, const std::string& crop) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // A failed screenshot gives -1, which does not exceed a share of 0 or more, so it is just
    // tried again.
    if (lit_share(percent, crop) > share) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// `seconds` applies twice, first to the window and then to the key. `pid` must be a child of this
// process, as waitid sees no others.
bool TestXvfb::send_key_to_show(const std::string& key, double seconds, int pid) const {
  if (!wait_for_show(seconds)) return false;
  // A key sent before the window has the input focus is lost: repeat it
  // until the process ends (seen without reaping it).
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // xdotool's own status is no guide: it can fail while the key still
    // arrives (the window going away under it). The process ending is.
    send_key(key);
    // About 300 ms of looking for the end between two key presses. WNOWAIT leaves the exit status
    // for the wait4 in TestRun, and si_pid stays 0 while the process still runs.
    for (int i = 0; i < 30; ++i) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return false;
}

std::string ShowPath(const std::string& relative) { return std::string(QEL_SHOW_DIR) + "/" + relative; }

// Gives a running total, so compare two calls; 0 when the file cannot be opened or parsed.
uint64_t TestBytesRead() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return 0;
  unsigned long long rchar = 0;
  if (std::fscanf(f, "rchar: %llu", &rchar) != 1) rchar = 0;
  std::fclose(f);
  return rchar;
}

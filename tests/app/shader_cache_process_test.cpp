// The process that fills the shader cache, with the show as a real process
// under Xvfb and an empty cache of its own: it runs at the lowest priority
// and ends, the show's warm-up steps end before the second time window, the
// process ends with the show however the show ends, and none starts where
// the cache is disabled or a run starts too late to wait for it.
#include "test_support.h"
#include "timeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What /proc says of a process: its parent, state, nice value and policy.
struct ProcInfo {
  bool exists = false;
  int ppid = 0;
  char state = '?';
  int nice = 0;
  int policy = -1;
};

ProcInfo proc_info(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  ProcInfo p;
  if (!std::getline(in, line)) return p;
  // After the command name in parentheses: field 3 (state) onwards.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string v; rest >> v;) f.push_back(v);
  if (f.size() < 39) return p;
  p.exists = true;
  p.state = f[0][0];
  p.ppid = std::stoi(f[1]);
  p.nice = std::stoi(f[16]);   // field 19
  p.policy = std::stoi(f[38]);  // field 41
  return p;
}

// The filling process the show `parent` started, or -1.
int find_filler(int parent) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (proc_info(pid).ppid != parent) continue;
    std::ifstream cmd(e.path() / "cmdline");
    const std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (text.find("--fill-shader-cache") != std::string::npos) return pid;
  }
  return -1;
}

// Polls every 10 ms for up to `seconds` until the show `parent` has a
// filling process.
int wait_for_filler(int parent, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (const int pid = find_filler(parent); pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Gone, or a zombie nobody reaps: it runs no more.
bool ended(int pid) {
  for (int i = 0; i < 500; ++i) {
    const ProcInfo p = proc_info(pid);
    if (!p.exists || p.state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ShaderCacheFill : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = fs::temp_directory_path() / ("qel-shader-cache-" + std::to_string(getpid()));
    fs::remove_all(cache_);
    fs::create_directories(cache_);
  }
  void TearDown() override { fs::remove_all(cache_); }

  ProcessResult run(const TestXvfb& x, std::vector<std::string> args, const std::vector<std::string>& env,
                    const std::function<void(const TestChild&)>& during) {
    args.insert(args.begin(), ShowPath("qel"));
    std::vector<std::string> all = {x.env(), "SDL_VIDEODRIVER=x11", "MESA_SHADER_CACHE_DIR=" + cache_.string()};
    all.insert(all.end(), env.begin(), env.end());
    return TestRun(args, all, {}, 120, during);
  }
  size_t cache_files() const {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache_)) n += e.is_regular_file();
    return n;
  }

  fs::path cache_;
};

// Paused at 0 the show has all the time it wants: it holds its warm-up steps
// until the process has ended, then runs them.
TEST_F(ShaderCacheFill, RunsAtTheLowestPriorityAndEndsBeforeTheWarmUp) {
  TestXvfb x("800x600");
  ASSERT_TRUE(x.ready());
  ProcInfo seen;
  size_t done_at = std::string::npos, filled_at = std::string::npos;
  size_t files = 0;
  const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
    const int filler = wait_for_filler(child.pid, 60);
    // It takes its priority first thing, once it runs.
    for (int i = 0; i < 500 && (seen = proc_info(filler)).exists && seen.nice != 19; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    filled_at = child.wait_for("[warm-up] shader cache filled in ", 90);
    done_at = child.wait_for("[warm-up] done at show time 0 ms\n", 60);
    EXPECT_TRUE(filler > 0 && ended(filler)) << "the filling process runs on";
    files = cache_files();
    x.send_key_to_show("Escape", 30, child.pid);
  };
  const ProcessResult r = run(x, {"--paused", "--mute"}, {}, during);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  ASSERT_TRUE(seen.exists) << r.output;
  EXPECT_EQ(seen.nice, 19) << r.output;
  EXPECT_EQ(seen.policy, SCHED_BATCH) << r.output;
  ASSERT_NE(filled_at, std::string::npos) << r.output;
  ASSERT_NE(done_at, std::string::npos) << r.output;
  EXPECT_LT(filled_at, done_at) << r.output;
  EXPECT_GT(files, 20u) << "the cache was not filled";
  // The process wrote nothing into the show's output.
  EXPECT_EQ(r.output.find("--fill-shader-cache"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[init] --- subsystems"), r.output.rfind("[init] --- subsystems")) << r.output;
}

// Playing, at every picture path: the steps end before the second window
// whether the process ended first or the deadline came.
TEST_F(ShaderCacheFill, TheWarmUpEndsBeforeTheSecondWindowAtEveryPictureSize) {
  struct Case {
    const char* screen;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"800x600", {}},
      {"1920x1080", {"--fullscreen"}},
      {"1920x1080", {"--render", "1440x1080"}},
  };
  for (const Case& c : cases) {
    SetUp();
    TestXvfb x(c.screen);
    ASSERT_TRUE(x.ready());
    std::vector<std::string> args = c.args;
    args.push_back("--mute");
    const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
      child.wait_for("[warm-up] done at show time ", 60);
      x.send_key_to_show("Escape", 30, child.pid);
    };
    const ProcessResult r = run(x, args, {}, during);
    const std::string what = std::string(c.screen) + " " + (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.output;
    const size_t done = r.output.find("[warm-up] done at show time ");
    ASSERT_NE(done, std::string::npos) << what << "\n" << r.output;
    EXPECT_LT(std::stoul(r.output.substr(done + 27)), SHOW_WINDOW_START[1]) << what << "\n" << r.output;
    // One line says how the filling went, before the steps ended.
    const size_t result = r.output.find("[warm-up] shader cache ");
    EXPECT_LT(result, done) << what << "\n" << r.output;
    EXPECT_EQ(result, r.output.rfind("[warm-up] shader cache ")) << what << "\n" << r.output;
    TearDown();
  }
}

TEST_F(ShaderCacheFill, EndsWithTheShowHoweverTheShowEnds) {
  struct Case {
    const char* how;
    int signal;  // 0: Escape
  };
  for (const Case& c : {Case{"Escape", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGKILL", SIGKILL}}) {
    SetUp();
    TestXvfb x("800x600");
    ASSERT_TRUE(x.ready());
    int filler = -1;
    const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
      filler = wait_for_filler(child.pid, 60);
      if (c.signal == 0)
        x.send_key_to_show("Escape", 30, child.pid);
      else
        kill(child.pid, c.signal);
    };
    const ProcessResult r = run(x, {"--mute"}, {}, during);
    ASSERT_GT(filler, 0) << c.how << "\n" << r.output;
    EXPECT_TRUE(ended(filler)) << c.how;
    if (c.signal == SIGKILL)
      EXPECT_EQ(r.signal, SIGKILL) << c.how;
    else
      EXPECT_EQ(r.exit_code, 0) << c.how << "\n" << r.output;
    TearDown();
  }
}

// None where the cache is disabled, or where a run starts too late in the
// first window to wait for one.
TEST_F(ShaderCacheFill, NoneWhereTheCacheIsDisabledOrTheStartIsLate) {
  struct Case {
    std::vector<std::string> args, env;
  };
  const Case cases[] = {
      {{"--mute"}, {"MESA_SHADER_CACHE_DISABLE=true"}},
      {{"--mute", "--start", "12000"}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    TestXvfb x("800x600");
    ASSERT_TRUE(x.ready());
    int filler = -1;
    const std::function<void(const TestChild&)> during = [&](const TestChild& child) {
      child.wait_for("[warm-up] done at show time ", 60);
      filler = find_filler(child.pid);
      x.send_key_to_show("Escape", 30, child.pid);
    };
    const ProcessResult r = run(x, c.args, c.env, during);
    const std::string what = c.env.empty() ? c.args.back() : c.env[0];
    EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.output;
    EXPECT_EQ(filler, -1) << what;
    EXPECT_NE(r.output.find("[warm-up] done at show time "), std::string::npos) << what << "\n" << r.output;
    EXPECT_EQ(r.output.find("[warm-up] shader cache"), std::string::npos) << what << "\n" << r.output;
    TearDown();
  }
}

}  // namespace

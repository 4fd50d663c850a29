// The show as a real process: its failure paths with a library missing, the
// start-up log and Escape in a real X window (Xvfb, key sent with xdotool).
#include "test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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

// A copy of the show's executable with the chosen companion libraries.
class ShowCopy {
 public:
  explicit ShowCopy(const std::vector<std::string>& modules) {
    dir_ = fs::temp_directory_path() / ("qel-show-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_ / "Modules");
    fs::copy_file(ShowPath("qel"), dir_ / "qel");
    for (const std::string& m : modules) fs::copy_file(ShowPath("Modules/" + m), dir_ / "Modules" / m);
  }
  ~ShowCopy() { fs::remove_all(dir_); }
  std::string exe() const { return (dir_ / "qel").string(); }
  fs::path dir() const { return dir_; }
  void copy_content() {
    fs::copy(ShowPath("data"), dir_ / "data", fs::copy_options::recursive);
    fs::copy(ShowPath("textures"), dir_ / "textures", fs::copy_options::recursive);
  }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

const std::vector<std::string> kEnv = {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"};

const std::string kShutdownLog =
    "[exit] --- subsystems\n"
    "[exit] call : Uninit texture loader ...\n"
    "[exit] call : Uninit GLU unit ...\n"
    "[exit] call : Uninit GL unit ...\n"
    "[exit] call : Uninit window manager ...\n"
    "[exit] call : Release base lib ...\n"
    "[exit]\n";

TEST(ShowProcess, MissingBaseLibraryEndsWithCode1AndAMessage) {
  ShowCopy show({});
  const ProcessResult r = TestRun({show.exe()}, kEnv);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Modules/Base-w32.so not found ...\n");
}

TEST(ShowProcess, MissingWindowManagerLogsAndShutsDown) {
  ShowCopy show({"Base-w32.so", "TL.so"});
  const ProcessResult r = TestRun({show.exe()}, kEnv);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.output,
            "[init] --- subsystems\n"
            "[init] -------------------------\n"
            "[init] call : Window manager ...\n"
            "WM not loaded, please reinstall this software.\n" +
                kShutdownLog);
}

TEST(ShowProcess, WindowManagerThatCannotStartVideoEndsTheShow) {
  ShowCopy show({"Base-w32.so", "WM.so", "TL.so"});
  const ProcessResult r = TestRun({show.exe()}, {"SDL_VIDEODRIVER=no-such-driver", "ALSOFT_DRIVERS=null"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("[init] call : Window manager ...\nWM initialization error.\n" + kShutdownLog),
            std::string::npos)
      << r.output;
}

TEST(ShowProcess, MissingTextureLoaderLogsItsLinesAndShutsDown) {
  ShowCopy show({"Base-w32.so", "WM.so"});
  const ProcessResult r = TestRun({show.exe()}, kEnv);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("[init] call : Texture loader ...\n"
                          "[tl] lib: TL...\n"
                          "[tl] ...failed.\n"
                          "Hollow textura loader not found. Please reinstall this software.\n" +
                          kShutdownLog),
            std::string::npos)
      << r.output;
}

TEST(ShowProcess, AnAssetThatCannotBeReadEndsWithCode5NamingTheFile) {
  ShowCopy show({"Base-w32.so", "WM.so", "TL.so"});
  show.copy_content();
  {
    std::ofstream broken(show.dir() / "data" / "zentra03.ife", std::ios::trunc);
    broken << "2\n0\nnot a count\n";
  }
  const ProcessResult r = TestRun({show.exe()}, kEnv, {}, 120);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("data/zentra03.ife"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[ife] load: data/zentra04.ife"), std::string::npos);  // nothing after it
}

TEST(ShowProcess, AMissingSceneEndsWithCode5NamingTheFile) {
  ShowCopy show({"Base-w32.so", "WM.so", "TL.so"});
  show.copy_content();
  fs::remove(show.dir() / "data" / "gears.vnt");
  const ProcessResult r = TestRun({show.exe()}, kEnv, {}, 120);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("data/gears.vnt"), std::string::npos) << r.output;
}

// --- a real window under Xvfb ------------------------------------------------

bool have(const char* tool) {
  return TestRun({"/bin/sh", "-c", std::string("command -v ") + tool}).exit_code == 0;
}

class Xvfb {
 public:
  Xvfb() {
    display_ = ":" + std::to_string(90 + getpid() % 400);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Xvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const {
    return TestRun({"/usr/bin/xdpyinfo", "-display", display_}, {}, {}, 5).exit_code == 0;
  }
  std::string env() const { return "DISPLAY=" + display_; }

 private:
  std::string display_;
  pid_t pid_;
};

TEST(ShowProcess, EscapeEndsARunningShowWithCode0) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  Xvfb x;
  ASSERT_TRUE(x.ready());
  const std::string log = (fs::temp_directory_path() / ("qel-escape-" + std::to_string(getpid()) + ".log")).string();
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = freopen(log.c_str(), "w", stderr);
    (void)f;
    putenv(const_cast<char*>("ALSOFT_DRIVERS=null"));
    putenv(const_cast<char*>("SDL_VIDEODRIVER=x11"));
    std::string d = x.env();
    putenv(d.data());
    execl(ShowPath("qel").c_str(), "qel", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the window is there and the main loop runs.
  bool found = false;
  for (int i = 0; i < 300 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    found = TestRun({"/usr/bin/xdotool", "search", "--name", "^qel$"}, {x.env()}, {}, 5).exit_code == 0;
  }
  ASSERT_TRUE(found) << "no window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the show ended before Escape";
  TestRun({"/usr/bin/xdotool", "key", "Escape"}, {x.env()}, {}, 5);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(log);
  ASSERT_TRUE(ended) << "Escape did not end the show\n" << text.str();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();

  // The start-up log of a real start, in order.
  const std::vector<std::string> expected = {
      "[init] --- subsystems",       "[init] -------------------------",
      "[init] call : Window manager ...", "[init] -------------------------",
      "[init] call : GL unit ...",   "[init] -------------------------",
      "[init] call : GLU unit ...",  "[init] -------------------------",
      "[init] call : Texture loader ...", "[tl] lib: TL...",
      "[tl] ...loaded.",             "[init] --- end",
      "[gl] --- check extensions:",  "[gl] - GL_EXT_compiled_vertex_array : available",
  };
  std::istringstream lines(text.str());
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l) && got.size() < expected.size();) got.push_back(l);
  EXPECT_EQ(got, expected);
  EXPECT_NE(text.str().find("[gl]   - supported DXTC modes (12): DXT1 DXT3 DXT5\n"), std::string::npos);
  EXPECT_EQ(text.str().find("[exit]"), std::string::npos);  // the normal end runs no shut-down list
}

}  // namespace

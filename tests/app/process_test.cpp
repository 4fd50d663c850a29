// The show as a real process: its failure paths with a library missing, the
// start-up log and Escape in a real X window (Xvfb, key sent with xdotool),
// and one table of damaged show folders, environments and tool arguments.
#include "test_support.h"
#include "timeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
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
  void copy_modules() {
    for (const auto& e : fs::directory_iterator(ShowPath("Modules")))
      fs::copy_file(e.path(), dir_ / "Modules" / e.path().filename(), fs::copy_options::overwrite_existing);
  }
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

// --- damaged show folders -----------------------------------------------------

// Replaces a file of the copy with new bytes.
// A FIFO with no writer in place of the file `p`: a reader that opened it
// plainly would wait for ever.
void make_fifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// One plain chunk: "Q7", type, id, count, size, packed size 0, index, payload.
std::string chunk(uint8_t type, uint8_t id, int32_t count, int32_t index, const std::string& payload) {
  return std::string("Q7") + static_cast<char>(type) + static_cast<char>(id) + le32(count) +
         le32(static_cast<int32_t>(payload.size())) + le32(0) + le32(index) + payload;
}

// A scene file of `bytes` bytes whose table chunk (5 materials, 6 objects)
// claims `count` records: large enough to pass the "no more records than the
// file could describe" test, so only the record limit stands between it and
// a table of several gigabytes.
std::string huge_table_scene(uint8_t table_id, int32_t count, size_t bytes) {
  const std::string head = chunk(1, 1, 1, 0, std::string(1, '\1')) + chunk(1, 2, 1, 0, std::string(1, '\2'));
  const std::string table = chunk(3, table_id, 1, 0, le32(count));
  // Filler: one chunk of an id nothing defines, read past unseen.
  const size_t filler = bytes - head.size() - table.size() - 20;
  return head + chunk(1, 200, static_cast<int32_t>(filler), 0, std::string(filler, '\0')) + table;
}

struct DamageCase {
  const char* name;
  std::function<void(const fs::path& show)> damage;  // applied to a full copy
  std::vector<std::string> env;                      // on top of a display and the null audio output
  int exit_code;
  std::string message;  // must appear in the output
  bool escape = false;  // the show starts playing: end it with Escape
};

const std::vector<DamageCase>& damage_cases() {
  static const std::vector<DamageCase> cases = {
      {"intact show", [](const fs::path&) {}, {}, 0, "[ife] load: data/bkgend.ife", true},
      // libraries
      {"base library missing", [](const fs::path& d) { fs::remove(d / "Modules/Base-w32.so"); }, {}, 1,
       "Modules/Base-w32.so not found"},
      {"base library is another library",
       [](const fs::path& d) {
         fs::remove(d / "Modules/Base-w32.so");
         fs::copy_file(d / "Modules/TL.so", d / "Modules/Base-w32.so");
       },
       {}, 1, "Modules/Base-w32.so is not the base library"},
      {"base library is not a library",
       [](const fs::path& d) { write_file(d / "Modules/Base-w32.so", "not a library\n"); }, {}, 1,
       "Modules/Base-w32.so not found"},
      {"window manager missing", [](const fs::path& d) { fs::remove(d / "Modules/WM.so"); }, {}, 2,
       "WM not loaded"},
      {"window manager is not a library", [](const fs::path& d) { write_file(d / "Modules/WM.so", "\x7f" "ELF"); },
       {}, 2, "WM not loaded"},
      {"texture loader missing", [](const fs::path& d) { fs::remove(d / "Modules/TL.so"); }, {}, 2,
       "Hollow textura loader not found"},
      {"texture loader is another library",
       [](const fs::path& d) {
         fs::remove(d / "Modules/TL.so");
         fs::copy_file(d / "Modules/WM.so", d / "Modules/TL.so");
       },
       {}, 2, "Hollow textura loader not found"},
      // display and audio
      {"no display", [](const fs::path&) {}, {"DISPLAY="}, 4, "no display could be opened"},
      {"a display nobody serves", [](const fs::path&) {}, {"DISPLAY=:473"}, 4, "no display could be opened"},
      {"offscreen driver asked for", [](const fs::path&) {}, {"SDL_VIDEODRIVER=offscreen"}, 4,
       "no display could be opened"},
      {"video driver that does not exist", [](const fs::path&) {}, {"SDL_VIDEODRIVER=no-such-driver"}, 2,
       "WM initialization error."},
      {"no audio device", [](const fs::path&) {}, {"ALSOFT_DRIVERS=no-such-output"}, 3,
       "no audio device could be opened"},
      // music: logged, and the show goes on without it
      {"music missing", [](const fs::path& d) { fs::remove(d / "data/music.ogg"); }, {}, 0,
       "sound: cannot play \"data/music.ogg\"", true},
      {"music is not a sound file", [](const fs::path& d) { write_file(d / "data/music.ogg", "OggS but not really"); },
       {}, 0, "sound: cannot play \"data/music.ogg\"", true},
      // overlays
      {"overlay with a bad count",
       [](const fs::path& d) { write_file(d / "data/zentra03.ife", "2\n0\nnot a count\n"); }, {}, 5,
       "data/zentra03.ife"},
      {"overlay missing", [](const fs::path& d) { fs::remove(d / "data/hitflash.ife"); }, {}, 5, "data/hitflash.ife"},
      {"overlay empty", [](const fs::path& d) { write_file(d / "data/xfade.ife", ""); }, {}, 5, "data/xfade.ife"},
      {"overlay with huge counts",
       [](const fs::path& d) { write_file(d / "data/zentra01.ife", "2147483647\n2147483647\n"); }, {}, 5,
       "data/zentra01.ife"},
      // scenes
      {"scene missing", [](const fs::path& d) { fs::remove(d / "data/gears.vnt"); }, {}, 5, "data/gears.vnt"},
      {"scene truncated",
       [](const fs::path& d) {
         const fs::path p = d / "data/dino.vnt";
         fs::resize_file(p, fs::file_size(p) / 2 + 7);
       },
       {}, 5, "data/dino.vnt"},
      {"scene that is text", [](const fs::path& d) { write_file(d / "data/worm.vnt", "hello\n"); }, {}, 5,
       "data/worm.vnt"},
      {"scene of 56 MB claiming 2500000 objects",
       [](const fs::path& d) { write_file(d / "data/squid.vnt", huge_table_scene(6, 2500000, 56u << 20)); }, {}, 5,
       "data/squid.vnt: offset"},
      {"scene of 56 MB claiming 2500000 materials",
       [](const fs::path& d) { write_file(d / "data/pyramid.vnt", huge_table_scene(5, 2500000, 56u << 20)); }, {},
       5, "data/pyramid.vnt: offset"},
      // textures: logged, and the show goes on
      {"texture missing", [](const fs::path& d) { fs::remove(d / "textures/sand.jpg"); }, {}, 0,
       "Texture Loader Error. ( textures/sand.jpg )", true},
      {"texture that is not an image",
       [](const fs::path& d) { write_file(d / "textures/metal.jpg", "\xff\xd8junk"); }, {}, 0,
       "Texture Loader Error. ( textures/metal.jpg )", true},
      // a FIFO in place of an asset ends or goes on as a missing file does
      {"texture that is a FIFO", [](const fs::path& d) { make_fifo(d / "textures/metal.jpg"); }, {}, 0,
       "Texture Loader Error. ( textures/metal.jpg )", true},
      {"overlay that is a FIFO", [](const fs::path& d) { make_fifo(d / "data/zentra04.ife"); }, {}, 5,
       "data/zentra04.ife: is not a regular file"},
      {"scene that is a FIFO", [](const fs::path& d) { make_fifo(d / "data/gears.vnt"); }, {}, 5,
       "data/gears.vnt: is not a regular file"},
      {"music that is a FIFO", [](const fs::path& d) { make_fifo(d / "data/music.ogg"); }, {}, 0,
       "sound: cannot play \"data/music.ogg\": is not a regular file", true},
  };
  return cases;
}

class DamagedShow : public ::testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() { xvfb_ = new TestXvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  static inline TestXvfb* xvfb_ = nullptr;
};

// Peak memory of the intact show in a real window, measured once.
long intact_show_rss_kb(const TestXvfb& x) {
  static long kb = [&] {
    ShowCopy show({});
    show.copy_modules();
    show.copy_content();
    const ProcessResult r = TestRun({show.exe()}, {x.env(), "ALSOFT_DRIVERS=null", "SDL_VIDEODRIVER="}, {}, 120,
                                    [&](int pid) { x.send_key_to_show("Escape", 60, pid); });
    if (r.exit_code != 0) ADD_FAILURE() << "the intact show:\n" << r.output;
    return r.exit_code == 0 ? r.max_rss_kb : 0L;
  }();
  return kb;
}

TEST_P(DamagedShow, EndsAsDocumented) {
  if (!xvfb_->ready() || !TestHave("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  const DamageCase& c = damage_cases()[GetParam()];
  ShowCopy show({});
  show.copy_modules();
  show.copy_content();
  c.damage(show.dir());
  std::vector<std::string> env = {xvfb_->env(), "ALSOFT_DRIVERS=null", "SDL_VIDEODRIVER="};
  env.insert(env.end(), c.env.begin(), c.env.end());
  bool escaped = false;
  const ProcessResult r = TestRun({show.exe()}, env, {}, 120, [&](int pid) {
    if (c.escape) escaped = xvfb_->send_key_to_show("Escape", 60, pid);
  });
  EXPECT_FALSE(r.timed_out) << c.name;
  EXPECT_EQ(r.signal, 0) << c.name;
  EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.output << "(display still served: " << xvfb_->ready() << ")";
  EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": no \"" << c.message << "\" in\n" << r.output;
  if (c.escape) {
    EXPECT_TRUE(escaped) << c.name << ": the window never appeared";
  }
  // Nothing a damaged file says may make the show take much more memory than
  // the intact show (whose own peak varies by about 100 MB from run to run
  // with the renderer's threads and the moment of the key).
  const long intact = intact_show_rss_kb(*xvfb_);
  ASSERT_GT(intact, 0) << "the intact show did not run";
  EXPECT_LE(r.max_rss_kb, 2 * intact) << c.name << ": peak " << r.max_rss_kb << " KB, intact " << intact;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedShow, ::testing::Range<size_t>(0, damage_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           std::string n = damage_cases()[param.param].name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return std::to_string(param.param) + "_" + n;
                         });

// --- tools with bad arguments and damaged files ----------------------------------

TEST(ToolProcess, BadArgumentsAndFilesEndWithAMessageAndNonZero) {
  const fs::path dir = fs::temp_directory_path() / ("qel-tools-" + std::to_string(getpid()));
  fs::create_directories(dir);
  write_file(dir / "huge.vnt", huge_table_scene(6, 2500000, 56u << 20));
  write_file(dir / "bad.ife", "1\n1\n");
  struct ToolCase {
    const char* name;
    std::vector<std::string> args;  // the first is the tool's name in the show folder
    std::string message;
  };
  const std::vector<ToolCase> cases = {
      {"render: negative time", {"qel-render", "--at", "-5", "-o", (dir / "x.png").string()}, "--at"},
      {"render: no output", {"qel-render", "--at", "5"}, "--output"},
      {"render: folder that does not exist", {"qel-render", "--at", "5", "-o", "/no/such/dir/x.png"},
       "no such folder"},
      {"scene: file missing", {"qel-scene", "info", (dir / "none.vnt").string()}, "none.vnt"},
      {"scene: 2500000 objects", {"qel-scene", "info", (dir / "huge.vnt").string()},
       "objectcount 2500000 is more than the limit of 65536 records"},
      {"scene: validate the same", {"qel-scene", "validate", (dir / "huge.vnt").string()}, "huge.vnt"},
      {"scene: unknown subcommand", {"qel-scene", "explode"}, "subcommand"},
      {"ife: truncated overlay", {"qel-ife", "check", (dir / "bad.ife").string()}, "bad.ife"},
  };
  for (const ToolCase& c : cases) {
    std::vector<std::string> argv = c.args;
    argv[0] = ShowPath(argv[0]);
    const ProcessResult r = TestRun(argv, {"SDL_VIDEODRIVER=offscreen"}, {}, 120);
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_GT(r.exit_code, 0) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": no \"" << c.message << "\" in\n"
                                                           << r.output;
    EXPECT_LT(r.max_rss_kb, 512 * 1024) << c.name;
  }
  fs::remove_all(dir);
}

// --- a real window under Xvfb ------------------------------------------------

TEST(ShowProcess, EscapeEndsARunningShowWithCode0) {
  if (!TestHave("Xvfb") || !TestHave("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TestXvfb x;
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
  // The main loop runs once the title's nebula fades in on the screen.
  EXPECT_TRUE(x.wait_for_picture(60, 0.02, 5)) << "no picture";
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

// Escape at moments spread over the time windows ends the show with 0 where
// it is: its last frame lies in the time window of the moment, not at the
// window's end or the show's. The show starts at the moment (--start) with
// its counter on (--stats), and the key goes once the counter is on the
// screen. The time from the key to the end is printed, not checked: alone on
// this machine 160 to 180 ms, of which about 100 ms is SDL waiting, in 10 ms
// steps, for a window manager to confirm that the full-screen window left
// full screen before it destroys it (the test's X server has none, so that
// wait always runs out; under a window manager it ends at once).
// QEL_ESCAPE_MOMENTS sets how many (one per window in turn, at a random point
// of it; 3 by default, 20 for the full check of docs/reliability.md).
TEST(ShowProcess, EscapeAtMomentsOfEveryWindowEndsTheShowAtOnce) {
  if (!TestHave("Xvfb") || !TestHave("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TestXvfb x;
  ASSERT_TRUE(x.ready());
  const char* n_text = std::getenv("QEL_ESCAPE_MOMENTS");
  const int moments = n_text ? std::max(1, std::atoi(n_text)) : 3;
  const fs::path csv = fs::temp_directory_path() / ("qel-escape-" + std::to_string(getpid()) + ".csv");
  std::mt19937 random(20261215);
  for (int k = 0; k < moments; ++k) {
    const size_t w = static_cast<size_t>(k) % SHOW_WINDOW_START.size();
    const uint32_t begin = SHOW_WINDOW_START[w];
    const uint32_t end = w + 1 < SHOW_WINDOW_START.size() ? SHOW_WINDOW_START[w + 1] : SHOW_LENGTH_MS;
    // At least 5 s before the window's end, room for a slow screenshot.
    const uint32_t moment = begin + std::uniform_int_distribution<uint32_t>(0, end - begin - 5000)(random);
    std::chrono::steady_clock::time_point key_sent;
    bool sent = false;
    const ProcessResult r = TestRun({ShowPath("qel"), "--start", std::to_string(moment), "--stats=" + csv.string()},
                                    {x.env(), "ALSOFT_DRIVERS=null", "SDL_VIDEODRIVER="}, {}, 240, [&](int) {
                                      // The counter's white text in the top left corner: the main
                                      // loop draws.
                                      if (!x.wait_for_show(60) || !x.wait_for_picture(60, 0.002, 80, "200x30+0+0"))
                                        return;
                                      key_sent = std::chrono::steady_clock::now();
                                      sent = x.send_key("Escape");
                                    });
    ASSERT_TRUE(sent) << "moment " << moment << ": no window or no counter";
    EXPECT_FALSE(r.timed_out) << "moment " << moment;
    EXPECT_EQ(r.exit_code, 0) << "moment " << moment << "\n" << r.output;
    std::ifstream in(csv);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    fs::remove(csv);
    const uint32_t shown = static_cast<uint32_t>(std::strtoul(last.c_str(), nullptr, 10));
    EXPECT_GE(shown, moment) << "last frame: " << last;
    EXPECT_LT(shown, end) << "moment " << moment << " (window " << w + 1 << "): the show played on";
    const double ms = std::chrono::duration<double, std::milli>(r.ended - key_sent).count();
    std::printf("Escape at %u ms (window %zu): ended %.0f ms after the key, last frame at %u ms\n", moment, w + 1, ms,
                shown);
  }
}

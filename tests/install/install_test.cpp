// The installed show: `cmake --install` of the build under a temporary
// DESTDIR with the package's prefix (/usr), then the programs run from an
// unrelated folder through the links in bin/ as a user starts them from PATH.
// They must find their folder under lib/qel/, write their output where they
// were started and nothing into the installed tree.
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kPrograms[] = {"qel", "qel-render", "qel-capture", "qel-view", "qel-scene", "qel-ife", "qel-forge"};

std::vector<unsigned char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file and link below `root` with its size and modification time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::file_status st = e.symlink_status();
    std::string what = std::to_string(static_cast<int>(st.type()));
    if (fs::is_regular_file(st))
      what += " " + std::to_string(e.file_size()) + " " +
              std::to_string(e.last_write_time().time_since_epoch().count());
    else if (fs::is_symlink(st))
      what += " -> " + fs::read_symlink(e.path()).string();
    files[fs::relative(e.path(), root).string()] = what;
  }
  return files;
}

class InstalledShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dest_ = new fs::path(fs::temp_directory_path() / ("qel-install-" + std::to_string(getpid())));
    fs::remove_all(*dest_);
    fs::create_directories(*dest_);
    install_ = new ProcessResult(TestRun({QEL_CMAKE_COMMAND, "--install", QEL_BUILD_DIR, "--prefix", "/usr"},
                                         {"DESTDIR=" + dest_->string()}, {}, 300));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dest_);
    delete dest_;
    delete install_;
  }
  void SetUp() override {
    ASSERT_EQ(install_->exit_code, 0) << install_->output;
    work_ = fs::temp_directory_path() / ("qel-install-work-" + std::to_string(getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  static fs::path usr() { return *dest_ / "usr"; }

  static fs::path* dest_;
  static ProcessResult* install_;
  fs::path work_;
};
fs::path* InstalledShow::dest_;
ProcessResult* InstalledShow::install_;

TEST_F(InstalledShow, HoldsTheShowFolderLinksDesktopEntryIconAndReadme) {
  const fs::path lib = usr() / "lib" / "qel";
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const fs::path link = usr() / "bin" / program;
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/qel") / program);
    EXPECT_EQ(fs::canonical(link), fs::canonical(lib / program));
    EXPECT_EQ(access(link.c_str(), X_OK), 0);
  }
  for (const char* file : {"Modules/Base-w32.so", "Modules/WM.so", "Modules/TL.so", "data/music.ogg",
                           "data/gears.vnt", "data/xfade.ife"})
    EXPECT_TRUE(fs::is_regular_file(lib / file)) << file;
  EXPECT_FALSE(fs::is_empty(lib / "textures"));

  const std::string desktop = read_text(usr() / "share/applications/qel.desktop");
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=qel\n", "\nExec=qel\n",
                           "\nIcon=qel\n", "\nTerminal=false\n"})
    EXPECT_NE(desktop.find(line), std::string::npos) << line << "\n" << desktop;

  const fs::path icon = usr() / "share/icons/hicolor/256x256/apps/qel.png";
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(stbi_info(icon.c_str(), &w, &h, &n)) << icon;
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(n, 4);
  unsigned char* px = stbi_load(icon.c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  // Transparent corners, an opaque middle.
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[(128 * 256 + 128) * 4 + 3], 255);
  stbi_image_free(px);

  EXPECT_EQ(read_file(usr() / "share/doc/qel/README.md"), read_file(QEL_SOURCE_DIR "/README.md"));
}

// From a folder of its own, through the link in bin/ and through a link the
// user made elsewhere: the same frame as the build's qel-render.
TEST_F(InstalledShow, RenderRunsFromAnyFolderThroughItsLinks) {
  const ProcessResult built = TestRun({ShowPath("qel-render"), "--at", "60000", "-o", "built.png"},
                                      {"DISPLAY=", "ALSOFT_DRIVERS=none"}, work_.string(), 120);
  ASSERT_EQ(built.exit_code, 0) << built.output;
  const std::vector<unsigned char> expected = read_file(work_ / "built.png");

  fs::create_directories(work_ / "mybin");
  fs::create_symlink(usr() / "bin" / "qel-render", work_ / "mybin" / "qel-render");
  const auto before = snapshot(*dest_);
  for (const fs::path& program : {usr() / "bin" / "qel-render", work_ / "mybin" / "qel-render"}) {
    SCOPED_TRACE(program);
    fs::remove(work_ / "x.png");
    const ProcessResult r =
        TestRun({program.string(), "--at", "60000", "-o", "x.png"}, {"DISPLAY=", "ALSOFT_DRIVERS=none"}, work_.string(), 120);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(work_ / "x.png"), expected);
  }
  EXPECT_EQ(snapshot(*dest_), before);
}

// The show itself, windowed under Xvfb from another folder, ended with
// Escape; the installed tree is left as it was.
TEST_F(InstalledShow, ShowPlaysFromAnyFolderAndWritesNothingIntoItsFolder) {
  TestXvfb x;
  if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
  const auto before = snapshot(*dest_);
  bool ended = false;
  const ProcessResult r = TestRun({(usr() / "bin" / "qel").string(), "--windowed"},
                                  {x.env(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null"}, work_.string(), 120,
                                  [&](int pid) { ended = x.send_key_to_show("Escape", 60, pid); });
  EXPECT_TRUE(ended) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(snapshot(*dest_), before);
  EXPECT_TRUE(fs::is_empty(work_));
}

}  // namespace

// Every tool that writes a file writes it only where it was told, and only as
// a regular file: a FIFO, a device, a folder or a link to one in the
// output's place is refused before any work with the tool's code for an
// output it cannot write, and stays as it was; a link to a regular file
// writes the file it names. A name the file system cannot take ends with a
// message, not an abort.
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Tool {
  const char* name;
  std::vector<std::string> args;  // "OUT" stands for the output
};

std::vector<Tool> writers() {
  const std::string gears = ShowPath("data/gears.vnt");
  return {
      {"qel-capture", {"--quiet", "--from", "60000", "--to", "60050", "-o", "OUT"}},
      {"qel-render", {"--at", "60000", "-o", "OUT"}},
      {"qel-scene", {"save", gears, "-o", "OUT"}},
      {"qel-scene", {"config", gears, "-o", "OUT"}},
      {"qel-forge", {"--icon", "OUT"}},
  };
}

ProcessResult run(const Tool& tool, const std::string& out, const fs::path& dir) {
  std::vector<std::string> argv = {ShowPath(tool.name)};
  for (const std::string& a : tool.args) argv.push_back(a == "OUT" ? out : a);
  return TestRun(argv, {"DISPLAY=", "ALSOFT_DRIVERS=null"}, dir.string(), 120);
}

class OutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qel-output-paths-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(OutputPaths, WhatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
  fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
  struct Case {
    std::string out, says;
  } cases[] = {
      {"fifo", "is not a regular file (a FIFO)"},
      {"folder", "is not a regular file (a folder)"},
      {"to-fifo", "a symbolic link that does not name a regular file"},
      {"dangling", "a symbolic link that does not name a regular file"},
      {"", "no output named"},
      {std::string(300, 'n') + ".out", "File name too long"},
      {"no-such-folder/x", "no such folder"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The device of the first report (as root only): /dev/full's numbers.
  if (mknod((dir_ / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0)
    all.push_back({"full", "is not a regular file (a character device)"});
  for (const Tool& tool : writers())
    for (const Case& c : all) {
      const ProcessResult r = run(tool, c.out, dir_);
      EXPECT_FALSE(r.timed_out) << tool.name << " " << c.out;
      EXPECT_EQ(r.exit_code, 1) << tool.name << " " << c.out << "\n" << r.output;
      EXPECT_NE(r.output.find(c.says), std::string::npos) << tool.name << " " << c.out << "\n" << r.output;
    }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-fifo"));
  if (fs::exists(dir_ / "full")) {
    EXPECT_TRUE(fs::is_character_file(dir_ / "full"));
  }
  // Nothing else was left behind (no partial or temporary file).
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, all.size() - 3u);  // the empty, the long and the missing-folder names made nothing
}

TEST_F(OutputPaths, ALinkToARegularFileWritesThatFile) {
  for (const Tool& tool : writers()) {
    const fs::path file = dir_ / "file", link = dir_ / "link";
    std::ofstream(file) << "old";
    fs::create_symlink(file, link);
    const ProcessResult r = run(tool, "link", dir_);
    EXPECT_EQ(r.exit_code, 0) << tool.name << "\n" << r.output;
    EXPECT_TRUE(fs::is_symlink(link)) << tool.name;
    EXPECT_GT(fs::file_size(file), 3u) << tool.name;
    fs::remove(link);
    fs::remove(file);
  }
}

}  // namespace

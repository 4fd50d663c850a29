/*
 * Each test works in a folder whose path ends in the process id, so test binaries running at once
 * stay apart. Files are written and read there in binary mode, and tools start with it as their
 * working directory.
 */
#include "temp_dir_test.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

TempDirTest::TempDirTest(std::string name, std::string tool) : name_(std::move(name)), tool_(std::move(tool)) {}

void TempDirTest::SetUp() {
  dir_ = fs::temp_directory_path() / (name_ + "-" + std::to_string(getpid()));
  fs::create_directories(dir_);
}

void TempDirTest::TearDown() { fs::remove_all(dir_); }

std::string TempDirTest::Write(const std::string& name, const std::string& text) const {
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // path is returned.
  std::ofstream(dir_ / name, std::ios::binary) << text;
  return (dir_ / name).string();
}

std::string TempDirTest::Read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ProcessResult TempDirTest::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {ShowPath(tool_)};
  argv.insert(argv.end(), args.begin(), args.end());
  return TestRun(argv, {}, dir_.string());
}

ProcessResult TempDirTest::RunStdout(const std::vector<std::string>& args) const {
  // The tool's path becomes $0 and the arguments $@, so no quoting is needed; exec makes the exit
  // code the tool's own.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", ShowPath(tool_)};
  argv.insert(argv.end(), args.begin(), args.end());
  return TestRun(argv, {}, dir_.string());
}

ProcessResult TempDirTest::RunHeadless(const std::string& tool, std::vector<std::string> args) const {
  args.insert(args.begin(), ShowPath(tool));
  return TestRun(args, {"DISPLAY=", "ALSOFT_DRIVERS=none"}, dir_.string(), 120);
}

// The whole show, start to end, as `make run` plays it: under a virtual X
// display with OpenAL Soft's null output. It must end by itself after
// 158.88 seconds with exit code 0, having loaded every asset without an
// error line.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(Show, PlaysToTheEndAndExitsCleanly) {
  if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = TestRun({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24", ShowPath("qel")},
                                  {"ALSOFT_DRIVERS=null", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, {}, 400);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_GE(seconds, 158.88) << "the show ended early";
  for (const char* overlay : {"zentra01", "zentra02", "zentra03", "zentra04", "zentra05", "zentra06", "zentra07",
                              "zentra08", "zentra09", "xfade", "hitflash", "flashend", "bkgend"})
    EXPECT_NE(r.output.find(std::string("[ife] load: data/") + overlay + ".ife"), std::string::npos) << overlay;
  for (const char* bad : {"Texture Loader Error", "Chunk size corruption !", "not found", "Scene not renderable"})
    EXPECT_EQ(r.output.find(bad), std::string::npos) << "log line \"" << bad << "\" in:\n" << r.output;
}

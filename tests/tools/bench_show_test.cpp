// scripts/bench-show.py on a CSV of the show's --stats form: the per-window
// table, the long intervals with their show time, the plot; a file that is no
// such CSV ends with a message naming it.
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Script() { return std::string(QEL_SOURCE_DIR) + "/scripts/bench-show.py"; }

}  // namespace

TEST(BenchShow, TableLongIntervalsAndPlotFromTheShowsCsv) {
  if (!TestHave("python3")) GTEST_SKIP() << "python3 missing (package python3)";
  const fs::path dir = fs::temp_directory_path() / ("qel-bench-show-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    // A frame every 10 ms over the whole show, one of 150 ms at 40 s.
    std::ofstream csv(dir / "stats.csv");
    csv << "show_time_ms,frame_time_ms\n0,0.000\n";
    for (int t = 10; t < 158880; t += 10) csv << t << "," << (t == 40000 ? "150.000" : "10.000") << "\n";
  }
  const ProcessResult r = TestRun({"/usr/bin/env", "python3", Script(), "--csv", (dir / "stats.csv").string(), "--svg",
                                   (dir / "plot.svg").string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Window 1: 0 to 12899 without the 300 ms at each edge, 10 ms apart.
  EXPECT_NE(r.output.find("  1      1230    10.0    10.0    10.0    10.0     100.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  3      2280    10.0    10.0    10.0   150.0     100.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("intervals of 100 ms or more after the first frame: 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" 40.000 s  window 3    150.0 ms"), std::string::npos) << r.output;
  std::ifstream svg(dir / "plot.svg");
  const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("<svg", 0), 0u);
  EXPECT_NE(text.find(">16.7 ms</text>"), std::string::npos);
  EXPECT_NE(text.find("<polyline"), std::string::npos);
  EXPECT_NE(text.find("150 ms at 40.000 s"), std::string::npos);

  std::ofstream(dir / "bad.csv") << "time,value\n1,2\n";
  const ProcessResult bad = TestRun({"/usr/bin/env", "python3", Script(), "--csv", (dir / "bad.csv").string(), "--svg",
                                     (dir / "bad.svg").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.output.find("bad.csv: not a --stats CSV"), std::string::npos) << bad.output;
  EXPECT_FALSE(fs::exists(dir / "bad.svg"));
  fs::remove_all(dir);
}

// The player's frame statistics: what they keep while the show loops.
#include "stats.h"
#include "timeline.h"

#include <gtest/gtest.h>

namespace {

// Frames of `ms` each through one loop of the show, then `loops - 1` more.
void play_loops(int loops, double ms) {
  double wall = 0;
  for (int loop = 0; loop < loops; ++loop)
    for (uint32_t t = 0; t < SHOW_LENGTH_MS; t += static_cast<uint32_t>(ms)) {
      wall += ms;
      StatsFrame(t, wall, t > 0);
    }
}

TEST(Stats, WithoutAFileNothingGrowsWithTheFrames) {
  ResetStats();
  play_loops(3, 10.0);
  // Only the last seconds and the current window are kept.
  EXPECT_TRUE(Stats.rows.empty());
  EXPECT_LE(Stats.recent.size(), STATS_GRAPH_MS / 10 + 1);
  const uint32_t last_window = SHOW_LENGTH_MS - SHOW_WINDOW_START.back();
  EXPECT_LE(Stats.window_ms.size(), last_window / 10 + 1);
  EXPECT_EQ(Stats.window, 8);
  ResetStats();
}

TEST(Stats, WithAFileEveryFrameIsKeptForTheTable) {
  ResetStats();
  Stats.keep_rows = true;
  play_loops(1, 10.0);
  EXPECT_EQ(Stats.rows.size(), (SHOW_LENGTH_MS + 9) / 10);
  EXPECT_DOUBLE_EQ(Stats.rows.front().frame_ms, 0.0);
  EXPECT_DOUBLE_EQ(Stats.rows.back().frame_ms, 10.0);
  char buffer[2048] = {};
  std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(out, nullptr);
  StatsWriteTable(out);
  std::fclose(out);
  EXPECT_NE(std::string(buffer).find("\n8 "), std::string::npos) << buffer;
  ResetStats();
}

}  // namespace

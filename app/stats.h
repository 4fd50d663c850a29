// Frame statistics of the player (qel --stats[=FILE]).
//
// StatsFrame measures each frame: the wall time since the frame before (the
// interval a viewer gets; 0 for the first frame and for the first frame
// after a seek or a pause, which measure nothing). Only with a file to write
// (`keep_rows`) does it keep a row of every frame, 24 bytes each: the show
// may loop for days, and what the picture shows needs only the last
// seconds and the current time window. On the
// picture, DrawStatsGraph draws the last STATS_GRAPH_MS of intervals as bars
// in the top right corner, 0 to 50 ms high, with a line at 16.7 ms (60
// frames per second), and below the frame counter the current time window's
// median and 95th percentile so far.
//
// At exit, with a file: the CSV of every frame (show time, interval) and, on
// standard error, one table of the intervals per time window, one header
// line then one line per window that has frames, the last column the
// picture's size (picture.h) most of its frames were drawn at:
//
//   window frames median_ms p95_ms p99_ms worst_ms picture
//   1 774 16.412 17.020 18.310 25.114 1440x1080
//
// Percentiles are nearest-rank: the smallest interval that at least p % of
// the window's intervals do not exceed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr uint32_t STATS_GRAPH_MS = 2000;

struct StatsRow {
  uint32_t t;       // show time of the frame
  double frame_ms;  // wall time since the previous frame, 0 none
  int picture_height = 600;  // the picture's size it was drawn at (4:3)
};

struct StatsState {
  bool keep_rows = false;       // set for --stats=FILE
  std::vector<StatsRow> rows;   // every frame, while keep_rows
  // The last STATS_GRAPH_MS of wall time: intervals and when they ended.
  struct Recent {
    double wall_ms, frame_ms;
  };
  std::vector<Recent> recent;
  double wall_ms = 0;                 // wall time of the last frame
  int window = 0;                     // time window of the last frame
  std::vector<double> window_ms;      // its intervals so far
  std::string window_text;            // its median and p95, updated twice a second
  double window_text_wall = -1e9;     // when that text was made
};
// The stats module's state; ResetStats puts the member initialisers back.
extern StatsState Stats;
void ResetStats();

// The interval ending at wall time `wall_ms` for the frame at show time t,
// which it returns; `measured` false records it as 0 (a seek or a first
// frame).
double StatsFrame(uint32_t t, double wall_ms, bool measured);
// Nearest-rank percentile p (0..100) of `sorted`, 0 when empty.
double StatsPercentile(const std::vector<double>& sorted, double p);
// The per-window table, as written at exit.
void StatsWriteTable(std::FILE* out);
bool StatsWriteCsv(const std::string& path);
// The graph and the window's median and p95; needs the state the end of a
// frame leaves (identity matrices, texturing on).
void DrawStatsGraph();

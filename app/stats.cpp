// Frame statistics of the player. See stats.h.
#include "stats.h"

#include "GL.h"
#include "font.h"
#include "timeline.h"
#include "window.h"

#include <algorithm>
#include <cmath>
#include <map>

// Measures the time between frames and reports it as an on-screen graph, a table per show window
// and a CSV file. StatsFrame runs once per frame and feeds three stores: rows for the two reports,
// window_ms for the text line and recent for the graph. DrawStatsGraph only reads what StatsFrame
// left, so StatsFrame has to run first for the newest bar to be there.
StatsState Stats;

void ResetStats() { Stats = StatsState{}; }

namespace {

constexpr double kGraphTopMs = 50.0;  // bars reach the top of the graph at 50 ms
constexpr double kFrameMs60 = 1000.0 / 60.0;
// The graph's box in pixels of the 800 x 600 picture, from the top right:
// at another size of the picture it is drawn in the same units, its bars
// PictureScale() wide.
constexpr float kGraphW = 240.0f, kGraphH = 80.0f, kMargin = 8.0f;

// Maps 0, 400 and 800 pixels to -1, 0 and 1; ndc_y also flips the direction, since the graph
// counts pixels downwards.
float ndc_x(float px) { return -1.0f + 2.0f * px / PICTURE_DEFAULT_WIDTH; }
float ndc_y(float py_from_top) { return 1.0f - 2.0f * py_from_top / PICTURE_DEFAULT_HEIGHT; }

void window_text() {
  // Sorts a copy, so window_ms keeps its order of arrival.
  std::vector<double> sorted = Stats.window_ms;
  std::sort(sorted.begin(), sorted.end());
  char text[96];
  std::snprintf(text, sizeof text, "window %d  median %.1f ms  p95 %.1f ms", Stats.window,
                StatsPercentile(sorted, 50), StatsPercentile(sorted, 95));
  Stats.window_text = text;
}

}  // namespace

double StatsFrame(uint32_t t, double wall_ms, bool measured) {
  // An unmeasured frame counts as 0 ms, which the tests for ms > 0 leave out of the figures, but
  // its wall time is still stored as the start of the next interval.
  const double ms = measured ? wall_ms - Stats.wall_ms : 0.0;
  Stats.wall_ms = wall_ms;
  if (Stats.keep_rows) Stats.rows.push_back({t, ms, PictureHeight()});
  const int window = ShowWindowAt(t);
  if (window != Stats.window) {
    Stats.window = window;
    Stats.window_ms.clear();
    // A time far in the past makes the 500 ms test below succeed at once, so the text shows the
    // new window without delay.
    Stats.window_text_wall = -1e9;
  }
  if (ms > 0) {
    Stats.window_ms.push_back(ms);
    Stats.recent.push_back({wall_ms, ms});
  }
  size_t old = 0;
  while (old < Stats.recent.size() && Stats.recent[old].wall_ms < wall_ms - STATS_GRAPH_MS) ++old;
  // Entries arrive in time order, so the outdated ones are all at the front. This also keeps the
  // bars inside the graph's left edge.
  Stats.recent.erase(Stats.recent.begin(), Stats.recent.begin() + static_cast<std::ptrdiff_t>(old));
  if (wall_ms - Stats.window_text_wall >= 500.0) {
    window_text();
    Stats.window_text_wall = wall_ms;
  }
  return ms;
}

// Takes the nearest rank from values sorted in ascending order. With 10 values, p 50 gives rank 5,
// index 4; p 95 gives 9.5, rounded up to rank 10, the largest. An empty list gives 0.
double StatsPercentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
  const size_t i = rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(i, sorted.size() - 1)];
}

void StatsWriteTable(std::FILE* out) {
  std::fprintf(out, "window frames median_ms p95_ms p99_ms worst_ms picture\n");
  for (int w = 1; w <= static_cast<int>(SHOW_WINDOW_START.size()); ++w) {
    std::vector<double> ms;
    std::map<int, size_t> heights;  // frames drawn at each picture height
    for (const StatsRow& r : Stats.rows)
      if (r.frame_ms > 0 && ShowWindowAt(r.t) == w) {
        ms.push_back(r.frame_ms);
        ++heights[r.picture_height];
      }
    if (ms.empty()) continue;
    std::sort(ms.begin(), ms.end());
    // Names the height most frames were drawn at; on a tie the smaller height wins, as the map
    // runs upwards and max_element keeps the first.
    const int height = std::max_element(heights.begin(), heights.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                       })->first;
    std::fprintf(out, "%d %zu %.3f %.3f %.3f %.3f %dx%d\n", w, ms.size(), StatsPercentile(ms, 50),
                 StatsPercentile(ms, 95), StatsPercentile(ms, 99), ms.back(), height * 4 / 3, height);
  }
}

bool StatsWriteCsv(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "show_time_ms,frame_time_ms\n");
  for (const StatsRow& r : Stats.rows) std::fprintf(f, "%u,%.3f\n", r.t, r.frame_ms);
  // Flushing first brings out write errors that buffering would hide, such as a full disk.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  // fclose stands first in the condition so that the file is closed even when writing failed.
  return std::fclose(f) == 0 && written;
}

void DrawStatsGraph() {
  const float right = PICTURE_DEFAULT_WIDTH - kMargin, left = right - kGraphW;
  const float top = kMargin, bottom = kMargin + kGraphH;
  auto y_of = [&](double ms) {
    // Bars longer than 50 ms are cut at the top edge; 25 ms reaches half of the 80 pixels.
    return ndc_y(bottom - static_cast<float>(std::min(ms, kGraphTopMs) / kGraphTopMs) * kGraphH);
  };
  GLDISABLE(GL_TEXTURE_2D);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLCOLOR4F(0.0f, 0.0f, 0.0f, 0.6f);
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(ndc_x(left), ndc_y(top));
  GLVERTEX2F(ndc_x(right), ndc_y(top));
  GLVERTEX2F(ndc_x(right), ndc_y(bottom));
  GLVERTEX2F(ndc_x(left), ndc_y(bottom));
  GLEND();
  GLDISABLE(GL_BLEND);
  // One bar per interval, placed by when it ended: the newest at the right.
  // GL's line width is 1 here; at 800 x 600 it is left alone.
  const bool wide = PictureScale() != 1.0f;
  // The width has to change outside GLBEGIN and GLEND, where GL does not accept it.
  if (wide) GLLINEWIDTH(PictureScale());
  GLBEGIN(GL_LINES);
  for (const StatsState::Recent& r : Stats.recent) {
    const float x = right - static_cast<float>((Stats.wall_ms - r.wall_ms) / STATS_GRAPH_MS) * kGraphW;
    // Red marks an interval longer than two frames at 60 Hz, about 33.3 ms.
    if (r.frame_ms > kFrameMs60 * 2)
      GLCOLOR3F(1.0f, 0.3f, 0.2f);
    else
      GLCOLOR3F(0.3f, 1.0f, 0.4f);
    GLVERTEX2F(ndc_x(x), ndc_y(bottom));
    GLVERTEX2F(ndc_x(x), y_of(r.frame_ms));
  }
  // The yellow line marks one 60 Hz frame, a third of the way up.
  GLCOLOR3F(1.0f, 1.0f, 0.3f);
  GLVERTEX2F(ndc_x(left), y_of(kFrameMs60));
  GLVERTEX2F(ndc_x(right), y_of(kFrameMs60));
  GLEND();
  if (wide) GLLINEWIDTH(1.0f);
  GLCOLOR3F(1.0f, 1.0f, 1.0f);
  GLENABLE(GL_TEXTURE_2D);

  DrawScreenText(Stats.window_text, true, 0.01f, -0.035f);
}

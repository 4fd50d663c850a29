// qel: the show. Started from any directory; its base directory is the
// folder of the executable. Without options it plays once, borderless, with
// sound; the player options change only what they name:
//
//   --windowed       a normal 800 x 600 window with a border and the cursor
//   --start MS       begin at show time MS (the music too)
//   --loop           begin again at 0 after the end, until Escape
//   --stats[=FILE]   frames per second and show time in the top left corner;
//                    with FILE, a CSV of every frame written at exit
//   --mute           no audio device is opened
//   --watch          the show follows its files: a changed overlay, scene,
//                    image or music is loaded again between two frames
//   --help, --version
//
// A bad option or value prints the usage and ends with ExitCode::Usage.
#include "Base.h"
#include "font.h"
#include "reload.h"
#include "sound.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kVersion = "qel 1.0";

struct PlayerStats {
  bool show = false;
  std::string file;  // empty: no CSV
  struct Row {
    uint32_t t;
    double frame_ms;
  };
  std::vector<Row> rows;
  uint64_t last = 0;  // performance counter at the previous frame, 0 none
};
PlayerStats Stats;

// Wall time since the previous frame: the frame time a viewer gets.
void player_after_frame(uint32_t t) {
  const uint64_t now = SDL_GetPerformanceCounter();
  const double ms =
      Stats.last ? static_cast<double>(now - Stats.last) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency())
                 : 0.0;
  Stats.last = now;
  Stats.rows.push_back({t, ms});
  if (Stats.show) DrawFrameCounter(t);
}

void player_restart_music() { PlaySong(0); }

bool player_write_stats(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "show_time_ms,frame_time_ms\n");
  for (const PlayerStats::Row& r : Stats.rows) std::fprintf(f, "%u,%.3f\n", r.t, r.frame_ms);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // glibc's heap trimming makes frame times erratic under a software renderer.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);

  CLI::App app{"qel: the show. Escape ends it."};
  app.set_version_flag("--version", kVersion);
  bool windowed = false, loop = false, mute = false, watch = false;
  uint32_t start = 0;
  std::string stats_file;
  app.add_flag("--windowed", windowed, "a normal 800 x 600 window with a border instead of borderless full screen");
  app.add_option("--start", start, "begin at this show time, in milliseconds (0 to 158879)")
      ->check(CLI::Range(0u, SHOW_LENGTH_MS - 1));
  app.add_flag("--loop", loop, "begin again at 0 when the show ends, until Escape");
  CLI::Option* stats = app.add_option("--stats", stats_file,
                                      "show frames per second and show time; with =FILE, write a CSV of "
                                      "every frame (show time, frame time in ms) at exit")
                           ->expected(0, 1);
  app.add_flag("--mute", mute, "no sound: no audio device is opened");
  app.add_flag("--watch", watch,
               "follow the show's files: a changed overlay, scene, image or music is loaded again while the "
               "show plays; one that fails keeps the last good version and shows why");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    std::fputs(app.help().c_str(), stderr);
    return static_cast<int>(ExitCode::Usage);
  }

  Stats.show = stats->count() > 0;
  if (!stats_file.empty()) {
    // Relative to where we were started: the show changes into its folder.
    std::error_code ec;
    Stats.file = std::filesystem::absolute(stats_file, ec).string();
    FILE* probe = ec ? nullptr : std::fopen(Stats.file.c_str(), "a");
    if (!probe) {
      std::fprintf(stderr, "qel: --stats: cannot write %s\n", stats_file.c_str());
      return static_cast<int>(ExitCode::Usage);
    }
    std::fclose(probe);
    Stats.rows.reserve(16384);
  }
  DemoWindow.windowed = windowed;

  ShowModulesInit();
  ShowStartup(!mute, true, start);
  ShowRunOptions run;
  run.start = start;
  run.loop = loop;
  if (Stats.show) run.after_frame = player_after_frame;
  if (!mute) run.on_restart = player_restart_music;
  if (watch && ShowWatchStart(!mute)) run.between_frames = ShowWatchFrame;
  RunShow(nullptr, run);
  if (!mute) AudioDone();
  DestroyDemoWindow();
  if (!Stats.file.empty() && !player_write_stats(Stats.file)) {
    std::fprintf(stderr, "qel: --stats: cannot write %s\n", Stats.file.c_str());
    return static_cast<int>(ExitCode::Usage);
  }
  return static_cast<int>(ExitCode::Ok);
}

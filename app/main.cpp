// qel: the show. Started from any directory; its base directory is the
// folder of the executable. Without options it plays once, borderless, with
// sound; the player options change only what they name:
//
//   --fullscreen     desktop full screen, the picture scaled to it
//   --windowed       a normal window with a border and the cursor,
//                    resizable (the picture follows its size)
//   --size WxH       the window's first size (implies --windowed)
//   --render SIZE    the picture drawn at WxH (4:3, both even), at the
//                    window's native size ("native") or at a size that
//                    follows the frame times ("auto", the default wherever
//                    the picture is scaled), then scaled to the window
//                    (render_size.h)
//   --controls       pause and seek keys (player.h), a status line
//   --paused         start paused (implies --controls)
//   --start MS       begin at show time MS (the music too)
//   --loop           begin again at 0 after the end, until Escape
//   --stats[=FILE]   frames per second, show time and a frame-time graph;
//                    with FILE, a CSV of every frame written at exit and a
//                    table per time window on standard error (stats.h)
//   --mute           no audio device is opened
//   --watch          the show follows its files: a changed overlay, scene,
//                    image or music is loaded again between two frames
//                    (implies --controls)
//   --help, --version
//
// Alt+Enter and F11 switch between full screen and a window when any of
// --fullscreen, --windowed, --size or --controls is given; without them
// every key but Escape is ignored. A bad option or value prints the usage
// and ends with ExitCode::Usage. Started by itself as `qel
// --fill-shader-cache ARGUMENT`, it is the process that fills the shader
// cache ahead of the warm-up (shader_cache.h), not an option for people.
#include "Base.h"
#include "OutputFile.h"
#include "font.h"
#include "player.h"
#include "reload.h"
#include "render_size.h"
#include "shader_cache.h"
#include "sound.h"
#include "startup.h"
#include "stats.h"
#include "timeline.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kVersion = "qel 1.0";

struct PlayerOptions {
  bool stats = false;
  std::string stats_file;  // empty: no CSV and no table
  bool controls = false;
  // A seek or a pause breaks the chain of frame intervals: the next frame
  // measures nothing.
  bool interval_broken = true;
  // The start-up's staged steps still run between frames: their intervals
  // are loading, not drawing, and the picture's size does not follow them.
  bool starting = false;
  uint32_t shown = 0;     // show time of the last frame drawn
  double frame_ms = 0;   // and the interval it ended (0: not measured)
};
PlayerOptions Options;

double wall_ms() {
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// After each frame, before it is shown: the stats, the status line and the
// picture's size for the frames to come.
void player_after_frame(uint32_t t) {
  const double now = wall_ms();
  const double ms = StatsFrame(t, now, !Options.interval_broken);
  RenderSizeFrameTime(now, Options.starting ? 0.0 : ms);
  Options.interval_broken = false;
  Options.shown = t;
  Options.frame_ms = ms;
  if (Options.stats) {
    DrawFrameCounter(t);
    DrawStatsGraph();
  }
  if (Options.controls) DrawPlayerStatus(t, SDL_GetTicks());
}

void player_restart_music() { PlaySong(0); }

bool player_startup_step() {
  Options.starting = ShowStartupStep();
  if (!Options.starting) LOG("[warm-up] done at show time " + std::to_string(Options.shown) + " ms");
  return Options.starting;
}

// The warm-up steps wait for the process that fills the shader cache
// (shader_cache.h), started after the first frame when there is still time
// to wait for it (not in a run that starts late in the first window).
bool player_startup_step_held() {
  const size_t left = ShowStartupStepsLeft();
  if (Options.shown < ShaderCacheDeadline(left, Options.frame_ms)) ShaderCacheFillBegin();
  return ShowStartupStepWarmsUp() && ShaderCacheFillHolds(Options.shown, left, Options.frame_ms);
}

// The music goes on from the picture's show time; paused, it is silent.
void player_music_follows(uint32_t t, bool paused) {
  if (paused)
    StopSong();
  else
    PlaySongAt(0, t);
}

void player_seeked(uint32_t, bool) { Options.interval_broken = true; }

void player_key(const SDL_KeyboardEvent& key) {
  PlayerKey(key.keysym.sym, key.repeat != 0, SDL_GetTicks());
}

// "WxH" with both sides 1..16384.
bool parse_size(const std::string& text, int* w, int* h) {
  unsigned a = 0, b = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%5u%c%5u%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X')) return false;
  if (text.find_first_not_of("0123456789xX") != std::string::npos) return false;
  if (a < 1 || a > 16384 || b < 1 || b > 16384) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

int usage(CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "qel: %s\n", what.c_str());
  std::fputs(app.help().c_str(), stderr);
  return static_cast<int>(ExitCode::Usage);
}

// What the command line asked for, beyond the player options above.
struct CommandLine {
  bool windowed = false, fullscreen = false, loop = false, mute = false, paused = false, watch = false;
  uint32_t start = 0;
};

// Parses the options into `cl`, Options and DemoWindow's size; -1 to go on,
// otherwise the exit code (0 after --help or --version).
int parse_command_line(int argc, char** argv, CommandLine& cl) {
  CLI::App app{"qel: the show. Escape ends it."};
  app.set_version_flag("--version", kVersion);
  std::string size;
  CLI::Option* win = app.add_flag("--windowed", cl.windowed,
                                  "a normal window with a border, resizable, instead of borderless full screen");
  app.add_flag("--fullscreen", cl.fullscreen, "desktop full screen with the picture scaled to it (no mode switch)")
      ->excludes(win);
  app.add_option("--size", size, "the window's first size, WxH (1 to 16384 each); implies --windowed");
  std::string render;
  app.add_option("--render", render,
                 "the size the picture is drawn at before it is scaled to the window: WxH (4:3, both even, "
                 "320x240 to 7680x5760), native (the largest that fits the window) or auto (follows the frame "
                 "times up to native; the default wherever the picture is scaled); 800x600 scales the 800 x 600 picture");
  app.add_flag("--controls", Options.controls,
               "keys: Space pause, Left/Right 5 s, Page Up/Down time windows, Home start, comma/period "
               "one frame while paused");
  app.add_flag("--paused", cl.paused, "start paused (at --start or 0); implies --controls");
  app.add_option("--start", cl.start, "begin at this show time, in milliseconds (0 to 158879)")
      ->check(CLI::Range(0u, SHOW_LENGTH_MS - 1));
  app.add_flag("--loop", cl.loop, "begin again at 0 when the show ends, until Escape");
  CLI::Option* stats = app.add_option("--stats", Options.stats_file,
                                      "show frames per second, show time and a frame-time graph; with =FILE, "
                                      "write a CSV of every frame (show time, frame time in ms) and print a "
                                      "table per time window on standard error at exit")
                           ->expected(0, 1);
  app.add_flag("--mute", cl.mute, "no sound: no audio device is opened");
  app.add_flag("--watch", cl.watch,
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
  if (!size.empty()) {
    if (cl.fullscreen) return usage(app, "--size names a window: it does not go with --fullscreen");
    if (!parse_size(size, &DemoWindow.width, &DemoWindow.height))
      return usage(app, "--size: \"" + size + "\" is not WxH with both sides from 1 to 16384");
    cl.windowed = true;
  }
  if (!render.empty() && !ParseRenderOption(render))
    return usage(app, "--render: \"" + render +
                          "\" is not native, auto or WxH of a 4:3 size with both sides even, from 320x240 to "
                          "7680x5760");
  // Watching is for working on the show: pause and seek come with it.
  if (cl.paused || cl.watch) Options.controls = true;
  Options.stats = stats->count() > 0;
  return -1;
}

// The CSV's path, relative to where we were started (the show changes into
// its folder), checked writable before the show starts.
// Only a regular file (or a name not yet taken) is written: a device or a
// FIFO is refused here, before the show.
bool prepare_stats_file() {
  const std::string given = Options.stats_file;
  const OutputTarget out = CheckOutputFile(given);
  if (!out.error.empty()) {
    std::fprintf(stderr, "qel: --stats: cannot write %s\n", out.error.c_str());
    return false;
  }
  Options.stats_file = out.path.string();
  FILE* probe = std::fopen(Options.stats_file.c_str(), "a");
  if (!probe) {
    std::fprintf(stderr, "qel: --stats: cannot write %s: %s\n", given.c_str(), std::strerror(errno));
    return false;
  }
  std::fclose(probe);
  Stats.keep_rows = true;
  Stats.rows.reserve(16384);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // glibc's heap trimming makes frame times erratic under a software renderer.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  // The process the show starts to fill the shader cache (not an option
  // for people).
  if (argc == 3 && std::strcmp(argv[1], "--fill-shader-cache") == 0) return ShaderCacheFillMain(argv[2]);

  CommandLine cl;
  if (const int code = parse_command_line(argc, argv, cl); code >= 0) return code;
  // Files loaded again and again (their arrays, and the driver's copies of
  // them) would otherwise come from the heap's middle once the heap's own
  // threshold has risen, leaving holes that keep the heap growing over hours
  // of editing; blocks of 256 KB and more get pages of their own instead.
  if (cl.watch) mallopt(M_MMAP_THRESHOLD, 256 << 10);
  if (!Options.stats_file.empty() && !prepare_stats_file()) return static_cast<int>(ExitCode::Usage);
  DemoWindow.presents = true;
  DemoWindow.windowed = cl.windowed;
  DemoWindow.fullscreen = cl.fullscreen;
  DemoWindow.toggle_keys = cl.windowed || cl.fullscreen || Options.controls;
  if (Options.controls) DemoWindow.on_key = player_key;
  DemoWindow.picture_size = RenderSizeBeforeFrame;

  // A late start or the controls start the music with the show's clock,
  // after the particle windows have been stepped to the start.
  const bool music_follows = !cl.mute && (cl.start > 0 || Options.controls);
  ShowModulesInit();
  // The rest of the loading and the warm-up run in the first window's
  // frames (or before a later start); the file watcher replaces assets, so
  // with it everything is there before the first frame.
  const bool staged = !cl.watch;
  ShowStartup(!cl.mute, staged ? ShowStart::Staged : ShowStart::WarmedUp, cl.start, !music_follows);
  ShowRunOptions run;
  if (staged) {
    Options.starting = true;
    run.start_step = player_startup_step;
    run.start_step_held = player_startup_step_held;
  }
  run.start = cl.start;
  run.loop = cl.loop;
  run.after_frame = player_after_frame;
  if (!cl.mute) run.on_restart = player_restart_music;
  if (Options.controls) {
    Player.paused = cl.paused;
    run.player = &Player;
    run.on_seek = player_seeked;
  }
  if (music_follows) run.on_seek = [](uint32_t t, bool p) {
    player_seeked(t, p);
    player_music_follows(t, p);
  };
  if (cl.watch && ShowWatchStart(!cl.mute)) run.between_frames = ShowWatchFrame;
  RunShow(nullptr, run);
  ShaderCacheFillStop();
  if (run.between_frames) ShowWatchStop();  // a scene reload under way stopped and joined
  if (!cl.mute) AudioDone();
  DestroyDemoWindow();
  if (!Options.stats_file.empty()) {
    StatsWriteTable(stderr);
    if (!StatsWriteCsv(Options.stats_file)) {
      std::fprintf(stderr, "qel: --stats: cannot write %s: %s\n", Options.stats_file.c_str(), std::strerror(errno));
      return static_cast<int>(ExitCode::EndOutputFailed);
    }
  }
  return static_cast<int>(ExitCode::Ok);
}

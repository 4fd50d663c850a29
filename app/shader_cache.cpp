// The shader cache filled ahead of the warm-up. See shader_cache.h.
#include "shader_cache.h"

#include "Base.h"
#include "GL.h"
#include "picture.h"
#include "startup.h"
#include "timeline.h"
#include "warm_up.h"
#include "window.h"

#include <SDL.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern char** environ;

uint32_t ShaderCacheDeadline(size_t steps_left, double frame_ms) {
  const double step = std::max<double>(SHADER_CACHE_STEP_MS, 2.0 * std::min(frame_ms, 1e6));
  const uint64_t need = SHADER_CACHE_MARGIN_MS + static_cast<uint64_t>(std::ceil(static_cast<double>(steps_left) * step));
  return need >= SHOW_WINDOW_START[1] ? 0 : static_cast<uint32_t>(SHOW_WINDOW_START[1] - need);
}

bool ShaderCacheEnabled(const char* disable_value) {
  if (!disable_value) return true;
  for (const char* yes : {"1", "true", "y", "yes"})
    if (strcasecmp(disable_value, yes) == 0) return false;
  return true;
}

std::string ShaderCacheArgument(pid_t parent, const ShaderCacheTarget& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%ld:%dx%d:%dx%d:%d", static_cast<long>(parent), t.picture_w, t.picture_h,
                t.drawable_w, t.drawable_h, t.depth ? 1 : 0);
  return text;
}

namespace {

// Reads a decimal number from the front of `text` up to `end` (which it
// takes too); false when there is none or it is out of 1..limit.
bool take_number(std::string_view& text, char end, long limit, long* value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, *value);
  if (ec != std::errc() || ptr == first || *value < 1 || *value > limit) return false;
  text.remove_prefix(static_cast<size_t>(ptr - first));
  if (end == 0) return text.empty();
  if (text.empty() || text.front() != end) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool ParseShaderCacheArgument(std::string_view text, pid_t* parent, ShaderCacheTarget* target) {
  long pid = 0, pw = 0, ph = 0, dw = 0, dh = 0;
  if (!take_number(text, ':', 1L << 30, &pid) || !take_number(text, 'x', 16384, &pw) ||
      !take_number(text, ':', 16384, &ph) || !take_number(text, 'x', 16384, &dw) ||
      !take_number(text, ':', 16384, &dh))
    return false;
  if (text != "0" && text != "1") return false;
  *parent = static_cast<pid_t>(pid);
  *target = {static_cast<int>(pw), static_cast<int>(ph), static_cast<int>(dw), static_cast<int>(dh), text == "1"};
  return true;
}

namespace {

// The module's state: on the show's side the process, from its start to
// the line that says how it went; in the process, what it draws like.
// ShaderCacheFillStop puts the initialisers back.
struct ShaderCacheState {
  bool begun = false;
  pid_t pid = -1;        // running, not yet waited for
  uint64_t started_ms = 0;
  ShaderCacheTarget target;
};
ShaderCacheState Fill;

std::string seconds(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

// The program again, its standard streams on /dev/null; -1 (and the reason
// in `why`) when it cannot start. The process sets its priority itself,
// first thing.
pid_t spawn_filler(const std::string& argument, std::string* why) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  // Nothing else of the show's: its sound device, its files, its X connection.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  std::string option = "--fill-shader-cache";
  std::string name = "qel";
  char* argv[] = {name.data(), option.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) {
    *why = std::strerror(error);
    return -1;
  }
  return pid;
}

}  // namespace

void ShaderCacheFillBegin() {
  if (Fill.begun) return;
  Fill.begun = true;
  if (!ShaderCacheEnabled(std::getenv("MESA_SHADER_CACHE_DISABLE")) || !DemoWindow.window) return;
  ShaderCacheTarget target{PictureWidth(), PictureHeight(), 0, 0, DemoWindow.depth};
  SDL_GL_GetDrawableSize(DemoWindow.window, &target.drawable_w, &target.drawable_h);
  std::string why;
  Fill.pid = spawn_filler(ShaderCacheArgument(getpid(), target), &why);
  Fill.started_ms = SDL_GetTicks64();
  if (Fill.pid < 0) LOG("[warm-up] cannot start the shader cache filler: " + why);
}

bool ShaderCacheFillHolds(uint32_t t, size_t steps_left, double frame_ms) {
  if (Fill.pid < 0) return false;
  int status = 0;
  const pid_t ended = waitpid(Fill.pid, &status, WNOHANG);
  if (ended == 0 && t < ShaderCacheDeadline(steps_left, frame_ms)) return true;
  if (ended == 0) {
    // Too late for it: the show's own steps fill the cache from here.
    kill(Fill.pid, SIGKILL);
    waitpid(Fill.pid, nullptr, 0);
    Fill.pid = -1;
    LOG("[warm-up] shader cache not filled by show time " + seconds(t) + ": the warm-up goes on");
    return false;
  }
  Fill.pid = -1;
  if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    LOG("[warm-up] shader cache filled in " + seconds(SDL_GetTicks64() - Fill.started_ms));
  else
    LOG("[warm-up] shader cache not filled (" +
        std::string(ended > 0 && WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                   : "signal " + std::to_string(WTERMSIG(status))) +
        ")");
  return false;
}

void ShaderCacheFillStop() {
  if (Fill.pid > 0) {
    kill(Fill.pid, SIGKILL);
    while (waitpid(Fill.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Fill = ShaderCacheState{};
}

namespace {

// The picture keeps the show's size, whatever the hidden window's.
void fill_picture_size(int, int) { SetPictureSize(Fill.target.picture_w, Fill.target.picture_h); }

// Beyond the warm-up's frames: the first two frames of every window after
// the first, drawn whole as the show draws them (a scene's first frames may
// meet states its later ones do not, and a still overlay is copied only onto
// the whole picture).
void draw_window_starts() {
  for (size_t w = 1; w < SHOW_WINDOW_START.size(); ++w)
    for (uint32_t u : {0u, 16u}) DrawShowFrame(SHOW_WINDOW_START[w] + u, {.counter = false});
  GLFINISH();
}

}  // namespace

int ShaderCacheFillMain(std::string_view argument) {
  pid_t parent = 0;
  if (!ParseShaderCacheArgument(argument, &parent, &Fill.target)) {
    std::fprintf(stderr, "qel: --fill-shader-cache: \"%.*s\" is not PID:WxH:WxH:DEPTH\n",
                 static_cast<int>(argument.size()), argument.data());
    return static_cast<int>(ExitCode::Usage);
  }
  // The lowest priority before any thread starts (they all take it): a
  // batch process, never woken ahead of the show, at nice 19. (SCHED_IDLE
  // runs only where the show leaves a core idle, and on two cores its
  // rasteriser threads then wait so long for each turn that the cache is
  // not filled before the deadline.) Then an end with the show, or none at
  // all when the show has ended already.
  const sched_param batch{};
  sched_setscheduler(0, SCHED_BATCH, &batch);
  setpriority(PRIO_PROCESS, 0, 19);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return static_cast<int>(ExitCode::Ok);
  DemoWindow.hidden = true;
  DemoWindow.depth = Fill.target.depth;
  DemoWindow.width = Fill.target.drawable_w;
  DemoWindow.height = Fill.target.drawable_h;
  DemoWindow.picture_size = fill_picture_size;
  ShowModulesInit();
  // The show's own way: a staged start, a first frame, then every step.
  ShowStartup(false, ShowStart::Staged);
  DrawShowFrame(0, {.counter = false});
  while (ShowStartupStep()) {
  }
  draw_window_starts();
  DestroyDemoWindow();
  // The cache's last writes are finished when the display is closed.
  SYS_SYSEXIT(static_cast<int32_t>(ExitCode::Ok));
}

// The driver's on-disk shader cache filled ahead of the warm-up, by a
// process of the show's own (qel only).
//
// With an empty cache (a fresh install, a driver update) llvmpipe compiles
// each new kind of drawing the first time it is drawn, and each warm-up step
// (warm_up.h) then costs a frame interval of 150 to 300 ms. So the live show,
// after its first frame, starts its own program again as a second process
// (`/proc/self/exe --fill-shader-cache ...`) at the lowest CPU priority that
// still gets it done on two cores (SCHED_BATCH, nice 19), killed when the
// show ends (PR_SET_PDEATHSIG). It opens a hidden window with the show's GL
// attributes, draws into the same kind of target as the show (the off-screen
// picture or the window itself, at the picture's size), loads the show as
// the show does (a staged start: textures whose uploads were put off make
// other shader variants than a load of everything at once), draws a first
// frame and every start-up step, then the first two frames of every later
// window whole, which fills the cache, and ends. Its output goes nowhere; the
// show logs its result, one line. Meanwhile the show holds its warm-up steps
// (its loading steps run as before) until the process has ended or until
// ShaderCacheDeadline, then runs them as before, now as cache hits.
//
//   ShaderCacheFillBegin();                           // after the first frame, while there is time
//   if (ShaderCacheFillHolds(t, steps_left, frame_ms)) ...  // the warm-up step waits
//   ShaderCacheFillStop();                            // the show's end
//
// Where the cache is disabled (MESA_SHADER_CACHE_DISABLE true) or the
// process cannot start, nothing is held. Log lines: "[warm-up] shader cache
// filled in 2.1 s", "[warm-up] shader cache not filled (exit 3)", "[warm-up]
// shader cache not filled by show time 9.4 s: the warm-up goes on",
// "[warm-up] cannot start the shader cache filler: <reason>".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A held step is allowed at least this long with its frame (twice the last
// frame interval where that is more), and the steps end this long before
// the second time window at the latest.
inline constexpr uint32_t SHADER_CACHE_STEP_MS = 100;
inline constexpr uint32_t SHADER_CACHE_MARGIN_MS = 1000;

// The last show time at which the show may still hold `steps_left` start-up
// steps, its frames taking `frame_ms` now: run from there, one before each
// frame, they all end SHADER_CACHE_MARGIN_MS before the second time window
// (0 when even at once they would not).
uint32_t ShaderCacheDeadline(size_t steps_left, double frame_ms);
// Whether Mesa keeps its on-disk cache, given MESA_SHADER_CACHE_DISABLE's
// value (null: not set). Mesa reads "1", "true", "y" and "yes" (any case)
// as true.
bool ShaderCacheEnabled(const char* disable_value);

// What the filling process must draw like: the picture's size, the show's
// drawable and whether the show's window has depth and stencil buffers
// (window.h, present.h: together they choose the target).
struct ShaderCacheTarget {
  int picture_w = 0, picture_h = 0;
  int drawable_w = 0, drawable_h = 0;
  bool depth = false;
};
// The argument of --fill-shader-cache: "PID:PWxPH:DWxDH:DEPTH" (DEPTH 0 or
// 1), the show's process id first; the parse is false for anything else.
std::string ShaderCacheArgument(pid_t parent, const ShaderCacheTarget& target);
bool ParseShaderCacheArgument(std::string_view text, pid_t* parent, ShaderCacheTarget* target);

// The show's side. ShaderCacheFillBegin starts the process the first time
// it runs (needs the window and context); ShaderCacheFillHolds is true
// while it runs and show time t is before ShaderCacheDeadline, and logs its
// result once (at the deadline it kills the process: the show's own steps
// fill the cache from there); ShaderCacheFillStop, the module's reset,
// kills it if it still runs and waits for it.
void ShaderCacheFillBegin();
bool ShaderCacheFillHolds(uint32_t t, size_t steps_left, double frame_ms);
void ShaderCacheFillStop();

// The process's side, `qel --fill-shader-cache ARGUMENT`: its exit code.
int ShaderCacheFillMain(std::string_view argument);

// Start-up of the show, shared by qel and qel-render.
//
// ShowModulesInit runs every module's initialisation in its fixed order (the
// base library first); ShowStartup then runs the start-up sequence up to the
// main loop: the registered start-up procedures, the window and context, the
// extension check, the texture loader options, the audio output (unless
// `audio` is false), the font, the assets and the music (from `music_ms`
// milliseconds in). Every failure ends
// the process with its own non-zero exit code (ExitCode.h) after a log line.
#pragma once

#include "ExitCode.h"
#include "warm_up.h"

#include <cstdint>

void ShowModulesInit(const char* base_library = nullptr);
// How much ShowStartup does before it returns.
enum class ShowStart {
  Frames,    // every asset loaded: for single frames and tools
  WarmedUp,  // every asset loaded and the warm-up drawn (WarmUpShow)
  // Every asset but the frame-buffer textures after the first; those and
  // the warm-up are left to ShowStartupStep, which the live show runs before
  // the first window's frames after the first, so the first frame comes as
  // early as it can.
  Staged,
};
// The images decode on a worker thread meanwhile (PrefetchShowTextures).
// `play` false adds the music without starting it (a player that starts
// paused starts it on resume).
void ShowStartup(bool audio, ShowStart start = ShowStart::Frames, uint32_t music_ms = 0, bool play = true);
// ShowStartupStep, one step of what a Staged start left: warm_up.h.
// The first steps of ShowStartup, for programs that draw something else: the
// registered start-up procedures, the driver adjustments of the process, the
// window and context (exit 4 when they cannot be had), the extension check
// and the driver adjustments of the context (driver.h).
void ShowOpenWindow();

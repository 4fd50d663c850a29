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

#include <cstdint>

void ShowModulesInit(const char* base_library = nullptr);
// `warm_up` draws every time window once, unseen, before the music starts
// (WarmUpShow); the live show runs it in steps during its first window
// instead (ShowRunOptions::warm_up), single frames do not need it.
// `play` false adds the music without starting it (a player that starts
// paused starts it on resume).
void ShowStartup(bool audio, bool warm_up = false, uint32_t music_ms = 0, bool play = true);
// The first steps of ShowStartup, for programs that draw something else: the
// registered start-up procedures, the window and context (exit 4 when they
// cannot be had), the extension check and AvoidSlowAnisotropy.
void ShowOpenWindow();
// Switches the engine's anisotropic filtering off on a renderer that stalls
// on it (Mesa's llvmpipe), with a log line.
void AvoidSlowAnisotropy();

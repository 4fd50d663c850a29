// Start-up of the show, shared by qel and qel-render.
//
// ShowModulesInit runs every module's initialisation in its fixed order (the
// base library first); ShowStartup then runs the start-up sequence up to the
// main loop: the registered start-up procedures, the window and context, the
// extension check, the texture loader options, the audio output (unless
// `audio` is false), the font, the assets and the music. Every failure ends
// the process with its own non-zero exit code after a log line.
#pragma once

#include <cstdint>

enum class ExitCode : int {
  Ok = 0,
  BaseMissing = 1,    // Modules/Base-w32.so could not be loaded
  ModuleFailed = 2,   // a companion library missing or failing (MSGBOX)
  AudioStartFailed = 3,  // no audio output could be started
  WindowFailed = 4,
  BadAsset = 5,       // an asset file that cannot be read
};

void ShowModulesInit(const char* base_library = nullptr);
void ShowStartup(bool audio);
[[noreturn]] void ShowFail(ExitCode code);

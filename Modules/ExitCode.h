// The process exit codes of the show and its tools, and the one way a failure
// ends the process. The README's table lists the same codes.
//
// Every failure path ends through QuitWith (or SYS_SYSEXIT, which runs the
// shut-down list first and then calls it), after a log line or a message
// that names what is wrong.
#pragma once

enum class ExitCode : int {
  Ok = 0,
  BaseMissing = 1,       // Modules/Base-w32.so missing or not a base library
  ModuleFailed = 2,      // a companion library missing or failing (MSGBOX)
  AudioStartFailed = 3,  // no audio output could be started
  WindowFailed = 4,      // no display, or the window or its context failed
  BadAsset = 5,          // an asset file that cannot be read
  OutOfMemory = 6,       // an allocation the show needs was refused
  Usage = 64,            // a bad command-line option or value
  // The tools' own codes. 1 is the base library's code in the show; a tool
  // that writes files (qel-render, qel-capture) uses it for output it cannot
  // write, as its documentation has always said.
  OutputFailed = 1,   // an output file or folder cannot be written
  Interrupted = 130,  // stopped by a signal before the output was complete (128 + SIGINT)
};

[[noreturn]] void QuitWith(ExitCode code);

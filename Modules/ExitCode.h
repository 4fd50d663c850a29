// The process exit codes of the show and its tools, and the one way a failure
// ends the process. docs/exit-codes.md lists the same codes.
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
  EndOutputFailed = 7,   // the show played, but an output written at its end (--stats=FILE) failed
  Usage = 64,            // a bad command-line option or value
  // The tools' own codes, the values their documentation has always given.
  // 1 is the base library's code in the show; a tool that writes files
  // (qel-render, qel-capture) uses it for output it cannot write, and the
  // file tools (qel-scene, qel-ife) for any file they cannot read, write or
  // accept. The show, qel-view and qel-capture end a bad command line with
  // 64; qel-scene and qel-render with 2, qel-ife with 1.
  OutputFailed = 1,   // an output file or folder cannot be written
  FileFailed = 1,     // qel-scene, qel-ife: a file cannot be read or written, or is not valid
  IfeUsage = 1,       // qel-ife: a bad command line (the code of its other failures too)
  ToolUsage = 2,      // qel-scene, qel-render: a bad command line
  Interrupted = 130,  // stopped by a signal before the output was complete (128 + SIGINT)
};

[[noreturn]] void QuitWith(ExitCode code);

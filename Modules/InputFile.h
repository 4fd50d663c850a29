// InputFile: the one way the loaders open a file they read (scenes, overlays,
// configuration text, models and everything a model names, every tool's
// input). The open itself never waits: a FIFO without a writer, a device or a
// socket in place of a file would otherwise hold the program in open() or in
// its first read, deaf to Escape and SIGTERM. Only a regular file is kept.
//
//   std::FILE* f = SYS_OpenInputFile(path);   // throws InputError: not a regular file
//   if (!f) throw InputError(path, "", std::string("cannot open: ") + std::strerror(errno));
//
// The texture loader library (libs/tl) and the audio layer (audio/) do not
// link the module runtime; each has its own copy of these few lines.
#pragma once

#include <cstdio>
#include <string>

// The reason given for a FIFO, socket, device or folder.
inline constexpr const char* kNotRegularFile = "is not a regular file";

// Opens `path` read-only with O_NONBLOCK, checks with fstat that it is a
// regular file and puts the descriptor back in blocking mode. Returns the
// descriptor, or -1 with errno set when the file cannot be opened (missing,
// no permission: the caller words that); throws InputError(path, "",
// kNotRegularFile) for anything that is not a regular file.
int SYS_OpenInputFd(const std::string& path);

// The same as a stdio stream for reading; null with errno set when the file
// cannot be opened.
std::FILE* SYS_OpenInputFile(const std::string& path);

// For a caller that only looks ahead and leaves the real read to report:
// null for anything SYS_OpenInputFile would not give, without throwing.
std::FILE* SYS_TryOpenInputFile(const std::string& path);

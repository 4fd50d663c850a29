// OutputFile: where a tool's output goes, checked before any work is done.
//
//   OutputTarget t = CheckOutputFile(given);
//   if (!t.error.empty()) { fprintf(stderr, "tool: %s\n", t.error.c_str()); return 1; }
//   write to t.path (absolute)
//
// An output is written only where the user said, and only as a regular file:
// a name that exists and is not a regular file (a device, a FIFO, a socket, a
// folder) is refused, so a write or a rename never replaces a device node. A
// symbolic link is followed when it names a regular file (the file it names
// is written, the link stays) and refused otherwise, a dangling one included.
// Nothing here throws: every failure of the file system is a message that
// names the path and the problem.
#pragma once

#include <filesystem>
#include <string>

struct OutputTarget {
  std::filesystem::path path;  // absolute; a link resolved to the file it names
  std::string error;           // empty when the output can be written there
};

// A file to be written (made or replaced). Its folder must exist.
OutputTarget CheckOutputFile(const std::string& given);

// A folder to write files into: an existing folder, or one made (with the
// folders above it) when `make` is set.
OutputTarget CheckOutputFolder(const std::string& given, bool make);

// The error text of a file-system error on `path` ("PATH: MESSAGE").
std::string OutputErrorText(const std::filesystem::path& path, const std::error_code& ec);

// A tool's main: runs `body` and turns a file-system error that nothing in it
// caught into a message naming the path and the problem, and `code` (the
// tool's code for a file it cannot write), instead of an abort.
int RunToolMain(const char* tool, int code, int (*body)(int, char**), int argc, char** argv);

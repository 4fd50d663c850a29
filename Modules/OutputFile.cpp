// Output paths checked before any work (OutputFile.h).
#include "OutputFile.h"

#include <climits>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Judges a tool's output path before work starts and reports a refusal as text in OutputTarget.
// Both checks begin with absolute_of, go on only while error is empty, and then look at what
// already stands at that path. CheckOutputFile only inspects, while CheckOutputFolder may create
// folders. RunToolMain is the outer net for file-system exceptions that a tool's body lets
// through.
const char* kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    default: return "not a file";
  }
}

// Every component of `p` within the system's limit for one name.
bool names_fit(const fs::path& p) {
  for (const fs::path& part : p)
    if (part.native().size() > NAME_MAX) return false;
  return true;
}

OutputTarget fail(OutputTarget t, std::string text) {
  t.error = std::move(text);
  return t;
}

// The absolute path, or an error for an empty or over-long name.
OutputTarget absolute_of(const std::string& given) {
  OutputTarget t;
  if (given.empty()) return fail(t, "no output named (an empty path)");
  std::error_code ec;
  t.path = fs::absolute(given, ec);
  if (ec) return fail(t, OutputErrorText(given, ec));
  if (!names_fit(t.path) || t.path.native().size() >= PATH_MAX)
    return fail(t, OutputErrorText(given, std::make_error_code(std::errc::filename_too_long)));
  return t;
}

}  // namespace

std::string OutputErrorText(const fs::path& path, const std::error_code& ec) {
  return path.string() + ": " + ec.message();
}

OutputTarget CheckOutputFile(const std::string& given) {
  OutputTarget t = absolute_of(given);
  if (!t.error.empty()) return t;
  // A trailing slash leaves an empty file name, so "out/" is refused here even when nothing of
  // that name exists.
  if (t.path.filename().empty()) return fail(t, t.path.string() + ": names a folder, not a file");
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(t.path, ec);
  // A missing name may set ec too, but it is the normal case for a new output, so not_found is let
  // through.
  if (ec && link.type() != fs::file_type::not_found) return fail(t, OutputErrorText(t.path, ec));
  if (link.type() == fs::file_type::symlink) {
    const fs::file_status named = fs::status(t.path, ec);
    if (named.type() != fs::file_type::regular)
      return fail(t, t.path.string() + ": a symbolic link that does not name a regular file");
    // From here on the path is the link's target, so the folder check below looks at the target's
    // folder, not the link's.
    t.path = fs::canonical(t.path, ec);
    if (ec) return fail(t, OutputErrorText(given, ec));
  } else if (link.type() != fs::file_type::not_found && link.type() != fs::file_type::regular) {
    return fail(t, t.path.string() + ": is not a regular file (" + kind_of(link.type()) + ")");
  }
  const fs::path folder = t.path.parent_path();
  if (!fs::is_directory(folder, ec)) return fail(t, t.path.string() + ": no such folder: " + folder.string());
  return t;
}

OutputTarget CheckOutputFolder(const std::string& given, bool make) {
  OutputTarget t = absolute_of(given);
  if (!t.error.empty()) return t;
  std::error_code ec;
  // status follows links, so a link to an existing folder is accepted as that folder.
  const fs::file_status s = fs::status(t.path, ec);
  if (s.type() == fs::file_type::directory) return t;
  if (s.type() != fs::file_type::not_found)
    return fail(t, t.path.string() + ": is not a folder (" +
                       (s.type() == fs::file_type::regular ? "a file" : kind_of(s.type())) + ")");
  if (!make) return fail(t, "no such folder: " + t.path.string());
  // A false result alone is no failure, as it also means that no new folder was made; ec has to be
  // set as well.
  if (!fs::create_directories(t.path, ec) && ec)
    return fail(t, "cannot make the folder " + OutputErrorText(t.path, ec));
  return t;
}

// Only filesystem_error is turned into a message and code; other exceptions from body pass through
// to the caller.
int RunToolMain(const char* tool, int code, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const fs::filesystem_error& e) {
    const fs::path& p = e.path1();
    std::fprintf(stderr, "%s: %s\n", tool, OutputErrorText(p.empty() ? fs::path("(no path)") : p, e.code()).c_str());
    return code;
  }
}

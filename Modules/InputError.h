// InputError: the one error type of the loaders. A loader that meets a file it
// cannot read throws it with the file, the position and the reason; only the
// application (or a tool) decides what to do with it: the show ends with a
// message, a tool reports and exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

struct InputError : std::runtime_error {
  std::string file;      // the file being read
  std::string position;  // "line 12", "offset 0x1a0, chunk 41", ... (may be empty)
  std::string reason;

  InputError(std::string file_, std::string position_, std::string reason_)
      : std::runtime_error(format(file_, position_, reason_)),
        file(std::move(file_)),
        position(std::move(position_)),
        reason(std::move(reason_)) {}

  static std::string format(const std::string& f, const std::string& p, const std::string& r) {
    return f + (p.empty() ? "" : ": " + p) + ": " + r;
  }
};

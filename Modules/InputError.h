// InputError: the one error type of the loaders. A loader that meets a file it
// cannot read throws it with the file, the position and the reason; only the
// application (or a tool) decides what to do with it: the show ends with a
// message, a tool reports and exits non-zero.
//
// The message quotes bytes of a hostile file (names, values, a parser's "last
// read"): every byte outside printable ASCII appears as \xNN, so that no file
// can put raw bytes on a terminal.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// `s` with every byte outside printable ASCII (0x20 to 0x7e) written as \xNN.
inline std::string PrintableBytes(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

struct InputError : std::runtime_error {
  std::string file;      // the file being read
  std::string position;  // "line 12", "offset 0x1a0, chunk 41", ... (may be empty; printable)
  std::string reason;    // printable

  InputError(std::string file_, std::string position_, std::string reason_)
      : std::runtime_error(format(file_, position_, reason_)),
        file(std::move(file_)),
        position(PrintableBytes(position_)),
        reason(PrintableBytes(reason_)) {}

  static std::string format(const std::string& f, const std::string& p, const std::string& r) {
    return PrintableBytes(f) + (p.empty() ? "" : ": " + PrintableBytes(p)) + ": " + PrintableBytes(r);
  }
};

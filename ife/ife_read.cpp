// Reading and evaluating overlays: the ".ife" line reader, key line fields,
// the parse of a whole file into plain vectors, interpolation and the key
// search. Nothing here touches GL or the base library, so the tool qel-ife
// and the fuzzer link only this part. See ife.h.
#include "ife.h"

#include "InputError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr size_t kLineMax = 255;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// With the stream at `at`: when a hole of the file starts there (zeros, so no
// line feed), the stream is put past it. -1 when nothing but the hole follows
// (the stream at the end), 0 when data starts at `at`, 1 when it moved.
int skip_hole(std::FILE* f, off_t at) {
  const off_t data = ::lseek(fileno(f), at, SEEK_DATA);
  // The descriptor moved under the stream's buffer: always repositioned.
  if (data < 0 && errno == ENXIO) return ::fseeko(f, 0, SEEK_END) == 0 ? -1 : 0;
  ::fseeko(f, data > at ? data : at, SEEK_SET);
  return data > at ? 1 : 0;
}

// The rest of a line past the characters that count, to its line feed or the
// end of the file (returned as getc does): holes of a sparse file are passed
// over with a seek, so 4 GB of nothing cost no more than their first bytes.
int skip_rest_of_line(std::FILE* f) {
  constexpr int kBetweenLooks = 65536;
  for (;;) {
    const off_t at = ::ftello(f);
    if (at >= 0 && skip_hole(f, at) < 0) return EOF;
    for (int i = 0; i < kBetweenLooks; ++i) {
      const int c = getc_unlocked(f);
      if (c == EOF || c == '\n') return c;
    }
  }
}

std::string line_pos(const IfeReader& in) { return "line " + std::to_string(in.line); }

// A value line that must hold a decimal integer with an optional sign.
int32_t read_int(IfeReader& in, std::string_view what) {
  const std::string text = ReadValueLine(in, what);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  for (char c : digits) ok = ok && is_digit(c);
  if (!ok)
    throw InputError(in.name, line_pos(in),
                     "expected an integer for " + std::string(what) + ", found " + quoted(text));
  // Only digits remain, so the one failure left is a value too large.
  uint64_t value = 0;
  const std::errc ec = std::from_chars(digits.data(), digits.data() + digits.size(), value).ec;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (ec != std::errc() || value > limit)
    throw InputError(in.name, line_pos(in),
                     "integer out of range for " + std::string(what) + ": " + quoted(text));
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

// A count of records of `size` bytes: not negative, and small enough that its
// block fits the allocator's 32-bit size.
int32_t read_count(IfeReader& in, std::string_view what, size_t size) {
  const int32_t n = read_int(in, what);
  if (n < 0)
    throw InputError(in.name, line_pos(in), "negative " + std::string(what) + ": " + std::to_string(n));
  if (static_cast<uint64_t>(n) * size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw InputError(in.name, line_pos(in), std::string(what) + " too large: " + std::to_string(n));
  return n;
}

// Rounded to the nearest integer, halves to even (the default rounding mode).
int32_t round_frame(float v) {
  const double r = std::nearbyint(static_cast<double>(v));
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Rounded like a frame, then its low 8 bits.
uint8_t round_low8(float v) {
  const double r = std::nearbyint(static_cast<double>(v));
  // Every float of magnitude 2^63 or more is a multiple of 2^40: low bits 0.
  if (!(std::fabs(r) < 9223372036854775808.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(r)) & 0xFFu);
}

// Field n of the line holds the n-th value of IfeKeyValues: the frame
// rounded, the interpolation type its low 8 bits, the rest as read.
ife_keys parse_key(std::string_view line) {
  ife_keys k{};
  int32_t field = 1;
  IfeKeyValues(k, [&](std::string_view, auto& value) {
    const float real = LineFieldReal(line, field++);
    using T = std::remove_reference_t<decltype(value)>;
    if constexpr (std::is_same_v<T, int32_t>)
      value = round_frame(real);
    else if constexpr (std::is_same_v<T, uint8_t>)
      value = round_low8(real);
    else
      value = real;
  });
  return k;
}

}  // namespace

std::string ReadValueLine(IfeReader& in, std::string_view expected) {
  std::string raw;
  for (;;) {
    raw.clear();
    int c = getc_unlocked(in.file);
    if (c == EOF) {
      if (std::ferror(in.file))
        throw InputError(in.name, "line " + std::to_string(in.line + 1),
                         std::string("read error: ") + std::strerror(errno));
      throw InputError(in.name, "line " + std::to_string(in.line + 1),
                       "unexpected end of file, expected " + std::string(expected));
    }
    // Only the first 255 characters count; the rest of the line is skipped.
    for (; c != EOF && c != '\n' && raw.size() < kLineMax; c = getc_unlocked(in.file)) raw.push_back(static_cast<char>(c));
    if (c != EOF && c != '\n') c = skip_rest_of_line(in.file);
    if (c == EOF && std::ferror(in.file))
      throw InputError(in.name, "line " + std::to_string(in.line + 1),
                       std::string("read error: ") + std::strerror(errno));
    ++in.line;
    if (!raw.empty() && raw.front() == '#') continue;
    const std::string_view value = trim(raw);
    if (value.empty()) continue;
    return std::string(value);
  }
}

std::string LineField(std::string_view line, int32_t n) {
  const std::string_view s = trim(line);
  const size_t len = s.size();
  // Positions are 1-based as in the cutting rule: the field ends before the
  // next space, and the next one starts right after that space.
  size_t pos = 1, start = 1;
  std::string_view field;
  for (int32_t i = 0; i < n; ++i) {
    if (pos > len) return {};  // past the end: this and every later field is empty
    ++pos;
    while (pos <= len && s[pos - 1] != ' ') ++pos;
    field = start <= len ? s.substr(start - 1, std::min(pos, len + 1) - start) : std::string_view{};
    start = pos + 1;
  }
  return std::string(trim(field));
}

float IfeReal(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // The whole text must be: digits, an optional "." with fraction digits
  // (at least one digit in all), an optional exponent.
  size_t i = 0, mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return 0.0f;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return 0.0f;
  }
  if (i != s.size()) return 0.0f;
  // from_chars takes no "+" but does take the "-".
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0.0f;
  return value;
}

float LineFieldReal(std::string_view line, int32_t n) { return IfeReal(LineField(line, n)); }

IfeFileText IfeParse(IfeReader& in) {
  IfeFileText f;
  f.layercount = read_count(in, "the number of layers", sizeof(ife_layer));
  f.info = read_int(in, "the header value");
  for (int32_t i = 0; i < f.layercount; ++i) {
    const std::string at = "layer " + std::to_string(i);
    IfeLayerText t{};
    t.layer.name.assign(ReadValueLine(in, "the name of " + at));
    t.layer.extra1.assign(ReadValueLine(in, "the second text line of " + at));
    t.layer.extra2.assign(ReadValueLine(in, "the third text line of " + at));
    t.layer.keycount = read_count(in, "the number of keys of " + at, sizeof(ife_keys));
    t.layer.blend = static_cast<uint8_t>(static_cast<uint32_t>(read_int(in, "the blend mode of " + at)) & 0xFFu);
    // Keys are stored as their lines arrive: a count alone reserves nothing.
    for (int32_t k = 0; k < t.layer.keycount; ++k)
      t.keys.push_back(parse_key(ReadValueLine(
          in, "key " + std::to_string(k) + " of " + std::to_string(t.layer.keycount) + " of " + at)));
    f.layers.push_back(std::move(t));
  }
  return f;
}

float InterpolateValue(uint8_t interp, float a, float b, float t) {
  constexpr double h = std::numbers::pi / 2.0;
  const double da = static_cast<double>(a), db = static_cast<double>(b), dt = static_cast<double>(t);
  switch (interp) {
    case 1: return static_cast<float>(da + (db - da) * std::sin(dt * h));
    case 2: return static_cast<float>(da + (db - da) * (1.0 - std::sin(h + dt * h)));
    default: return static_cast<float>(da + (db - da) * dt);  // 0, and any unknown type
  }
}

bool IfeLayerValues(const ife_layer& layer, float time, IfeValues& out) {
  const int32_t n = layer.keycount;
  if (n < 1 || !layer.keys) return false;
  const ife_keys* keys = layer.keys;
  // Every key is looked at: `from` ends as the highest index at or before
  // the time, `to` as the lowest at or after it.
  int32_t from = 0, to = n - 1;
  for (int32_t j = 0; j < n; ++j) {
    if (time >= static_cast<float>(keys[j].frame)) from = j;
    if (time <= static_cast<float>(keys[n - 1 - j].frame)) to = n - 1 - j;
  }
  const ife_keys& a = keys[from];
  const ife_keys& b = keys[to];
  const int64_t span = static_cast<int64_t>(b.frame) - static_cast<int64_t>(a.frame);
  if (from != to && span == 0) {
    // Two keys on the same frame, at exactly that time: the later key holds.
    const ife_keys& k = keys[std::max(from, to)];
    out = {k.x, k.y, k.angle, k.width, k.height, k.red / 255.0f, k.green / 255.0f, k.blue / 255.0f,
           k.alpha / 255.0f};
    return true;
  }
  const float t = from == to ? 0.0f
                             : static_cast<float>((static_cast<double>(time) - static_cast<double>(a.frame)) /
                                                  static_cast<double>(span));
  const uint8_t ip = a.interp;
  out.angle = InterpolateValue(ip, a.angle, b.angle, t);
  out.x = InterpolateValue(ip, a.x, b.x, t);
  out.y = InterpolateValue(ip, a.y, b.y, t);
  out.width = InterpolateValue(ip, a.width, b.width, t);
  out.height = InterpolateValue(ip, a.height, b.height, t);
  out.red = InterpolateValue(ip, a.red, b.red, t) / 255.0f;
  out.green = InterpolateValue(ip, a.green, b.green, t) / 255.0f;
  out.blue = InterpolateValue(ip, a.blue, b.blue, t) / 255.0f;
  out.alpha = InterpolateValue(ip, a.alpha, b.alpha, t) / 255.0f;
  return true;
}

namespace {

// The values a key gives its layer: all of IfeKeyValues but the frame and the
// interpolation, which only say when and how to move between values.
std::vector<float> drawn_values(const ife_keys& key) {
  std::vector<float> out;
  IfeKeyValues(key, [&](std::string_view name, const auto& value) {
    if (name != "frame" && name != "interp") out.push_back(static_cast<float>(value));
  });
  return out;
}

}  // namespace

bool IfeStill(const ife_interface& overlay) {
  if (overlay.info != IFE_STILL || overlay.layercount < 0 || (overlay.layercount > 0 && !overlay.layers)) return false;
  for (int32_t i = 0; i < overlay.layercount; ++i) {
    const ife_layer& layer = overlay.layers[i];
    const std::string_view name = layer.name.view();
    if (name == "RT" || name == "GLOW") return false;
    if (layer.keycount < 2) continue;
    if (!layer.keys) return false;
    const std::vector<float> first = drawn_values(layer.keys[0]);
    for (int32_t k = 1; k < layer.keycount; ++k)
      if (drawn_values(layer.keys[k]) != first) return false;
  }
  return true;
}

// Writing overlays: the mirror image of IfeParse in ife_read.cpp. Every value
// goes out on its own line in the order the reader takes it, and every line
// is checked to read back as itself. No GL, no base library. See ife.h.
#include "ife.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

namespace {

constexpr size_t kLineMax = 255;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends one value line; `what` names it in the error when ReadValueLine
// would not return it unchanged.
void put_line(std::string& out, std::string_view value, std::string_view what) {
  const bool ok = !value.empty() && value.size() <= kLineMax && value.front() != '#' &&
                  !is_blank(value.front()) && !is_blank(value.back()) &&
                  value.find('\n') == std::string_view::npos;
  if (!ok) throw std::invalid_argument("overlay value cannot be written: " + std::string(what));
  out.append(value);
  out.push_back('\n');
}

// A whole number when within 1e-4 of one, else up to three decimals without
// trailing zeros.
std::string number(float v) {
  if (std::fabs(v - std::round(v)) < 1e-4f) {
    // lround covers every float below 2^63; larger ones are whole already.
    if (std::fabs(v) < 9.2e18f) return std::to_string(std::lround(v));
    char big[64];
    std::snprintf(big, sizeof big, "%.0f", static_cast<double>(v));
    return big;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The values of IfeKeyValues in their order, one space apart: whole numbers
// as they are, floats as `number` writes them.
std::string key_line(const ife_keys& k) {
  std::string s;
  IfeKeyValues(k, [&](std::string_view, const auto& value) {
    if (!s.empty()) s += ' ';
    if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(value)>>)
      s += number(value);
    else
      s += std::to_string(value);
  });
  return s;
}

}  // namespace

std::string IfeFormat(const IfeFileText& f, std::string_view comment) {
  std::string out;
  // Comment lines are skipped by the reader, so anything after "# " goes.
  while (!comment.empty()) {
    const size_t end = comment.find('\n');
    out += "# ";
    out.append(comment.substr(0, end));
    out.push_back('\n');
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
  }
  put_line(out, std::to_string(f.layers.size()), "the number of layers");
  put_line(out, std::to_string(f.info), "the header value");
  for (size_t i = 0; i < f.layers.size(); ++i) {
    const IfeLayerText& t = f.layers[i];
    const std::string at = " of layer " + std::to_string(i);
    out += "# layer\n";
    put_line(out, t.layer.name.view(), "the name" + at);
    put_line(out, t.layer.extra1.view(), "the second text line" + at);
    put_line(out, t.layer.extra2.view(), "the third text line" + at);
    put_line(out, std::to_string(t.keys.size()), "the number of keys" + at);
    put_line(out, std::to_string(t.layer.blend), "the blend mode" + at);
    for (size_t k = 0; k < t.keys.size(); ++k)
      put_line(out, key_line(t.keys[k]), "key " + std::to_string(k) + at);
  }
  return out;
}

// Show times given on a tool's command line: whole milliseconds within the
// show, 0 to SHOW_LENGTH_MS - 1 (158879), checked before anything starts so
// that a time past the end (or before the start) is a usage error rather
// than a black frame. qel-render's --at uses it; a tool whose end time is
// excluded (a capture's --to) passes SHOW_LENGTH_MS as the last.
//
//   app.add_option("--at", times, "show time in milliseconds")->check(ShowTimeCheck());
#pragma once

#include "timeline.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <string>

// "" when `text` is a whole number of milliseconds from 0 to `last`,
// otherwise what is wrong with it.
inline std::string ShowTimeProblem(const std::string& text, int64_t last = SHOW_LENGTH_MS - 1) {
  int64_t ms = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, ms);
  const std::string range = "show times run from 0 to " + std::to_string(last) + " ms";
  if (r.ptr != end || text.empty()) return "\"" + text + "\" is not a whole number of milliseconds";
  if (r.ec != std::errc() || ms > last) return text + " is past the show's end: " + range;
  if (ms < 0) return text + " is before the show's start: " + range;
  return {};
}

// ShowTimeProblem as a check of a CLI11 option.
inline CLI::Validator ShowTimeCheck(int64_t last = SHOW_LENGTH_MS - 1) {
  return CLI::Validator([last](std::string& text) { return ShowTimeProblem(text, last); },
                        "0.." + std::to_string(last), "show time");
}

// The start-up report lines of the tools. See startup_log.h.
#include "startup_log.h"

#include "Base.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace {

// The report lines' beginnings; their failure lines ("[tl] ...failed.",
// "[gl] DXTC : not available.") are not among them.
constexpr std::array<std::string_view, 9> kReports = {
    "[init] ",
    "[tl] lib: ",
    "[tl] ...loaded.",
    "[gl] --- check extensions:",
    "[gl] - ",
    "[gl]   - supported",
    "[gl] anisotropic filtering off",
    "[gl] environment layers in one pass",
    "[ife] load: ",
};

struct QuietLog {
  SYS_DbgLog_t log = nullptr;
  SYS_DbgPrintf_t printf = nullptr;
  bool at_line_start = true;
  bool dropping = false;  // the current line is a report
};
QuietLog Quiet;

// Lines may arrive in pieces (_LOG): a piece that starts a line decides for
// the pieces up to its line feed.
void quiet_log(const char* text) {
  const std::string_view s = text ? text : "";
  if (Quiet.at_line_start) Quiet.dropping = IsStartupReport(s);
  if (!Quiet.dropping) Quiet.log(text);
  Quiet.at_line_start = !s.empty() && s.back() == '\n';
}

void quiet_printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  quiet_log(text);
}

}  // namespace

bool IsStartupReport(std::string_view line) {
  for (std::string_view report : kReports)
    if (line.substr(0, report.size()) == report) return true;
  return false;
}

void QuietStartupLog() {
  if (!SYS_DbgLog || SYS_DbgLog == quiet_log) return;
  Quiet.log = SYS_DbgLog;
  Quiet.printf = SYS_DbgPrintf;
  SYS_DbgLog = quiet_log;
  SYS_DbgPrintf = quiet_printf;
}

void ResetStartupLog() {
  if (SYS_DbgLog == quiet_log) {
    SYS_DbgLog = Quiet.log;
    SYS_DbgPrintf = Quiet.printf;
  }
  Quiet = QuietLog{};
}

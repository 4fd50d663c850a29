// The start-up report lines of the tools.
//
// The show logs its start-up step by step (the registered procedures, the
// libraries, the extension check, each overlay loaded): about 40 lines that
// belong in the show's log. A tool that draws frames (qel-render,
// qel-capture) prints them only when asked:
//
//   ShowModulesInit();
//   if (!verbose) QuietStartupLog();   // after the base library is bound
//   ShowStartup(false);
//
// QuietStartupLog puts a filter in front of the base library's log: the
// report lines are dropped, every other line (warnings, errors, a failed
// library or file) passes unchanged.
#pragma once

#include <string_view>

void QuietStartupLog();
// The filter taken out again (the base library's log as it was) and the
// module's state back to its start.
void ResetStartupLog();
// True for a line (or the first piece of one) that only reports start-up.
bool IsStartupReport(std::string_view line);

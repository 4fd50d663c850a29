// Which log lines a tool leaves out without -v: the start-up's reports only.
#include "startup_log.h"

#include "Base.h"

#include <gtest/gtest.h>

#include <string>

// Runs sample lines through IsStartupReport and compares the verdicts, with the line itself
// printed on a mismatch. The tag alone must not decide: a "[tl]" line counts as a report when it
// ends in "loaded" but not when it ends in "failed".
TEST(StartupLog, ReportsAreLeftOutAndProblemsKept) {
  struct Case {
    const char* line;
    bool report;
  };
  const Case cases[] = {
      {"[init] call : Texture loader ...\n", true},
      {"[tl] lib: TL...\n", true},
      {"[tl] ...loaded.\n", true},
      {"[gl] --- check extensions:\n", true},
      {"[gl] - GL_ARB_multitexture : available\n", true},
      {"[gl]   - supported DXTC modes (12):", true},
      {"[gl] anisotropic filtering off: llvmpipe\n", true},
      {"[ife] load: data/xfade.ife\n", true},
      {"[tl] ...failed.\n", false},
      {"[gl] DXTC : not available.\n", false},
      {"[exit] call : Release base lib ...\n", false},
      {"File (textures/x.tga) not found.\n", false},
      {"[ife] data/x.ife: line 3: bad key\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStartupReport(c.line), c.report) << c.line;
}

namespace {
std::string g_logged;
void capture_log(const char* text) { g_logged += text; }
}  // namespace

// The filter drops the reports in front of the log it found; the module's
// reset takes it out again, and every line reaches that log once more.
TEST(StartupLog, ResetPutsTheLogBackAsItWas) {
  const SYS_DbgLog_t before = SYS_DbgLog;
  SYS_DbgLog = capture_log;
  g_logged.clear();
  QuietStartupLog();
  SYS_DbgLog("[init] call : Texture loader ...\n");
  SYS_DbgLog("[tl] ...failed.\n");
  EXPECT_EQ(g_logged, "[tl] ...failed.\n");
  ResetStartupLog();
  EXPECT_EQ(SYS_DbgLog, capture_log);
  SYS_DbgLog("[init] call : Texture loader ...\n");
  EXPECT_EQ(g_logged, "[tl] ...failed.\n[init] call : Texture loader ...\n");
  SYS_DbgLog = before;
}

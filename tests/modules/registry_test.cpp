// The start-up/shut-down registry and the logging channel.
#include "Base.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the start-up and shut-down lists by registering small procs, running a list and comparing
// the calls and the log. Each level holds one entry; start-up walks the levels upwards and
// shut-down walks them downwards. Init procs leave their names in g_calls, which the fixture
// empties before each test. The tests at the end pin the length limits of LOG and PASSTR.
std::vector<std::string> g_calls;

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLoadBase();
    SYS_RegistryReset();
    g_calls.clear();
  }
  // The lists belong to the process, so procs left in them could run in a later test.
  void TearDown() override { SYS_RegistryReset(); }
};

void proc_x() { g_calls.push_back("X"); }
void proc_y() { g_calls.push_back("Y"); }
void proc_high() { g_calls.push_back("high"); }
void proc_low() { g_calls.push_back("low"); }
// Called from level 5 while the list is being walked, it adds one entry above and one below the
// current level.
void proc_registers_more() {
  g_calls.push_back("registrar");
  SYS_REGISTERINITPROC("higher", 9, proc_high);
  SYS_REGISTERINITPROC("lower", 2, proc_low);
}

TEST_F(Registry, SecondRegistrationAtALevelReplacesTheFirst) {
  LogCapture log;
  SYS_REGISTERINITPROC("X", 5, proc_x);
  SYS_REGISTERINITPROC("Y", 5, proc_y);
  SYS_SYSINIT();
  EXPECT_EQ(g_calls, std::vector<std::string>{"Y"});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[init] --- subsystems",
                                                    "[init] -------------------------",
                                                    "[init] call : Y", "[init] --- end"}));
}

TEST_F(Registry, NamesAreCutTo32CharactersAndRemovedByTheFullName) {
  const std::string name40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  SYS_REGISTERINITPROC(name40, 3, proc_x);
  SYS_REGISTERINITPROC("kept", 4, proc_y);
  {
    // The inner scope ends this capture before the second one starts.
    LogCapture log;
    SYS_SYSINIT();
    EXPECT_EQ(log.lines()[2], "[init] call : " + name40.substr(0, 32));
  }
  g_calls.clear();
  // The 40-character name must still find the entry stored under its first 32.
  SYS_REMOVEINITPROC(name40);
  LogCapture log;
  SYS_SYSINIT();
  EXPECT_EQ(g_calls, std::vector<std::string>{"Y"});
  EXPECT_EQ(log.text().find(name40.substr(0, 32)), std::string::npos);
}

TEST_F(Registry, RemovedEntriesAreSkippedWithoutALogLine) {
  SYS_REGISTEREXITPROC("gone", 7, proc_x);
  SYS_REGISTEREXITPROC("stays", 6, proc_y);
  SYS_REMOVEEXITPROC("gone");
  SYS_REMOVEEXITPROC("no such name");
  EXPECT_FALSE(EXITLIST[7].VALID);
  EXPECT_TRUE(EXITLIST[6].VALID);
  // Removal compares case-sensitively and touches only the lowest match.
  SYS_REGISTEREXITPROC("Stays", 8, proc_y);
  SYS_REMOVEEXITPROC("stays");
  EXPECT_FALSE(EXITLIST[6].VALID);
  EXPECT_TRUE(EXITLIST[8].VALID);
}

TEST_F(Registry, RegistrationDuringInitRunsOnlyAtHigherLevels) {
  SYS_REGISTERINITPROC("registrar", 5, proc_registers_more);
  SYS_SYSINIT();
  // The walk goes from 5 up to 9 and finds "higher"; level 2 is already behind it, so "lower" does
  // not run.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"registrar", "high"}));
}

TEST_F(Registry, LevelsOutsideTheListAreRefusedWithALogLine) {
  LogCapture log;
  SYS_REGISTERINITPROC("too high", 32, proc_x);
  SYS_REGISTEREXITPROC("negative", -1, proc_x);
  EXPECT_NE(log.text().find("[init] level 32 out of range for too high"), std::string::npos);
  EXPECT_NE(log.text().find("[exit] level -1 out of range for negative"), std::string::npos);
  // This run shows that the refused init entry was not stored; the exit entry is judged by its log
  // line.
  SYS_SYSINIT();
  EXPECT_TRUE(g_calls.empty());
}

// These log instead of using g_calls, because the exit test runs in a child process whose memory
// the parent cannot see.
void exit_proc_a() { LOG("ran a"); }
void exit_proc_b() { LOG("ran b"); }

TEST_F(Registry, SysExitRunsTheShutDownListDownwardsAndEndsWithTheLow8Bits) {
  SYS_REGISTEREXITPROC("Level two", 2, exit_proc_a);
  SYS_REGISTEREXITPROC("Level nine", 9, exit_proc_b);
  // 300 is 256 + 44, so the low 8 bits give 44. The pattern is matched against the child's error
  // output, hence the escaped brackets.
  EXPECT_EXIT(SYS_SYSEXIT(300), ::testing::ExitedWithCode(44),
              "\\[exit\\] --- subsystems\n\\[exit\\] call : Level nine\nran b\n"
              "\\[exit\\] call : Level two\nran a\n\\[exit\\]\n");
}

TEST(Log, AddsALineFeedAndCutsAt255Characters) {
  LogCapture log;
  LOG("");
  EXPECT_EQ(log.text(), "\n");
  log.clear();
  // 254 characters and the line feed make exactly 255, so nothing is cut.
  LOG(std::string(254, 'a'));
  EXPECT_EQ(log.text(), std::string(254, 'a') + "\n");
  log.clear();
  LOG(std::string(255, 'b'));  // no room left for the line feed
  EXPECT_EQ(log.text(), std::string(255, 'b'));
  log.clear();
  _LOG("piece");
  _LOG(" more");
  EXPECT_EQ(log.text(), "piece more");
}

TEST(PasStr, GrowsItsOneBufferAndTerminates) {
  TestLoadBase();
  const char* a = PASSTR("abc");
  EXPECT_STREQ(a, "abc");
  const int64_t before = SYS_MemLiveBytes("PasStr");
  // Growing may move the buffer, so the pointer from the earlier call must not be read after this.
  const char* b = PASSTR(std::string(200, 'z'));
  EXPECT_EQ(std::string(b), std::string(200, 'z'));
  EXPECT_GE(SYS_MemLiveBytes("PasStr"), 205);
  EXPECT_GE(SYS_MemLiveBytes("PasStr"), before);
  const char* c = PASSTR("x");
  // The same address means b now reads "x" as well: a result lasts only until the next PASSTR
  // call.
  EXPECT_EQ(b, c);  // a shorter text reuses the buffer
  EXPECT_STREQ(c, "x");
  EXPECT_EQ(std::string(PASSTR(std::string(300, 'q'))).size(), 255u);
}

}  // namespace

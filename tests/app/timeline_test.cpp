// The timeline: which window runs at a show time, what it draws in which
// order and with which time values, and when the main loop ends. The drawing
// operations are pointed at a recording call table, the GL calls at the GL
// recorder (a do-nothing GL: this test loads no GL library).
#include "GL.h"
#include "font.h"
#include "gl_recorder.h"
#include "player.h"
#include "settings.h"
#include "test_support.h"
#include "timeline.h"
#include "window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The one text log in which drawing operations and GL calls stand in the order they were made.
// Drawing operations are added by rec; GL calls wait in GLCalls until take_gl_calls moves them
// here, so a test that reads the log directly has to move the last ones itself.
std::vector<std::string> g_calls;

// Finds the name by address, so the drawing code must pass the member of Show itself; a copy of a
// scene or overlay would come out as "?".
std::string name_of(const void* asset) {
  struct Named {
    const void* p;
    const char* name;
  };
  const Named names[] = {
      {&Show.zentra01, "zentra01"}, {&Show.zentra02, "zentra02"}, {&Show.zentra03, "zentra03"},
      {&Show.zentra04, "zentra04"}, {&Show.zentra05, "zentra05"}, {&Show.zentra06, "zentra06"},
      {&Show.zentra07, "zentra07"}, {&Show.zentra08, "zentra08"}, {&Show.zentra09, "zentra09"},
      {&Show.xfade, "xfade"},       {&Show.hitflash, "hitflash"}, {&Show.flashend, "flashend"},
      {&Show.bkgend, "bkgend"},     {&Show.particle, "particle"}, {&Show.sphere_smooth, "sphere_smooth"},
      {&Show.gears, "gears"},       {&Show.dino, "dino"},         {&Show.worm, "worm"},
      {&Show.pyramid, "pyramid"},   {&Show.squid, "squid"},
  };
  for (const Named& n : names)
    if (n.p == asset) return n.name;
  return "?";
}

// The stream's default of six significant digits shapes the expected texts: 320 / 15.5 is written
// 20.6452, and a whole value such as 100 has no decimal point.
std::string num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
std::string num(float v) { return num(static_cast<double>(v)); }

std::string cap(GLenum e) {
  switch (e) {
    case GL_LIGHTING: return "LIGHTING";
    case GL_NORMALIZE: return "NORMALIZE";
    case GL_DEPTH_TEST: return "DEPTH_TEST";
    case GL_TEXTURE_2D: return "TEXTURE_2D";
    case GL_TEXTURE: return "TEXTURE";
    case GL_PROJECTION: return "PROJECTION";
    case GL_MODELVIEW: return "MODELVIEW";
    case GL_LEQUAL: return "LEQUAL";
    // An enum without a name here appears as its decimal number, so an unexpected call still shows
    // up as a difference in the log.
    default: return std::to_string(e);
  }
}

// A recorded GL call as text: "glDisable LIGHTING", "glColor3f 111".
std::string gl_text(const GLCall& c) {
  const std::string name(c.name);
  // The three components are joined without spaces, so white reads "111".
  if (c.name == "glColor3f") return name + " " + num(c.arg(0)) + num(c.arg(1)) + num(c.arg(2));
  if (c.name == "glLoadIdentity") return name;
  // Every other call is taken to have an enum as its first argument; a call of another kind needs
  // its own case above.
  return name + " " + cap(c.e(0));
}

// Moves the GL calls recorded so far into g_calls, as text.
void take_gl_calls() {
  for (const GLCall& c : GLCalls) g_calls.push_back(gl_text(c));
  // Without this, the next rec would put the same GL calls into the log again.
  GLCalls.clear();
}

// A drawing operation, after the GL calls made before it.
void rec(const std::string& call) {
  // Moving the GL calls first keeps the order true: a glDisable made before a scene is logged
  // before that scene.
  take_gl_calls();
  g_calls.push_back(call);
}

// The entries are matched to the table's members by position, so their order must follow
// ShowCallTable. The lambdas capture nothing and log through rec instead of drawing.
const ShowCallTable kRecorder = {
    [] { rec("clear"); },
    [](ife_interface& o, float v) { rec("overlay " + name_of(&o) + " " + num(v)); },
    [](_VNT_SCENE& s, float f) {
      // ObjectOffset is read while the scene is being drawn, which shows an offset that the frame
      // takes back before it ends. A zero offset is left out of the text.
      rec("scene " + name_of(&s) + " " + num(f) + (ObjectOffset.z != 0 ? " z=" + num(ObjectOffset.z) : ""));
    },
    [](_VNT_SCENE& s, float f) { rec("particles " + name_of(&s) + " " + num(f)); },
    [](_VNT_SCENE& s, uint32_t t, float f, size_t) { rec("voxels " + name_of(&s) + " " + std::to_string(t) + " " + num(f)); },
    [](uint32_t t) { rec("counter " + std::to_string(t)); },
};

// Each test gets the recording table and a GL that does nothing. A test may replace single entries
// of ShowCalls, since SetUp puts the whole table in place again.
class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ShowCalls = kRecorder;
    // This runs before the two logs are cleared, so that nothing it records counts as part of a
    // test.
    Engine_init();
    g_calls.clear();
    GLCalls.clear();
  }
  void TearDown() override { ShowCalls = ShowCallsDefault; }
  // The calls of one frame, without the end-of-frame reset and counter.
  std::vector<std::string> frame(uint32_t t) {
    g_calls.clear();
    GLCalls.clear();
    DrawShowFrame(t);
    // Picks up GL calls made after the last drawing operation; any that followed the counter would
    // make the comparison with the tail fail.
    take_gl_calls();
    std::vector<std::string> calls = g_calls;
    // Every frame has to end with these nine entries. They are checked here once and cut off, so
    // the expected lists of the tests hold just the window's own calls.
    const std::vector<std::string> tail = {"glDisable DEPTH_TEST", "glMatrixMode PROJECTION", "glLoadIdentity",
                                           "glMatrixMode MODELVIEW", "glLoadIdentity", "glEnable TEXTURE_2D",
                                           "glDisable LIGHTING", "glColor3f 111", "counter " + std::to_string(t)};
    EXPECT_GE(calls.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), calls.end() - static_cast<long>(tail.size())))
        << "end-of-frame reset at t=" << t;
    calls.resize(calls.size() - tail.size());
    return calls;
  }

 private:
  // As a member it is built before SetUp and destroyed after TearDown, so the GL calls of
  // Engine_init are swallowed too.
  GLHookScope gl_{GLHooks::SwallowAll};
};

// The calls expected straight after a window's scene or voxel field, before any particles and the
// overlays that follow.
const std::vector<std::string> kPostScene = {"glDisable LIGHTING", "glMatrixMode TEXTURE", "glLoadIdentity",
                                             "glDepthFunc LEQUAL"};

// Puts the lists one after another into a flat one, so that kPostScene can stand between the calls
// of a window.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Timeline, WindowBoundaries) {
  // The pairs are the last millisecond of a window and the first of the next. Times at and past
  // the show's end stay in window 8, even one too large for a signed 32-bit integer.
  const std::pair<uint32_t, int> cases[] = {
      {0, 1},      {12899, 1},  {12900, 2},  {28199, 2},  {28200, 3},  {51599, 3},
      {51600, 4},  {77999, 4},  {78000, 5},  {100999, 5}, {101000, 6}, {123999, 6},
      {124000, 7}, {139679, 7}, {139680, 8}, {158880, 8}, {4000000000u, 8},
  };
  for (auto [t, window] : cases) EXPECT_EQ(ShowWindowAt(t), window) << "t=" << t;
}

TEST_F(Timeline, DrawingSequenceOfEveryWindow) {
  struct Case {
    uint32_t t;
    std::vector<std::string> calls;
  };
  // Window times count from the window's start, each divided by its own frame length: 153 ms into
  // window 2 is 153 / 15.3 = 10. The hitflash overlay runs on the show time instead, over all
  // windows: 13053 / 120 = 108.775.
  const Case cases[] = {
      {1290, {"clear", "overlay zentra01 100", "overlay hitflash 10.75"}},
      {12900 + 153,
       join({{"clear", "overlay zentra03 10", "glDisable LIGHTING", "scene particle 10"},
             kPostScene,
             {"particles particle 10", "overlay zentra02 10", "overlay hitflash 108.775"}})},
      {28200 + 234,
       join({{"clear", "overlay zentra05 0", "glDisable LIGHTING", "glEnable NORMALIZE",
              "voxels sphere_smooth 28434 10"},
             kPostScene,
             {"overlay zentra04 10", "overlay xfade 10", "overlay hitflash 236.95"}})},
      {78000 + 230,
       join({{"clear", "overlay zentra07 10", "scene squid 10"},
             kPostScene,
             {"overlay xfade 10", "overlay hitflash 651.917"}})},
      {124000 + 320,
       join({{"clear", "glDisable LIGHTING", "scene worm 10"},
             kPostScene,
             {"particles worm 0", "overlay zentra09 20.6452", "overlay xfade 20.6452",
              "overlay hitflash 1036"}})},
      {139680 + 1000,
       join({{"clear", "overlay bkgend 52.0833", "glDisable LIGHTING", "scene pyramid 0 z=300"},
             kPostScene,
             {"overlay flashend 52.0833", "overlay hitflash 1172.33"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(frame(c.t), c.calls) << "t=" << c.t;
  // The last case drew the pyramid at z=300; the offset must be gone afterwards, or it would move
  // the scenes of later frames.
  EXPECT_EQ(ObjectOffset.z, 0.0f);
}

// In window 4 the fourth letter of an object's name decides its turning: J turns it to the show
// time / 10, here 6000, and B to the negative of that. The letters before and after do not matter,
// as "abcJextra" shows, and other objects keep their rotation.
TEST_F(Timeline, RoadOfOneFrameAt60000) {
  _VNT_OBJECT objects[5]{};
  const char* names[] = {"gerJ", "gerB", "ger", "gerj", "abcJextra"};
  for (int i = 0; i < 5; ++i) {
    objects[i].name.len = static_cast<uint8_t>(std::strlen(names[i]));
    std::memcpy(objects[i].name.text, names[i], objects[i].name.len);
    objects[i].rotation = {1, 2, 3};
  }
  Show.gears.objects = objects;
  Show.gears.objectcount = 5;
  // The window starts at 51600, so 60000 is 8400 ms into it, and the hitflash value is 60000 / 120
  // = 500.
  EXPECT_EQ(frame(60000), join({{"clear", "glDisable LIGHTING", "scene gears " + num(8400 / 26.4)},
                                kPostScene,
                                {"overlay zentra06 " + num(8400 / 26.4), "overlay hitflash 500"}}));
  EXPECT_EQ(objects[0].rotation.z, 6000.0f);
  EXPECT_EQ(objects[1].rotation.z, -6000.0f);
  EXPECT_EQ(objects[2].rotation.z, 3.0f);  // too short to match
  EXPECT_EQ(objects[3].rotation.z, 3.0f);  // lower case does not match
  EXPECT_EQ(objects[4].rotation.z, 6000.0f);
  EXPECT_EQ(objects[0].rotation.x, 1.0f);
  // Show outlives the test while the objects are a local array, so the pointer must not stay
  // behind.
  Show.gears = {};
}

TEST_F(Timeline, SceneFrameOfWindowsTwoAndSix) {
  frame(12900 + 1530);  // 100 frames in: wraps to 0
  EXPECT_EQ(SceneFrame, 0);
  frame(12900 + 1529);  // 99.93 rounds to 100 -> 0 as well
  EXPECT_EQ(SceneFrame, 0);
  frame(12900 + 1514);  // 98.95 -> 99
  EXPECT_EQ(SceneFrame, 99);
  frame(12900 + 1530 + 76);  // 104.97 -> 105 -> 5
  EXPECT_EQ(SceneFrame, 5);
  // Ties go to even: u = 22.95 frames of 15.3 ms... use window 6, where
  // SceneFrame = nearest((u / 23 - 500) * 2).
  const std::vector<std::string> no_dino = {"clear", "overlay zentra08 500", "glDisable LIGHTING",
                                            "overlay xfade 500"};
  // 11500 / 23 is exactly 500, the middle of the window, where the dino is not drawn yet; one
  // millisecond later it is.
  EXPECT_EQ(frame(101000 + 11500), join({no_dino, {"overlay hitflash 937.5"}}));
  EXPECT_EQ(SceneFrame, 0);
  const auto with_dino = frame(101000 + 11501);
  EXPECT_EQ(SceneFrame, 0);
  // The places in the list: three calls come before the dino, the four of kPostScene follow it at
  // 4 to 7, then xfade is drawn twice, first at 0 and then at the window's own time.
  EXPECT_EQ(with_dino[3], "scene dino 0");
  EXPECT_EQ(with_dino[8], "overlay xfade 0");
  EXPECT_EQ(with_dino[9], "overlay xfade " + num(static_cast<float>(11501 / 23.0)));
  frame(101000 + 22999);
  // 22999 / 23 is 999.957, which gives (999.957 - 500) * 2 = 999.91 and rounds to 1000; unlike
  // window 2, there is no wrap at 100.
  EXPECT_EQ(SceneFrame, 1000);
}

TEST_F(Timeline, PyramidFallsOverFourSecondsAndOffsetIsRestored) {
  _VNT_OBJECT pyramid[1]{};
  Show.pyramid.objects = pyramid;
  Show.pyramid.objectcount = 1;
  // The height is 400 less a tenth of the window time: 200 after 2000 ms and 0 from 4000 ms on,
  // where the recorder leaves out the z part.
  EXPECT_EQ(frame(139680)[3], "scene pyramid 0 z=400");
  EXPECT_EQ(frame(139680 + 2000)[3], "scene pyramid 0 z=200");
  EXPECT_EQ(frame(139680 + 4000)[3], "scene pyramid 0");
  EXPECT_EQ(frame(139680 + 9000)[3], "scene pyramid 0");
  EXPECT_EQ(ObjectOffset.z, 0.0f);
  // The rotation comes from the show time of the last frame drawn: (139680 + 9000) / 10 = 14868.
  EXPECT_EQ(pyramid[0].rotation.z, 14868.0f);
  Show.pyramid = {};
}

TEST_F(Timeline, SquidObjectZeroTurnsWithTheShowTime) {
  _VNT_OBJECT squid[2]{};
  Show.squid.objects = squid;
  Show.squid.objectcount = 2;
  frame(82000);
  // The angles follow the show time, not the time in the window: x is -82000 / 10 and y is 82000 /
  // 12. Object 1 must stay as it was.
  EXPECT_EQ(squid[0].rotation.x, -8200.0f);
  EXPECT_FLOAT_EQ(squid[0].rotation.y, static_cast<float>(82000 / 12.0));
  EXPECT_EQ(squid[0].rotation.z, 1000.0f);
  EXPECT_EQ(squid[1].rotation.x, 0.0f);
  Show.squid = {};
}

// The warm-up's frames: the voxel field with at most so many lit cells, and
// no frame counted; the show's own frame draws every cell and counts.
TEST_F(Timeline, FrameOptionsLimitTheVoxelFieldAndLeaveTheCounterAlone) {
  // Static, because a lambda that is stored as a plain function pointer cannot capture a local
  // variable.
  static size_t copies;
  ShowCalls.voxels = [](_VNT_SCENE&, uint32_t, float, size_t most) {
    copies = most;
    rec("voxels");
  };
  const auto counted = [] { return std::count(g_calls.begin(), g_calls.end(), "counter 30000"); };
  g_calls.clear();
  DrawShowFrame(30000, {.voxel_copies = 300, .counter = false});
  EXPECT_EQ(copies, 300u);
  EXPECT_EQ(counted(), 0);
  DrawShowFrame(30000);
  EXPECT_EQ(copies, SIZE_MAX);
  // The log was not cleared between the two frames, so the one counter entry belongs to the second
  // frame alone.
  EXPECT_EQ(counted(), 1);
}

std::vector<uint32_t> g_clock;
size_t g_clock_next;
// Gives the readings one by one and then repeats the last. g_clock must not be empty, and
// g_clock_next has to be set to 0 before each run.
uint32_t fake_clock() { return g_clock[std::min(g_clock_next++, g_clock.size() - 1)]; }

TEST_F(Timeline, LoopDrawsTheFrameThatReachesTheEndThenStops) {
  ResetDemoWindow();
  // The first reading, 1000, sets the start and draws nothing. The frame at 158880 reaches the end
  // and is still drawn; the reading of 170000 must not lead to another.
  g_clock = {1000, 1000 + 5000, 1000 + 158879, 1000 + 158880, 1000 + 170000};
  g_clock_next = 0;
  RunShow(fake_clock);
  take_gl_calls();
  std::vector<std::string> counters;
  for (const auto& c : g_calls)
    if (c.rfind("counter", 0) == 0) counters.push_back(c);
  EXPECT_EQ(counters, (std::vector<std::string>{"counter 5000", "counter 158879", "counter 158880"}));
}

// The start-up's steps: none before the first frame, one before each later
// frame of the first window (unless held for that frame), the rest at once
// before a frame of another window, or before the clock starts when the run
// starts in one, held or not.
TEST_F(Timeline, StartStepsRunInTheFirstWindowsFramesAfterTheFirst) {
  struct Case {
    uint32_t start;
    int steps;
    std::vector<uint32_t> frames;  // show times, from the start
    std::vector<std::string> expected;
    int held = 0;  // the frames whose step is held, from the second
  };
  // In the first case, five steps are due: one before the frame at 100, one before 200, and the
  // remaining three before 13000, which lies in window 2. A hold of 99 does not run out within its
  // case, yet the steps still run once the first window is left.
  const Case cases[] = {
      {0, 5, {0, 100, 200, 13000, 13100},
       {"counter 0", "step", "counter 100", "step", "counter 200", "step", "step", "step", "counter 13000",
        "counter 13100"}},
      {0, 1, {0, 100, 200}, {"counter 0", "step", "counter 100", "counter 200"}},
      {60000, 3, {60000, 60100}, {"step", "step", "step", "counter 60000", "counter 60100"}},
      {0, 3, {0, 100, 200, 300, 400, 13000},
       {"counter 0", "counter 100", "counter 200", "step", "counter 300", "step", "counter 400", "step",
        "counter 13000"},
       2},
      {0, 2, {0, 100, 13000}, {"counter 0", "counter 100", "step", "step", "counter 13000"}, 99},
      {60000, 2, {60000}, {"step", "step", "counter 60000"}, 99},
  };
  static int steps_left, held;
  static std::vector<uint32_t> frames;
  static size_t next;
  static uint32_t now;
  for (const Case& c : cases) {
    // The case before ended by setting DemoWindow.quit, so the window's state has to start afresh.
    ResetDemoWindow();
    g_calls.clear();
    steps_left = c.steps;
    held = c.held;
    frames = c.frames;
    next = 0;
    // The clock stands still until the counter moves it, so steps take no time and the frames fall
    // exactly on the listed show times. Each case's first frame is its start, which makes this
    // 1000.
    now = 1000 + frames[0] - c.start;
    ShowCalls.counter = [](uint32_t t) {
      rec("counter " + std::to_string(t));
      if (++next < frames.size())
        now = 1000 + frames[next] - frames[0];
      else
        DemoWindow.quit = true;
    };
    ShowRunOptions run;
    run.start = c.start;
    // Returning false tells the loop that no step was left to run.
    run.start_step = [] {
      if (steps_left == 0) return false;
      --steps_left;
      rec("step");
      return true;
    };
    // Each question uses up one held frame, so the expected lists also depend on the loop asking
    // once for each frame from the second on.
    run.start_step_held = [] {
      if (held == 0) return false;
      --held;
      return true;
    };
    RunShow([] { return now; }, run);
    std::vector<std::string> events;
    for (const auto& e : g_calls)
      if (e == "step" || e.rfind("counter", 0) == 0) events.push_back(e);
    EXPECT_EQ(events, c.expected) << "start " << c.start;
  }
  ResetDemoWindow();
}

TEST_F(Timeline, LoopStopsBeforeTheNextFrameWhenTheWindowCloses) {
  ResetDemoWindow();
  ShowCalls.counter = [](uint32_t t) {
    rec("counter " + std::to_string(t));
    if (t >= 2000) DemoWindow.quit = true;  // as a close during PumpMessages would
  };
  g_clock = {0, 1000, 2000, 3000, 4000};
  g_clock_next = 0;
  RunShow(fake_clock);
  take_gl_calls();
  // The GL calls were moved to the log first, so this also shows that none followed the last
  // counter.
  EXPECT_EQ(g_calls.back(), "counter 2000");
  ResetDemoWindow();
}

// The player's requests as keys between frames: start paused at 5000, Right
// while paused, Space to resume, Escape's role by the quit flag.
TEST_F(Timeline, PlayerPausesSeeksAndResumesFromThePausedTime) {
  ResetDemoWindow();
  ResetPlayer();
  Player.paused = true;
  static std::vector<std::string> seeks;
  seeks.clear();
  ShowCalls.counter = [](uint32_t t) {
    static int n = 0;
    // The key is pressed in the second frame at 5000, which shows that a paused show goes on
    // drawing the same time. Right moves it on by 5000 ms.
    if (t == 5000 && ++n == 2) PlayerKey(SDLK_RIGHT, false, 0);
    if (t == 10000) PlayerKey(SDLK_SPACE, false, 0);
    if (t > 10000) DemoWindow.quit = true;
    rec("counter " + std::to_string(t));
  };
  ShowRunOptions run;
  run.start = 5000;
  run.player = &Player;
  run.on_seek = [](uint32_t t, bool paused) { seeks.push_back(std::to_string(t) + (paused ? " paused" : "")); };
  // Clock readings: the start, the Right seek, the resume, then one frame.
  g_clock = {1000, 2000, 3000, 3250};
  g_clock_next = 0;
  RunShow(fake_clock, run);
  take_gl_calls();
  std::vector<std::string> counters;
  for (const auto& c : g_calls)
    if (c.rfind("counter", 0) == 0) counters.push_back(c);
  // The show time goes on from where it was paused: resumed at clock 3000, the reading of 3250
  // gives 10000 + 250.
  EXPECT_EQ(counters, (std::vector<std::string>{"counter 5000", "counter 5000", "counter 10000", "counter 10250"}));
  EXPECT_EQ(seeks, (std::vector<std::string>{"5000 paused", "10000 paused", "10000 paused", "10000"}));
  EXPECT_FALSE(Player.paused);
  EXPECT_EQ(FrameCountTime, 10000);
  ResetDemoWindow();
  ResetPlayer();
}

TEST(PlayerKeys, SeeksAreClampedToTheShowAndStepsNeedThePause) {
  struct Case {
    uint32_t shown;
    bool paused;
    SDL_Keycode key;
    int64_t seek;  // -1: none
  } cases[] = {
      {2000, false, SDLK_LEFT, 0},          {158000, false, SDLK_RIGHT, SHOW_LENGTH_MS - 1},
      {60000, false, SDLK_PAGEUP, 28200},   {60000, false, SDLK_PAGEDOWN, 78000},
      {5000, false, SDLK_PAGEUP, 0},        {150000, false, SDLK_PAGEDOWN, -1},
      {60000, false, SDLK_HOME, 0},         {60000, false, SDLK_PERIOD, -1},
      {60000, true, SDLK_PERIOD, 60017},    {60000, true, SDLK_COMMA, 59983},
      {60017, true, SDLK_COMMA, 60000},     {0, true, SDLK_COMMA, 0},
  };
  for (const Case& c : cases) {
    ResetPlayer();
    Player.shown = c.shown;
    Player.paused = c.paused;
    // A player key counts as handled, and brings up the status, even where it has nothing to do,
    // such as Page Down in the last window or a step without the pause.
    EXPECT_TRUE(PlayerKey(c.key, false, 100));
    EXPECT_EQ(Player.seek, c.seek) << c.shown << " key " << c.key;
    EXPECT_EQ(Player.status_until, 100 + PLAYER_STATUS_MS);
  }
  ResetPlayer();
  EXPECT_FALSE(PlayerKey(SDLK_a, false, 0));
  EXPECT_EQ(PlayerStatusText(65000, true), "65.000 s  window 4  paused");
}

TEST_F(Timeline, ShowStateRestorePutsBackWhatSaveTookAndSeekRestartsTheCounter) {
  // Three different values, none of them 0, so that a field left out or mixed up on restoring is
  // noticed.
  SceneFrame = 42;
  FrameCount = 7;
  FrameCountTime = 3000;
  const ShowCarriedState saved = SaveShowState();
  SeekShowState(20000, SHOW_STEP_FPS);
  EXPECT_EQ(FrameCount, 0);
  EXPECT_EQ(FrameCountTime, 20000);
  // Changed by hand, so that the check after the restore does not depend on what the seek does to
  // SceneFrame.
  SceneFrame = 1;
  RestoreShowState(saved);
  EXPECT_EQ(SceneFrame, 42);
  EXPECT_EQ(FrameCount, 7);
  EXPECT_EQ(FrameCountTime, 3000);
}

}  // namespace

// The file watcher and the reload of the show's files behind qel --watch:
// bursts of events coalesced, renames, deletions and folders; every kind of
// bad file leaving the last good version in place, good files taking its
// place, images reloaded into their textures, music that cannot be played
// leaving the song playing, and memory staying flat over
// many reloads of the largest scene and overlay. The show runs in a real GL
// context on a copy of its folder.
#include "Base.h"
#include "GL.h"
#include "InputError.h"
#include "audio.h"
#include "jobs.h"
#include "particles.h"
#include "reload.h"
#include "sound.h"
#include "startup.h"
#include "test_support.h"
#include "texture.h"
#include "timeline.h"
#include "watch.h"
#include "window.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path temp(const std::string& name) {
  return fs::temp_directory_path() / ("qel-reload-" + std::to_string(getpid()) + "-" + name);
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes to a temporary name and renames it over `file`, as editors do.
void replace(const fs::path& file, const std::string& bytes) {
  write(file.string() + ".new", bytes);
  fs::rename(file.string() + ".new", file);
}

TEST(Watcher, CoalescesBurstsAndFollowsRenamesDeletionsAndFolders) {
  const fs::path root = temp("watch");
  fs::create_directories(root / "d");
  const std::string a = (root / "d/a").string(), b = (root / "d/b").string(), c = (root / "c").string();
  for (const std::string& f : {a, b, c}) write(f, "1");
  FileWatch w;
  ASSERT_TRUE(WatchStart(w, {a, b, c}));
  const auto changed = [&](uint64_t now) {
    std::vector<std::string> files;
    for (const WatchChange& change : WatchChanged(w, now, 100)) files.push_back(change.file);
    return files;
  };

  // A thousand writes seen at two moments: one change, handed out once the
  // last is 100 ms old, dated from the first.
  for (int i = 0; i < 500; ++i) write(a, std::to_string(i));
  write(root / "d/other", "x");  // not watched
  EXPECT_TRUE(changed(1000).empty());
  for (int i = 500; i < 1000; ++i) write(a, std::to_string(i));
  EXPECT_TRUE(changed(1050).empty());
  EXPECT_TRUE(changed(1100).empty());
  const std::vector<WatchChange> burst = WatchChanged(w, 1150, 100);
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_EQ(burst[0].file, a);
  EXPECT_EQ(burst[0].since_ms, 1000u);
  EXPECT_TRUE(changed(5000).empty());

  replace(b, "2");
  fs::remove(c);
  EXPECT_EQ(changed(6000).size(), 0u);
  EXPECT_EQ(changed(6100), (std::vector<std::string>{c, b}));

  // Deleted and made a directory; then the whole folder goes and comes back.
  fs::remove(a);
  fs::create_directory(a);
  EXPECT_EQ(changed(7100).size(), 0u);
  EXPECT_EQ(changed(7200), std::vector<std::string>{a});
  fs::remove_all(root / "d");
  EXPECT_EQ(changed(8000).size(), 0u);
  EXPECT_EQ(changed(8100), (std::vector<std::string>{a, b}));
  fs::create_directories(root / "d");
  write(a, "3");
  EXPECT_EQ(changed(9000).size(), 0u);
  EXPECT_EQ(changed(9100), (std::vector<std::string>{a, b}));
  write(b, "4");
  EXPECT_EQ(changed(9200).size(), 0u);
  EXPECT_EQ(changed(9300), std::vector<std::string>{b});

  WatchStop(w);
  fs::remove_all(root);
}

// The show started once, on a copy of its data and textures.
class Reload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = temp("show");
    fs::create_directories(root_);
    for (const char* folder : {"data", "textures"})
      fs::copy(fs::path(QEL_SHOW_DIR) / folder, root_ / folder, fs::copy_options::recursive);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    DemoWindow.headless = true;
    ShowModulesInit(QEL_SHOW_DIR "/Modules/Base-w32.so");
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ShowStartup(false);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static int live_textures() {
    int n = 0;
    for (const txNode& t : TextureTable) n += !t.free && t.uploaded;
    return n;
  }

  static fs::path root_;
};
fs::path Reload::root_;

TEST_F(Reload, ABadFileKeepsTheLastGoodVersionAndAGoodOneReplacesIt) {
  const std::string overlay = read("data/zentra01.ife"), scene = read("data/gears.vnt");
  std::string unknown_image = overlay;
  unknown_image.replace(unknown_image.find("bg_title.jpg"), 12, "no_such.jpg");
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7919 % 251);
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;  // "<dir>": a directory in its place, "<gone>": deleted
    const char* message;
  };
  const std::vector<Case> cases = {
      {"truncated overlay", "data/zentra01.ife", overlay.substr(0, overlay.size() / 2), "end of file"},
      {"empty overlay", "data/zentra01.ife", "", "data/zentra01.ife"},
      {"garbage overlay", "data/zentra01.ife", garbage, "data/zentra01.ife"},
      {"overlay naming a missing image", "data/zentra01.ife", unknown_image, "textures/no_such.jpg cannot be loaded"},
      {"deleted overlay", "data/zentra01.ife", "<gone>", "the file is missing"},
      {"directory for an overlay", "data/zentra01.ife", "<dir>", "not a regular file"},
      {"truncated scene", "data/gears.vnt", scene.substr(0, scene.size() / 3), "data/gears.vnt: offset"},
      {"garbage scene", "data/gears.vnt", garbage, "data/gears.vnt: no objects"},
      {"directory for a scene", "data/gears.vnt", "<dir>", "not a regular file"},
      {"garbage image", "textures/bg_title.jpg", garbage, "textures/bg_title.jpg: the image cannot be loaded"},
  };
  const int textures = live_textures();
  for (const Case& c : cases) {
    const std::string good = read(c.file);
    const ife_interface overlay_before = Show.zentra01;
    const _VNT_OBJECT* objects_before = Show.gears.objects;
    fs::remove(c.file);
    if (c.bytes == "<dir>")
      fs::create_directory(c.file);
    else if (c.bytes != "<gone>")
      write(c.file, c.bytes);
    try {
      ReloadShowFile(c.file, 60000, false);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(Show.zentra01.layers, overlay_before.layers) << c.what;
    EXPECT_EQ(Show.zentra01.layercount, overlay_before.layercount) << c.what;
    EXPECT_EQ(Show.gears.objects, objects_before) << c.what;
    EXPECT_EQ(live_textures(), textures) << c.what;
    DrawShowFrame(1000);  // the old versions still draw
    DrawShowFrame(60000);
    fs::remove_all(c.file);
    replace(c.file, good);
    EXPECT_NO_THROW(ReloadShowFile(c.file, 60000, false)) << c.what;
  }
  EXPECT_EQ(live_textures(), textures);
}

TEST_F(Reload, AMuchLargerSceneAndAParticleSceneTakeThePlaceOfTheOldOnes) {
  // The last window's pyramid swapped for the gears (the largest scene, 13
  // times its size) and back.
  const std::string pyramid = read("data/pyramid.vnt");
  const int32_t objects = Show.pyramid.objectcount;
  replace("data/pyramid.vnt", read("data/gears.vnt"));
  ASSERT_NO_THROW(ReloadShowFile("data/pyramid.vnt", 150000, false));
  EXPECT_EQ(Show.pyramid.objectcount, Show.gears.objectcount);
  DrawShowFrame(150000);
  replace("data/pyramid.vnt", pyramid);
  ASSERT_NO_THROW(ReloadShowFile("data/pyramid.vnt", 150000, false));
  EXPECT_EQ(Show.pyramid.objectcount, objects);

  // The particle window's pool comes back as a run from 0 leaves it at 20 s.
  ShowSeek(20000, SHOW_STEP_FPS);
  const std::vector<_VNT_PARTICLE> expected(Show.particle.particles,
                                            Show.particle.particles + Show.particle.particlecount);
  const _VNT_PARTICLE* old_pool = Show.particle.particles;
  ASSERT_NO_THROW(ReloadShowFile("data/particle.vnt", 20000, false));
  EXPECT_NE(Show.particle.particles, old_pool);
  ASSERT_EQ(static_cast<size_t>(Show.particle.particlecount), expected.size());
  EXPECT_EQ(std::memcmp(Show.particle.particles, expected.data(), expected.size() * sizeof(_VNT_PARTICLE)), 0);
  DrawShowFrame(20000);
}

// The centre pixel of `texture` drawn over the whole viewport.
uint32_t texture_centre(uint32_t texture) {
  GLCLEARCOLOR(0, 0, 0, 1);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLDISABLE(GL_BLEND);
  GLENABLE(GL_TEXTURE_2D);
  GLCOLOR3F(1, 1, 1);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  TestDrawFullScreenQuad();
  return TestReadPixel(400, 300) & 0xffffff;
}

// A red 16 x 16 image under the name `file` (a JPEG's: the loader goes by
// content), renamed into place.
void put_red_image(const std::string& file) {
  std::vector<unsigned char> red(16 * 16 * 3);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  ASSERT_TRUE(stbi_write_tga((file + ".new").c_str(), 16, 16, 3, red.data()));
  fs::rename(file + ".new", file);
}

// Frames drawn with the watch until `until` holds (false after 60 s).
template <typename Until>
bool DrawFramesUntil(uint32_t t, Until until, int* frames = nullptr) {
  const uint64_t end = SDL_GetTicks64() + 60000;
  while (!until()) {
    if (SDL_GetTicks64() > end) return false;
    DrawShowFrame(t);
    ShowWatchFrame(t);
    if (frames) ++*frames;
  }
  return true;
}

// A changed scene is read on the worker while frames go on being drawn; the
// old version draws until the new one is swapped in whole.
TEST_F(Reload, AChangedSceneIsReadBesideTheFramesAndSwappedInWhole) {
  LogCapture log;
  ASSERT_TRUE(ShowWatchStart(false));
  std::mutex m;
  std::condition_variable cv;
  bool held = false, released = false;
  SetSceneReloadHook([&](const std::atomic<bool>&) {
    std::unique_lock<std::mutex> lock(m);
    held = true;
    cv.wait(lock, [&] { return released; });
  });
  const auto is_held = [&] {
    std::lock_guard<std::mutex> lock(m);
    return held;
  };
  const std::string pyramid = read("data/pyramid.vnt");
  const _VNT_SCENE old = Show.pyramid;
  replace("data/pyramid.vnt", read("data/gears.vnt"));  // 13 times its size
  ASSERT_TRUE(DrawFramesUntil(150000, is_held));
  int frames = 0;
  for (; frames < 10; ++frames) {  // the job is held: the frames go on
    DrawShowFrame(150000);
    ShowWatchFrame(150000);
  }
  EXPECT_TRUE(ShowWatchBusy());
  EXPECT_EQ(Show.pyramid.objects, old.objects);
  EXPECT_EQ(Show.pyramid.objectcount, old.objectcount);
  {
    std::lock_guard<std::mutex> lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(DrawFramesUntil(150000, [] { return !ShowWatchBusy(); }, &frames));
  EXPECT_GT(frames, 10);
  ASSERT_EQ(Show.pyramid.objectcount, Show.gears.objectcount);
  for (int32_t i = 0; i < Show.pyramid.objectcount; ++i)
    EXPECT_NE(Show.pyramid.objects[i].vertexbuffer, 0) << "object " << i;
  EXPECT_NE(log.text().find("[watch] reloaded data/pyramid.vnt"), std::string::npos) << log.text();

  SetSceneReloadHook(nullptr);
  replace("data/pyramid.vnt", pyramid);
  ASSERT_TRUE(DrawFramesUntil(150000, [&] { return Show.pyramid.objectcount == old.objectcount; }));
  ShowWatchStop();
}

// A changed overlay is read on the worker too (which logs its load); the old
// one draws until the new one is in place, and nothing is left behind once
// the workers end.
TEST_F(Reload, AChangedOverlayIsReadBesideTheFrames) {
  ASSERT_TRUE(ShowWatchStart(false));
  std::atomic<bool> held{false}, released{false};
  SetSceneReloadHook([&](const std::atomic<bool>&) {
    held = true;
    while (!released) std::this_thread::yield();
  });
  const std::string zentra01 = read("data/zentra01.ife");
  const ife_layer* layers = Show.zentra01.layers;
  LOG(std::string(300, '-'));  // this thread's log buffer at its largest: it grows no more
  const int64_t blocks = SYS_MemLiveBytes(nullptr);
  replace("data/zentra01.ife", read("data/zentra02.ife"));
  ASSERT_TRUE(DrawFramesUntil(1000, [&] { return held.load(); }));
  DrawShowFrame(1000);
  ShowWatchFrame(1000);
  EXPECT_EQ(Show.zentra01.layers, layers);
  released = true;
  ASSERT_TRUE(DrawFramesUntil(1000, [] { return !ShowWatchBusy(); }));
  EXPECT_NE(Show.zentra01.layers, layers);
  EXPECT_EQ(Show.zentra01.layercount, Show.zentra02.layercount);
  SetSceneReloadHook(nullptr);
  const ife_layer* swapped = Show.zentra01.layers;
  replace("data/zentra01.ife", zentra01);
  ASSERT_TRUE(DrawFramesUntil(1000, [&] { return Show.zentra01.layers != swapped; }));
  ShowWatchStop();
  ResetJobs();  // the engine's workers end, and their log buffers go back with them
  EXPECT_EQ(SYS_MemLiveBytes(nullptr), blocks);
}

// A changed image is decoded on the worker; its texture keeps the old
// picture until the new one is uploaded into it.
TEST_F(Reload, AChangedImageIsDecodedBesideTheFrames) {
  const std::string file = "textures/bg_title.jpg";
  const uint32_t texture = Show.zentra01.layers[0].texture;
  const std::string good = read(file);
  const uint32_t before = texture_centre(texture);
  ASSERT_TRUE(ShowWatchStart(false));
  std::atomic<bool> held{false}, released{false};
  SetSceneReloadHook([&](const std::atomic<bool>&) {
    held = true;
    while (!released) std::this_thread::yield();
  });
  put_red_image(file);
  ASSERT_TRUE(DrawFramesUntil(1000, [&] { return held.load(); }));
  EXPECT_EQ(texture_centre(texture), before);
  released = true;
  ASSERT_TRUE(DrawFramesUntil(1000, [] { return !ShowWatchBusy(); }));
  EXPECT_EQ(Show.zentra01.layers[0].texture, texture);
  EXPECT_EQ(texture_centre(texture), 0x0000ffu);
  SetSceneReloadHook(nullptr);
  replace(file, good);
  ASSERT_TRUE(DrawFramesUntil(1000, [&] { return texture_centre(texture) == before; }));
  ShowWatchStop();
}

// Stopping the watch while a reload is under way stops the worker and joins
// it; the old version stays.
TEST_F(Reload, StoppingTheWatchDuringAReloadJoinsTheWorker) {
  ASSERT_TRUE(ShowWatchStart(false));
  std::atomic<bool> held{false};
  SetSceneReloadHook([&](const std::atomic<bool>& stop) {
    held = true;
    while (!stop) std::this_thread::yield();  // held until the watch stops
  });
  const std::string gears = read("data/gears.vnt");
  const _VNT_OBJECT* objects = Show.gears.objects;
  replace("data/gears.vnt", gears);
  ASSERT_TRUE(DrawFramesUntil(60000, [&] { return held.load(); }));
  ShowWatchStop();
  EXPECT_FALSE(ShowWatchBusy());
  EXPECT_EQ(Show.gears.objects, objects);
  DrawShowFrame(60000);
}

std::vector<_VNT_PARTICLE> Pool(const _VNT_SCENE& s) { return {s.particles, s.particles + s.particlecount}; }

bool SamePool(const _VNT_SCENE& s, const std::vector<_VNT_PARTICLE>& pool) {
  return static_cast<size_t>(s.particlecount) == pool.size() &&
         std::memcmp(s.particles, pool.data(), pool.size() * sizeof(_VNT_PARTICLE)) == 0;
}

// A particle scene reloaded late in the show (after the worm's window, where
// both pools and the generator depend on it): the worker rebuilds the pools
// while the frames go on; after the swap they and the generator are what a
// fresh seek to that time leaves.
TEST_F(Reload, AReloadedParticleSceneHasItsPoolsRebuiltBesideTheFrames) {
  constexpr uint32_t t = 150000;  // window 8: the frames step no pool
  for (const char* file : {"data/particle.vnt", "data/worm.vnt"}) {
    SCOPED_TRACE(file);
    ShowSeek(t, SHOW_STEP_FPS);
    const std::vector<_VNT_PARTICLE> particle = Pool(Show.particle), worm = Pool(Show.worm);
    const uint64_t random = ParticleRandomState();
    ResetParticles(Show.particle);  // what a rebuild has to undo
    ResetParticles(Show.worm);
    ParticleRandomSeed(1);
    const std::vector<_VNT_PARTICLE> emptied = Pool(Show.worm);

    ASSERT_TRUE(ShowWatchStart(false));
    std::atomic<bool> held{false}, released{false};
    SetSceneReloadHook([&](const std::atomic<bool>&) {
      held = true;
      while (!released) std::this_thread::yield();
    });
    replace(file, read(file));
    ASSERT_TRUE(DrawFramesUntil(t, [&] { return held.load(); }));
    // Rebuilt on the worker; the frames' pools and generator not yet touched.
    EXPECT_TRUE(SamePool(Show.worm, emptied));
    EXPECT_EQ(ParticleRandomState(), 1u);
    released = true;
    ASSERT_TRUE(DrawFramesUntil(t, [] { return !ShowWatchBusy(); }));
    EXPECT_TRUE(SamePool(Show.particle, particle));
    EXPECT_TRUE(SamePool(Show.worm, worm));
    EXPECT_EQ(ParticleRandomState(), random);
    ShowWatchStop();
  }
}

TEST_F(Reload, AnImageIsLoadedIntoItsTextureInPlace) {
  const std::string file = "textures/bg_title.jpg";
  const uint32_t texture = Show.zentra01.layers[0].texture;
  const auto centre = [&] { return texture_centre(texture); };
  const std::string good = read(file);
  const uint32_t before = centre();
  put_red_image(file);
  ASSERT_NO_THROW(ReloadShowFile(file, 0, false));
  EXPECT_EQ(Show.zentra01.layers[0].texture, texture);
  EXPECT_EQ(centre(), 0x0000ffu);
  replace(file, good);
  ASSERT_NO_THROW(ReloadShowFile(file, 0, false));
  EXPECT_EQ(centre(), before);
}

TEST_F(Reload, MusicThatCannotBePlayedLeavesTheSongPlaying) {
  SoundReset();
  SoundDeviceFlags = AUD_DEVICE_LOOPBACK;
  ASSERT_EQ(AudioInit(0, nullptr), 0);
  ASSERT_EQ(AddSongFile("data/music.ogg"), 0);
  ASSERT_TRUE(PlaySongAt(0, 1000));
  const uint32_t playing = CurrentStream;
  const std::string good = read("data/music.ogg");
  write("data/music.ogg", good.substr(0, 200));
  EXPECT_THROW(ReloadShowFile("data/music.ogg", 5000, true), InputError);
  EXPECT_EQ(CurrentStream, playing);
  EXPECT_EQ(audChannelIsActive(playing), AUD_ACTIVE_PLAYING);
  replace("data/music.ogg", good);
  ASSERT_NO_THROW(ReloadShowFile("data/music.ogg", 5000, true));
  EXPECT_NE(CurrentStream, playing);
  EXPECT_EQ(audChannelIsActive(CurrentStream), AUD_ACTIVE_PLAYING);
  SoundReset();
}

long resident_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST_F(Reload, MemoryStaysFlatOverManyReloadsOfTheLargestSceneAndOverlay) {
  // QEL_RELOADS sets the count (the reliability check runs 200).
  const char* env = std::getenv("QEL_RELOADS");
  const int count = env ? std::atoi(env) : 20;
  // Each reload is followed by a frame shown, as in the show: the driver
  // holds deleted buffers until the frames that drew them are done.
  const auto reload_both = [] {
    ReloadShowFile("data/gears.vnt", 60000, false);
    ReloadShowFile("data/hitflash.ife", 60000, false);
    DrawShowFrame(60000);
    GLFINISH();
    SDL_GL_SwapWindow(DemoWindow.window);
  };
  // The heap and the driver's pools grow over the first reloads and then
  // stay.
  for (int i = 0; i < 20; ++i) reload_both();
  const long before = resident_kb();
  const int64_t blocks = SYS_MemLiveBytes(nullptr);
  const int textures = live_textures();
  for (int i = 0; i < count; ++i) reload_both();
  const long growth = resident_kb() - before;
  std::printf("%d reloads of data/gears.vnt and data/hitflash.ife: %ld KB before, %ld KB of growth\n", count, before,
              growth);
  EXPECT_LE(growth, 5 * 1024);
  EXPECT_EQ(SYS_MemLiveBytes(nullptr), blocks);
  EXPECT_EQ(live_textures(), textures);
}

}  // namespace

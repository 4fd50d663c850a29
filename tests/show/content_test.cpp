// The show's own content as the build wrote it into the show folder: the
// music, the scenes, the overlays and their textures, and that qel-forge
// writes the same bytes again.
#include "ife.h"
#include "scene.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kScenes[] = {"particle", "sphere_smooth", "gears", "dino", "worm", "pyramid", "squid"};
const char* const kOverlays[] = {"zentra01", "zentra02", "zentra03", "zentra04", "zentra05", "zentra06", "zentra07",
                                 "zentra08", "zentra09", "xfade",    "hitflash", "flashend", "bkgend"};

struct Music {
  int rate = 0, channels = 0;
  std::vector<float> samples;  // interleaved
};

Music ReadMusic() {
  Music m;
  SF_INFO info{};
  SNDFILE* f = sf_open(ShowPath("data/music.ogg").c_str(), SFM_READ, &info);
  if (!f) return m;
  m.rate = info.samplerate;
  m.channels = info.channels;
  std::vector<float> block(4096 * static_cast<size_t>(info.channels));
  sf_count_t n;
  while ((n = sf_readf_float(f, block.data(), 4096)) > 0)
    m.samples.insert(m.samples.end(), block.begin(), block.begin() + n * info.channels);
  sf_close(f);
  return m;
}

// Flash steps of the beat overlay: frames of its keys with a brightness.
std::vector<int> FlashSteps() {
  std::ifstream in(ShowPath("data/hitflash.ife"));
  std::vector<int> steps;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    if (v.size() == 11 && v[7] > 0) steps.push_back(static_cast<int>(v[0]));
  }
  return steps;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SceneFixture {
  _VNT_SCENE scene{};
  explicit SceneFixture(const std::string& name) { LoadSceneData(scene, ShowPath("data/" + name + ".vnt")); }
  ~SceneFixture() { FreeScene(scene); }
  SceneFixture(const SceneFixture&) = delete;
  SceneFixture& operator=(const SceneFixture&) = delete;
  const _VNT_OBJECT* find(std::string_view name) const {
    for (int32_t i = 0; i < scene.objectcount; ++i)
      if (scene.objects[i].name.view() == name) return &scene.objects[i];
    return nullptr;
  }
};

}  // namespace

TEST(Music, LastsTheShowInStereoBelowFullScale) {
  const Music m = ReadMusic();
  ASSERT_EQ(m.channels, 2);
  ASSERT_EQ(m.rate, 44100);
  const double seconds = static_cast<double>(m.samples.size() / 2) / 44100.0;
  EXPECT_NEAR(seconds, 158.88, 0.1);
  float peak = 0.0f;
  for (float v : m.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, std::pow(10.0f, -1.0f / 20.0f)) << "peak above -1 dBFS";
  EXPECT_GT(peak, 0.25f) << "the music is nearly silent";
}

// The beat flashes sit on the drum hits: right after a flash step the music
// is louder than right before it, in its whole band (kicks, impacts) or in
// its high band (snares, claps), for nearly every flash.
TEST(Music, DrumHitsFallOnTheFlashKeys) {
  const Music m = ReadMusic();
  const std::vector<int> steps = FlashSteps();
  ASSERT_GT(steps.size(), 200u);
  // Mean energy over [from, to) seconds of the signal, or of its first
  // difference (a crude high-pass).
  auto energy = [&](double from_s, double to_s, bool high) {
    const auto a = static_cast<size_t>(std::max(1.0 / 44100.0, from_s) * 44100.0);
    const auto b = std::min(static_cast<size_t>(to_s * 44100.0), m.samples.size() / 2);
    double e = 0;
    for (size_t i = a; i < b; ++i)
      for (size_t c = 0; c < 2; ++c) {
        const double v = static_cast<double>(m.samples[2 * i + c]), prev = static_cast<double>(m.samples[2 * (i - 1) + c]);
        const double x = high ? v - prev : v;
        e += x * x;
      }
    return e / static_cast<double>(std::max<size_t>(1, b - a));
  };
  int onsets = 0;
  std::string missed;
  for (int step : steps) {
    const double t = step * 0.120;
    const bool hit = energy(t, t + 0.03, false) > 1.3 * energy(t - 0.03, t, false) ||
                     energy(t, t + 0.03, true) > 1.3 * energy(t - 0.03, t, true);
    if (hit)
      ++onsets;
    else
      missed += " " + std::to_string(step);
  }
  EXPECT_GT(onsets, static_cast<int>(steps.size() * 19 / 20)) << onsets << " of " << steps.size() << "; missed:" << missed;
}

// No section of the arrangement is left silent.
TEST(Music, EverySectionIsAudible) {
  const Music m = ReadMusic();
  const double starts[] = {0, 12.9, 28.2, 51.6, 78.0, 101.0, 124.0, 139.68, 158.88};
  for (int s = 0; s < 8; ++s) {
    double e = 0;
    const auto a = static_cast<size_t>(starts[s] * 44100), b = static_cast<size_t>(starts[s + 1] * 44100);
    for (size_t i = a; i < b && 2 * i < m.samples.size(); ++i) {
      const double l = static_cast<double>(m.samples[2 * i]);
      e += l * l;
    }
    const double rms_db = 10.0 * std::log10(e / static_cast<double>(b - a));
    EXPECT_GT(rms_db, -32.0) << "section " << s + 1;
  }
}

TEST(Scenes, EverySceneLoadsAndValidates) {
  TestLoadBase();
  for (const char* name : kScenes) {
    SCOPED_TRACE(name);
    _VNT_SCENE scene{};
    EXPECT_NO_THROW(LoadSceneData(scene, ShowPath(std::string("data/") + name + ".vnt")));
    EXPECT_GT(scene.objectcount, 0);
    EXPECT_GT(scene.cameraposcount, 0);
    EXPECT_GT(scene.cameratargetcount, 0);
    FreeScene(scene);
  }
}

TEST(Scenes, PassQelSceneValidate) {
  const std::string tool = ShowPath("qel-scene");
  if (!fs::exists(tool)) GTEST_SKIP() << "qel-scene is not built";
  for (const char* name : kScenes) {
    const ProcessResult r = TestRun({tool, "validate", ShowPath(std::string("data/") + name + ".vnt")});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.output;
  }
}

// Every texture a scene names is in the texture folder.
TEST(Scenes, NameOnlyExistingTextures) {
  TestLoadBase();
  for (const char* name : kScenes) {
    SCOPED_TRACE(name);
    SceneFixture f(name);
    auto exists = [](const string255& s) { return fs::is_regular_file(ShowPath("textures/" + std::string(s.view()))); };
    for (int32_t i = 0; i < f.scene.materialcount; ++i) {
      const _VNT_MATERIAL& m = f.scene.materials[i];
      if (m.textured) {
        EXPECT_TRUE(exists(m.texturename)) << m.texturename.view();
      }
      if (m.envmap) {
        EXPECT_TRUE(exists(m.envmaptexture)) << m.envmaptexture.view();
      }
    }
    for (int32_t i = 0; i < f.scene.objectcount; ++i) {
      const _VNT_PARTICLEDATA& p = f.scene.objects[i].particle;
      if (p.particleenabled && p.particletexture.len) {
        EXPECT_TRUE(exists(p.particletexture)) << p.particletexture.view();
      }
    }
  }
}

// Gears: the timeline turns "J" gears one way and "B" gears the other at the
// same speed, so gears that touch must be of opposite kinds and equal size.
TEST(Scenes, MeshingGearsTurnOppositeWays) {
  TestLoadBase();
  SceneFixture f("gears");
  struct Gear {
    char kind;
    _VNT_VECTOR centre;
    float radius;
  };
  std::vector<Gear> gears;
  for (int32_t i = 0; i < f.scene.objectcount; ++i) {
    const _VNT_OBJECT& o = f.scene.objects[i];
    const std::string_view name = o.name.view();
    if (name.size() < 4 || (name[3] != 'J' && name[3] != 'B')) continue;
    float r = 0;
    for (int32_t v = 0; v < o.vertexcount; ++v)
      r = std::max(r, std::hypot(o.vertices[v].x - o.pivot.x, o.vertices[v].y - o.pivot.y));
    float z0 = 1e9f, z1 = -1e9f;
    for (int32_t v = 0; v < o.vertexcount; ++v) z0 = std::min(z0, o.vertices[v].z), z1 = std::max(z1, o.vertices[v].z);
    EXPECT_LT(z1 - z0, r) << name << " does not lie flat in the XY plane";
    gears.push_back({name[3], o.pivot, r});
  }
  ASSERT_GE(gears.size(), 6u);
  int meshing = 0;
  for (size_t a = 0; a < gears.size(); ++a)
    for (size_t b = a + 1; b < gears.size(); ++b) {
      const float d = std::hypot(gears[a].centre.x - gears[b].centre.x, gears[a].centre.y - gears[b].centre.y);
      if (d < gears[a].radius + gears[b].radius) {
        ++meshing;
        EXPECT_NE(gears[a].kind, gears[b].kind) << "touching gears " << a << " and " << b << " turn the same way";
        EXPECT_NEAR(gears[a].radius, gears[b].radius, 0.5f);
      }
    }
  EXPECT_GE(meshing, 6);
}

// The particle scene's emitters loop: SceneFrame wraps from 99 to 0, so the
// position at frame 100 equals the position at frame 0.
TEST(Scenes, ParticleEmittersLoopOverAHundredFrames) {
  TestLoadBase();
  SceneFixture f("particle");
  int emitters = 0;
  for (int32_t i = 0; i < f.scene.objectcount; ++i) {
    const _VNT_OBJECT& o = f.scene.objects[i];
    if (!o.particle.particleenabled) continue;
    ++emitters;
    ASSERT_GT(o.poskeycount, 1);
    const _VNT_KEYVECTOR& first = o.poskeys[0];
    const _VNT_KEYVECTOR& last = o.poskeys[o.poskeycount - 1];
    EXPECT_EQ(first.frame, 0);
    EXPECT_EQ(last.frame, 100);
    EXPECT_NEAR(first.x, last.x, 0.01f);
    EXPECT_NEAR(first.y, last.y, 0.01f);
    EXPECT_NEAR(first.z, last.z, 0.01f);
  }
  EXPECT_GE(emitters, 3);
}

// Window 2 draws its particles from the full-size level of their texture
// alone; window 7's worm, sharing the image, keeps the mip chain.
TEST(Scenes, ParticleTextureFiltersOfTheTwoParticleScenes) {
  TestLoadBase();
  const std::pair<const char*, uint8_t> scenes[] = {{"particle", PARTICLE_FILTER_LINEAR},
                                                    {"worm", PARTICLE_FILTER_MIPMAPPED}};
  for (const auto& [name, filter] : scenes) {
    SCOPED_TRACE(name);
    SceneFixture f(name);
    int emitters = 0;
    for (int32_t i = 0; i < f.scene.objectcount; ++i) {
      const _VNT_PARTICLEDATA& p = f.scene.objects[i].particle;
      if (!p.particleenabled) continue;
      ++emitters;
      EXPECT_EQ(p.particlefilter, filter);
    }
    EXPECT_GT(emitters, 0);
  }
}

// Frame ranges the timeline uses: the camera tracks cover them.
TEST(Scenes, CameraTracksCoverTheFramesTheTimelineUses) {
  TestLoadBase();
  const std::map<std::string, int> last = {{"sphere_smooth", 1000}, {"gears", 1000}, {"squid", 1000},
                                           {"dino", 1000},          {"worm", 490}};
  for (const auto& [name, frame] : last) {
    SCOPED_TRACE(name);
    SceneFixture f(name);
    EXPECT_GE(f.scene.cameraposkeys[f.scene.cameraposcount - 1].frame, frame);
    EXPECT_GE(f.scene.cameratargetkeys[f.scene.cameratargetcount - 1].frame, frame);
  }
  // Worm particles are updated at frame 0, the dino and pyramid scenes have
  // their object 0 where the timeline expects it.
  SceneFixture worm("worm");
  int emitters = 0;
  for (int32_t i = 0; i < worm.scene.objectcount; ++i) emitters += worm.scene.objects[i].particle.particleenabled ? 1 : 0;
  EXPECT_GT(emitters, 0);
  SceneFixture pyramid("pyramid");
  EXPECT_FLOAT_EQ(pyramid.scene.objects[0].pivot.x, 0.0f);
  EXPECT_FLOAT_EQ(pyramid.scene.objects[0].pivot.y, 0.0f);
}

// The voxel field draws the sphere scene hundreds of times a frame.
TEST(Scenes, SphereIsOneModestMesh) {
  TestLoadBase();
  SceneFixture f("sphere_smooth");
  ASSERT_EQ(f.scene.objectcount, 1);
  EXPECT_LE(f.scene.objects[0].facecount, 300);
}

TEST(Overlays, PassQelIfeCheckAgainstTheTextures) {
  const std::string tool = ShowPath("qel-ife");
  if (!fs::exists(tool)) GTEST_SKIP() << "qel-ife is not built";
  for (const char* name : kOverlays) {
    const std::string file = ShowPath(std::string("data/") + name + ".ife");
    const ProcessResult r = TestRun({tool, "check", file, "--textures", ShowPath("textures")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(": ok, "), std::string::npos) << r.output;
  }
}

// A layer the viewer cannot see (alpha 0, or additive in black) still costs a
// pass over its whole rectangle, so the content gives it no size while it is
// invisible: over every overlay's time range, sampled each tenth of a key
// frame, an invisible layer with an area is allowed only within one key frame
// of a key where it turns visible or invisible.
TEST(Overlays, LayersTakeNoRoomWhileInvisible) {
  for (const char* name : kOverlays) {
    const std::string file = ShowPath(std::string("data/") + name + ".ife");
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr) << file;
    IfeReader in{f, file};
    IfeFileText text = IfeParse(in);
    std::fclose(f);
    for (IfeLayerText& l : text.layers) {
      ife_layer layer = l.layer;
      layer.keys = l.keys.data();
      layer.keycount = static_cast<int32_t>(l.keys.size());
      if (layer.blend != 1 && layer.blend != 2) continue;
      auto invisible = [&](const IfeValues& v) {
        return layer.blend == 2 ? v.alpha == 0.0f : v.red == 0.0f && v.green == 0.0f && v.blue == 0.0f;
      };
      const int32_t last = l.keys.back().frame;
      int wasted = 0;
      for (int32_t tenth = 0; tenth <= 10 * last; ++tenth) {
        const float time = static_cast<float>(tenth) / 10.0f;
        IfeValues v{}, before{}, after{};
        ASSERT_TRUE(IfeLayerValues(layer, time, v));
        IfeLayerValues(layer, time - 1.0f, before);
        IfeLayerValues(layer, time + 1.0f, after);
        if (invisible(v) && invisible(before) && invisible(after) && v.width * v.height > 0.0f) ++wasted;
      }
      EXPECT_EQ(wasted, 0) << name << " layer \"" << l.layer.extra1.view() << "\"";
    }
  }
}

// The window-3 sky is the one overlay drawn first over the cleared picture
// and the same at every time: its file marks it still, and the show keeps a
// copy of it. No other overlay is still.
TEST(Overlays, OnlyTheVoxelSkyIsMarkedStill) {
  TestLoadBase();
  for (const char* name : kOverlays) {
    ife_interface overlay{};
    LoadOverlay(overlay, ShowPath(std::string("data/") + name + ".ife"), "textures", IfeTextures::None);
    EXPECT_EQ(IfeStill(overlay), std::string(name) == "zentra05") << name;
    FreeOverlay(overlay);
  }
}

// Same bytes on every run; over an existing show folder the folders stay
// (a watching show keeps its watches), an image nobody names goes, and no
// staging folder is left behind.
TEST(Forge, WritesTheSameContentAgain) {
  const fs::path out = fs::temp_directory_path() / ("qel-forge-test-" + std::to_string(::getpid()));
  fs::create_directories(out / "textures");
  std::ofstream(out / "textures/stale.tga") << "old";
  struct stat before{};
  ASSERT_EQ(stat((out / "textures").c_str(), &before), 0);
  const ProcessResult r = TestRun({ShowPath("qel-forge"), "--quiet", "--out", out.string()}, {}, {}, 120);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  struct stat after{};
  ASSERT_EQ(stat((out / "textures").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(out / "textures/stale.tga"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);  // data, textures
  int compared = 0;
  for (const char* folder : {"data", "textures"})
    for (const auto& entry : fs::directory_iterator(out / folder)) {
      const fs::path built = ShowPath(std::string(folder) + "/" + entry.path().filename().string());
      EXPECT_TRUE(ReadAll(entry.path()) == ReadAll(built)) << entry.path().filename() << " differs from the build's";
      ++compared;
    }
  EXPECT_GE(compared, 21 + 13);
  fs::remove_all(out);
}

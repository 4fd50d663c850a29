// The viewer's parts in-process, in a real GL context: the orbit camera's
// turntable and frame-all (models 100 000 units across and 0.001 fill the
// view), picking, the empty scene's grid, and the reload that keeps the last
// good version of a watched scene and configuration text.
#include "GL.h"
#include "scene.h"
#include "settings.h"
#include "temp_dir_test.h"
#include "test_support.h"
#include "view_fixtures.h"
#include "viewer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Viewer : public TempDirTest {
 protected:
  Viewer() : TempDirTest("qel-viewer") {}
  void SetUp() override {
    TestGLContext();
    Engine_init();  // the engine's settings (object scale 1, ...)
    SceneFile_init();
    SceneLoader_init();
    TempDirTest::SetUp();
  }

  // The orbit camera from the front, framing the whole scene, no grid.
  static ViewSettings front_view(const ViewScene& v) {
    ViewSettings s;
    s.orbit = true;
    s.grid = false;
    OrbitCamera front;
    OrbitLookFrom(front, OrbitSide::Front);
    s.camera = FrameAll(front, v.box, ViewFov(v.scene));
    return s;
  }

  std::unique_ptr<ViewScene> load(const ViewSource& source) {
    std::unique_ptr<ViewScene> v = ViewReadScene(source);
    ViewUpload(*v, source);
    return v;
  }
};

bool lit(const std::vector<unsigned char>& px, size_t x, size_t y) {
  const size_t i = (y * 800 + x) * 4;
  return px[i] + px[i + 1] + px[i + 2] > 30;
}

TEST(OrbitCamera, AFullTurnComesBackToTheFirstView) {
  OrbitCamera first;
  first.target = {3, -2, 1};
  first.distance = 42;
  const _VNT_VECTOR a = OrbitEye(TurntableCamera(first, 0, 36));
  const _VNT_VECTOR b = OrbitEye(first);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  // Frame N is frame 0 again; frame N/2 stands opposite.
  OrbitCamera whole = first;
  whole.yaw += 2 * M_PI;
  const _VNT_VECTOR c = OrbitEye(whole);
  EXPECT_NEAR(c.x, b.x, 1e-4);
  EXPECT_NEAR(c.y, b.y, 1e-4);
  const _VNT_VECTOR h = OrbitEye(TurntableCamera(first, 18, 36));
  EXPECT_NEAR(h.x - 3, -(b.x - 3), 1e-3);
  EXPECT_NEAR(h.y + 2, -(b.y + 2), 1e-3);
  EXPECT_NEAR(h.z, b.z, 1e-4);
}

TEST_F(Viewer, FrameAllShowsModelsOfAnySize) {
  for (const double size : {20000.0, 0.0002}) {  // 100 000 and 0.001 across
    const ViewSource source{WriteTwoCubes(dir_, size, "sized").string(), "", ""};
    std::unique_ptr<ViewScene> v = load(source);
    ViewSettings s;
    s.orbit = true;
    s.grid = false;
    OrbitCamera far_away;
    far_away.distance = size * 1e6;  // Enter from anywhere
    s.camera = FrameAll(far_away, v->box, ViewFov(v->scene));
    ViewDraw(*v, 0.0f, s);
    const std::vector<unsigned char> px = TestReadFrame();
    size_t count = 0, border = 0;
    for (size_t y = 0; y < 600; ++y)
      for (size_t x = 0; x < 800; ++x) {
        if (!lit(px, x, y)) continue;
        ++count;
        if (x == 0 || y == 0 || x == 799 || y == 599) ++border;
      }
    EXPECT_GT(count, 800u * 600 / 20) << size;  // the model fills a good part of the view
    EXPECT_EQ(border, 0u) << size;              // and all of it is inside
  }
}

TEST_F(Viewer, APickAndTheStatusLineNameWhatIsShown) {
  const ViewSource source{WriteTwoCubes(dir_).string(), "", ""};
  std::unique_ptr<ViewScene> v = load(source);
  ViewSettings s;
  s.orbit = true;
  OrbitCamera front;
  OrbitLookFrom(front, OrbitSide::Front);
  s.camera = FrameAll(front, v->box, ViewFov(v->scene));
  // Where the cubes' centres (x = -1.5 and 1.5) fall at 4:3.
  const double half_width = s.camera.distance * std::tan(ViewFov(v->scene) / 2) * 4 / 3;
  const int offset = static_cast<int>(1.5 / half_width * 400);
  const int32_t left = ViewPick(*v, 0.0f, s, 400 - offset, 300);
  const int32_t right = ViewPick(*v, 0.0f, s, 400 + offset, 300);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  EXPECT_EQ(ViewObjectLine(v->scene, left), "picked: left  material red  12 triangles  size 2 x 2 x 2");
  EXPECT_EQ(ViewObjectLine(v->scene, right), "picked: right  material green  12 triangles  size 2 x 2 x 2");
  EXPECT_EQ(ViewSizeText(v->box), "size 5 x 2 x 2");
  EXPECT_EQ(ViewSizeText(ViewBox{}), "size 0");
  EXPECT_EQ(ViewPick(*v, 0.0f, s, 5, 5), -1);
  EXPECT_EQ(ViewObjectLine(v->scene, -1), "picked: nothing");
  EXPECT_EQ(ViewStatusLine(source.file, 12.5f, 250, v->scene.objectcount, v->triangles, 60, true),
            "cubes.obj  frame 12.5/250 (paused)  2 objects  24 triangles  60 fps");
}

TEST_F(Viewer, AnEmptySceneShowsTheGrid) {
  ViewScene v;
  ViewSettings s;
  s.orbit = true;
  s.camera = ViewFirstOrbit(v);
  ViewDraw(v, 0.0f, s);
  const std::vector<unsigned char> px = TestReadFrame();
  size_t count = 0;
  for (size_t y = 0; y < 600; ++y)
    for (size_t x = 0; x < 800; ++x) count += lit(px, x, y);
  EXPECT_GT(count, 2000u);
}

TEST_F(Viewer, AReloadThatFailsKeepsTheLastGoodVersion) {
  const fs::path config = dir_ / "look.txt";
  auto write = [&](const std::string& text) { std::ofstream(config) << text; };
  auto red_diffuse = [](const ViewScene& v) {
    for (int32_t i = 0; i < v.scene.materialcount; ++i)
      if (v.scene.materials[i].name.view() == "red") return v.scene.materials[i].diffuse.g;
    return -1.0f;
  };
  write("material(red).diffuse=1.0000,0.2500,0.0000\n");
  const ViewSource source{WriteTwoCubes(dir_).string(), config.string(), ""};
  std::unique_ptr<ViewScene> v = load(source);
  ASSERT_EQ(red_diffuse(*v), 0.25f);

  // A strict integer that is not one, a missing text, a text that became a
  // folder, a scene file cut short: each keeps what is on screen.
  LogCapture log;
  write("material(red).diffuse=1.0000,0.5000,0.0000\nobject(left).passno=two\n");
  std::string message = ViewReload(v, source);
  EXPECT_NE(message.find("look.txt"), std::string::npos) << message;
  EXPECT_EQ(red_diffuse(*v), 0.25f);
  fs::remove(config);
  fs::create_directory(config);
  message = ViewReload(v, source);
  EXPECT_NE(message.find("look.txt"), std::string::npos) << message;
  EXPECT_EQ(red_diffuse(*v), 0.25f);
  fs::remove(config);
  write("material(red).diffuse=1.0000,0.7500,0.0000\n");
  std::ofstream(source.file, std::ios::trunc).flush();  // emptied: no mesh
  message = ViewReload(v, source);
  EXPECT_NE(message.find("cubes.obj"), std::string::npos) << message;
  EXPECT_EQ(red_diffuse(*v), 0.25f);
  EXPECT_EQ(v->scene.objectcount, 2);
  size_t failures = 0;
  for (const std::string& line : log.lines()) failures += line.find("reload failed") != std::string::npos;
  EXPECT_EQ(failures, 3u) << log.text();

  // The fixed versions arrive.
  WriteTwoCubes(dir_);
  EXPECT_EQ(ViewReload(v, source), "");
  EXPECT_EQ(red_diffuse(*v), 0.75f);
}

TEST_F(Viewer, AConfigurationTextWithLinesNotApplicableAsWrittenIsRefusedUnlessLenient) {
  const fs::path config = dir_ / "look.txt";
  std::ofstream(config) << "material(red).diffuse=1.0000,0.2500,0.0000\n";
  ViewSource source{WriteTwoCubes(dir_).string(), config.string(), ""};
  std::unique_ptr<ViewScene> v = load(source);
  ASSERT_EQ(v->scene.materials[0].diffuse.g, 0.25f);
  ASSERT_TRUE(v->config_warnings.empty());

  // A name that matches no material and a value that is not a number: every
  // line named, the last good version kept.
  std::ofstream(config) << "material(redd).diffuse=0.0000,0.0000,1.0000\ncamerafov=wide\n";
  LogCapture log;
  const std::string message = ViewReload(v, source);
  EXPECT_EQ(message, config.string() + ": line 1: no material is named \"redd\"\n" + config.string() +
                         ": line 2: camerafov: \"wide\" is not a number");
  EXPECT_EQ(v->scene.materials[0].diffuse.g, 0.25f);
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
  EXPECT_THROW(ViewReadScene(source), ViewConfigRefused);

  // Lenient: the format's reading (material 0 takes the line), the reports
  // as warnings with what the reading did.
  source.lenient_config = true;
  EXPECT_EQ(ViewReload(v, source), "");
  EXPECT_EQ(v->scene.materials[0].diffuse.b, 1.0f);
  ASSERT_EQ(v->config_warnings.size(), 2u);
  EXPECT_EQ(v->config_warnings[0], config.string() + ": line 1: no material is named \"redd\" (the format's reading "
                                                     "changes material 0 (\"red\") instead)");
}

TEST_F(Viewer, ASceneFileFindsItsTexturesBesideItOrOneLevelUp) {
  _VNT_MATERIAL m{};
  m.textured = 1;
  m.texturename.assign("a.jpg");
  _VNT_SCENE scene{};
  scene.materials = &m;
  scene.materialcount = 1;
  const fs::path show = dir_ / "show";
  fs::create_directories(show / "data");
  const std::string file = (show / "data" / "s.vnt").string();
  EXPECT_EQ(ViewTextureFolder({file, "", ""}, scene), (show / "data" / "textures").string());  // neither
  fs::create_directories(show / "textures");
  std::ofstream(show / "textures" / "a.jpg").flush();
  EXPECT_EQ(ViewTextureFolder({file, "", ""}, scene), (show / "textures").string());
  fs::create_directories(show / "data" / "textures");  // empty: the one up holds the image
  EXPECT_EQ(ViewTextureFolder({file, "", ""}, scene), (show / "textures").string());
  std::ofstream(show / "data" / "textures" / "a.jpg").flush();  // both: the one beside
  EXPECT_EQ(ViewTextureFolder({file, "", ""}, scene), (show / "data" / "textures").string());
  EXPECT_EQ(ViewTextureFolder({file, "", "/else"}, scene), "/else");

  ViewScene v;
  EXPECT_EQ(ViewTexturesLine(v), "");
  v.missing_textures = {"stone.jpg", "envmap.jpg"};
  EXPECT_EQ(ViewTexturesLine(v), "2 textures not found (--textures DIR names the folder): stone.jpg envmap.jpg");
}

TEST(ViewOptions, SizesAndColoursAreReadOrRefused) {
  int w = 0, h = 0;
  EXPECT_TRUE(ParseViewSize("1000x500", w, h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 500);
  EXPECT_TRUE(ParseViewSize("16384X1", w, h));
  for (const char* bad : {"0x0", "99999x3", "800", "x600", "800x", "800x600x2", "-800x600", "8OOx600", "16385x2", ""})
    EXPECT_FALSE(ParseViewSize(bad, w, h)) << bad;
  ViewBackground b;
  ASSERT_TRUE(ParseViewBackground("#ff8000", b));
  EXPECT_EQ(b.top, (ViewColour{1.0f, 128 / 255.0f, 0.0f}));
  EXPECT_EQ(b.bottom, b.top);
  ASSERT_TRUE(ParseViewBackground("white,000000", b));
  EXPECT_EQ(b.top, (ViewColour{1, 1, 1}));
  EXPECT_EQ(b.bottom, (ViewColour{0, 0, 0}));
  for (const char* bad : {"", "red", "#ff80", "ff8000,", "ff8000,zz0000", "#gg0000"}) EXPECT_FALSE(ParseViewBackground(bad, b)) << bad;
}

// The matrix of the engine's angles (Rx(a) Ry(b) Rz(c)) against the
// quaternion's.
TEST(ViewRotation, AnglesTurnAsTheQuaternionDoes) {
  const double cases[][4] = {{1, 0, 0, 0},          {0.7071068, 0, 0, 0.7071068}, {0.7071068, 0.7071068, 0, 0},
                             {0.7071068, 0, 0.7071068, 0}, {0.5, 0.5, 0.5, 0.5}, {0.3, -0.4, 0.8, 0.1},
                             {-0.2, 0.9, 0.1, -0.3}};
  for (const auto& q : cases) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    const double want[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                               {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                               {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const _VNT_VECTOR a = ViewQuatAngles(q[0], q[1], q[2], q[3]);
    const double r = M_PI / 180;
      const double ax = double(a.x) * r, ay = double(a.y) * r, az = double(a.z) * r;
    const double ca = std::cos(ax), sa = std::sin(ax), cb = std::cos(ay), sb = std::sin(ay), cc = std::cos(az),
                 sc = std::sin(az);
    const double got[3][3] = {{cb * cc, -cb * sc, sb},
                              {ca * sc + sa * sb * cc, ca * cc - sa * sb * sc, -sa * cb},
                              {sa * sc - ca * sb * cc, sa * cc + ca * sb * sc, ca * cb}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-4) << q[0] << " " << i << j;
  }
  EXPECT_NEAR(ViewQuatAngles(0.7071068, 0, 0, 0.7071068).z, 90.0f, 1e-3);
}

size_t count_lit(const std::vector<unsigned char>& px) {
  size_t n = 0;
  for (size_t y = 0; y < 600; ++y)
    for (size_t x = 0; x < 800; ++x) n += lit(px, x, y);
  return n;
}

TEST_F(Viewer, ARotationTrackTurnsAnImportedModel) {
  const ViewSource source{WriteTurningSlab(dir_).string(), "", ""};
  std::unique_ptr<ViewScene> v = load(source);
  ASSERT_EQ(v->scene.objectcount, 1);
  EXPECT_EQ(v->last_frame, 25);  // one second at 25 key frames a second
  ViewSettings s = front_view(*v);
  std::vector<size_t> lit_at;
  for (const float frame : {0.0f, 12.5f, 25.0f}) {
    ViewApplyRotations(*v, frame);
    EXPECT_NEAR(std::abs(v->scene.objects[0].rotation.z), frame / 25.0f * 90.0f, 0.5f) << frame;
    ViewDraw(*v, frame, s);
    lit_at.push_back(count_lit(TestReadFrame()));
  }
  // From the front: 4 wide at the start, 1 wide after the quarter turn.
  EXPECT_GT(lit_at[0], 2 * lit_at[2]) << lit_at[0] << " " << lit_at[2];
  EXPECT_GT(lit_at[2], 800u * 600 / 100);
}

// A scale track: the importer keeps it as factors along the world's axes
// (glTF's Y, the height, is the engine's Z) and the viewer scales the object.
TEST_F(Viewer, AScaleTrackGrowsAnImportedModel) {
  const ViewSource source{WriteGrowingSlab(dir_).string(), "", ""};
  std::unique_ptr<ViewScene> v = load(source);
  ASSERT_EQ(v->scene.objectcount, 1);
  const _VNT_OBJECT& o = v->scene.objects[0];
  ASSERT_EQ(o.scalekeycount, 2);  // frames 0 and 25, linear between
  EXPECT_EQ(v->last_frame, 25);
  ViewSettings s = front_view(*v);
  s.camera.distance *= 3.0;  // room for the grown slab
  std::vector<size_t> lit_at;
  for (const float frame : {0.0f, 25.0f}) {
    ViewApplyRotations(*v, frame);
    const float f = frame / 25.0f;
    EXPECT_NEAR(o.animscale.x, 1 + f, 1e-4f) << frame;
    EXPECT_NEAR(o.animscale.y, 1 + f, 1e-4f) << frame;
    EXPECT_NEAR(o.animscale.z, 1 + 2 * f, 1e-4f) << frame;
    ViewDraw(*v, frame, s);
    lit_at.push_back(count_lit(TestReadFrame()));
  }
  // From the front: twice as wide and three times as high.
  EXPECT_GT(lit_at[1], 5 * lit_at[0]) << lit_at[0] << " " << lit_at[1];
  EXPECT_LT(lit_at[1], 7 * lit_at[0]) << lit_at[0] << " " << lit_at[1];
}

TEST_F(Viewer, TheViewersLooksAreDrawnAndTheTurntablesAreNot) {
  const ViewSource source{WriteTwoCubes(dir_).string(), "", ""};
  std::unique_ptr<ViewScene> v = load(source);
  ViewSettings plain;
  plain.orbit = true;
  plain.grid = false;
  plain.camera = FrameAll(OrbitCamera{}, v->box, ViewFov(v->scene));  // from the front, right and above
  ViewDraw(*v, 0.0f, plain);
  const std::vector<unsigned char> before = TestReadFrame();
  ViewSettings looks = plain;
  looks.has_background = true;
  looks.background = kViewGradient;
  looks.gizmo = true;
  ViewDraw(*v, 0.0f, looks);
  const std::vector<unsigned char> after = TestReadFrame();
  auto px = [](const std::vector<unsigned char>& p, size_t x, size_t y) { return &p[((599 - y) * 800 + x) * 4]; };
  // Black corners before; a gradient after, lighter above.
  EXPECT_FALSE(lit(before, 5, 5));
  const unsigned char *top = px(after, 5, 5), *bottom = px(after, 5, 594);
  EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2] + 100);
  EXPECT_GT(bottom[0] + bottom[1] + bottom[2], 30);
  // The axes at the top right: red, green and blue lines.
  size_t red = 0, green = 0, blue = 0;
  for (size_t y = 75; y < 165; ++y)
    for (size_t x = 700; x < 790; ++x) {
      const unsigned char* c = px(after, x, y);
      red += c[0] > 200 && c[1] < 120 && c[2] < 120;
      green += c[1] > 180 && c[0] < 120 && c[2] < 120;
      blue += c[2] > 200 && c[0] < 120 && c[1] < 170;
    }
  EXPECT_GT(red, 20u);
  EXPECT_GT(green, 20u);
  EXPECT_GT(blue, 20u);
  // The picked cube's edges in amber where it stands: "left" left of
  // "right", none without a pick.
  auto amber = [&](int32_t pick, double& centre) {
    ViewSettings s = looks;
    s.highlight = pick;
    ViewDraw(*v, 0.0f, s);
    const std::vector<unsigned char> p = TestReadFrame();
    size_t n = 0;
    double sum = 0;
    for (size_t y = 0; y < 600; ++y)
      for (size_t x = 0; x < 800; ++x) {
        const unsigned char* c = px(p, x, y);
        if (c[0] > 200 && c[1] > 130 && c[1] < 220 && c[2] < 80) ++n, sum += static_cast<double>(x);
      }
    centre = n ? sum / static_cast<double>(n) : 0;
    return n;
  };
  double none = 0, left = 0, right = 0;
  EXPECT_EQ(amber(-1, none), 0u);
  EXPECT_GT(amber(0, left), 300u);
  EXPECT_GT(amber(1, right), 300u);
  EXPECT_LT(left + 100, right) << left << " " << right;
}

// The window's drop event through SDL's event queue opens the file it names;
// a file that cannot be read leaves the last good scene and its source.
TEST_F(Viewer, ADroppedFileIsOpenedAndABadOneKeepsTheLastGood) {
  ViewSource source{WriteTwoCubes(dir_).string(), "", ""};
  std::unique_ptr<ViewScene> v = load(source);
  const std::string slab = WriteTurningSlab(dir_).string();
  std::ofstream(dir_ / "bad.glb") << "glTF but not really";
  auto drop = [](const std::string& file) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(file.c_str());
    EXPECT_EQ(SDL_PushEvent(&e), 1);
    SDL_Event got{};
    std::string dropped;
    while (SDL_PollEvent(&got))
      if (got.type == SDL_DROPFILE) dropped = ViewDroppedFile(got);
    return dropped;
  };
  ASSERT_EQ(drop(slab), slab);
  EXPECT_EQ(ViewOpenFile(v, source, slab), "");
  EXPECT_EQ(source.file, slab);
  EXPECT_EQ(v->scene.objectcount, 1);
  const std::string bad = drop((dir_ / "bad.glb").string());
  const std::string message = ViewOpenFile(v, source, bad);
  EXPECT_NE(message.find("bad.glb"), std::string::npos) << message;
  EXPECT_EQ(source.file, slab);
  EXPECT_EQ(v->scene.objectcount, 1);
  SDL_Event other{};
  other.type = SDL_KEYDOWN;
  EXPECT_EQ(ViewDroppedFile(other), "");
}

}  // namespace

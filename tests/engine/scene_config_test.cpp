// Scene configuration text: the writer's exact text, the reader's rules, and
// the geometry dump.
#include "InputError.h"
#include "scene_config.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A scene made by code: materials and objects in vectors.
struct ConfigScene {
  // The vectors own the records, while scene holds raw pointers into them. Resizing a vector, or
  // copying the whole struct, leaves those pointers aimed at the wrong memory until Bind() runs
  // again.
  std::vector<_VNT_MATERIAL> materials;
  std::vector<_VNT_OBJECT> objects;
  _VNT_SCENE scene{};
  // Every record starts from {} before a test fills it. The expected texts depend on this: fields
  // a test leaves alone are written as 0, 0.0000 or an empty name.
  ConfigScene(size_t nm, size_t no) : materials(nm), objects(no) {
    for (auto& m : materials) m = {};
    for (auto& o : objects) o = {};
    Bind();
  }
  // An empty vector gives a count of 0 with a null table, so that a scene without records looks
  // the same however it was made. EmptyTablesIgnoreTheirLines depends on this state.
  void Bind() {
    scene.materialcount = int32_t(materials.size());
    scene.materials = materials.empty() ? nullptr : materials.data();
    scene.objectcount = int32_t(objects.size());
    scene.objects = objects.empty() ? nullptr : objects.data();
  }
  // The name test.cfg is what a thrown InputError carries in its file field, and
  // StrictObjectIntegersNameFileAndLine compares against it. The returned problems hold line
  // numbers but are not asked for a file name.
  std::vector<SceneConfigProblem> Apply(const std::string& text) { return SceneConfigApply(scene, text, "test.cfg"); }
};

// Binary mode keeps every byte as stored, so a stray carriage return would show up in a
// comparison. A file that cannot be opened gives an empty string, which then fails the caller's
// comparison instead of throwing here.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process id in the folder name keeps test runs that go on at the same time from overwriting
// each other's files. Creating the folder again on a later call does no harm.
fs::path TempPath(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("qel_scene_config_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// The whole output is compared byte for byte, which fixes the order of the keys, the separators
// and the number format together. The first material and object have most fields set, the second
// ones stay mostly at zero, so both filled and default records are covered.
TEST(SceneConfig, WriterTextForASmallScene) {
  ConfigScene s(2, 2);
  s.scene.camerafov = 60;
  s.scene.cameranear = 0.5f;
  s.scene.camerafar = 1000;
  _VNT_MATERIAL& m0 = s.materials[0];
  m0.name.assign("steel");
  m0.texturename.assign("steel.jpg");
  m0.utile = 2;
  m0.vtile = -0.5f;
  m0.textured = 1;
  m0.ambient = {0.1f, 0.2f, 0.3f};
  m0.diffuse = {1, 0.5f, 0.25f};
  // The first component rounds to zero at four decimals and has to come out as 0.0000, without a
  // minus sign.
  m0.specular = {-0.00001f, 0, 1};
  m0.shine = 40;
  m0.envmap = 1;
  m0.envmaptexture.assign("env.tga");
  m0.magtype = 3;
  m0.receivelight = 2;  // any non-zero byte is true
  m0.depthtest = 1;
  m0.alphatest = 0.5f;
  m0.texturewrap = 1;
  m0.constantalpha = 1;
  // Four decimals round this up: 12.34567 is written as 12.3457.
  m0.flaresize = 12.34567f;
  m0.texturebits = 24;
  // With 24 texture bits and transparency 0 the text says blend=0, whatever is stored here.
  m0.blend = 4;  // not copied: the blend line is derived
  _VNT_MATERIAL& m1 = s.materials[1];
  m1.name.assign("glass");
  m1.texturename.assign("glass.tga");
  m1.transparency = 0.75f;
  // 32 bits decide the blend line before transparency is looked at: this material also has
  // transparency 0.75, yet its line is blend=2 and not blend=1.
  m1.texturebits = 32;
  _VNT_OBJECT& o0 = s.objects[0];
  o0.name.assign("J_gear");
  // Index 1 is the glass material, so the object's pass line is passno=2 and the comment line
  // after it names glass.tga.
  o0.material = 1;
  o0.rendermode = 1;
  o0.visible = 1;
  o0.particle.particleenabled = 1;
  o0.particle.deltavector = {0, 0, 1};
  o0.particle.deltavectorspread = {0.1f, 0.1f, 0};
  o0.particle.color = {1, 1, 1};
  o0.particle.colorspread = {0.5f, 0, 0};
  o0.particle.colorattrib = 3;
  o0.particle.power = 100;
  o0.particle.deltapower = -1.5f;
  o0.particle.newparticle = 4;
  o0.particle.particletexture.assign("spark.tga");
  o0.particle.size = 0.25f;
  o0.passno = 7;  // not copied: the pass line is derived
  o0.backfacecull = 1;
  _VNT_OBJECT& o1 = s.objects[1];
  o1.name.assign("floor");
  // The index itself is still written as material=5. Just the passno line and its texture comment
  // drop out, because there is no material to derive them from.
  o1.material = 5;  // outside the table: no pass line
  s.scene.lights[0].name.assign("sun");
  s.scene.lights[0].enabled = 1;
  s.scene.lights[0].pos = {10, -20, 30.5f};
  s.scene.lights[0].ambient = {0.1f, 0.1f, 0.1f};
  s.scene.lights[0].diffuse = {1, 1, 0.9f};
  s.scene.lights[0].specular = {1, 1, 1};

  // Each record's block ends with a lone "#" line. The "#alpha channel texture" line inside the
  // J_gear block starts with "#" too, so the reader passes over it as a comment.
  std::string expected =
      "# Vantrel config file\n"
      "#\n"
      "camerafov=60.0000\n"
      "cameranear=0.5000\n"
      "camerafar=1000.0000\n"
      "#\n"
      "# Material Info\n"
      "# \n"
      "#                  Texture min/mag filters:\n"
      "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)\n"
      "# \n"
      "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A\n"
      "# Alphatest : 0 -N/A ; 0..1 -alpha testing value\n"
      "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA\n"
      "# \n"
      "material(steel).texturename=steel.jpg\n"
      "material(steel).transparency=0.0000\n"
      "material(steel).utile=2.0000\n"
      "material(steel).vtile=-0.5000\n"
      "material(steel).textured=1\n"
      "material(steel).ambient=0.1000,0.2000,0.3000\n"
      "material(steel).diffuse=1.0000,0.5000,0.2500\n"
      "material(steel).specular=0.0000,0.0000,1.0000\n"
      "material(steel).shine=40\n"
      "material(steel).envmap=1\n"
      "material(steel).envmaptexture=env.tga\n"
      "material(steel).magtype=3\n"
      "material(steel).receivelight=1\n"
      "material(steel).depthtest=1\n"
      "material(steel).alphatest=0.5000\n"
      "material(steel).texturewrap=1\n"
      "material(steel).constantalpha=1.0000\n"
      "material(steel).flaresize=12.3457\n"
      "material(steel).blend=0\n"
      "#\n"
      "material(glass).texturename=glass.tga\n"
      "material(glass).transparency=0.7500\n"
      "material(glass).utile=0.0000\n"
      "material(glass).vtile=0.0000\n"
      "material(glass).textured=0\n"
      "material(glass).ambient=0.0000,0.0000,0.0000\n"
      "material(glass).diffuse=0.0000,0.0000,0.0000\n"
      "material(glass).specular=0.0000,0.0000,0.0000\n"
      "material(glass).shine=0\n"
      "material(glass).envmap=0\n"
      "material(glass).envmaptexture=\n"
      "material(glass).magtype=0\n"
      "material(glass).receivelight=0\n"
      "material(glass).depthtest=0\n"
      "material(glass).alphatest=0.0000\n"
      "material(glass).texturewrap=0\n"
      "material(glass).constantalpha=0.0000\n"
      "material(glass).flaresize=0.0000\n"
      "material(glass).blend=2\n"
      "#\n"
      "# Object Info\n"
      "object(J_gear).material=1\n"
      "object(J_gear).rendermode=1\n"
      "object(J_gear).visible=1\n"
      "object(J_gear).particleenabled=1\n"
      "object(J_gear).deltavector=0.0000,0.0000,1.0000\n"
      "object(J_gear).deltavectorspread=0.1000,0.1000,0.0000\n"
      "object(J_gear).color=1.0000,1.0000,1.0000\n"
      "object(J_gear).colorspread=0.5000,0.0000,0.0000\n"
      "object(J_gear).colorattrib=3\n"
      "object(J_gear).power=100.0000\n"
      "object(J_gear).deltapower=-1.5000\n"
      "object(J_gear).newparticle=4\n"
      "object(J_gear).particletexture=spark.tga\n"
      "object(J_gear).size=0.2500\n"
      "object(J_gear).passno=2\n"
      "#alpha channel texture :glass.tga\n"
      "object(J_gear).backfacecull=1\n"
      "#\n"
      "object(floor).material=5\n"
      "object(floor).rendermode=0\n"
      "object(floor).visible=0\n"
      "object(floor).particleenabled=0\n"
      "object(floor).deltavector=0.0000,0.0000,0.0000\n"
      "object(floor).deltavectorspread=0.0000,0.0000,0.0000\n"
      "object(floor).color=0.0000,0.0000,0.0000\n"
      "object(floor).colorspread=0.0000,0.0000,0.0000\n"
      "object(floor).colorattrib=0\n"
      "object(floor).power=0.0000\n"
      "object(floor).deltapower=0.0000\n"
      "object(floor).newparticle=0\n"
      "object(floor).particletexture=\n"
      "object(floor).size=0.0000\n"
      "object(floor).backfacecull=0\n"
      "#\n"
      "# Light Info\n"
      "light(sun).enabled=1\n"
      "light(sun).pos=10.0000,-20.0000,30.5000\n"
      "light(sun).ambient=0.1000,0.1000,0.1000\n"
      "light(sun).diffuse=1.0000,1.0000,0.9000\n"
      "light(sun).specular=1.0000,1.0000,1.0000\n"
      "#\n";
  // The writer lists all eight lights, used or not. Light 0 is in the text above, so seven blocks
  // remain, and their empty names give the bare "light()" prefix.
  for (int i = 1; i < 8; ++i)
    expected +=
        "light().enabled=0\n"
        "light().pos=0.0000,0.0000,0.0000\n"
        "light().ambient=0.0000,0.0000,0.0000\n"
        "light().diffuse=0.0000,0.0000,0.0000\n"
        "light().specular=0.0000,0.0000,0.0000\n"
        "#\n";
  EXPECT_EQ(SceneConfigText(s.scene), expected);

  // Saving has to put the same bytes on disk that SceneConfigText returns, with no conversion of
  // line ends.
  const fs::path path = TempPath("small.cfg");
  SaveSceneConfig(s.scene, path.string());
  EXPECT_EQ(ReadFile(path), expected);
}

// Both lines are worked out from the material's texture bits and transparency. With 24 bits,
// transparency 0 gives 0 and 0.25 gives 1; with 32 bits the result is 2 for either transparency
// tried. A negative transparency, or a bit depth of 0 or 16, gives neither line.
TEST(SceneConfig, BlendAndPassLinesFollowTheMaterial) {
  struct Case {
    uint8_t bits;
    float transparency;
    const char* blend;  // expected blend line, "" for none
    const char* pass;   // expected pass lines, "" for none
  } cases[] = {
      {24, 0, "material(m).blend=0\n", "object(o).passno=0\n#standard texture :t.jpg\n"},
      {24, 0.25f, "material(m).blend=1\n", "object(o).passno=1\n#transparent material :t.jpg\n"},
      {32, 0, "material(m).blend=2\n", "object(o).passno=2\n#alpha channel texture :t.jpg\n"},
      {32, 0.5f, "material(m).blend=2\n", "object(o).passno=2\n#alpha channel texture :t.jpg\n"},
      {24, -1, "", ""},
      {0, 0, "", ""},
      {16, 0.5f, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, transparency " + std::to_string(c.transparency));
    ConfigScene s(1, 1);
    s.materials[0].name.assign("m");
    s.materials[0].texturename.assign("t.jpg");
    s.materials[0].texturebits = c.bits;
    s.materials[0].transparency = c.transparency;
    s.objects[0].name.assign("o");
    const std::string text = SceneConfigText(s.scene);
    const std::string flaresize = "material(m).flaresize=0.0000\n";
    const std::string size = "object(o).size=0.0000\n";
    // The search text includes the line before and the "#" after. For a case with an empty blend
    // string this proves that nothing stands between flaresize and the end of the block, which a
    // search for the blend line alone could not show.
    EXPECT_NE(text.find(flaresize + c.blend + "#\n"), std::string::npos);
    // The same trick for the object: size comes before the pass lines and backfacecull after them,
    // so missing, extra or misplaced pass lines all break the match.
    EXPECT_NE(text.find(size + c.pass + "object(o).backfacecull=0\n"), std::string::npos);
  }
}

// Values that round to zero lose their sign, as -0.00004 and -0.0 show. 0.00015f is stored
// slightly above 0.00015 and so rounds up to 0.0002. Large values stay in plain notation: 1234567
// is written with all its digits and no exponent.
TEST(SceneConfig, FloatsHaveFourDecimals) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{60, "60.0000"}, {-0.5f, "-0.5000"}, {0, "0.0000"}, {-0.0f, "0.0000"},
               {-0.00004f, "0.0000"}, {0.00015f, "0.0002"}, {1234567.0f, "1234567.0000"},
               {2.71828f, "2.7183"}};
  for (const Case& c : cases) {
    ConfigScene s(0, 0);
    s.scene.camerafov = c.value;
    const std::string text = SceneConfigText(s.scene);
    // The line breaks on both sides make the match cover a complete line, so extra digits or a
    // sign cannot slip through.
    EXPECT_NE(text.find(std::string("\ncamerafov=") + c.text + "\n"), std::string::npos) << c.text;
  }
}

// The edge cases of the reader, each on a fresh two-material, three-object scene.
class SceneConfigReader : public ::testing::Test {
 protected:
  // Google Test builds a new fixture object for each test, so changes made by one test do not
  // reach the next. Loops inside one test do share this scene.
  ConfigScene s{2, 3};
  // The names are picked for the lookup rules: one holds a dot, two objects share a name, and the
  // named light is number 2, so a write to it differs from a fallback to record 0. Setting
  // camerafov to 1 makes an unwanted write visible. The vectors keep their size, so Bind() is not
  // needed again.
  void SetUp() override {
    s.materials[0].name.assign("first");
    s.materials[1].name.assign("a.b");
    s.objects[0].name.assign("zero");
    s.objects[1].name.assign("twin");
    s.objects[2].name.assign("twin");
    s.scene.lights[2].name.assign("lamp");
    s.scene.lights[2].enabled = 1;
    s.scene.camerafov = 1;
  }
};

// If the "#" lines were read, camerafov would become 5 and shine 9. The last line holds just a
// carriage return and has to count as empty.
TEST_F(SceneConfigReader, CommentsAndEmptyLinesChangeNothing) {
  // A byte copy of both materials catches a change in any field, not just in the ones the text
  // mentions.
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(s.materials.data()),
                                    reinterpret_cast<uint8_t*>(s.materials.data() + 2));
  s.Apply("# camerafov=5\n\n#material(first).shine=9\n\r\n");
  EXPECT_EQ(s.scene.camerafov, 1.0f);
  EXPECT_EQ(std::memcmp(before.data(), s.materials.data(), before.size()), 0);
}

TEST_F(SceneConfigReader, CameraLines) {
  // Blanks between "=" and the number are accepted, and so is exponent notation: 1e3 is read as
  // 1000.
  s.Apply("camerafov=0.7854\ncameranear= 2.5\ncamerafar=1e3\n");
  EXPECT_FLOAT_EQ(s.scene.camerafov, 0.7854f);
  EXPECT_FLOAT_EQ(s.scene.cameranear, 2.5f);
  EXPECT_FLOAT_EQ(s.scene.camerafar, 1000);
  // The keyword alone: the value is the whole line, not a number.
  s.Apply("camerafov\n");
  // The result is 0 and not the earlier 0.7854, so a camera line without a value still overwrites
  // the field.
  EXPECT_EQ(s.scene.camerafov, 0.0f);
}

// The value begins after the first "=" and takes in everything up to the line end: dots, blanks,
// brackets and further "=" signs. A carriage return before the line feed is not part of it.
TEST_F(SceneConfigReader, TextValuesRunToTheLineEnd) {
  s.Apply("material(first).texturename=rust.v2.jpg\nmaterial(first).envmaptexture=a=b (c).tga\r\n");
  EXPECT_EQ(s.materials[0].texturename.view(), "rust.v2.jpg");
  EXPECT_EQ(s.materials[0].envmaptexture.view(), "a=b (c).tga");
}

// A material called "a.b" does exist, yet it is not found. Record 0 stays unchanged as well, so
// this differs from an unknown name, which falls back to record 0.
TEST_F(SceneConfigReader, ANameWithADotCannotBeAddressed) {
  s.Apply("material(a.b).shine=5\n");
  EXPECT_EQ(s.materials[0].shine, 0);
  EXPECT_EQ(s.materials[1].shine, 0);
}

// A name without a match falls back to record 0 instead of dropping the line, and of two records
// with the same name the later one is changed. Callers that want to warn about the fallback use
// the returned problems.
TEST_F(SceneConfigReader, UnknownNamesAddressRecordZeroAndTwinsTheLastOne) {
  s.Apply("material(nobody).shine=5\nobject(twin).passno=1\nobject(Twin).rendermode=3\nlight(none).enabled=1\n");
  EXPECT_EQ(s.materials[0].shine, 5);
  EXPECT_EQ(s.objects[1].passno, 0);
  EXPECT_EQ(s.objects[2].passno, 1);
  EXPECT_EQ(s.objects[0].rendermode, 3);  // letter case matters: no match, record 0
  EXPECT_EQ(s.scene.lights[0].enabled, 1);
  // The value comes from the second twin's passno of 1, since applying a text also brings
  // scene.maxpass up to date.
  EXPECT_EQ(s.scene.maxpass, 1);
}

// Booleans are stricter than numbers: "TRUE" is false, and " 1" with a leading blank is false too,
// although the number keys skip such blanks. The lamp starts enabled, so its 0 shows that the line
// was applied and not ignored.
TEST_F(SceneConfigReader, OnlyTheDigitOneIsTrue) {
  s.Apply("light(lamp).enabled=TRUE\nobject(zero).visible=1\nobject(zero).backfacecull= 1\n");
  EXPECT_EQ(s.scene.lights[2].enabled, 0);
  EXPECT_EQ(s.objects[0].visible, 1);
  EXPECT_EQ(s.objects[0].backfacecull, 0);
}

// The value is split at its first two commas, and each part is read as a number of its own. A part
// that is missing or malformed gives 0 without spoiling the others: "1,x,3" becomes 1, 0, 3.
TEST_F(SceneConfigReader, Triples) {
  struct Case {
    const char* value;
    float r, g, b;
  } cases[] = {
      {"10.0000,0.5000,2.2500", 10, 0.5f, 2.25f},
      {"1,2", 1, 2, 0},
      {"7", 7, 0, 0},
      {"1,x,3", 1, 0, 3},
      {"1,2,3,4", 1, 2, 0},  // the third part is "3,4"
      {" 1, 2, 3", 1, 2, 3},
  };
  for (const Case& c : cases) {
    // The cases write to the same material in turn, so a component that a short value failed to
    // reset would still show the number of the case before.
    s.Apply(std::string("material(first).diffuse=") + c.value + "\n");
    EXPECT_FLOAT_EQ(s.materials[0].diffuse.r, c.r) << c.value;
    EXPECT_FLOAT_EQ(s.materials[0].diffuse.g, c.g) << c.value;
    EXPECT_FLOAT_EQ(s.materials[0].diffuse.b, c.b) << c.value;
  }
}

// A malformed value gives 0 for these material keys and raises no error. Leading blanks and a plus
// sign are accepted, while trailing characters, even one blank, make the whole value malformed.
// Bytes wrap: 300 - 256 = 44, and -1 becomes 255. The values 1e39 and 99999999999 exceed float and
// int32_t, and nan is refused.
TEST_F(SceneConfigReader, LenientNumbers) {
  struct Case {
    const char* line;
    float utile;
    int32_t shine;
    uint8_t depthtest;
  } cases[] = {
      {"utile=  1.5\nshine=  7\ndepthtest=2", 1.5f, 7, 2},
      {"utile=1.5x\nshine=7.5\ndepthtest=x", 0, 0, 0},
      {"utile=abc\nshine=\ndepthtest=300", 0, 0, 44},  // bytes keep the low 8 bits
      {"utile=-.5\nshine=-3\ndepthtest=-1", -0.5f, -3, 255},
      {"utile=1e39\nshine=99999999999\ndepthtest=1 ", 0, 0, 0},  // out of range, trailing blank
      {"utile=nan\nshine=+4\ndepthtest=+2", 0, 4, 2},
  };
  for (const Case& c : cases) {
    std::string text;
    std::istringstream lines(c.line);
    // Each part of the case text gets the material prefix here, so the table can list bare
    // key=value pairs.
    for (std::string l; std::getline(lines, l);) text += "material(first)." + l + "\n";
    s.Apply(text);
    EXPECT_EQ(s.materials[0].utile, c.utile) << c.line;
    EXPECT_EQ(s.materials[0].shine, c.shine) << c.line;
    EXPECT_EQ(s.materials[0].depthtest, c.depthtest) << c.line;
  }
}

// For the integer keys of objects a malformed value stops the reading with an InputError, where a
// material key would read as 0. Leading blanks are still allowed, and colorattrib still wraps to a
// byte: 258 - 256 = 2.
TEST_F(SceneConfigReader, StrictObjectIntegersNameFileAndLine) {
  s.Apply("object(zero).newparticle= 12\nobject(zero).colorattrib=258\n");
  EXPECT_EQ(s.objects[0].particle.newparticle, 12);
  EXPECT_EQ(s.objects[0].particle.colorattrib, 2);
  for (const char* bad : {"object(zero).passno=1.0", "object(zero).material=", "object(zero).rendermode=x",
                          "object(zero).colorattrib=2 ", "object(zero).newparticle=4294967296"}) {
    try {
      // The comment and the empty line in front put the bad line third, which proves that skipped
      // lines are counted too.
      s.Apply(std::string("# first\n\n") + bad + "\n");
      ADD_FAILURE() << bad << " was accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.file, "test.cfg");
      EXPECT_EQ(e.position, "line 3") << bad;
    }
  }
}

// scene.maxpass is taken from all objects after each Apply, not just from the lines applied. It
// can therefore fall as well as rise.
TEST_F(SceneConfigReader, MaxpassIsRecomputed) {
  s.objects[1].passno = 4;
  s.scene.maxpass = 4;
  // The name "twin" reaches the later of the two, object 2, which is why object 1 keeps its pass
  // of 4 and holds the maximum up.
  s.Apply("object(twin).passno=0\nobject(zero).passno=0\n");
  EXPECT_EQ(s.scene.maxpass, 4);  // object 1 still has 4
  s.Apply("object(zero).passno=0\n");
  s.objects[1].passno = 0;
  // An empty text changes no object, so a maxpass of 0 here must come from the recomputation
  // alone, after passno was cleared directly.
  s.Apply("");
  EXPECT_EQ(s.scene.maxpass, 0);
  // The maximum starts from 0, so a scene whose passes are zero or negative gives 0 and not -3.
  s.Apply("object(zero).passno=-3\n");
  EXPECT_EQ(s.scene.maxpass, 0);
}

// The limit counts the whole line, prefix included. The prefix has 28 characters, so 227 of the
// 400 letters are kept. What is left of the line is dropped and not taken for a new line, so the
// shine line still applies.
TEST_F(SceneConfigReader, LongLinesAreCutAt255Characters) {
  const std::string prefix = "material(first).texturename=";
  const std::string name(400, 'x');
  s.Apply(prefix + name + "\nmaterial(first).shine=3\n");
  EXPECT_EQ(s.materials[0].texturename.view(), std::string(255 - prefix.size(), 'x'));
  EXPECT_EQ(s.materials[0].shine, 3);
}

// Every line that cannot be applied as written is reported with its line
// number, the problem and what the format's reading does instead; the
// reading itself is the format's (the tests above).
TEST_F(SceneConfigReader, LinesThatCannotBeAppliedAsWrittenAreReported) {
  // The effect text tells what the reader did in spite of the problem: ignored the line, changed
  // another record, or stored a substitute value. The substitute is spelled out, as in "read as
  // 1.0000,2.0000,0.0000" for a triple with its third part missing.
  struct Case {
    std::string line;
    const char* problem;
    const char* effect;
  } cases[] = {
      {"material(nosuch).diffuse=0.1,0.9,0.1", "no material is named \"nosuch\"",
       "the format's reading changes material 0 (\"first\") instead"},
      {"object(Twin).rendermode=3", "no object is named \"Twin\"",
       "the format's reading changes object 0 (\"zero\") instead"},
      {"light(none).difuse=1,1,1", "no light is named \"none\"", "ignored"},
      {"material(a.b).shine=5", "a name with \".\" in it cannot be addressed", "ignored"},
      {"material(first.shine=5", "not of the form material(name).key=value", "applied to material 0 (\"first\")"},
      {"material(first).difuse=1,1,1", "no material key is named \"difuse\"", "ignored"},
      {"fov=1", "unknown keyword \"fov\"", "ignored"},
      {"this is garbage", "no \"=\" in the line", "ignored"},
      {"material(first).shine", "no \"=\" in the line", "ignored"},
      {"camerafov", "no \"=\" in the line", "camerafov is read as 0"},
      {"camerafov=zzz", "camerafov: \"zzz\" is not a number", "read as 0"},
      {"camerafar=0.5 ", "camerafar: \"0.5 \" is not a number", "read as 0"},
      {"cameranear=1e39", "cameranear: \"1e39\" is outside the float range", "read as 0"},
      {"material(first).diffuse=abc", "material(first).diffuse: \"abc\" is not three numbers separated by commas",
       "read as 0.0000,0.0000,0.0000"},
      {"material(first).diffuse=1,2", "material(first).diffuse: \"1,2\" is not three numbers separated by commas",
       "read as 1.0000,2.0000,0.0000"},
      {"material(first).diffuse=1,2,3,4",
       "material(first).diffuse: \"1,2,3,4\" is not three numbers separated by commas", "read as 1.0000,2.0000,0.0000"},
      {"light(lamp).pos=1,x,3", "light(lamp).pos: \"x\" is not a number", "read as 1.0000,0.0000,3.0000"},
      {"material(first).shine=7.5", "material(first).shine: \"7.5\" is not a whole number", "read as 0"},
      {"material(first).blend=300", "material(first).blend: 300 is outside 0 to 255", "stored as 44"},
      {"object(zero).colorattrib=-1", "object(zero).colorattrib: -1 is outside 0 to 255", "stored as 255"},
      {"light(lamp).enabled=TRUE", "light(lamp).enabled: \"TRUE\" is neither 1 nor 0", "read as 0"},
      {"material(first).texturename=" + std::string(300, 'x'), "longer than 255 characters",
       "the rest of the line is skipped"},
  };
  for (const Case& c : cases) {
    // All cases run on one scene. That works because no line changes a name, so lookups and the
    // names quoted in the messages stay the same throughout.
    const std::vector<SceneConfigProblem> p = s.Apply("# a comment\n\n" + c.line + "\n");
    // One line gives one report, even with two faults: "light(none).difuse" has an unknown name
    // and an unknown key. The name is what gets reported, and the effect is "ignored" since the
    // key fits no field.
    ASSERT_EQ(p.size(), 1u) << c.line;
    EXPECT_EQ(p[0].line, 3u) << c.line;
    EXPECT_EQ(p[0].problem, c.problem) << c.line;
    EXPECT_EQ(p[0].effect, c.effect) << c.line;
  }
  // The last argument of SceneConfigProblemText decides whether the effect is added in brackets
  // after the problem.
  const SceneConfigProblem p{12, "no material is named \"x\"", "ignored"};
  EXPECT_EQ(SceneConfigProblemText("look.cfg", p, false), "look.cfg: line 12: no material is named \"x\"");
  EXPECT_EQ(SceneConfigProblemText("look.cfg", p, true), "look.cfg: line 12: no material is named \"x\" (ignored)");
  // Bytes of the file are quoted printable.
  EXPECT_EQ(s.Apply("material(\x1b[2J).shine=1\n").at(0).problem, "no material is named \"\\x1b[2J\"");
}

// This marks where reporting starts. A line of blanks, blanks after "=", "-.5", "+4", an exponent
// and the byte limit 255 are all accepted silently, and so is a name shared by two objects, though
// just the later one is changed.
TEST_F(SceneConfigReader, LinesAppliedAsWrittenReportNothing) {
  EXPECT_TRUE(s.Apply("# comment\n\n   \n\r\ncamerafov= 0.5\ncameranear=-.5\ncamerafar=1e3\n"
                      "material(first).diffuse=10.0000,0.5000,2.2500\nmaterial(first).shine=+4\n"
                      "material(first).texturename=rust.v2.jpg\nmaterial(first).depthtest=255\n"
                      "object(twin).passno=1\nobject(zero).visible=0\nlight(lamp).enabled=1\n"
                      "light(lamp).pos= 1, 2, 3\n")
                  .empty());
}

// With no record 0 to fall back on, the lines are reported and ignored. This comes before the
// value is looked at: "passno=x" would throw if an object existed, but here it is just a second
// ignored line.
TEST(SceneConfig, EmptyTablesIgnoreTheirLines) {
  ConfigScene s(0, 0);
  const std::vector<SceneConfigProblem> p =
      s.Apply("material(m).shine=5\nobject(o).passno=x\nobject(o).passno=3\ncamerafar=9\n");
  EXPECT_EQ(s.scene.camerafar, 9.0f);
  EXPECT_EQ(s.scene.maxpass, 0);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].problem, "the scene has no materials");
  EXPECT_EQ(p[2].line, 3u);
  EXPECT_EQ(p[2].problem, "the scene has no objects");
  EXPECT_EQ(p[2].effect, "ignored");
}

// The first scene holds the values, the second one just the names. If the text written from the
// first is complete and read correctly, the second scene ends up writing the same text.
TEST(SceneConfig, WrittenTextReadsBack) {
  ConfigScene a(2, 2), b(2, 2);
  const char* mnames[] = {"m0", "m1"};
  const char* onames[] = {"o0", "o1"};
  for (int i = 0; i < 2; ++i) {
    // The second scene needs the names because lines find their records by name. It also needs the
    // texture bits, which the text does not carry although the blend and pass lines depend on
    // them.
    for (ConfigScene* s : {&a, &b}) {
      s->materials[size_t(i)].name.assign(mnames[i]);
      s->objects[size_t(i)].name.assign(onames[i]);
      s->materials[size_t(i)].texturebits = 24;
    }
    _VNT_MATERIAL& m = a.materials[size_t(i)];
    m.texturename.assign("tex" + std::to_string(i) + ".jpg");
    // 1.25 and 2.5 fit into four decimals exactly, like the other fractions used here, so no
    // rounding can hide or cause a difference.
    m.utile = 1.25f * float(i + 1);
    m.diffuse = {0.5f, 0.25f, float(i)};
    m.shine = 10 + i;
    m.magtype = 2;
    m.depthtest = 3;
    m.texturewrap = 1;
    m.receivelight = 1;
    _VNT_OBJECT& o = a.objects[size_t(i)];
    // The material indexes are crossed, 1 for object 0 and 0 for object 1, so values landing in
    // the wrong object change the text.
    o.material = 1 - i;
    o.rendermode = 1;
    o.visible = 1;
    o.particle.newparticle = 20 + i;
    o.particle.deltavector = {1, -2, 3.5f};
    o.particle.particletexture.assign("p.tga");
    o.backfacecull = 1;
  }
  // Lights need distinct names as well: lines for lights of the same name would all end up in the
  // last of them.
  for (int l = 0; l < 8; ++l)
    for (ConfigScene* s : {&a, &b}) s->scene.lights[l].name.assign("L" + std::to_string(l));
  a.scene.lights[5].enabled = 1;
  a.scene.lights[5].pos = {1, 2, 3};
  a.scene.camerafov = 0.5f;
  // The writer's own text, comment lines included, must not give the reader anything to report.
  EXPECT_TRUE(b.Apply(SceneConfigText(a.scene)).empty());
  EXPECT_EQ(SceneConfigText(b.scene), SceneConfigText(a.scene));
}

TEST(SceneConfig, MissingFileLogsAndThrows) {
  ConfigScene s(0, 0);
  // The capture has to exist before the load, or the log line would be missed. The comparison with
  // the complete list also rules out any further log line.
  LogCapture log;
  const std::string path = TempPath("absent.cfg").string();
  EXPECT_THROW(LoadSceneConfig(s.scene, path), InputError);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Config file (" + path + ") not found."});
}

TEST(SceneConfig, FilesOnDisk) {
  ConfigScene s(1, 1);
  s.materials[0].name.assign("m");
  s.objects[0].name.assign("o");
  const fs::path path = TempPath("on_disk.cfg");
  {
    std::ofstream out(path, std::ios::binary);
    // A carriage return at the end of one line and a missing line end on the last one must both be
    // harmless; the passno of 2 shows that the unfinished line was read.
    out << "material(m).shine=12\r\nobject(o).passno=2";  // no line end at the end
  }
  LoadSceneConfig(s.scene, path.string());
  EXPECT_EQ(s.materials[0].shine, 12);
  EXPECT_EQ(s.scene.maxpass, 2);
  // The path treats the regular file written above as a folder, so the output cannot be created
  // and the save has to report that by throwing.
  EXPECT_THROW(SaveSceneConfig(s.scene, (path / "not_a_folder.cfg").string()), InputError);
}

// Two files are written, with "v" and "f" added to the base name. Each object gives its name, a
// line holding one blank, and then its numbered records. The numbering starts at 1, whereas the
// vertex indexes inside a face are printed as stored, from 0.
TEST(SceneConfig, GeometryDump) {
  std::vector<_VNT_VECTOR> v0 = {{0, 0, 0}, {1.5f, -2, 0.25f}, {0, 1, 100}};
  std::vector<_VNT_FACE> f0 = {{0, 1, 2}, {2, 1, 0}};
  ConfigScene s(0, 3);
  s.objects[0].name.assign("tri");
  s.objects[0].vertexcount = 3;
  s.objects[0].vertices = v0.data();
  s.objects[0].facecount = 2;
  s.objects[0].faces = f0.data();
  // An object without vertices or faces still gets its two heading lines in both files.
  s.objects[1].name.assign("empty");
  s.objects[2].name.assign("one");
  s.objects[2].vertexcount = 1;
  // This object shares the array of the first one but starts at its second vertex. The dump prints
  // that vertex with number 1, so the numbering begins again for each object.
  s.objects[2].vertices = v0.data() + 1;
  const fs::path base = TempPath("geo_");
  DumpSceneGeometry(s.scene, base.string());
  EXPECT_EQ(ReadFile(base.string() + "v"),
            "tri\n \n1 0.0000 0.0000 0.0000\n2 1.5000 -2.0000 0.2500\n3 0.0000 1.0000 100.0000\n"
            "empty\n \n"
            "one\n \n1 1.5000 -2.0000 0.2500\n");
  EXPECT_EQ(ReadFile(base.string() + "f"), "tri\n \n1 0 1 2\n2 2 1 0\nempty\n \none\n \n");
}

}  // namespace

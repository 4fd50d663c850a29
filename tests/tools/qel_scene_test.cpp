// qel-scene as a real process: every command on scenes made here from JSON,
// the JSON round trip, its exit codes, and that standard output carries
// nothing but the JSON.
#include "temp_dir_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Two materials, two objects (a quad split in two triangles, and a point
// emitter without geometry), both camera tracks, one light with a track.
json SceneJson() {
  // The tests below expect values that follow from this text, so a change here has to be carried
  // into them. The fields left out, such as the emitter's passno, rely on the defaults of build.
  return json::parse(R"({
    "name": "Zoë's scene",
    "sceneinfo": 7,
    "camerafov": 0.1,
    "cameranear": 0.5,
    "camerafar": 1000,
    "drawdistance": 250.25,
    "lightscale": 1.5,
    "materials": [
      {"name": "steel", "texturename": "steel.jpg", "textured": true, "diffuse": [1, 0.5, 0.25],
       "shine": 40, "magtype": 3, "depthfunc": 1, "envcolor": [0.2, 0.3, 0.4], "envalpha": 0.5,
       "envalphablend": true, "blend": 2},
      {"name": "glass", "texturename": "glass.tga", "transparency": 0.75}
    ],
    "objects": [
      {"name": "J_quad", "visible": true, "material": 0, "passno": 1, "hasuv": true, "hascolors": true,
       "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
       "uvs": [[0, 0], [1, 0], [0, 1], [1, 1]],
       "colors": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]],
       "faces": [[0, 1, 2], [2, 1, 3]], "origfaces": [[0, 1, 2], [2, 1, 3]],
       "strip": [0, 1, 2, 3],
       "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0.25, 0, 1],
       "pivot": [0.5, 0.5, 0], "texturescroll": [0, 0.01, 0],
       "poskeys": [[0, 0, 0, 0], [50, 0, 0, 10]],
       "rotkeys": [[0, 1, 0, 0, 0], [50, 0.7071, 0, 0, 0.7071]],
       "fog": true, "fogmode": 2, "fogparam": [0.01, 10, 200], "fogcolor": [0.1, 0.2, 0.3, 1],
       "castshadow": true, "scaledlight": true, "backfacecull": true, "distancemode": 1},
      {"name": "emitter", "visible": true, "material": 1,
       "particle": {"particleenabled": true, "deltavector": [0, 0, 1], "color": [1, 0.5, 0],
                    "colorattrib": 3, "power": 100, "deltapower": -1.5, "newparticle": 4,
                    "particletexture": "spark.tga", "size": 0.25}}
    ],
    "cameraposkeys": [[0, 0, -10, 5], [100, 10, -10, 5]],
    "cameratargetkeys": [[0, 0, 0, 0], [100, 1, 1, 0]],
    "lights": [
      {"name": "sun", "enabled": true, "pos": [10, 20, 30], "diffuse": [1, 1, 0.9],
       "poskeys": [[0, 1, 2, 3], [10, 4, 5, 6]]}
    ]
  })");
}

// Run serves where messages are checked, RunStdout where the output must be the JSON alone. Most
// scenes start as JSON text and go through the tool's own build command, so a fault in build shows
// up in the tests of the other commands too.
class QelScene : public TempDirTest {
 protected:
  QelScene() : TempDirTest("qel-scene-tool", "qel-scene") {}
  // scene.json built into scene.vnt.
  void BuildScene(const json& j = SceneJson()) {
    Write("scene.json", j.dump());
    const ProcessResult r = Run({"build", "scene.json", "-o", "scene.vnt"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  json Json(const std::string& file) {
    const ProcessResult r = RunStdout({"json", file});
    // An ASSERT cannot be used in a function that returns a value. After a failed command the
    // parse most likely throws, which also ends the test as failed; so does stray text ahead of
    // the JSON.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return json::parse(r.output);
  }
  fs::path dir_;
};

// A literal search, so brackets and dots in the expected text need no escaping.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(QelScene, HelpAndUsageErrors) {
  ProcessResult r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* cmd : {"info", "json", "build", "save", "config", "apply", "dump", "validate"})
    EXPECT_TRUE(Has(r.output, cmd)) << cmd;
  struct Case {
    // The struct lets an empty argument list stand as a case of its own, the first one below.
    std::vector<std::string> args;
  } usage[] = {
      {{}},
      {{"frobnicate"}},
      {{"info"}},
      {{"save", "scene.vnt"}},           // no -o
      {{"apply", "scene.vnt", "-o", "x"}},  // no CONFIG
      {{"json", "a.vnt", "--bogus"}},
      {{"validate"}},
  };
  for (const Case& c : usage) {
    // No scene has been built here, yet the code is 2 and not the 1 of an unreadable file: the
    // arguments are judged before a file is opened.
    r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << (c.args.empty() ? "(none)" : c.args[0]) << ": " << r.output;
  }
}

TEST_F(QelScene, JsonShowsTheLoadedScene) {
  BuildScene();
  const json j = Json("scene.vnt");
  EXPECT_EQ(j["versionmajor"], 1);
  EXPECT_EQ(j["versionminor"], 2);
  EXPECT_EQ(j["name"], "Zoë's scene");  // one Latin-1 byte in the file
  // Floats print as the shortest text that reads back to the same float.
  EXPECT_EQ(j["camerafov"].get<float>(), 0.1f);
  EXPECT_EQ(j["materialcount"], 2);
  // The highest passno among the objects; ConfigAndApply raises it by changing one object.
  EXPECT_EQ(j["maxpass"], 1);
  // The largest number of faces in one object: two in the quad, none in the emitter.
  EXPECT_EQ(j["maxfacecount"], 2);
  EXPECT_EQ(j["volumeextent"], 1000.0);
  EXPECT_EQ(j["materials"][0]["texturebits"], 24);  // set by the preparation
  EXPECT_EQ(j["materials"][0]["envalphablend"], true);
  const json& o = j["objects"][0];
  EXPECT_EQ(o["faces"], json::parse("[[0, 1, 2], [2, 1, 3]]"));
  // One entry per edge, in the order ab, bc, ca, with -1 for an open edge. The faces (0, 1, 2) and
  // (2, 1, 3) share the edge between 1 and 2, which is the second edge of face 0 and the first of
  // face 1.
  EXPECT_EQ(o["neighbours"], json::parse("[[-1, 1, -1], [0, -1, -1]]"));  // computed by build
  // The corners (0,0,0), (1,0,0), (0,1,0) give +z as the cross product of ab and ac. The expected
  // normal points the other way, so the order of the product matters.
  EXPECT_EQ(o["facenormals"][0], json::parse("[0.0, 0.0, -1.0]"));
  // The corners 2, 1 and 3 have x = 0, 1 and 1, whose mean is 2/3.
  EXPECT_EQ(o["facecenters"][1][0].get<float>(), 2.0f / 3.0f);
  EXPECT_EQ(o["matrix"].size(), 16u);
  // The translation sits in elements 12 to 14 of the flat array, as in the input.
  EXPECT_EQ(o["matrix"][12].get<double>(), 0.5);
  EXPECT_EQ(o["rotkeys"][1][0], 50);
  EXPECT_EQ(o["fogparam"], json::parse("[0.01, 10.0, 200.0]"));
  // An array that the scene lacks is printed as null and keeps its key.
  EXPECT_TRUE(o["normals"].is_null());
  EXPECT_EQ(j["objects"][1]["particle"]["particletexture"], "spark.tga");
  // A sixth of the camera's way in x, from 0 at the first key to 10 at the second.
  EXPECT_EQ(j["cameraposease"][0][0].get<float>(), 10.0f / 6.0f);
  // The input has one light, but the output lists eight places; the unused ones have no track, as
  // the null below shows.
  EXPECT_EQ(j["lights"].size(), 8u);
  EXPECT_EQ(j["lights"][0]["poskeys"][1], json::parse("[10, 4.0, 5.0, 6.0]"));
  EXPECT_TRUE(j["lights"][1]["poskeys"].is_null());
  EXPECT_FALSE(j.contains("volumevertices"));
}

TEST_F(QelScene, JsonThenBuildThenJsonIsLossless) {
  BuildScene();
  const ProcessResult first = RunStdout({"json", "scene.vnt"});
  ASSERT_EQ(first.exit_code, 0);
  // The output also holds computed fields, such as the neighbours, so build has to accept those in
  // its input as well.
  Write("again.json", first.output);
  for (const char* plain : {"", "--plain"}) {
    std::vector<std::string> args = {"build", "again.json", "-o", "again.vnt"};
    if (*plain) args.push_back(plain);
    const ProcessResult b = Run(args);
    ASSERT_EQ(b.exit_code, 0) << b.output;
    const ProcessResult second = RunStdout({"json", "again.vnt"});
    // The text is compared, not the parsed values, so the order of the keys and the printed form
    // of the numbers must also survive.
    EXPECT_EQ(second.output, first.output) << plain;
  }
}

TEST_F(QelScene, BuildRejectsBadScenes) {
  // The patch is written out as the whole scene and is not merged into SceneJson. In the first
  // case one vertex allows index 0 only, so corner c = 1 is the first that fails; in the second,
  // vertexcount says 2 for one vertex. The euro sign has no place in Latin-1, unlike the ë of the
  // good scene.
  struct Case {
    const char* what;
    json patch;
    const char* message;
  } cases[] = {
      {"face index", json::parse(R"({"objects": [{"name": "t", "vertices": [[0,0,0]], "faces": [[0, 0, 1]]}],
                                    "materials": [{}]})"),
       "corner c is 1"},
      {"count", json::parse(R"({"objects": [{"vertexcount": 2, "vertices": [[0,0,0]]}], "materials": [{}]})"),
       "vertices"},
      {"material", json::parse(R"({"objects": [{"material": 3}]})"), "material 3"},
      {"type", json::parse(R"({"camerafov": "wide"})"), "camerafov"},
      {"name", json::parse(R"({"name": "€"})"), "Latin-1"},
  };
  for (const Case& c : cases) {
    Write("bad.json", c.patch.dump());
    const ProcessResult r = Run({"build", "bad.json", "-o", "bad.vnt"});
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.output;
    EXPECT_TRUE(Has(r.output, "bad.json")) << r.output;
    EXPECT_TRUE(Has(r.output, c.message)) << c.what << ": " << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "bad.vnt")) << c.what;
  }
  // Text that is not JSON at all ends with the same code as a scene that is refused.
  Write("broken.json", "{\"name\": ");
  EXPECT_EQ(Run({"build", "broken.json", "-o", "bad.vnt"}).exit_code, 1);
}

TEST_F(QelScene, Info) {
  BuildScene();
  const ProcessResult r = Run({"info", "scene.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The bounds are those of the raw vertices: the quad's matrix would shift them by 0.5 and 0.25.
  // The textures include the emitter's spark.tga but not glass.tga, whose material does not set
  // textured.
  for (const char* line : {"version:     1.2", "materials:   2", "objects:     2", "faces:       2",
                           "vertices:    4", "camera keys: 2 position, 2 target",
                           "lights:      1 enabled (0 \"sun\")", "textures:    steel.jpg, spark.tga",
                           "bounds:      (0.0000, 0.0000, 0.0000) to (1.0000, 1.0000, 0.0000)"})
    EXPECT_TRUE(Has(r.output, line)) << line << "\n" << r.output;
  const ProcessResult missing = Run({"info", "nothing.vnt"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(Has(missing.output, "nothing.vnt")) << missing.output;
}

TEST_F(QelScene, SavePackedAndPlain) {
  BuildScene();
  ASSERT_EQ(Run({"save", "scene.vnt", "-o", "packed.vnt"}).exit_code, 0);
  ASSERT_EQ(Run({"save", "scene.vnt", "-o", "plain.vnt", "--plain"}).exit_code, 0);
  const std::string packed = Read("packed.vnt"), plain = Read("plain.vnt");
  // The one check that packing does something; the comparisons below would also hold if both files
  // were plain.
  EXPECT_LT(packed.size(), plain.size());
  // Plain: every chunk's packed-size field is zero; the first chunk (87) is
  // plain in both.
  EXPECT_EQ(plain.substr(0, 4), std::string("Q7\x03W", 4));
  // Both forms must load to the same scene, and saving must not change what build wrote.
  EXPECT_EQ(RunStdout({"json", "packed.vnt"}).output, RunStdout({"json", "plain.vnt"}).output);
  EXPECT_EQ(RunStdout({"json", "packed.vnt"}).output, RunStdout({"json", "scene.vnt"}).output);
}

TEST_F(QelScene, ConfigAndApply) {
  BuildScene();
  ProcessResult r = Run({"config", "scene.vnt", "-o", "scene.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string cfg = Read("scene.cfg");
  // rfind with position 0 tests only the start of the text. The values are written with four
  // decimals, so 0.1 appears as 0.1000.
  EXPECT_EQ(cfg.rfind("# Vantrel config file\n#\ncamerafov=0.1000\n", 0), 0u) << cfg;
  EXPECT_TRUE(Has(cfg, "material(steel).diffuse=1.0000,0.5000,0.2500\n"));
  EXPECT_TRUE(Has(cfg, "object(emitter).passno=1\n#transparent material :glass.tga\n"));

  // One setting for each kind of target: the scene itself, an object, a material and a light.
  Write("tune.cfg", "camerafov=1.2500\nobject(emitter).passno=3\nmaterial(glass).shine=17\nlight(sun).enabled=0\n");
  r = Run({"apply", "scene.vnt", "tune.cfg", "-o", "tuned.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const json j = Json("tuned.vnt");
  // 1.25 is exact in binary, so it needs no conversion to float, unlike the 0.1 in the test of the
  // JSON.
  EXPECT_EQ(j["camerafov"], 1.25);
  // Not set in the text: it follows from the emitter's new passno of 3, so apply must work out
  // derived fields again.
  EXPECT_EQ(j["maxpass"], 3);
  EXPECT_EQ(j["materials"][1]["shine"], 17);
  EXPECT_EQ(j["lights"][0]["enabled"], false);

  Write("bad.cfg", "# tuning\nobject(emitter).newparticle=lots\n");
  r = Run({"apply", "scene.vnt", "bad.cfg", "-o", "bad.vnt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.output, "bad.cfg: line 2")) << r.output;
  // A configured material outside the table would make a file that does not load.
  Write("outside.cfg", "object(emitter).material=9\n");
  r = Run({"apply", "scene.vnt", "outside.cfg", "-o", "bad.vnt"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_FALSE(fs::exists(dir_ / "bad.vnt"));
}

TEST_F(QelScene, ApplyRefusesLinesThatCannotBeAppliedAsWritten) {
  BuildScene();
  // Three different failures: a good value for an unknown name, a known name with a bad value, and
  // a line without the form of a setting.
  Write("look.cfg", "material(nosuch).diffuse=0.1000,0.9000,0.1000\ncamerafov=zzz\nnot a setting\n");
  ProcessResult r = Run({"apply", "scene.vnt", "look.cfg", "-o", "out.vnt"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_FALSE(fs::exists(dir_ / "out.vnt"));
  // All three are reported in one run; the first one must not end the reading.
  for (const char* report : {"qel-scene: look.cfg: line 1: no material is named \"nosuch\"\n",
                             "qel-scene: look.cfg: line 2: camerafov: \"zzz\" is not a number\n",
                             "qel-scene: look.cfg: line 3: no \"=\" in the line\n",
                             "look.cfg: 3 lines cannot be applied as written; nothing written"})
    EXPECT_TRUE(Has(r.output, report)) << report << "\n" << r.output;

  // --lenient: the format's reading, the same lines as warnings.
  r = Run({"apply", "scene.vnt", "look.cfg", "-o", "out.vnt", "--lenient"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "qel-scene: warning: look.cfg: line 1: no material is named \"nosuch\" (the format's "
                            "reading changes material 0 (\"steel\") instead)\n"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "qel-scene: warning: look.cfg: line 2: camerafov: \"zzz\" is not a number (read as 0)\n"));
  const json j = Json("out.vnt");
  // The green part of steel, 0.5 in the built scene, shows that the line for the unknown name
  // really landed on material 0.
  EXPECT_EQ(j["materials"][0]["diffuse"][1].get<float>(), 0.9f);
  EXPECT_EQ(j["camerafov"], 0.0f);

  // A good text: no message, and the same file either way.
  Write("good.cfg", "material(glass).diffuse=0.1000,0.9000,0.1000\ncamerafov=0.5000\n");
  r = Run({"apply", "scene.vnt", "good.cfg", "-o", "strict.vnt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Empty output means that not even a warning appears for lines that apply cleanly.
  EXPECT_EQ(r.output, "");
  ASSERT_EQ(Run({"apply", "scene.vnt", "good.cfg", "-o", "lenient.vnt", "--lenient"}).exit_code, 0);
  // The option may matter only for lines that are refused otherwise, so the files must agree byte
  // for byte.
  EXPECT_EQ(Read("strict.vnt"), Read("lenient.vnt"));
  EXPECT_EQ(Json("strict.vnt")["materials"][1]["diffuse"][1].get<float>(), 0.9f);
}

TEST_F(QelScene, Dump) {
  BuildScene();
  // The last argument is a prefix, not a folder: geo_ yields the files geo_v and geo_f.
  const ProcessResult r = Run({"dump", "scene.vnt", "geo_"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Each object starts with its name and a line holding one space, even the emitter, which has no
  // geometry. The vertices are numbered from 1.
  EXPECT_EQ(Read("geo_v"),
            "J_quad\n \n1 0.0000 0.0000 0.0000\n2 1.0000 0.0000 0.0000\n3 0.0000 1.0000 0.0000\n"
            "4 1.0000 1.0000 0.0000\nemitter\n \n");
  // The first number is the face's own, from 1, but the corners after it count from 0: "2 2 1 3"
  // is the second face with the corners 2, 1 and 3.
  EXPECT_EQ(Read("geo_f"), "J_quad\n \n1 0 1 2\n2 2 1 3\nemitter\n \n");
}

TEST_F(QelScene, ValidateReportsEveryFile) {
  BuildScene();
  const std::string good = Read("scene.vnt");
  // Three bytes short, so the file ends inside its last data.
  Write("truncated.vnt", good.substr(0, good.size() - 3));
  // A face corner outside the vertices: patch the faces chunk (id 52) payload.
  ASSERT_EQ(Run({"save", "scene.vnt", "-o", "plain.vnt", "--plain"}).exit_code, 0);
  std::string bad = Read("plain.vnt");
  // The search and the patch need the plain form, where the payload lies open. The chunk number 52
  // is written as \x34 because a bare digit 4 would be read as part of the escape before it.
  const size_t faces = bad.find(std::string("Q7\x09\x34", 4));
  ASSERT_NE(faces, std::string::npos);
  // The quad has four vertices, so 0 to 3 are valid. This is the lowest byte of the corner, which
  // turns its 0 into 9.
  bad[faces + 20] = 9;  // face 0 corner a
  Write("badface.vnt", bad);

  ProcessResult r = Run({"validate", "scene.vnt", "plain.vnt"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "scene.vnt: ok"));
  EXPECT_TRUE(Has(r.output, "plain.vnt: ok"));

  // The second file already fails, but the ones after it must still be judged. One bad file is
  // enough for the code 1.
  r = Run({"validate", "scene.vnt", "truncated.vnt", "badface.vnt", "absent.vnt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.output, "scene.vnt: ok")) << r.output;
  EXPECT_TRUE(Has(r.output, "truncated.vnt: ")) << r.output;
  EXPECT_TRUE(Has(r.output, "badface.vnt: object 0 \"J_quad\": face 0 corner a is 9")) << r.output;
  EXPECT_TRUE(Has(r.output, "absent.vnt: ")) << r.output;
}

// A scene grown to 4 GB by `truncate`: refused or taken as the bytes written
// out say, the hole passed over.
TEST_F(QelScene, ValidateJudgesAHugeSparseFileByItsChunks) {
  BuildScene();
  const std::string good = Read("scene.vnt");
  // 4294967296 bytes, one more than 32 bits can count, so sizes and offsets have to be 64 bits
  // wide.
  const uint64_t huge = uint64_t{4} << 30;
  // Growing the file adds zeros without writing them out, on file systems that keep holes. The
  // added length is a multiple of four.
  fs::resize_file(Write("whole.vnt", good), good.size() + huge);
  // Two bytes more than whole.vnt, so the zeros no longer divide into groups of four and 2 are
  // left over.
  fs::resize_file(Write("odd.vnt", good), good.size() + huge + 2);
  ProcessResult r = Run({"validate", "whole.vnt", "odd.vnt"});
  // The code comes from odd.vnt alone; whole.vnt is still reported as ok.
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "whole.vnt: ok")) << r.output;
  EXPECT_TRUE(Has(r.output, "odd.vnt: offset 0x")) << r.output;
  EXPECT_TRUE(Has(r.output, "2 bytes after the last chunk (not a group of four)")) << r.output;
}

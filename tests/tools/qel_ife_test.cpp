// qel-ife as a real process: eval, keys and check on overlay files made here,
// its exit codes, and that standard output carries nothing but the JSON.
#include "temp_dir_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// After the layer count and info come, for the layer, its name, two extra lines, the key count and
// the blend mode, then one line for each key: frame, x, y, interp, angle, width, height, red,
// green, blue, alpha. The two keys differ only in frame and alpha, so a time between them tests
// one interpolated value while the rest must stay exact.
const char* kWorkedExample =
    "1\n0\nfeher.tga\nsome text\nmore text\n2\n2\n"
    "0 512 384 0 0 1024 768 255 255 255 0\n"
    "1000 512 384 0 0 1024 768 255 255 255 255\n";

class QelIfe : public TempDirTest {
 protected:
  QelIfe() : TempDirTest("qel-ife-tool", "qel-ife") {}
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(QelIfe, EvalPrintsTheDrawnValuesAsJsonOnStandardOutput) {
  // 500 is halfway between the keys at 0 and 1000, so alpha is 0 + 0.5 x 255 = 127.5 before it is
  // scaled to the 0 to 1 range. The other values are equal in both keys and come out as written,
  // with the colours 255 / 255 = 1.
  Write("w.ife", kWorkedExample);
  // A relative path: the tool works from where it was started.
  const ProcessResult r = RunStdout({"eval", "w.ife", "--at", "500"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const json j = json::parse(r.output);
  EXPECT_EQ(j["layercount"], 1);
  EXPECT_EQ(j["info"], 0);
  ASSERT_EQ(j["layers"].size(), 1u);
  const json& l = j["layers"][0];
  EXPECT_EQ(l["name"], "feher.tga");
  EXPECT_EQ(l["extra1"], "some text");
  EXPECT_EQ(l["extra2"], "more text");
  EXPECT_EQ(l["blend"], 2);
  EXPECT_EQ(l["keycount"], 2);
  EXPECT_EQ(l["x"], 512.0);
  EXPECT_EQ(l["y"], 384.0);
  EXPECT_EQ(l["angle"], 0.0);
  EXPECT_EQ(l["width"], 1024.0);
  EXPECT_EQ(l["height"], 768.0);
  EXPECT_EQ(l["red"], 1.0);
  EXPECT_EQ(l["green"], 1.0);
  EXPECT_EQ(l["blue"], 1.0);
  EXPECT_EQ(l["alpha"], 0.5);  // 127.5 / 255

  // The log line goes to standard error.
  const ProcessResult all = Run({"eval", "w.ife", "--at", "500"});
  // Run's output holds the log line and RunStdout's does not. The parse above depends on that, as
  // a log line in front of the JSON would make it throw.
  EXPECT_TRUE(Has(all.output, "[ife] load: w.ife")) << all.output;
  EXPECT_FALSE(Has(r.output, "[ife]"));
}

TEST_F(QelIfe, EvalFloatsReadBackToTheSame32BitValues) {
  // One key with values that are hard to print: 0.1 has no exact binary form, 1e-7 is tiny, and
  // 3.4e38 is close to the largest 32-bit float.
  Write("f.ife", "1\n0\na.tga\n-\n-\n1\n0\n0 0.1 1e-7 0 3.4e38 0.3 -2.5 1 2 3 100\n");
  const ProcessResult r = RunStdout({"eval", "f.ife", "--at", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const json l = json::parse(r.output)["layers"][0];
  // The JSON number is read as a double and narrowed before the comparison, because the double 0.1
  // and the float 0.1f are not equal. Equality after narrowing proves that the printed digits are
  // enough to restore the float.
  EXPECT_EQ(static_cast<float>(l["x"].get<double>()), 0.1f);
  EXPECT_EQ(static_cast<float>(l["y"].get<double>()), 1e-7f);
  EXPECT_EQ(static_cast<float>(l["angle"].get<double>()), 3.4e38f);
  EXPECT_EQ(static_cast<float>(l["width"].get<double>()), 0.3f);
  EXPECT_EQ(static_cast<float>(l["red"].get<double>()), 1.0f / 255.0f);
  EXPECT_EQ(static_cast<float>(l["alpha"].get<double>()), 100.0f / 255.0f);
  // The shortest text that reads back, not the float's double expansion.
  EXPECT_TRUE(Has(r.output, "\"x\": 0.1,")) << r.output;
}

TEST_F(QelIfe, EvalGivesNullForALayerWithoutKeys) {
  // The first layer has key count 0, so its blend line is followed directly by the name of the
  // second layer. The second has a single key at frame 0, whose values still hold at time 10.
  Write("n.ife", "2\n3\nempty.tga\n-\n-\n0\n1\nRT\n-\n-\n1\n0\n0 1 2 0 0 3 4 0 0 0 255\n");
  const ProcessResult r = RunStdout({"eval", "n.ife", "--at", "10"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const json j = json::parse(r.output);
  EXPECT_EQ(j["info"], 3);
  // All nine drawn values must be present as null, so that a reader can tell a layer with nothing
  // to draw from one drawn at zero.
  for (const char* k : {"x", "y", "angle", "width", "height", "red", "green", "blue", "alpha"}) {
    EXPECT_TRUE(j["layers"][0][k].is_null()) << k;
    EXPECT_FALSE(j["layers"][1][k].is_null()) << k;
  }
  EXPECT_EQ(j["layers"][0]["keycount"], 0);
  EXPECT_EQ(j["layers"][1]["width"], 3.0);
}

TEST_F(QelIfe, KeysPrintsTheLoadedRecords) {
  // The fields are chosen for their conversions. Frames 2.5 and 3.5 load as 2 and 4, halves going
  // to the even number, and interp 257 loads as 1, which is 257 - 256. The second key line stops
  // after its fourth field and is still accepted.
  Write("k.ife", "# keys\n1\n0\nx.tga\na\nb\n2\n1\n2.5 1 2 257 4 5 6 7 8 9 10\n3.5 1  2\n");
  const ProcessResult r = RunStdout({"keys", "k.ife"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const json l = json::parse(r.output)["layers"][0];
  EXPECT_EQ(l["name"], "x.tga");
  EXPECT_EQ(l["blend"], 1);
  ASSERT_EQ(l["keys"].size(), 2u);
  const json& k0 = l["keys"][0];
  EXPECT_EQ(k0["frame"], 2);
  EXPECT_EQ(k0["interp"], 1);
  EXPECT_EQ(k0["x"], 1.0);
  EXPECT_EQ(k0["alpha"], 10.0);
  std::vector<std::string> names;
  for (const auto& [key, value] : k0.items()) names.push_back(key);
  // The count together with the loop below pins the exact set of fields: a missing one fails the
  // loop, an additional one fails the count.
  EXPECT_EQ(names.size(), 11u);
  for (const char* n : {"frame", "x", "y", "interp", "angle", "width", "height", "red", "green", "blue", "alpha"})
    EXPECT_TRUE(k0.contains(n)) << n;
  EXPECT_EQ(l["keys"][1]["frame"], 4);
  EXPECT_EQ(l["keys"][1]["y"], 0.0);  // the empty field between two spaces
  EXPECT_EQ(l["keys"][1]["interp"], 2);
}

TEST_F(QelIfe, CheckReportsWhatAnAuthorShouldFix) {
  // The texture files hold a single byte, so check can only be looking at whether they exist, not
  // at their content.
  fs::create_directories(dir_ / "tex");
  std::ofstream(dir_ / "tex" / "there.tga") << "x";
  Write("c.ife",
        "5\n0\n"
        "there.tga\n-\n-\n2\n2\n0 1 1 0 0 1 1 1 1 1 1\n10 1 1 0 0 1 1 1 1 1 1\n"
        "missing.tga\n-\n-\n1\n0\n0 1 1 0 0 1 1 1 1 1 1\n"
        "there.tga\n-\n-\n2\n9\n10 1 1 0 0 1 1 1 1 1 1\n5 1 1 7 0 1 1 1 1 1 1\n"
        "RT\n-\n-\n0\n0\n"
        "GLOW\n-\n-\n1\n4\n0 1 1 0 0 1 1 1 1 1 1\n");
  const ProcessResult r = RunStdout({"check", "c.ife", "--textures", "tex"});
  // Problems in a file that loads do not change the exit code; a script has to read the text to
  // learn of them.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "layer 1 \"missing.tga\": texture file not found")) << r.output;
  EXPECT_TRUE(Has(r.output, "layer 2 \"there.tga\": unknown blend mode 9")) << r.output;
  EXPECT_TRUE(Has(r.output, "layer 2 \"there.tga\": key 1 at frame 5 is out of frame order")) << r.output;
  EXPECT_TRUE(Has(r.output, "unknown interpolation type 7")) << r.output;
  EXPECT_TRUE(Has(r.output, "layer 3 \"RT\": no keys")) << r.output;
  // Layer 0 has an existing texture, a known blend mode and ordered keys. Layer 4 is named GLOW,
  // for which no texture file exists in the folder, and still must not be reported.
  EXPECT_FALSE(Has(r.output, "layer 0")) << r.output;
  EXPECT_FALSE(Has(r.output, "layer 4")) << r.output;
  // The sum is one for layer 1 (texture), three for layer 2 (blend mode, key order, interpolation
  // type) and one for layer 3 (no keys). RT therefore adds no missing texture to its missing keys.
  EXPECT_TRUE(Has(r.output, "5 problems")) << r.output;

  Write("good.ife", kWorkedExample);
  std::ofstream(dir_ / "tex" / "feher.tga") << "x";
  const ProcessResult ok = RunStdout({"check", "good.ife", "--textures", "tex"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_TRUE(Has(ok.output, "good.ife: ok")) << ok.output;
}

TEST_F(QelIfe, AFileThatCannotBeLoadedExitsWith1) {
  Write("bad.ife", "1\n0\nname\nx\ny\nmany\n0\n");
  for (const char* cmd : {"eval", "keys", "check"}) {
    std::vector<std::string> args = {cmd, "bad.ife"};
    // Only eval needs a time. Without it the command would also exit with 1, but for its usage,
    // and the load error would go untested.
    if (std::string(cmd) == "eval") args.insert(args.end(), {"--at", "0"});
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_TRUE(Has(r.output, "bad.ife: line 6: ")) << r.output;
    EXPECT_TRUE(Has(r.output, "\"many\"")) << r.output;
    EXPECT_EQ(RunStdout(args).output, "") << cmd;  // nothing half-printed
  }
  const ProcessResult missing = Run({"keys", "nothing.ife"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(Has(missing.output, "nothing.ife: cannot open")) << missing.output;
}

TEST_F(QelIfe, HelpAndUsage) {
  const ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"eval", "keys", "check"}) EXPECT_TRUE(Has(help.output, word)) << help.output;
  const ProcessResult eval_help = Run({"eval", "--help"});
  EXPECT_EQ(eval_help.exit_code, 0);
  EXPECT_TRUE(Has(eval_help.output, "--at")) << eval_help.output;

  // A valid file is in place, so the failures below that name it come from the arguments. Usage
  // errors share exit code 1 with load errors in this tool.
  Write("w.ife", kWorkedExample);
  EXPECT_EQ(Run({}).exit_code, 1);                                  // no command
  EXPECT_EQ(Run({"eval", "w.ife"}).exit_code, 1);                   // no time
  EXPECT_EQ(Run({"eval", "w.ife", "--at", "soon"}).exit_code, 1);   // not a number
  // Common number parsers accept "nan", so this case needs a refusal of its own besides the one
  // for text that is no number.
  EXPECT_EQ(Run({"eval", "w.ife", "--at", "nan"}).exit_code, 1);
  EXPECT_EQ(Run({"frobnicate", "w.ife"}).exit_code, 1);
}

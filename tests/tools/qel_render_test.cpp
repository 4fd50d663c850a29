// qel-render end to end: PNG frames of the show without a display.
#include "temp_dir_test.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t be32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

class QelRender : public TempDirTest {
 protected:
  QelRender() : TempDirTest("qel-render") {}
  // No DISPLAY and no sound device are needed.
  ProcessResult render(std::vector<std::string> args) { return RunHeadless("qel-render", std::move(args)); }
};

TEST_F(QelRender, WritesAn800x600PngAndTheSameInputGivesTheSameFile) {
  ProcessResult r = render({"--at", "60000", "-o", "a.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The start-up's report lines only with -v.
  EXPECT_EQ(r.output.find("[init]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[ife] load:"), std::string::npos) << r.output;
  const auto png = read_file(dir_ / "a.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(be32(png, 16), 800u);
  EXPECT_EQ(be32(png, 20), 600u);
  r = render({"--at", "60000", "-o", "b.png", "-v"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[init] --- subsystems\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[gl]   - supported DXTC modes (12): DXT1 DXT3 DXT5\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[ife] load: data/bkgend.ife\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir_ / "b.png"), png);
}

TEST_F(QelRender, SeveralTimesGoIntoAFolder) {
  const ProcessResult r = render({"--at", "0", "--at", "139680", "-o", "frames"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-0.png"));
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-139680.png"));
}

TEST_F(QelRender, UsageErrorsEndNonZero) {
  EXPECT_NE(render({"-o", "x.png"}).exit_code, 0);                     // no time
  EXPECT_NE(render({"--at", "soon", "-o", "x.png"}).exit_code, 0);     // not a number
  EXPECT_EQ(render({"--at", "0", "-o", "no/such/dir/x.png"}).exit_code, 1);
  const ProcessResult help = render({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--at"), std::string::npos);
}

TEST_F(QelRender, TheLatestShowTimeStillEnds) {
  const ProcessResult r = render({"--at", "158879", "-o", "late.png"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(fs::exists(dir_ / "late.png"));
}

TEST_F(QelRender, TimesOutsideTheShowAreUsageErrors) {
  struct Case {
    const char* at;
    const char* message;
  } cases[] = {
      {"158880", "--at: 158880 is past the show's end: show times run from 0 to 158879 ms"},
      {"200000", "--at: 200000 is past the show's end"},
      {"4294967295", "--at: 4294967295 is past the show's end"},
      {"99999999999999999999", "is past the show's end"},
      {"-5", "--at: -5 is before the show's start: show times run from 0 to 158879 ms"},
      {"12.5", "--at: \"12.5\" is not a whole number of milliseconds"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = render({"--at", "0", "--at", c.at, "-o", "x"});
    EXPECT_EQ(r.exit_code, 2) << c.at << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.at << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(QelRender, AnOutputEndingInASlashIsAFolder) {
  fs::create_directory(dir_ / "there");
  std::ofstream(dir_ / "a file").flush();
  ASSERT_EQ(render({"--at", "60000", "-o", "new/folder/"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "new" / "folder" / "frame-60000.png"));
  ASSERT_EQ(render({"--at", "60000", "-o", "there/"}).exit_code, 0);  // an existing folder
  EXPECT_TRUE(fs::exists(dir_ / "there" / "frame-60000.png"));
  EXPECT_EQ(render({"--at", "60000", "-o", "there"}).exit_code, 1);  // without "/": a file, which cannot be written
  const std::string scene = ShowPath("data/pyramid.vnt");
  ASSERT_EQ(render({"--scene", scene, "--frame", "6", "-o", "fr/"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "fr" / "frame-6.png"));

  ProcessResult r = render({"--at", "0", "-o", "a file/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("cannot make the folder " + (dir_ / "a file/").string()), std::string::npos) << r.output;
  r = render({"--at", "0", "-o", "missing/x.png"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("no such folder: " + (dir_ / "missing").string()), std::string::npos) << r.output;
}

// A scene file of the show finds the show's textures one level up, as qel-view
// does; where none can be found, the tool says which.
TEST_F(QelRender, SceneTexturesAreFoundOneLevelUp) {
  fs::create_directories(dir_ / "show" / "data");
  fs::create_directories(dir_ / "show" / "textures");
  fs::create_directories(dir_ / "alone");
  for (const char* where : {"show/data/pyramid.vnt", "alone/pyramid.vnt"})
    fs::copy_file(ShowPath("data/pyramid.vnt"), dir_ / where);
  for (const auto& e : fs::directory_iterator(ShowPath("textures")))
    fs::copy_file(e.path(), dir_ / "show" / "textures" / e.path().filename());
  ProcessResult r = render({"--scene", "show/data/pyramid.vnt", "--frame", "0", "-o", "found.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  r = render({"--scene", ShowPath("data/pyramid.vnt"), "--frame", "0", "--textures", ShowPath("textures"), "-o",
              "given.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir_ / "found.png"), read_file(dir_ / "given.png"));
  r = render({"--scene", "alone/pyramid.vnt", "--frame", "0", "-o", "alone.png"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("qel-render: 2 textures not found (--textures DIR names the folder): stone.jpg envmap.jpg "
                          "(looked in " + (dir_ / "alone" / "textures").string() + ")"),
            std::string::npos)
      << r.output;
}

}  // namespace

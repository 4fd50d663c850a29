// qel-render end to end: PNG frames of the show without a display.
#include "temp_dir_test.h"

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
  EXPECT_NE(render({"--at", "-5", "-o", "x.png"}).exit_code, 0);       // negative time
  EXPECT_NE(render({"--at", "soon", "-o", "x.png"}).exit_code, 0);     // not a number
  EXPECT_EQ(render({"--at", "0", "-o", "no/such/dir/x.png"}).exit_code, 1);
  const ProcessResult help = render({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--at"), std::string::npos);
}

TEST_F(QelRender, TheLatestShowTimeStillEnds) {
  // The particle simulation before a frame stops after window 7; a time near
  // the 32-bit limit must not wrap it into an endless walk.
  const ProcessResult r = render({"--at", "4294967295", "-o", "late.png"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(fs::exists(dir_ / "late.png"));
}

}  // namespace

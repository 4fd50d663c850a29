// The base services library: labelled memory, paths, library names, zlib.
#include "Base.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Exercises the base services through their public calls, with TestLoadBase first in each test
// because the code after it relies on the loaded library. Memory is counted per label and given
// back within its test, so the expected totals start from zero. Opened library handles are
// likewise closed again where they were opened.
TEST(BaseLibrary, CountsLiveBytesPerLabel) {
  TestLoadBase();
  const char* label = "base test block";
  void* a = SYS_MemGet(100, label);
  void* b = SYS_MemGet(28, label);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SYS_MemLiveBytes(label), 128);
  // Blocks come zero-filled.
  EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0);
  SYS_MemFree(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(SYS_MemLiveBytes(label), 28);
  SYS_MemFree(&b);
  SYS_MemFree(&b);  // a variable that holds none is fine
  EXPECT_EQ(SYS_MemLiveBytes(label), 0);
}

TEST(BaseLibrary, PathsAreTheExecutableFolderAndHome) {
  TestLoadBase();
  EXPECT_EQ(BASEDIR, std::string(QEL_TEST_BIN_DIR) + "/bin");
  EXPECT_FALSE(HOMEDIR.empty());
}

TEST(BaseLibrary, OpensLibrariesByTheProgramsNames) {
  TestLoadBase();
  // Windows names and bare module names both have to lead to the libraries of this platform.
  for (const char* name : {"OpenGL32.dll", "glu32.dll", "TL", "WM"}) {
    void* lib = SYS_DlOpen(name);
    EXPECT_NE(lib, nullptr) << name;
    SYS_DlClose(lib);
  }
  EXPECT_EQ(SYS_DlOpen("no-such-library"), nullptr);
  void* wm = SYS_DlOpen("WM");
  EXPECT_NE(SYS_DlGetProc(wm, "wmInit"), nullptr);
  EXPECT_EQ(SYS_DlGetProc(wm, "wmNoSuchEntry"), nullptr);
  SYS_DlClose(wm);
}

TEST(BaseLibrary, ZlibRoundTrip) {
  TestLoadBase();
  std::vector<unsigned char> src(10000);
  // A short repeating pattern compresses well, so the packed length is sure to be below 10000.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i % 7);
  std::vector<unsigned char> packed(SYS_ZBound(static_cast<uint32_t>(src.size())));
  // Goes in as the room available and comes out as the bytes written.
  uint32_t packed_len = static_cast<uint32_t>(packed.size());
  ASSERT_EQ(SYS_ZCompress(packed.data(), &packed_len, src.data(), static_cast<uint32_t>(src.size())), 0);
  EXPECT_LT(packed_len, src.size());
  std::vector<unsigned char> out(src.size());
  uint32_t out_len = static_cast<uint32_t>(out.size());
  ASSERT_EQ(SYS_ZUncompress(out.data(), &out_len, packed.data(), packed_len), 0);
  EXPECT_EQ(out_len, src.size());
  EXPECT_EQ(out, src);
  // A destination too small is an error, not an overrun.
  uint32_t small = 10;
  EXPECT_NE(SYS_ZUncompress(out.data(), &small, packed.data(), packed_len), 0);
}

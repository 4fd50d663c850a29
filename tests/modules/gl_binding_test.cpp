// The GL binding: extension report and flags for crafted driver answers, and
// the real Mesa context.
#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds GLINITEXT invented driver answers and checks the flags and log lines it leaves, then draws
// one quad through the entry points of a real context. FakeDriver fills the two globals and swaps
// the process-wide function pointers; GLINITEXT then reads the globals through the fakes. Because
// pointers and globals are shared, a FakeDriver has to be alive while GLINITEXT runs and gone
// before real GL calls are made.
std::string g_extensions;
std::vector<GLint> g_formats;

const GLubyte* fake_get_string(GLenum name) {
  // The pointer leads into g_extensions itself, so it holds only until that string is next
  // assigned.
  return name == GL_EXTENSIONS ? reinterpret_cast<const GLubyte*>(g_extensions.c_str()) : nullptr;
}

void fake_get_integerv(GLenum name, GLint* out) {
  if (name == GL_NUM_COMPRESSED_TEXTURE_FORMATS) *out = static_cast<GLint>(g_formats.size());
  // Writes one GLint for each format, so the caller's buffer must have room for the count given by
  // the query above. Other names leave the output untouched.
  if (name == GL_COMPRESSED_TEXTURE_FORMATS)
    for (size_t i = 0; i < g_formats.size(); ++i) out[i] = g_formats[i];
}

struct FakeDriver {
  // These initialisers run before the constructor body, so they save the pointers as they were
  // before the fakes go in.
  decltype(GLGETSTRING) get_string = GLGETSTRING;
  decltype(GLGETINTEGERV) get_integerv = GLGETINTEGERV;
  GLGETPROCADDRESS_t get_proc = GLXGETPROCADDRESSARB;
  FakeDriver(std::string extensions, std::vector<GLint> formats) {
    TestLoadBase();
    g_extensions = std::move(extensions);
    g_formats = std::move(formats);
    GLGETSTRING = fake_get_string;
    GLGETINTEGERV = fake_get_integerv;
    GLXGETPROCADDRESSARB = nullptr;
    // The flags outlive a test; clearing them means a true one afterwards was set by this run.
    GLHAVEDXT1 = GLHAVEDXT3 = GLHAVEDXT5 = false;
  }
  ~FakeDriver() {
    GLGETSTRING = get_string;
    GLGETINTEGERV = get_integerv;
    GLXGETPROCADDRESSARB = get_proc;
  }
};

// With "GL_ARB_multitexture" and true this gives "[gl] - GL_ARB_multitexture : available"; with
// false, "not available".
std::string report_line(const std::string& name, bool present) {
  return "[gl] - " + name + " : " + (present ? "" : "not ") + "available";
}

TEST(GLInitExt, CompressionWithoutS3tcReportsNoDxtc) {
  FakeDriver driver("GL_ARB_texture_compression GL_ARB_multitexture", {0x83F0});
  LogCapture log;
  GLINITEXT();
  const auto lines = log.lines();
  // The indexes below reach 13, so a shorter log has to stop the test here.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "[gl] --- check extensions:");
  EXPECT_EQ(lines[3], report_line("GL_ARB_multitexture", true));
  EXPECT_EQ(lines[6], report_line("GL_ARB_texture_compression", true));
  EXPECT_EQ(lines[9], report_line("GL_EXT_texture_compression_s3tc", false));
  EXPECT_EQ(lines[13], "[gl] DXTC : not available.");
  // The generic extension is logged as available, yet the flag ends false: the missing s3tc name
  // decides.
  EXPECT_FALSE(GLHAVETEXTURECOMPRESSION);
  EXPECT_TRUE(GLHAVEMULTITEXTURE);
  EXPECT_FALSE(GLHAVEDXT1 || GLHAVEDXT3 || GLHAVEDXT5);
}

TEST(GLInitExt, S3tcFormatListSetsTheThreeFlagsInDriverOrder) {
  FakeDriver driver("GL_EXT_texture_compression_s3tc", {0x83F0, 0x83F1, 0x83F2, 0x83F3});
  LogCapture log;
  GLINITEXT();
  EXPECT_TRUE(GLHAVETEXTURECOMPRESSION);
  EXPECT_TRUE(GLHAVEDXT1 && GLHAVEDXT3 && GLHAVEDXT5);
  // The number in brackets counts the driver's list entries, 4, while only three names follow.
  EXPECT_EQ(log.lines().back(), "[gl]   - supported DXTC modes (4): DXT1 DXT3 DXT5");
  EXPECT_EQ(SYS_MemLiveBytes("glInitExt: DDS Support"), 0);  // the list buffer is given back
}

TEST(GLInitExt, CompressionWithNoFormatsSetsNoFlag) {
  FakeDriver driver("GL_EXT_texture_compression_s3tc", {});
  LogCapture log;
  GLINITEXT();
  EXPECT_EQ(log.lines().back(), "[gl]   - supported DXTC modes (0):");
  EXPECT_FALSE(GLHAVEDXT1 || GLHAVEDXT3 || GLHAVEDXT5);
}

TEST(GLInitExt, SubstringMatchAndLaterCheckOfAPairDecides) {
  struct Case {
    std::string extensions;
    bool pixel_shader;
    bool multisample;
  };
  // The shading language name alone is logged as available but leaves GLHAVEPIXELSHADER false; the
  // fragment shader name sets it.
  const Case cases[] = {
      {"GL_ARB_shading_language_100", false, false},
      {"GL_ARB_fragment_shader", true, false},
      // A name that is only the prefix of a longer extension counts as present.
      {"GL_ARB_multisample_extended", false, true},
  };
  for (const Case& c : cases) {
    FakeDriver driver(c.extensions, {});
    LogCapture log;
    GLINITEXT();
    EXPECT_EQ(GLHAVEPIXELSHADER, c.pixel_shader) << c.extensions;
    EXPECT_EQ(GLHAVEFSAA, c.multisample) << c.extensions;
    EXPECT_NE(log.text().find(report_line("GL_ARB_shading_language_100",
                                          c.extensions == "GL_ARB_shading_language_100")),
              std::string::npos);
  }
}

TEST(GLBinding, RealContextHasTheEntryPointsAndDrawsThroughThem) {
  TestGLContext();
  EXPECT_NE(GLBEGIN, nullptr);
  EXPECT_NE(GLGENBUFFERSARB, nullptr);
  EXPECT_NE(GLUPERSPECTIVE, nullptr);
  EXPECT_TRUE(GLHAVEDXT1 && GLHAVEDXT3 && GLHAVEDXT5);
  EXPECT_TRUE(GLHAVEANISO);

  GLCLEARCOLOR(0, 0, 0, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Texturing or a depth test left on by earlier drawing could change the quad's colour or reject
  // it.
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_DEPTH_TEST);
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  // One unit is one pixel in an 800 by 600 viewport, so the quad spans columns 100 to 300 and rows
  // 100 to 200. Pixel (200, 150) is its centre and (50, 50) lies outside.
  GLUORTHO2D(0, 800, 0, 600);
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  GLCOLOR3F(1, 0, 0);
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(100, 100);
  GLVERTEX2F(300, 100);
  GLVERTEX2F(300, 200);
  GLVERTEX2F(100, 200);
  GLEND();
  // The mask drops the top byte; red is the lowest one.
  EXPECT_EQ(TestReadPixel(200, 150) & 0xFFFFFF, 0x0000FFu);  // red
  EXPECT_EQ(TestReadPixel(50, 50) & 0xFFFFFF, 0u);

  GLint stencil = 0, depth = 0;
  GLGETINTEGERV(GL_STENCIL_BITS, &stencil);
  GLGETINTEGERV(GL_DEPTH_BITS, &depth);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(depth, 24);
}

}  // namespace

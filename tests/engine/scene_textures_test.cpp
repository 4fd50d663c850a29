// Scene textures in a real GL context with the real texture loader library:
// image files written here as TGA, a scene record made in code.
#include "GL.h"
#include "TL.h"
#include "framebuffer.h"
#include "scene.h"
#include "scene_fixture.h"
#include "test_support.h"
#include "texture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An uncompressed 2 x 2 TGA image, 24 or 32 bits per pixel.
void WriteTga(const std::string& path, int bpp) {
  // The TGA header is 18 bytes: type 2 at byte 2, width 2 at byte 12 and height 2 at byte 14, both
  // low byte first, then the depth. The last byte gives 8 alpha bits for the 32-bit image and 0
  // for the 24-bit one.
  std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, static_cast<uint8_t>(bpp),
                            static_cast<uint8_t>(bpp == 32 ? 8 : 0)};
  // Four pixels take 12 bytes at 24 bits and 16 at 32. The values wrap past 255, so byte 7 is 280
  // - 256 = 24.
  for (int i = 0; i < 4 * bpp / 8; ++i) f.push_back(static_cast<uint8_t>(40 * i));
  FILE* out = std::fopen(path.c_str(), "wb");
  // ASSERT leaves this helper alone: after a failed open the test counts as failed, but SetUp
  // still runs on.
  ASSERT_NE(out, nullptr);
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
}

class SceneTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    TestGLContext();
    if (!TXLIB) SYSTLINIT();
    if (!FrameBufferTextures[0]) CreateFrameBufferTextures();
    ResetTextures();
    // Each test process its own folder: ctest runs the tests side by side.
    dir = ::testing::TempDir() + "scene_textures-" + std::to_string(getpid());
    std::string mk = "mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    WriteTga(dir + "/rgb.tga", 24);
    WriteTga(dir + "/rgba.tga", 32);
    WriteTga(dir + "/env.tga", 24);
    WriteTga(dir + "/spark.tga", 32);
  }
  void TearDown() override { FreeAllTextures(); }

  // The reference points into a vector, so the next Material call may move the storage and leave
  // it dangling. Tests with several materials therefore read them back through s.scene.
  _VNT_MATERIAL& Material(const std::string& tex, int32_t magtype) {
    _VNT_MATERIAL m{};
    m.textured = 1;
    m.texturename = S255(tex);
    m.magtype = magtype;
    // A start value the load has to overwrite: the 32-bit image must turn it into 32.
    m.texturebits = 24;
    s.materials.push_back(m);
    s.Link();
    return s.materials.back();
  }

  std::string dir;
  SampleScene s;
};

TEST_F(SceneTextures, MaterialsShareByNameAndFilter) {
  Material("rgb.tga", 1);
  Material("rgb.tga", 1);
  Material("rgb.tga", 3);
  Material("rgba.tga", 3);
  LoadSceneTextures(s.scene, dir);
  const _VNT_MATERIAL* m = s.scene.materials;
  EXPECT_NE(m[0].texture, 0);
  EXPECT_EQ(m[0].texture, m[1].texture);
  EXPECT_NE(m[0].texture, m[2].texture);
  EXPECT_EQ(m[0].texturebits, 24);
  EXPECT_EQ(m[3].texturebits, 32);
  EXPECT_EQ(m[0].envtexture, 0);

  // Released once per request: the shared texture lives until its last user.
  const auto shared = static_cast<uint32_t>(m[0].texture);
  FreeSceneTextures(s.scene);
  // Two materials asked for this texture, so the scene must release it twice; after a single
  // release its depth would still read 24.
  EXPECT_EQ(TextureBpp(shared), 0);
  EXPECT_EQ(s.scene.materials[0].texture, static_cast<int32_t>(shared));  // fields keep their values
}

TEST_F(SceneTextures, EnvironmentMapWithoutColourTexture) {
  _VNT_MATERIAL& m = Material("rgb.tga", 1);
  // The colour texture's name stays set, so the flag alone must keep it from loading.
  m.textured = 0;
  m.envmap = 1;
  m.envmaptexture = S255("env.tga");
  LoadSceneTextures(s.scene, dir);
  EXPECT_EQ(s.scene.materials[0].texture, 0);
  EXPECT_NE(s.scene.materials[0].envtexture, 0);
}

TEST_F(SceneTextures, FrameBufferNameSelectsTheFirstCopyTexture) {
  Material("$framebuffer$.jpg", 1);
  Material("$FrameBuffer$.jpg", 1);  // case matters: an ordinary (missing) file
  LoadSceneTextures(s.scene, dir);
  EXPECT_EQ(s.scene.materials[0].texture, static_cast<int32_t>(FrameBufferTextures[0]));
  EXPECT_EQ(s.scene.materials[0].texturebits, 24);
  EXPECT_NE(s.scene.materials[1].texture, static_cast<int32_t>(FrameBufferTextures[0]));
  FreeSceneTextures(s.scene);
  EXPECT_TRUE(GLISTEXTURE(FrameBufferTextures[0]));  // not the table's to delete
}

TEST_F(SceneTextures, ParticleTexturesOnlyForEnabledEmittersWithAName) {
  for (int i = 0; i < 3; ++i) s.objects.push_back(_VNT_OBJECT{});
  s.objects[0].particle.particleenabled = 1;
  s.objects[0].particle.particletexture = S255("spark.tga");
  s.objects[1].particle.particleenabled = 1;  // no name
  // A marker value: with 0 here, a field left alone could not be told from one that was cleared.
  s.objects[1].particle.particletex = 4711;
  s.objects[2].particle.particletexture = S255("spark.tga");  // not enabled
  // The objects went straight into the vector, so the scene is linked again before the load, as
  // Material does after its push.
  s.Link();
  LoadSceneTextures(s.scene, dir);
  EXPECT_NE(s.scene.objects[0].particle.particletex, 0);
  EXPECT_EQ(s.scene.objects[1].particle.particletex, 4711);
  EXPECT_EQ(s.scene.objects[2].particle.particletex, 0);
}

TEST_F(SceneTextures, ParticleFilterChoosesTheTextureFilter) {
  const struct {
    uint8_t filter;
    GLint min;
  } cases[] = {{PARTICLE_FILTER_LINEAR, GL_LINEAR}, {PARTICLE_FILTER_MIPMAPPED, GL_LINEAR_MIPMAP_LINEAR},
               {7, GL_LINEAR_MIPMAP_LINEAR}};  // an unknown value: the default
  for (const auto& c : cases) {
    _VNT_OBJECT o{};
    o.particle.particleenabled = 1;
    o.particle.particletexture = S255("spark.tga");
    o.particle.particlefilter = c.filter;
    s.objects.push_back(o);
  }
  s.Link();
  LoadSceneTextures(s.scene, dir);
  for (size_t i = 0; i < std::size(cases); ++i) {
    GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(s.scene.objects[i].particle.particletex));
    GLint min = 0, mag = 0;
    GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    GLGETTEXPARAMETERIV(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(min, cases[i].min) << i;
    EXPECT_EQ(mag, GL_LINEAR) << i;
  }
  // One image, two filters: two textures; the unknown value shares the default's.
  EXPECT_NE(s.scene.objects[0].particle.particletex, s.scene.objects[1].particle.particletex);
  EXPECT_EQ(s.scene.objects[1].particle.particletex, s.scene.objects[2].particle.particletex);
}

}  // namespace

// Texture loading speed: 100 distinct 512 x 512 JPEG textures through the
// texture table, mip-mapped (type 3) and linear single-level (type 1), each
// figure per texture, beside its parts: decoding alone (the loader library),
// one level-0 upload alone, and gluBuild2DMipmaps alone (building the chain
// and uploading every level) of an already decoded image into new texture
// objects.
//
//   scripts/bench.sh build textures_bench
//   (or SDL_VIDEODRIVER=offscreen build/bench/textures_bench --benchmark_min_time=0.2)
//
// The JPEGs (noise over gradients, quality 90, about 100 KB each) are written
// to the temporary folder at the first run.
#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "TL.h"
#include "texture.h"
#include "window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTextures = 100;
constexpr int kSide = 512;

struct Fixture {
  std::vector<std::string> paths;
};

// GL context, loader library and the JPEG files, once per process.
const Fixture& Setup() {
  static Fixture* fixture = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    Base_init(QEL_SHOW_DIR "/Modules/Base-w32.so");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    DemoWindow.headless = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::abort();
    SYSGLINIT();
    SYSGLUINIT();
    if (!CreateDemoWindow()) std::abort();
    GLINITEXT();
    SYSTLINIT();
    ResetTextures();

    auto* f = new Fixture;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/textures_bench/";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> rgb(kSide * kSide * 3);
    uint32_t seed = 12345;
    for (int i = 0; i < kTextures; ++i) {
      const std::string path = dir + "t" + std::to_string(i) + ".jpg";
      if (!std::filesystem::exists(path)) {
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &rgb[(y * kSide + x) * 3];
            p[0] = static_cast<uint8_t>(x / 2 + i);
            p[1] = static_cast<uint8_t>(y / 2 + (seed >> 28));
            p[2] = static_cast<uint8_t>((x + y + i * 7) / 4);
          }
        stbi_write_jpg(path.c_str(), kSide, kSide, 3, rgb.data(), 90);
      }
      f->paths.push_back(path);
    }
    return f;
  }();
  return *fixture;
}

// LoadTexture of the 100 files with `type`, one texture per iteration; the
// table is emptied (outside the timing) after every round of 100.
void LoadRound(benchmark::State& state, int32_t type) {
  const Fixture& f = Setup();
  FreeAllTextures();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadTexture(f.paths[next], type));
    if (++next == f.paths.size()) {
      GLFINISH();
      state.PauseTiming();
      FreeAllTextures();
      next = 0;
      state.ResumeTiming();
    }
  }
  GLFINISH();
  FreeAllTextures();
}

void BM_LoadTextureType3(benchmark::State& state) { LoadRound(state, 3); }
void BM_LoadTextureType1(benchmark::State& state) { LoadRound(state, 1); }

void BM_DecodeOnly(benchmark::State& state) {
  const Fixture& f = Setup();
  size_t next = 0;
  for (auto _ : state) {
    txBitmap* image = TXLOAD(f.paths[next]);
    benchmark::DoNotOptimize(image);
    TXFREE(&image);
    next = (next + 1) % f.paths.size();
  }
}

// One decoded image uploaded into a new texture object per iteration, as a
// load does; the objects are deleted (outside the timing) every 100.
template <bool kMipmaps>
void UploadOnly(benchmark::State& state) {
  const Fixture& f = Setup();
  txBitmap* image = TXLOAD(f.paths[0]);
  std::vector<GLuint> made;
  for (auto _ : state) {
    GLuint tex = 0;
    GLGENTEXTURES(1, &tex);
    GLBINDTEXTURE(GL_TEXTURE_2D, tex);
    GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (kMipmaps)
      GLUBUILD2DMIPMAPS(GL_TEXTURE_2D, 3, image->WIDTH, image->HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, image->IMAGE[0]);
    else
      GLTEXIMAGE2D(GL_TEXTURE_2D, 0, 3, image->WIDTH, image->HEIGHT, 0, GL_RGB, GL_UNSIGNED_BYTE, image->IMAGE[0]);
    made.push_back(tex);
    if (made.size() == kTextures) {
      GLFINISH();
      state.PauseTiming();
      GLDELETETEXTURES(static_cast<GLsizei>(made.size()), made.data());
      made.clear();
      state.ResumeTiming();
    }
  }
  GLFINISH();
  GLDELETETEXTURES(static_cast<GLsizei>(made.size()), made.data());
  TXFREE(&image);
}

void BM_UploadLevel0Only(benchmark::State& state) { UploadOnly<false>(state); }
void BM_Build2DMipmapsOnly(benchmark::State& state) { UploadOnly<true>(state); }

}  // namespace

BENCHMARK(BM_LoadTextureType3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTextureType1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadLevel0Only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build2DMipmapsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

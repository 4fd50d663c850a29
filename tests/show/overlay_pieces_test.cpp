// Layers cut into pieces (qel-forge's ForgeCutSprite): a layer textured with
// "<stem>-<x>-<y>.tga" shows the rectangle of "<stem>.tga" whose top left
// texel is (x, y). The pieces of one texture in one overlay together must
// draw what the whole texture drew over the rows they cover: their texels
// are the whole texture's, they do not overlap, they hold every texel that
// can change a pixel and its neighbours, and their keys are parts of one
// rectangle. Checked on the files and by drawing both in a real GL context.
#include "GL.h"
#include "TL.h"
#include "ife.h"
#include "test_support.h"
#include "texture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

const char* const kOverlays[] = {"zentra01", "zentra02", "zentra03", "zentra04", "zentra05", "zentra06", "zentra07",
                                 "zentra08", "zentra09", "xfade",    "hitflash", "flashend", "bkgend"};

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

Image LoadImage(const std::string& file) {
  Image m;
  int n = 0;
  unsigned char* p = stbi_load(ShowPath("textures/" + file).c_str(), &m.w, &m.h, &n, 4);
  if (!p) return m;
  m.rgba.assign(p, p + static_cast<size_t>(m.w) * m.h * 4);
  stbi_image_free(p);
  return m;
}

struct Piece {
  size_t layer;  // index in the overlay
  int x, y;
  Image image;
};

// The pieces of each cut texture of one overlay, by the whole texture's name.
std::map<std::string, std::vector<Piece>> PiecesOf(const IfeFileText& text) {
  static const std::regex name(R"((.+)-(\d+)-(\d+)\.tga)");
  std::map<std::string, std::vector<Piece>> groups;
  for (size_t i = 0; i < text.layers.size(); ++i) {
    const std::string n(text.layers[i].layer.name.view());
    std::smatch m;
    if (!std::regex_match(n, m, name)) continue;
    groups[m[1].str() + ".tga"].push_back({i, std::stoi(m[2].str()), std::stoi(m[3].str()), LoadImage(n)});
  }
  return groups;
}

IfeFileText ReadOverlay(const std::string& name) {
  const std::string file = ShowPath("data/" + name + ".ife");
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return {};
  IfeReader in{f, file};
  IfeFileText text = IfeParse(in);
  std::fclose(f);
  return text;
}

// The whole texture's rectangle at key k, from the piece's key k.
ife_keys WholeKey(const ife_keys& k, const Piece& p, const Image& whole) {
  ife_keys w = k;
  w.width = k.width * static_cast<float>(whole.w) / static_cast<float>(p.image.w);
  w.height = k.height * static_cast<float>(whole.h) / static_cast<float>(p.image.h);
  w.x = k.x - ((static_cast<float>(p.x) + static_cast<float>(p.image.w) / 2.0f) / static_cast<float>(whole.w) - 0.5f) * w.width;
  w.y = k.y - (0.5f - (static_cast<float>(p.y) + static_cast<float>(p.image.h) / 2.0f) / static_cast<float>(whole.h)) * w.height;
  return w;
}

bool Inside(const Piece& p, int x, int y) {
  return x >= p.x && x < p.x + p.image.w && y >= p.y && y < p.y + p.image.h;
}

}  // namespace

TEST(Overlays, PiecesAreTheirTextureWhereItShows) {
  int groups = 0;
  for (const char* name : kOverlays) {
    const IfeFileText text = ReadOverlay(name);
    for (const auto& [file, pieces] : PiecesOf(text)) {
      ++groups;
      SCOPED_TRACE(std::string(name) + ": " + file);
      const Image whole = LoadImage(file);
      ASSERT_GT(whole.w, 0);
      const IfeLayerText& first = text.layers[pieces[0].layer];
      const int blend = first.layer.blend;
      ASSERT_TRUE(blend == 1 || blend == 2);  // additive or alpha: where the texture adds nothing, nothing changes
      int top = whole.h, bottom = 0;
      for (const Piece& p : pieces) {
        ASSERT_GT(p.image.w, 0) << p.x << " " << p.y;
        ASSERT_LE(p.x + p.image.w, whole.w);
        ASSERT_LE(p.y + p.image.h, whole.h);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y + p.image.h);
        for (int y = 0; y < p.image.h; ++y)
          for (int x = 0; x < p.image.w; ++x)
            ASSERT_TRUE(std::equal(p.image.at(x, y), p.image.at(x, y) + 4, whole.at(p.x + x, p.y + y)))
                << "texel " << x << ", " << y << " of the piece at " << p.x << ", " << p.y;
        for (const Piece& q : pieces) {
          if (&q == &p) continue;
          EXPECT_FALSE(p.x < q.x + q.image.w && q.x < p.x + p.image.w && p.y < q.y + q.image.h &&
                         q.y < p.y + p.image.h)
              << "pieces at " << p.x << ", " << p.y << " and " << q.x << ", " << q.y << " overlap";
        }
        // Every piece's keys are parts of the same whole rectangle, with the
        // same times, shapes and colours.
        const IfeLayerText& l = text.layers[p.layer];
        ASSERT_EQ(l.layer.blend, blend);
        ASSERT_EQ(l.keys.size(), first.keys.size());
        for (size_t k = 0; k < l.keys.size(); ++k) {
          const ife_keys a = WholeKey(l.keys[k], p, whole), b = WholeKey(first.keys[k], pieces[0], whole);
          EXPECT_EQ(a.frame, b.frame);
          EXPECT_EQ(a.interp, b.interp);
          EXPECT_EQ(a.angle, 0.0f);
          for (auto [u, v] : {std::pair{a.x, b.x}, {a.y, b.y}, {a.width, b.width}, {a.height, b.height}})
            EXPECT_NEAR(u, v, 0.01f) << "key " << k;
          EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha) << "key " << k;
        }
      }
      // What can show: a stored value v whose share v * c / 255 of the
      // brightest colour (additive) or alpha (blended) c rounds above 0.
      float c = 0.0f;
      for (const ife_keys& k : first.keys) c = std::max(c, blend == 1 ? std::max({k.red, k.green, k.blue}) : k.alpha);
      for (int y = top; y < bottom; ++y)
        for (int x = 0; x < whole.w; ++x) {
          const unsigned char* t = whole.at(x, y);
          const int v = blend == 1 ? std::max({t[0], t[1], t[2]}) : t[3];
          if (static_cast<float>(v) * c < 127.5f) continue;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || nx >= whole.w || ny < top || ny >= bottom) continue;
              ASSERT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return Inside(p, nx, ny); }))
                  << "texel " << nx << ", " << ny << " (next to one that shows) is in no piece";
            }
        }
    }
  }
  EXPECT_GT(groups, 0);
}

// Over a textured, turned backdrop, the pieces and the whole texture with the
// rectangle they are parts of give the same pixels (within 2 levels, where
// two pieces meet) over the rows the pieces cover, less one texel at either
// end.
TEST(Overlays, PiecesDrawWhatTheWholeTextureDraws) {
  TestLoadBase();
  TestGLContext();
  if (!TXLIB) SYSTLINIT();
  ResetTextures();
  ife_layer backdrop{};
  backdrop.name.assign("bg_space.jpg");
  backdrop.blend = 0;
  backdrop.texture = LoadTexture(ShowPath("textures/bg_space.jpg"), 1);
  ASSERT_NE(backdrop.texture, 0u);
  ife_keys backdrop_key{0, 512, 384, 0, 17, 1500, 1500, 255, 255, 255, 255};
  backdrop.keys = &backdrop_key;
  backdrop.keycount = 1;
  ife_interface backdrop_overlay{1, 0, &backdrop};

  auto draw = [&](ife_interface& o, float time) {
    TestScreen2D();
    GLVIEWPORT(0, 0, 800, 600);
    DrawOverlay(backdrop_overlay, 0.0f);
    DrawOverlay(o, time);
    std::vector<uint32_t> px(800 * 600);
    GLREADPIXELS(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };

  int compared = 0;
  for (const char* name : kOverlays) {
    ife_interface loaded{};
    LoadOverlay(loaded, ShowPath(std::string("data/") + name + ".ife"), ShowPath("textures"));
    const IfeFileText text = ReadOverlay(name);
    for (const auto& [file, pieces] : PiecesOf(text)) {
      SCOPED_TRACE(std::string(name) + ": " + file);
      const Image whole_image = LoadImage(file);
      std::vector<ife_layer> piece_layers;
      int top = whole_image.h, bottom = 0;
      for (const Piece& p : pieces) {
        piece_layers.push_back(loaded.layers[p.layer]);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y + p.image.h);
      }
      ife_interface pieces_overlay{static_cast<int32_t>(piece_layers.size()), 0, piece_layers.data()};

      std::vector<ife_keys> keys;
      for (const ife_keys& k : text.layers[pieces[0].layer].keys)
        keys.push_back(WholeKey(k, pieces[0], whole_image));
      ife_layer whole = loaded.layers[pieces[0].layer];
      whole.name.assign(file);
      whole.texture = LoadTexture(ShowPath("textures/" + file), 1);
      ASSERT_NE(whole.texture, 0u);
      GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      whole.keys = keys.data();
      whole.keycount = static_cast<int32_t>(keys.size());
      ife_interface whole_overlay{1, 0, &whole};

      const int32_t last = keys.back().frame;
      for (float time : {0.0f, 0.37f * static_cast<float>(last), 0.5f * static_cast<float>(last),
                         static_cast<float>(last)}) {
        IfeValues v{};
        IfeLayerValues(whole, time, v);
        // Screen rows (pixel centres) within the covered texel rows, less one.
        const float texel = v.height / static_cast<float>(whole_image.h);
        const float y_high = v.y + v.height / 2.0f - static_cast<float>(top + 1) * texel;
        const float y_low = v.y + v.height / 2.0f - static_cast<float>(bottom - 1) * texel;
        const std::vector<uint32_t> a = draw(pieces_overlay, time), b = draw(whole_overlay, time);
        int worst = 0;
        for (int row = 0; row < 600; ++row) {
          const float y = (static_cast<float>(row) + 0.5f) * 768.0f / 600.0f;
          if (y < y_low || y > y_high) continue;
          for (int col = 0; col < 800; ++col) {
            const uint32_t p = a[static_cast<size_t>(row) * 800 + col], q = b[static_cast<size_t>(row) * 800 + col];
            for (int shift : {0, 8, 16})
              worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
            ++compared;
          }
        }
        EXPECT_LE(worst, 2) << "at time " << time;
      }
      ReleaseTexture(whole.texture);
    }
    FreeOverlay(loaded);
  }
  EXPECT_GT(compared, 0);
  FreeAllTextures();
}

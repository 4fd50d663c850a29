// qel-forge: the content generator of the show. It writes the show folder's
// data/ (seven scenes, thirteen overlays, the music) and textures/ (every
// image the scenes and overlays name). Each part is one function; the names
// of the textures the overlays and scenes use come back from them so that
// the generator can check that nothing names a texture it did not write.
//
//   qel-forge --out build/show [--font FILE.ttf]
#pragma once

#include "forge_image.h"
#include "forge_score.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The voxel field's spheres carry their sky in the texture "marble.jpg" as
// (1 + reflection) / FORGE_MARBLE_GAIN, and their material is lit
// FORGE_MARBLE_GAIN times as bright, which gives about what a base pass plus
// an additive environment pass would (up to where the lighting saturates).
constexpr float FORGE_MARBLE_GAIN = 1.6f;

// Overlay sprites cut into pieces. The overlay player fills every pixel of a
// layer's rectangle, and a software renderer pays for each one, also where
// the texture adds black or is fully transparent, or where an opaque layer
// drawn later hides it. A cut sprite is drawn as a few layers instead of one,
// each textured with a rectangle of the whole texture (a piece), covering
// every texel that can show plus one texel around it, so that the bilinear
// filter reads the same texels as it did from the whole texture (up to the
// seams between pieces, where the texture is smooth). A piece's file is the
// texture's stem, "-x-y" (its top left texel in the whole) and ".tga".
struct ForgePiece {
  std::string file;
  int x, y, w, h;  // texel rectangle of the whole texture, row 0 at the top
};
struct ForgeCutSprite {
  std::string texture;  // the whole texture's file
  int w, h;             // its size in texels
  std::vector<ForgePiece> pieces;
};
// "vignette.tga" drawn over the whole overlay screen under the letterbox
// bars (72 units top and bottom, drawn later and opaque): its transparent
// middle and the rows under the bars are left out.
ForgeCutSprite ForgeVignetteBetweenBars();
// "flare.tga" drawn additively at a brightness of at most FORGE_FAINT_FLARE
// (of 255): the texels that add nothing at that brightness are left out.
constexpr int FORGE_FAINT_FLARE = 70;
ForgeCutSprite ForgeFaintFlare();

// Window 3's backdrop "bg_voxel.jpg": a 1024 x 512 night sky drawn over the
// whole overlay screen, with the horizon glow (the flare, 1400 x 500 units
// centred at (512, 300), added in (60, 40, 90) / 255) baked in, both being
// still, and only its rows FORGE_VOXEL_SKY_FIRST_ROW up to the last but as
// many kept: the rest lies under the letterbox bars (48 rows each, one more
// kept for the filter).
constexpr int FORGE_VOXEL_SKY_ROWS = 512, FORGE_VOXEL_SKY_FIRST_ROW = 47;

// Textures: every image of the show, into `dir`. Returns the file names.
std::set<std::string> ForgeWriteTextures(const std::filesystem::path& dir, const ForgeFont& font);

// The thirteen overlays, into `dir` (data/). Returns the texture names they use.
std::set<std::string> ForgeWriteOverlays(const std::filesystem::path& dir, const ForgeScore& score);

// The seven scenes, into `dir` (data/), plain chunks. Returns the texture
// names they use.
std::set<std::string> ForgeWriteScenes(const std::filesystem::path& dir);

// The application icon of the desktop entry: a `size` x `size` RGBA picture
// (a rounded dark square, a lit sphere over a star field and the name),
// written as PNG to `file`.
void ForgeWriteIcon(const std::filesystem::path& file, const ForgeFont& font, int size = 256);

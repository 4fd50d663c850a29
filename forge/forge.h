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

// The voxel field's spheres carry their sky in the texture "marble.jpg" as
// (1 + reflection) / FORGE_MARBLE_GAIN, and their material is lit
// FORGE_MARBLE_GAIN times as bright, which gives about what a base pass plus
// an additive environment pass would (up to where the lighting saturates).
constexpr float FORGE_MARBLE_GAIN = 1.6f;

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

// Live reload of the show's files. See reload.h.
#include "reload.h"

#include "Base.h"
#include "GL.h"
#include "InputError.h"
#include "audio.h"
#include "font.h"
#include "framebuffer.h"
#include "ife.h"
#include "particles.h"
#include "scene.h"
#include "sound.h"
#include "still_layer.h"
#include "texture.h"
#include "timeline.h"
#include "watch.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMusicFile = "data/music.ogg";
// A file is reloaded once this long has passed since its last change, so a
// burst of writes costs one reload.
constexpr uint32_t kQuietMs = 100;
// Lines of messages at most on screen, characters per line.
constexpr size_t kMessageLines = 4;
constexpr size_t kMessageColumns = 98;

struct WatchState {
  FileWatch watch;
  bool music = false;
  std::map<std::string, std::string> problems;
};
WatchState Watch;

void require_regular_file(const std::string& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec || !fs::exists(st)) throw InputError(file, "", "the file is missing");
  if (!fs::is_regular_file(st)) throw InputError(file, "", "not a regular file");
}

bool is_framebuffer_layer(std::string_view name) { return name == "RT" || name == "GLOW"; }

void reload_overlay(ife_interface& target, const std::string& file) {
  ife_interface fresh{};
  LoadOverlay(fresh, file, SHOW_TEXTURE_DIR);
  for (int32_t i = 0; i < fresh.layercount; ++i) {
    const ife_layer& layer = fresh.layers[i];
    if (layer.texture != 0 || is_framebuffer_layer(layer.name.view())) continue;
    const std::string name(layer.name.view());
    FreeOverlay(fresh);
    throw InputError(file, "layer " + std::to_string(i + 1),
                     "its image " + std::string(SHOW_TEXTURE_DIR) + "/" + name + " cannot be loaded");
  }
  FreeOverlay(target);
  target = fresh;
}

// The first texture of the scene that is named but could not be loaded.
std::string missing_scene_texture(const _VNT_SCENE& s) {
  const auto path = [](const string255& name) { return std::string(SHOW_TEXTURE_DIR) + "/" + std::string(name.view()); };
  for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
    const _VNT_MATERIAL& m = s.materials[i];
    if (m.textured && m.texture == 0 && m.texturename.view() != "$framebuffer$.jpg") return path(m.texturename);
    if (m.envmap && m.envtexture == 0) return path(m.envmaptexture);
  }
  for (int32_t i = 0; s.objects && i < s.objectcount; ++i) {
    const _VNT_OBJECT& o = s.objects[i];
    if (o.particle.particleenabled && o.particle.particletexture.len > 0 && o.particle.particletex == 0)
      return path(o.particle.particletexture);
  }
  return {};
}

void reload_scene(const ShowSceneFile& a, uint32_t t) {
  _VNT_SCENE fresh{};
  LoadScene(fresh, a.file);  // releases what it read when it throws
  // The reader takes a file without a single known chunk as an empty
  // scene; in the show that is a damaged file, not a new version.
  if (fresh.objectcount < 1) {
    FreeScene(fresh);
    throw InputError(a.file, "", "no objects: not a scene file, or a damaged one");
  }
  LoadSceneTextures(fresh, SHOW_TEXTURE_DIR);
  const std::string missing = missing_scene_texture(fresh);
  if (!missing.empty()) {
    FreeSceneTextures(fresh);
    FreeScene(fresh);
    throw InputError(a.file, "", "its image " + missing + " cannot be loaded");
  }
  if (a.particles > 0) SetupParticles(fresh, a.particles);
  FreeSceneTextures(*a.scene);
  FreeScene(*a.scene);
  *a.scene = fresh;
  // The pools start empty: rebuilt as a run from 0 would have them at t.
  if (a.particles > 0) ShowSeek(t, SHOW_STEP_FPS);
}

void reload_texture(const std::string& file) {
  if (!ReloadTexture(file)) throw InputError(file, "", "the image cannot be loaded");
  // Materials keep the image's bits per pixel.
  for (const ShowSceneFile& a : SHOW_SCENE_FILES) {
    _VNT_SCENE& s = *a.scene;
    for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
      _VNT_MATERIAL& m = s.materials[i];
      if (m.textured && m.texture != 0)
        if (const int32_t bpp = TextureBpp(static_cast<uint32_t>(m.texture))) m.texturebits = static_cast<uint8_t>(bpp);
    }
  }
}

void reload_music(const std::string& file, uint32_t t) {
  // Tried on its own stream first: one that cannot be played leaves the
  // song that plays now playing.
  const uint32_t probe = audStreamCreateFile(file.c_str());
  if (probe == 0) throw InputError(file, "", audErrorText(audErrorGetCode()));
  audStreamFree(probe);
  if (!PlaySongAt(0, t)) throw InputError(file, "", "the music cannot be played");
}

bool is_texture(const std::string& file) {
  return std::any_of(std::begin(TextureTable), std::end(TextureTable),
                     [&](const txNode& n) { return !n.free && n.uploaded && n.name == file; });
}

// The messages at the bottom of the screen, white on a black band, at twice
// the font's size. Needs the state the end of a frame leaves.
void draw_problems() {
  if (Watch.problems.empty()) return;
  std::vector<std::string> lines;
  for (const auto& [file, message] : Watch.problems) {
    if (lines.size() == kMessageLines) break;
    lines.push_back(message.substr(0, kMessageColumns));
  }
  const float rows = static_cast<float>(lines.size());
  GLMATRIXMODE(GL_MODELVIEW);
  GLPUSHMATRIX();
  GLTRANSLATEF(-1.0f, -1.0f, 0.0f);
  GLSCALEF(2.0f, 2.0f, 1.0f);
  GLDISABLE(GL_BLEND);
  GLDISABLE(GL_TEXTURE_2D);
  GLCOLOR3F(0.0f, 0.0f, 0.0f);
  const float top = 0.02f + rows * 0.02f;
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(0.0f, 0.0f);
  GLVERTEX2F(1.0f, 0.0f);
  GLVERTEX2F(1.0f, top);
  GLVERTEX2F(0.0f, top);
  GLEND();
  // Black cells of the glyphs add nothing; white ones make the text white.
  GLENABLE(GL_TEXTURE_2D);
  GLCOLOR3F(1.0f, 1.0f, 1.0f);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_ONE, GL_ONE);
  GLBINDTEXTURE(GL_TEXTURE_2D, FontTexture);
  for (size_t i = 0; i < lines.size(); ++i)
    DrawText(lines[i], true, 0.01f, top - 0.01f - static_cast<float>(i) * 0.02f);
  GLDISABLE(GL_BLEND);
  GLPOPMATRIX();
}

}  // namespace

std::vector<std::string> ShowWatchFiles(bool music) {
  std::set<std::string> files;
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) files.insert(a.file);
  for (const ShowSceneFile& a : SHOW_SCENE_FILES) files.insert(a.file);
  for (const txNode& n : TextureTable)
    if (!n.free && n.uploaded) files.insert(n.name);
  if (music) files.insert(kMusicFile);
  return {files.begin(), files.end()};
}

void ReloadShowFile(const std::string& file, uint32_t t, bool music) {
  ForgetStillLayers();  // whatever changed may be in it
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES)
    if (file == a.file) return require_regular_file(file), reload_overlay(*a.overlay, file);
  for (const ShowSceneFile& a : SHOW_SCENE_FILES)
    if (file == a.file) return require_regular_file(file), reload_scene(a, t);
  if (music && file == kMusicFile) return require_regular_file(file), reload_music(file, t);
  if (is_texture(file)) return require_regular_file(file), reload_texture(file);
}

bool ShowWatchStart(bool music) {
  Watch.music = music;
  std::string error;
  if (!WatchStart(Watch.watch, ShowWatchFiles(music), &error)) {
    LOG("[watch] the files cannot be watched: " + error);
    return false;
  }
  LOG("[watch] watching " + std::to_string(Watch.watch.files.size()) + " files");
  return true;
}

void ShowWatchFrame(uint32_t t) {
  draw_problems();
  bool reloaded = false;
  for (const WatchChange& change : WatchChanged(Watch.watch, SDL_GetTicks64(), kQuietMs)) {
    const std::string& file = change.file;
    try {
      ReloadShowFile(file, t, Watch.music);
      reloaded = true;
      Watch.problems.erase(file);
      LOG("[watch] reloaded " + file + " (" + std::to_string(SDL_GetTicks64() - change.since_ms) +
          " ms after its change)");
    } catch (const InputError& e) {
      Watch.problems[file] = e.what();
      LOG(std::string("[watch] ") + e.what() + "; the last good version stays");
    } catch (const std::bad_alloc&) {
      Watch.problems[file] = file + ": no memory to load it";
      LOG("[watch] " + file + ": no memory to load it; the last good version stays");
    }
  }
  // A new version may name images the show had not loaded before.
  if (reloaded) WatchAdd(Watch.watch, ShowWatchFiles(Watch.music));
}

void ShowWatchStop() {
  WatchStop(Watch.watch);
  Watch = WatchState{};
}

const std::map<std::string, std::string>& ShowWatchProblems() { return Watch.problems; }

// The show's asset table and its loading. See assets.h.
#include "assets.h"

#include "InputFile.h"
#include "framebuffer.h"
#include "ife.h"
#include "particles.h"
#include "scene.h"
#include "texture.h"
#include "texture_prefetch.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

ShowAssets Show;

void ResetShowAssets() { Show = ShowAssets{}; }

namespace {

constexpr const char* kTextures = SHOW_TEXTURE_DIR;

}  // namespace

const std::array<ShowOverlayFile, 13> SHOW_OVERLAY_FILES = {{
    {&Show.zentra01, "data/zentra01.ife"}, {&Show.zentra02, "data/zentra02.ife"},
    {&Show.zentra03, "data/zentra03.ife"}, {&Show.zentra04, "data/zentra04.ife"},
    {&Show.zentra05, "data/zentra05.ife"}, {&Show.zentra06, "data/zentra06.ife"},
    {&Show.zentra07, "data/zentra07.ife"}, {&Show.zentra08, "data/zentra08.ife"},
    {&Show.zentra09, "data/zentra09.ife"}, {&Show.xfade, "data/xfade.ife"},
    {&Show.hitflash, "data/hitflash.ife"}, {&Show.flashend, "data/flashend.ife"},
    {&Show.bkgend, "data/bkgend.ife"},
}};

const std::array<ShowSceneFile, 7> SHOW_SCENE_FILES = {{
    {&Show.particle, "data/particle.vnt", 5000}, {&Show.sphere_smooth, "data/sphere_smooth.vnt", 0},
    {&Show.gears, "data/gears.vnt", 0},          {&Show.dino, "data/dino.vnt", 0},
    {&Show.worm, "data/worm.vnt", 5000},         {&Show.pyramid, "data/pyramid.vnt", 0},
    {&Show.squid, "data/squid.vnt", 0},
}};

namespace {

void load_scene(const ShowSceneFile& a) {
  LoadScene(*a.scene, a.file);
  LoadSceneTextures(*a.scene, kTextures);
  if (a.particles > 0) SetupParticles(*a.scene, a.particles);
}

}  // namespace

void PrefetchShowTextures() {
  // The overlays' images in the order LoadShowAssets asks for them (each
  // overlay file is read again there: a few kilobytes), then every other
  // image of the folder; a file that cannot be read is left to the loading.
  std::vector<std::string> paths;
  auto add = [&](std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  };
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) {
    std::FILE* f = SYS_TryOpenInputFile(a.file);
    if (!f) continue;
    try {
      IfeReader in{f, a.file};
      for (const IfeLayerText& layer : IfeParse(in).layers) {
        const std::string_view name = layer.layer.name.view();
        if (name != "RT" && name != "GLOW") add(std::string(kTextures) + "/" + std::string(name));
      }
    } catch (const std::exception&) {
    }
    std::fclose(f);
  }
  std::error_code ec;
  std::vector<std::string> rest;
  for (const auto& e : std::filesystem::directory_iterator(kTextures, ec))
    if (e.is_regular_file(ec)) rest.push_back(std::string(kTextures) + "/" + e.path().filename().string());
  std::sort(rest.begin(), rest.end());
  for (std::string& path : rest) add(std::move(path));
  PrefetchTextures(std::move(paths), 1);
}

namespace {

// The assets in the asset table's order; of the frame-buffer textures only
// the first (the one loaders name) when `all_frame_buffers` is false.
void load_assets(bool all_frame_buffers) {
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) LoadOverlay(*a.overlay, a.file, kTextures);

  // Materials may name the frame-buffer copy, so it exists before any scene.
  if (all_frame_buffers)
    CreateFrameBufferTextures();
  else
    CreateFrameBufferTexture(0);

  for (const ShowSceneFile& a : SHOW_SCENE_FILES) load_scene(a);
}

}  // namespace

void LoadShowAssets() { load_assets(true); }

void LoadShowAssetsFirst() {
  // Every image is read and checked now; the uploads of those the first
  // window's frames do not draw wait for the load steps.
  DeferTextureUploads(true);
  load_assets(false);
  DeferTextureUploads(false);
  for (const ife_interface* overlay : {&Show.zentra01, &Show.hitflash})
    for (int32_t i = 0; overlay->layers && i < overlay->layercount; ++i)
      UploadPendingTexture(overlay->layers[i].texture);
}

size_t ShowLoadStepCount() { return FRAMEBUFFER_TEXTURES - 1; }

void ShowLoadStep(size_t i) {
  if (i + 1 < FRAMEBUFFER_TEXTURES) CreateFrameBufferTexture(static_cast<int32_t>(i + 1));
}

bool ShowUploadStep() {
  // Small images share a step: up to about a frame's worth of texels.
  return UploadPendingTextures(512 * 512);
}

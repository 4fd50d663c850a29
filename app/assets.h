// The show's assets: one record per overlay and scene (Show) and the asset
// table that names their files in loading order.
//
// LoadShowAssets loads the thirteen overlays, the frame-buffer textures and
// the seven scenes in the order of the asset table; LoadShowAssetsFirst with
// ShowLoadStep and ShowUploadStep does the same in parts for a show that
// starts drawing early (startup.h's ShowStart::Staged).
#pragma once

#include "ife_type.h"
#include "vnt_types.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct ShowAssets {
  ife_interface zentra01, zentra02, zentra03, zentra04, zentra05, zentra06, zentra07, zentra08,
      zentra09, xfade, hitflash, flashend, bkgend;
  _VNT_SCENE particle, sphere_smooth, gears, dino, worm, pyramid, squid;
};
extern ShowAssets Show;
// Every record back to empty; frees nothing (FreeOverlay, FreeScene and
// FreeSceneTextures give back what was loaded).
void ResetShowAssets();

// The asset table: the file of every overlay and scene, in loading order;
// scenes with particles get a pool of that size.
struct ShowOverlayFile {
  ife_interface* overlay;
  const char* file;
};
struct ShowSceneFile {
  _VNT_SCENE* scene;
  const char* file;
  int32_t particles;  // pool size, 0 for none
};
extern const std::array<ShowOverlayFile, 13> SHOW_OVERLAY_FILES;
extern const std::array<ShowSceneFile, 7> SHOW_SCENE_FILES;
// Folder of the images the overlays and scenes name.
inline constexpr const char* SHOW_TEXTURE_DIR = "textures";

// Throws InputError when an asset cannot be read.
void LoadShowAssets();
// The same in two parts, for a show that starts drawing before all is
// made: LoadShowAssetsFirst loads every overlay and scene but makes only the
// first frame-buffer texture (the one loaders name; the others hold zeroes
// until a copy and cost about 9 ms each to make), then ShowLoadStep(i) for i
// from 0 to ShowLoadStepCount() - 1 makes one of the others each. The first
// throws as LoadShowAssets does. It reads and checks every image, but
// uploads only those of the first window's overlays (zentra01 and the
// hit flash); ShowUploadStep uploads the others, a few at a time (false when
// none is left), and must have run out before anything else is drawn.
void LoadShowAssetsFirst();
size_t ShowLoadStepCount();
void ShowLoadStep(size_t i);
bool ShowUploadStep();
// Starts decoding the images LoadShowAssets will load on a worker thread
// (PrefetchTextures), the overlays' images first in their loading order;
// LoadShowAssets then takes them decoded. FinishPrefetch frees the rest.
void PrefetchShowTextures();

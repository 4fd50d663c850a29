// Scene files: loading and preparation. Placeholder.
#pragma once

#include "vnt_types.h"

#include <string_view>

void SceneFile_init();    // scene-file constants
void SceneLoader_init();  // writer version
// Reads and prepares the scene; throws InputError on a file it cannot read.
void LoadScene(_VNT_SCENE& scene, std::string_view path);
void LoadSceneTextures(_VNT_SCENE& scene, std::string_view directory);

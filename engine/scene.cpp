/*
 * Defines four loading entry points with empty bodies, leaving scenes unchanged.
 */
#include "scene.h"

void SceneFile_init() {}
void SceneLoader_init() {}
void LoadScene(_VNT_SCENE&, std::string_view) {}
void LoadSceneTextures(_VNT_SCENE&, std::string_view) {}

// Giving a scene's memory back: every array from both allocators, the
// material and object tables, the particle pool and the buffer objects.
//
// The loader (scene_load.cpp) releases a scene that failed to load; the chunk
// reader (scene_file.cpp) releases a table that a second table chunk
// replaces. Both include this header only, so neither depends on the other.
#pragma once

#include "vnt_types.h"

// Releases every array of the scene from both allocators, the particle pool
// and the buffer objects (when GL is bound), and zero-fills the record. Safe
// on a zero-filled or partly read scene. Textures are released apart, by
// FreeSceneTextures.
void FreeScene(_VNT_SCENE& scene);
// Deletes the buffer objects of every object (when the GL entry points are
// bound) and zeroes their names (scene_gl.cpp).
void FreeSceneBuffers(_VNT_SCENE& scene);
// Parts of FreeScene the reader uses when a table is read a second time.
void FreeSceneMaterials(_VNT_SCENE& scene);
void FreeSceneObjects(_VNT_SCENE& scene);

// Scene loading: read a ".vnt" file into a zero-filled _VNT_SCENE, check it,
// prepare it for drawing, load its textures; and give it all back.
//
// The show calls, per scene, with the GL context current:
//   LoadScene(scene, "data/gears.vnt");          // read, check, prepare, upload
//   LoadSceneTextures(scene, "textures");
// Tools, tests and fuzzers that have no GL context stop before the upload:
//   LoadSceneData(scene, path);                  // read, check, CPU preparation
//   ... FreeScene(scene);
// or feed bytes: ReadScene(scene, input) then PrepareScene(scene).
//
// A file that cannot be opened logs "File (<path>) not found." and, like a
// truncated or inconsistent file, ends in InputError naming the file, the
// record and the problem; the scene is then released and left zero-filled.
//
// Memory: arrays read from the file (and the materials/objects tables, and
// neighbours rebuilt for old files) come from SYS_MemGet with labels built
// from the scene and record names; the derived arrays of the preparation come
// from the plain heap. FreeScene releases both and the buffer objects.
#pragma once

#include "scene_file.h"
#include "scene_release.h"
#include "vnt_types.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// ---- loading ---------------------------------------------------------------------
// Everything the show needs: ReadScene from the file, PrepareScene,
// UploadScene. The scene must be zero-filled.
void LoadScene(_VNT_SCENE& scene, std::string_view path);
// The same without the GL upload (buffer names stay 0).
void LoadSceneData(_VNT_SCENE& scene, std::string_view path);
// The same, keeping the lengths of the arrays the reader allocated (a tool
// shows arrays whose length no count states, such as colours of an object
// without hascolors).
// A set `stop` that becomes true ends the reading with InputError.
void LoadSceneData(_VNT_SCENE& scene, std::string_view path, SceneArrays& arrays,
                   const std::atomic<bool>* stop = nullptr);

// Scans every chunk of `in` into the scene and validates the result; throws
// InputError (after FreeScene) on a truncated or inconsistent input.
void ReadScene(_VNT_SCENE& scene, SceneInput& in);
// The same, keeping the lengths of the arrays the reader allocated.
void ReadScene(_VNT_SCENE& scene, SceneInput& in, SceneArrays& arrays);

// One problem found by the validation: the record ("object 3 \"gear\"") and
// what is wrong with it.
struct SceneProblem {
  std::string record;
  std::string problem;
};
// Everything the renderer relies on that a file could get wrong: array
// presence and lengths against the counts and flags, face and strip indices
// below vertexcount, neighbours -1 or in range, materials in range for every
// object that can be drawn.
std::vector<SceneProblem> ValidateScene(const _VNT_SCENE& scene, const SceneArrays& arrays);

// Steps after reading, without GL: camera ease vectors (only when both camera
// tracks have keys), texturebits 24, maxpass, maxfacecount, rotations zeroed,
// per-face arrays, face normals and centres, each object's bounds
// (object_bounds.h), neighbours for files older than 1.2, the shadow-volume
// arrays and index pattern, volumeextent 1000.
// Expects a validated scene. Throws InputError when the shadow-volume arrays
// would exceed 32-bit indices.
void PrepareScene(_VNT_SCENE& scene);
// Creates the four buffer objects of every object and fills them (needs a GL
// context with the ARB buffer-object entry points).
void UploadScene(_VNT_SCENE& scene);
// The buffer objects of object i alone (UploadScene in steps).
void UploadSceneObject(_VNT_SCENE& scene, int32_t i);

// Fills object.neighbours (facecount entries, already allocated) from
// origfaces: per face and edge the face across that edge, -1 where there is
// none. The same result as the pairwise search over all faces (including its
// rules for edges shared by more than two faces), in about linear time.
void BuildNeighbours(_VNT_OBJECT& object);

// ---- release ---------------------------------------------------------------------
// FreeScene and its parts: see scene_release.h.

// ---- textures --------------------------------------------------------------------
// Loads every texture the materials and particle emitters name from
// `directory` + "/" + name through the texture table, and stores the GL names
// (and texturebits). "$framebuffer$.jpg" selects the first frame-buffer copy
// texture.
void LoadSceneTextures(_VNT_SCENE& scene, std::string_view directory);
// Releases what LoadSceneTextures loaded; the texture fields keep their values.
void FreeSceneTextures(_VNT_SCENE& scene);

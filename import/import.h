// Model import: glTF 2.0 (.gltf with its buffers, .glb) and Wavefront OBJ
// (with its .mtl) into a scene the engine loads, for `qel-scene import`.
//
//   ImportOptions opt;  opt.frames_per_second = 25;
//   ImportResult r = ImportModelFile("robot.glb", opt);   // throws InputError
//   ImportWrite(r, "robot.vnt", "textures");                // scene + images
//   for (auto& w : r.warnings) puts(w.c_str());
//
// The two readers (import_gltf.cpp over tinygltf, import_obj.cpp over
// tinyobjloader) fill an ImportModel in the engine's world space (+Z up, the
// file's +Y up turned onto +Z, times `scale`); ImportBuildScene turns that into
// scene records: one object per mesh primitive (one material each), a
// camera, up to eight lights.
//
// Transforms: an object without animation has its node's whole world
// transform baked into its vertices, and its pivot is the node's origin, so
// an application turning it turns it about that origin. An animated object
// keeps its vertices about the node's origin (in the orientation of the first
// key) with pivot (0, 0, 0); its position track holds the node origin's world
// position per key, its rotation track the world rotation relative to the
// baked orientation as (w, x, y, z) in q0..q3, its scale track the scale
// against the first key's as factors along the world's axes (exact for a
// uniform scale, and where the first key's orientation is square to the
// axes). The renderer evaluates position tracks only; an application (the
// viewer) turns and scales the objects through `rotation` and `animscale`.
//
// Input files are hostile: every size is checked against ImportLimits, every
// accessor and index against its buffer, and external files must sit in the
// model's folder (or below it). A file that cannot be read or holds no mesh
// ends in InputError naming the file and the problem. What the engine cannot
// carry (skins, morph targets, a second UV set, lights beyond eight, images
// the texture loader cannot read, ...) becomes one warning line each.
#pragma once

#include "scene_builder.h"
#include "vnt_types.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Ceilings on what one input may ask for; beyond them the import fails.
struct ImportLimits {
  static constexpr uint64_t kFileBytes = 512ull << 20;      // model file, buffer or image file
  static constexpr uint64_t kTotalBytes = 1024ull << 20;    // all files of one model
  static constexpr int32_t kObjects = 8000;                 // objects in the scene
  static constexpr int32_t kMaterials = 5000;
  static constexpr int64_t kVertices = 500000;              // per object
  static constexpr int64_t kFaces = 500000;                 // per object
  static constexpr int64_t kSceneVertices = 4000000;        // whole scene
  static constexpr int64_t kKeys = 100000;                  // per track
  static constexpr int64_t kSceneKeys = 200000;             // all sampled tracks together
  static constexpr int32_t kJsonDepth = 64;                 // nesting of the glTF JSON
  static constexpr int32_t kNodeDepth = 64;                 // node hierarchy depth
  static constexpr int32_t kFrameLimit = 100000000;         // last key frame
};

struct ImportOptions {
  float scale = 1.0f;
  float frames_per_second = 25.0f;
};

// One image for the textures folder: its file name there and its bytes.
struct ImportImage {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct ImportMaterial {
  std::string name;
  float base[4] = {1, 1, 1, 1};
  float emissive[3] = {0, 0, 0};
  float metallic = 1.0f, roughness = 1.0f;
  enum class Alpha : uint8_t { Opaque, Mask, Blend } alpha = Alpha::Opaque;
  float cutoff = 0.5f;
  bool double_sided = false;
  bool unlit = false;
  int32_t image = -1;  // index into ImportModel::images, -1 none
};

struct ImportObject {
  std::string name;
  int32_t material = 0;
  std::vector<_VNT_VECTOR> v, n;
  std::vector<_VNT_TEXTCOORD> uv;  // empty or one per vertex
  std::vector<_VNT_FACE> f;
  _VNT_VECTOR pivot{0, 0, 0};
  std::vector<_VNT_KEYVECTOR> poskeys;
  std::vector<_VNT_KEYQUAT> rotkeys;
  std::vector<_VNT_KEYVECTOR> scalekeys;  // factors per axis against the first key's
};

struct ImportCamera {
  std::vector<_VNT_KEYVECTOR> eye;      // at least one key
  std::vector<_VNT_VECTOR> forward;     // unit view direction per eye key
  float fov = 0.0f;                     // vertical, radians
  float near = 0.0f, far = 0.0f;        // far 0: from the model's size
};

struct ImportLight {
  std::string name;
  bool directional = false;
  _VNT_VECTOR pos{0, 0, 0};             // point and spot lights
  _VNT_VECTOR dir{0, 0, -1};            // directional lights: the way it shines
  _VNT_RGB colour{1, 1, 1};
  std::vector<_VNT_KEYVECTOR> poskeys;
};

struct ImportModel {
  std::vector<ImportMaterial> materials;
  std::vector<ImportImage> images;
  std::vector<ImportObject> objects;
  std::vector<ImportCamera> camera;  // empty or one
  std::vector<ImportLight> lights;   // every light of the file
  std::vector<std::string> warnings;
  int32_t last_frame = 0;            // largest key frame of any track
};

// The scene records and every array they point at (moving the result keeps
// every pointer valid: the builder's arrays do not move).
struct ImportResult {
  _VNT_SCENE scene{};
  SceneBuilder parts;  // owns every array of `scene`
  std::vector<ImportImage> images;
  std::vector<std::string> warnings;

  ImportResult() = default;
  ImportResult(const ImportResult&) = delete;
  ImportResult& operator=(const ImportResult&) = delete;
  ImportResult(ImportResult&&) = default;
  ImportResult& operator=(ImportResult&&) = default;
};

// Reads a model by its extension (.gltf, .glb, .obj, any case). Throws
// InputError naming `path` when it cannot be read or has no mesh.
ImportResult ImportModelFile(const std::filesystem::path& path, const ImportOptions& options);

// The glTF reader over bytes already in memory (.glb or .gltf text): external
// buffers and images are looked up in `folder`; an empty folder allows none
// (what the fuzz target uses).
ImportModel ImportGltf(std::span<const uint8_t> bytes, const std::string& name, const std::filesystem::path& folder,
                       const ImportOptions& options);
// The OBJ reader: `name` is the .obj file; .mtl files and images are read
// from its folder.
ImportModel ImportObj(const std::filesystem::path& path, const ImportOptions& options);

// Scene records from a model: materials, objects (origfaces welded by
// position, neighbours), camera tracks (the file's camera, or one framing the
// model), lights (at most eight; a default light when there is none). Throws
// InputError naming `name` when there is no mesh.
ImportResult ImportBuildScene(ImportModel model, const std::string& name);

// Writes the scene (packed chunks) to `out` and the images into `textures`
// (both folders created when missing). Throws InputError naming the file that cannot be
// written.
void ImportWrite(const ImportResult& result, const std::filesystem::path& out, const std::filesystem::path& textures);

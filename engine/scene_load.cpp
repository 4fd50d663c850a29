// Scene loading: reading with validation, the CPU preparation of a loaded
// scene and the neighbour search. The release lives in scene_release.cpp, the
// GL upload in scene_gl.cpp, the textures in scene_textures.cpp.
#include "scene.h"

#include "Base.h"
#include "InputError.h"
#include "anim.h"
#include "mesh_edges.h"
#include "object_bounds.h"
#include "vector.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <string>

// ---- validation ------------------------------------------------------------------

namespace {

std::string LoadQuoted(const string255& s) { return "\"" + std::string(s.view()) + "\""; }

struct LoadChecker {
  const SceneArrays& arrays;
  std::vector<SceneProblem>& out;
  std::string record;

  void Problem(std::string what) { out.push_back({record, std::move(what)}); }

  // A count must not be negative.
  bool Count(const char* name, int32_t n) {
    if (n >= 0) return true;
    Problem(std::string(name) + " is negative (" + std::to_string(n) + ")");
    return false;
  }
  // The array at p must hold exactly `count` elements when count > 0.
  bool Array(const char* name, const void* p, size_t elem, int32_t count, const char* countname) {
    if (count <= 0) return true;
    int64_t have = arrays.Elements(p, elem);
    if (have < 0) {
      Problem(std::string(name) + " missing (" + countname + " is " + std::to_string(count) + ")");
      return false;
    }
    if (have != count) {
      Problem(std::string(name) + " has " + std::to_string(have) + " entries, " + countname + " is " +
              std::to_string(count));
      return false;
    }
    return true;
  }
};

// Every entry of `count` face records in lo..hi-1; reports the first that
// is not (one problem per array is enough).
template <typename Say>
void LoadCheckFaceTable(LoadChecker& c, const _VNT_FACE* t, int32_t count, int32_t lo, int32_t hi, Say say) {
  for (int32_t f = 0; f < count; ++f)
    for (int e = 0; e < 3; ++e) {
      const int32_t v = FaceCorner(t[f], e);
      if (v < lo || v >= hi) return c.Problem(say(f, e, v, hi));
    }
}

bool LoadRebuildsNeighbours(const _VNT_SCENE& s) { return s.versionmajor == 1 && s.versionminor < 2; }

}  // namespace

std::vector<SceneProblem> ValidateScene(const _VNT_SCENE& scene, const SceneArrays& arrays) {
  std::vector<SceneProblem> out;
  LoadChecker c{arrays, out, "scene " + LoadQuoted(scene.name)};
  if (c.Count("materialcount", scene.materialcount) && scene.materialcount > 0 && !scene.materials)
    c.Problem("materials table missing");
  if (c.Count("objectcount", scene.objectcount) && scene.objectcount > 0 && !scene.objects)
    c.Problem("objects table missing");
  if (c.Count("cameraposcount", scene.cameraposcount))
    c.Array("cameraposkeys", scene.cameraposkeys, sizeof(_VNT_KEYVECTOR), scene.cameraposcount, "cameraposcount");
  if (c.Count("cameratargetcount", scene.cameratargetcount))
    c.Array("cameratargetkeys", scene.cameratargetkeys, sizeof(_VNT_KEYVECTOR), scene.cameratargetcount,
            "cameratargetcount");

  for (int l = 0; l < VNT_LIGHTS; ++l) {
    const _VNT_LIGHT& L = scene.lights[l];
    c.record = "light " + std::to_string(l) + " " + LoadQuoted(L.name);
    if (c.Count("poskeycount", L.poskeycount))
      c.Array("poskeys", L.poskeys, sizeof(_VNT_KEYVECTOR), L.poskeycount, "poskeycount");
  }

  const bool rebuild = LoadRebuildsNeighbours(scene);
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    c.record = "object " + std::to_string(i) + " " + LoadQuoted(o.name);
    const bool vc = c.Count("vertexcount", o.vertexcount);
    const bool fc = c.Count("facecount", o.facecount);
    const bool sc = c.Count("stripcount", o.stripcount);
    if (c.Count("poskeycount", o.poskeycount))
      c.Array("poskeys", o.poskeys, sizeof(_VNT_KEYVECTOR), o.poskeycount, "poskeycount");
    if (c.Count("rotkeycount", o.rotkeycount))
      c.Array("rotkeys", o.rotkeys, sizeof(_VNT_KEYQUAT), o.rotkeycount, "rotkeycount");
    if (c.Count("scalekeycount", o.scalekeycount))
      c.Array("scalekeys", o.scalekeys, sizeof(_VNT_KEYVECTOR), o.scalekeycount, "scalekeycount");
    if (o.distancemode <= 1 && (o.material < 0 || o.material >= std::max(scene.materialcount, 0)))
      c.Problem("material " + std::to_string(o.material) + " outside 0.." +
                std::to_string(std::max(scene.materialcount, 0) - 1));
    if (!vc || !fc) continue;

    if (o.vertexcount > 0) {
      c.Array("vertices", o.vertices, sizeof(_VNT_VECTOR), o.vertexcount, "vertexcount");
      if (o.hasnormals) c.Array("normals", o.normals, sizeof(_VNT_VECTOR), o.vertexcount, "vertexcount");
      if (o.hasuv) c.Array("uvs", o.uvs, sizeof(_VNT_TEXTCOORD), o.vertexcount, "vertexcount");
      if (o.hascolors) c.Array("colors", o.colors, sizeof(_VNT_RGB), o.vertexcount, "vertexcount");
    }
    if (c.Array("faces", o.faces, sizeof(_VNT_FACE), o.facecount, "facecount"))
      LoadCheckFaceTable(c, o.faces, o.facecount, 0, o.vertexcount, [](int32_t f, int e, int32_t v, int32_t n) {
        return "face " + std::to_string(f) + " corner " + "abc"[e] + " is " + std::to_string(v) +
               ", vertexcount is " + std::to_string(n);
      });
    if (sc && c.Array("strip", o.strip, sizeof(uint16_t), o.stripcount, "stripcount")) {
      for (int32_t k = 0; k < o.stripcount; ++k)
        if (o.strip[k] >= o.vertexcount) {
          c.Problem("strip index " + std::to_string(k) + " is " + std::to_string(o.strip[k]) + ", vertexcount is " +
                    std::to_string(o.vertexcount));
          break;
        }
    }
    // origfaces feed the neighbour search of old files; in newer ones they
    // are optional, but when present they must cover every face.
    if (rebuild || o.origfaces) c.Array("origfaces", o.origfaces, sizeof(_VNT_FACE), o.facecount, "facecount");
    if (!rebuild && c.Array("neighbours", o.neighbours, sizeof(_VNT_FACE), o.facecount, "facecount"))
      LoadCheckFaceTable(c, o.neighbours, o.facecount, -1, o.facecount, [](int32_t f, int e, int32_t v, int32_t n) {
        return "neighbour " + std::to_string(e) + " of face " + std::to_string(f) + " is " + std::to_string(v) +
               ", facecount is " + std::to_string(n);
      });
  }
  return out;
}

// ---- reading ---------------------------------------------------------------------

void ReadScene(_VNT_SCENE& scene, SceneInput& in) {
  SceneArrays arrays;
  ReadScene(scene, in, arrays);
}

void ReadScene(_VNT_SCENE& scene, SceneInput& in, SceneArrays& arrays) {
  try {
    ScanScene(scene, in, arrays);
    std::vector<SceneProblem> problems = ValidateScene(scene, arrays);
    if (!problems.empty()) {
      std::string reason = problems[0].problem;
      if (problems.size() > 1) reason += " (and " + std::to_string(problems.size() - 1) + " more problems)";
      throw InputError(in.name, problems[0].record, reason);
    }
  } catch (...) {
    FreeScene(scene);
    throw;
  }
}

void LoadSceneData(_VNT_SCENE& scene, std::string_view path) {
  SceneArrays arrays;
  LoadSceneData(scene, path, arrays);
}

void LoadSceneData(_VNT_SCENE& scene, std::string_view path, SceneArrays& arrays, const std::atomic<bool>* stop) {
  std::string p(path);
  std::unique_ptr<SceneFileInput> in;
  try {
    in = std::make_unique<SceneFileInput>(p);
  } catch (const InputError&) {
    LOG("File (" + p + ") not found.");
    throw;
  }
  in->stop = stop;
  ReadScene(scene, *in, arrays);
  in.reset();
  try {
    PrepareScene(scene);
  } catch (const InputError& e) {
    FreeScene(scene);
    throw InputError(p, e.position, e.reason);
  } catch (...) {
    FreeScene(scene);
    throw;
  }
}

void LoadScene(_VNT_SCENE& scene, std::string_view path) {
  LoadSceneData(scene, path);
  UploadScene(scene);
}

// ---- preparation -----------------------------------------------------------------
//
// The derived arrays come from the plain heap. Large ones (a million-face
// scene has some 200 MB of them) are aligned to 2 MB and marked for huge
// pages: page faults are the main cost of first touching fresh memory here.

namespace {

template <typename T>
T* LoadHeapArray(size_t n, bool zero) {
  constexpr size_t kHuge = size_t{2} << 20;
  size_t bytes = std::max<size_t>(n * sizeof(T), 1);
  void* p;
  if (bytes >= kHuge) {
    bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
    p = std::aligned_alloc(kHuge, bytes);
    if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  if (zero) std::memset(p, 0, bytes);
  return static_cast<T*>(p);
}

template <typename T>
void LoadHeapRelease(T*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace

namespace {
// (a + b + c) / 3 in double precision, stored as float.
inline float LoadThird(float a, float b, float c) {
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b) + static_cast<double>(c)) / 3.0);
}

// Camera ease vectors, only when both tracks have keys.
void LoadCameraEase(_VNT_SCENE& scene) {
  if (scene.cameraposcount <= 0 || scene.cameratargetcount <= 0) return;
  LoadHeapRelease(scene.cameraposease);
  LoadHeapRelease(scene.cameratargetease);
  scene.cameraposease = LoadHeapArray<_VNT_VECTOR>(static_cast<size_t>(scene.cameraposcount), true);
  scene.cameratargetease = LoadHeapArray<_VNT_VECTOR>(static_cast<size_t>(scene.cameratargetcount), true);
  PrepareCameraEase(scene);
}

// Rotation cleared, fresh per-face arrays, face normals and centres, and the
// object's bounds.
void LoadFaceArrays(_VNT_OBJECT& o) {
  const size_t n = static_cast<size_t>(std::max(o.facecount, 0));
  o.rotation = {0, 0, 0};
  LoadHeapRelease(o.planes);
  LoadHeapRelease(o.lightvisible);
  LoadHeapRelease(o.contour);
  LoadHeapRelease(o.facecenters);
  LoadHeapRelease(o.facenormals);
  o.planes = LoadHeapArray<_VNT_PLANE>(n, false);
  o.lightvisible = LoadHeapArray<vbool>(n + 16, true);
  o.contour = LoadHeapArray<vbool>(3 * n + 16, true);
  o.facecenters = LoadHeapArray<_VNT_VECTOR>(n, false);
  o.facenormals = LoadHeapArray<_VNT_VECTOR>(n, false);
  LoadHeapRelease(o.bounds);
  o.bounds = LoadHeapArray<_VNT_BOUNDS>(1, false);
  *o.bounds = ObjectBounds(o);
  for (size_t f = 0; f < n; ++f) {
    const _VNT_VECTOR& A = o.vertices[o.faces[f].a];
    const _VNT_VECTOR& B = o.vertices[o.faces[f].b];
    const _VNT_VECTOR& C = o.vertices[o.faces[f].c];
    _VNT_VECTOR ab, cb, cross;
    VecSub(A, B, ab);
    VecSub(C, B, cb);
    VecCross(ab, cb, cross);
    VecNormalize(cross, o.facenormals[f]);
    o.facecenters[f] = {LoadThird(A.x, B.x, C.x), LoadThird(A.y, B.y, C.y), LoadThird(A.z, B.z, C.z)};
  }
}

// Old files carry no usable neighbours: search them, into blocks of the
// base library.
void LoadSearchNeighbours(_VNT_SCENE& scene) {
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    if (o.neighbours) SYS_MemFree(reinterpret_cast<void**>(&o.neighbours));
    std::string label = std::string(scene.name.view()) + " " + std::string(o.name.view()) + " connectivity list";
    if (auto z = label.find('\0'); z != std::string::npos) label.resize(z);
    const uint64_t bytes = uint64_t{sizeof(_VNT_FACE)} * static_cast<uint64_t>(std::max(o.facecount, 0)) + 1;
    if (bytes > INT32_MAX)
      throw InputError("", "scene " + LoadQuoted(scene.name), "too many faces in " + LoadQuoted(o.name) + " (" +
                                                                std::to_string(o.facecount) + ")");
    o.neighbours = static_cast<_VNT_FACE*>(SYS_MemGet(static_cast<int32_t>(bytes), label.c_str()));
    if (!o.neighbours) throw std::bad_alloc();
    BuildNeighbours(o);
  }
}

// Shadow-volume arrays for `total` faces: 3 quads per face, 4 vertices and
// 6 indices per quad.
void LoadShadowArrays(_VNT_SCENE& scene, int64_t total) {
  const int64_t quads = 3 * total;
  if (12 * total > INT32_MAX)
    throw InputError("", "scene " + LoadQuoted(scene.name), "too many faces for the shadow-volume arrays (" +
                                                                std::to_string(total) + ")");
  LoadHeapRelease(scene.volumevertices);
  LoadHeapRelease(scene.volumeindices);
  scene.volumevertices = LoadHeapArray<_VNT_VECTOR>(static_cast<size_t>(4 * quads), false);
  scene.volumeindices = LoadHeapArray<int32_t>(static_cast<size_t>(6 * quads), false);
  int32_t* idx = scene.volumeindices;
  for (int32_t q = 0, v = 0; q < static_cast<int32_t>(quads); ++q, v += 4, idx += 6) {
    idx[0] = v;
    idx[1] = v + 1;
    idx[2] = v + 2;
    idx[3] = v + 2;
    idx[4] = v + 3;
    idx[5] = v;
  }
}
}  // namespace

void PrepareScene(_VNT_SCENE& scene) {
  LoadCameraEase(scene);
  // Materials count as 24-bit textures until LoadSceneTextures says otherwise.
  for (int32_t m = 0; scene.materials && m < scene.materialcount; ++m) scene.materials[m].texturebits = 24;
  // The highest pass and the largest face count, gathered over the objects.
  scene.maxpass = 0;
  scene.maxfacecount = 0;
  int64_t total = 0;
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    total += static_cast<int64_t>(std::max(o.facecount, 0));
    if (o.facecount > scene.maxfacecount) scene.maxfacecount = o.facecount;
    if (o.passno > scene.maxpass) scene.maxpass = o.passno;
    LoadFaceArrays(o);
  }
  if (LoadRebuildsNeighbours(scene)) LoadSearchNeighbours(scene);
  LoadShadowArrays(scene, total);
  // How far shadow volumes reach.
  scene.volumeextent = 1000.0f;
}

// ---- neighbours ------------------------------------------------------------------
//
// The pairwise search visits faces j < k in order and, for every edge a of j
// still without a neighbour, every edge b of k with the same unordered vertex
// pair: it sets entry a of j to k and entry b of k to j. Hence, in one pass over
// the faces in order:
//  - an edge of face j that is still -1 when j's turn comes takes the first
//    later face containing the same vertex pair (k), and every edge of k with
//    that pair takes j, overwriting earlier values (the highest j stays);
//  - an edge set before j's turn is final.
// "The first later face with the same pair" comes from a chain linking every
// edge to the next edge (in face order) with the same pair, built with one
// hash table keyed by the pair.

namespace {

inline uint64_t LoadEdgeKey(int32_t p, int32_t q) {
  auto a = static_cast<uint32_t>(std::min(p, q)), b = static_cast<uint32_t>(std::max(p, q));
  return static_cast<uint64_t>(a) << 32 | b;
}

inline uint64_t LoadMix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

}  // namespace

void BuildNeighbours(_VNT_OBJECT& object) {
  const int32_t n = std::max(object.facecount, 0);
  _VNT_FACE* N = object.neighbours;
  const _VNT_FACE* F = object.origfaces;
  for (int32_t f = 0; f < n; ++f) N[f] = {-1, -1, -1};
  if (n < 2) return;

  const int32_t* corners = &F[0].a;  // corner e of face f is corners[3f + e]
  static_assert(sizeof(_VNT_FACE) == 3 * sizeof(int32_t));
  auto key = [corners](size_t edge) {
    const size_t f3 = edge - edge % 3;
    return LoadEdgeKey(corners[edge], corners[f3 + (edge % 3 + 1) % 3]);
  };

  // next[e]: the next edge after e (in face order) with the same pair, -1 none.
  // Built backwards with a table holding, per pair, the lowest edge seen yet.
  const size_t edges = 3 * static_cast<size_t>(n);
  std::unique_ptr<int32_t[]> next(new int32_t[edges]);
  {
    struct Slot {
      uint64_t key;
      int32_t edge;  // -1: empty
    };
    size_t cap = 16;
    while (cap < edges + edges / 4) cap <<= 1;
    std::unique_ptr<Slot[]> table(new Slot[cap]);
    for (size_t i = 0; i < cap; ++i) table[i].edge = -1;
    const size_t mask = cap - 1;
    for (size_t e = edges; e-- > 0;) {
      const uint64_t k = key(e);
      size_t h = LoadMix(k) & mask;
      while (table[h].edge >= 0 && table[h].key != k) h = (h + 1) & mask;
      next[e] = table[h].edge;
      table[h] = {k, static_cast<int32_t>(e)};
    }
  }

  int32_t* flat = &N[0].a;  // entry e of face f is flat[3f + e]
  for (int32_t j = 0; j + 1 < n; ++j) {
    for (int a = 0; a < 3; ++a) {
      const size_t ja = 3 * static_cast<size_t>(j) + static_cast<size_t>(a);
      if (flat[ja] != -1) continue;
      int32_t e = next[ja];
      while (e >= 0 && e / 3 == j) e = next[e];  // the face's own other edges
      if (e < 0) continue;
      const int32_t k = e / 3;
      flat[ja] = k;
      const uint64_t kj = key(ja);
      for (size_t b = 3 * static_cast<size_t>(k); b < 3 * static_cast<size_t>(k) + 3; ++b)
        if (key(b) == kj) flat[b] = j;
    }
  }
}

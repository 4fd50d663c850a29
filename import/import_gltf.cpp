// glTF 2.0 reader of the importer: tinygltf parses the JSON (and the .glb
// container); everything after that is checked here before it is used: every
// index into the model's tables, every accessor against its buffer view and
// buffer, every vertex index against the vertex count, every size against
// ImportLimits. See import.h for how nodes, animation, cameras and lights
// become scene records.
#include "import.h"
#include "import_files.h"
#include "import_tinygltf.h"

#include "InputError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// ---- small double-precision math --------------------------------------------------------

struct V3 {
  // Double precision is kept through the whole chain of transforms; fv narrows to the engine's
  // floats at the end.
  double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector that is zero, nearly zero or not finite gives the zero vector, so callers get no
// division by zero but must expect a result without unit length.
V3 normalized(V3 a) {
  const double l = std::sqrt(dot(a, a));
  return l > 1e-30 && std::isfinite(l) ? a * (1.0 / l) : V3{};
}

// Stored as x, y, z, w like glTF's own rotations; the default value is the identity. The engine's
// key records take w first, so object_tracks reorders the parts.
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};
// A quaternion without a usable length becomes the identity. The test is written as !(l > ...) so
// that a NaN length lands there too.
Quat qnorm(Quat q) {
  const double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(l > 1e-30) || !std::isfinite(l)) return {};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}
// The product turns by b first and by a second, the same order as mul for matrices.
Quat qmul(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// For a unit quaternion the conjugate is the inverse rotation; object_tracks uses it to take the
// first key's orientation out of the later ones.
Quat qconj(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// Spherical interpolation from a (t = 0) to b (t = 1). Both inputs are expected to be about unit
// length; the result is normalised in either branch.
Quat qslerp(Quat a, Quat b, double t) {
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation. With a negative dot product the way to -b is the shorter arc,
  // so b is negated; without this the object would turn the long way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  double ka = 1 - t, kb = t;
  // Close to a dot product of 1 the sine in the divisor goes towards 0, so nearly equal rotations
  // keep the linear weights, and the normalisation at the end restores unit length.
  if (d < 0.9995) {
    const double th = std::acos(std::min(d, 1.0)), s = std::sin(th);
    ka = std::sin((1 - t) * th) / s;
    kb = std::sin(t * th) / s;
  }
  return qnorm({a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb});
}

// 4 x 4, row-major, acting on column vectors.
struct M4 {
  // Starts as the identity, which lets trs, local and normal_matrix fill in just the elements they
  // need and keeps the last row at 0, 0, 0, 1.
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
// With column vectors the result applies b first and then a, so a parent's transform goes on the
// left of its child's.
M4 mul(const M4& a, const M4& b) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}
// Transforms a position: the translation column is added, and the last row is taken to be 0, 0, 0,
// 1, so there is no perspective division.
V3 point(const M4& a, V3 p) {
  return {a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z + a.m[0][3],
          a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z + a.m[1][3],
          a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z + a.m[2][3]};
}
// Transforms a direction: the translation is left out. Scale still applies, so a caller that needs
// unit length normalises the result.
V3 vec(const M4& a, V3 p) {
  return {a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z, a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z,
          a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z};
}
// Determinant of the 3 x 3 part. Its sign tells whether the transform mirrors, which geometry uses
// to decide about the winding.
double det3(const M4& a) {
  return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
         a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
         a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}
// Inverse transpose of the 3 x 3 part (for normals), up to scale.
M4 normal_matrix(const M4& a) {
  // Cofactors need no division, so a scale of 0 on an axis is no special case here. A scale of (2,
  // 1, 1) gives the diagonal 1, 2, 2, which tilts the normal (1, 1, 0) towards (1, 2, 0). The
  // caller normalises afterwards.
  M4 r;
  const auto& m = a.m;
  r.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  r.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  r.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  r.m[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  r.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  r.m[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  r.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  r.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  r.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return r;
}
// Scale first, then rotation, then translation, as glTF defines a node. The rotation formula holds
// for a unit quaternion, so callers pass q through qnorm.
M4 trs(V3 t, Quat q, V3 s) {
  M4 r;
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const double sc[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = R[i][j] * sc[j];
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}
// The lengths of a transform's three columns: its scale along the axes it
// turns them to.
V3 column_lengths(const M4& a) {
  // The length of a column is the scale factor without its sign, so a mirrored axis gives a
  // positive length.
  const auto len = [&](int j) { return std::sqrt(a.m[0][j] * a.m[0][j] + a.m[1][j] * a.m[1][j] + a.m[2][j] * a.m[2][j]); };
  return {len(0), len(1), len(2)};
}

// Factors along a transform's own axes as factors along the world's: each
// world axis takes the factor of the axis the transform turns nearest to it.
V3 world_axes_of(const M4& a, const V3& own) {
  // For a quarter turn about z, own factors (2, 1, 1) become (1, 2, 1): row 1 has its largest
  // element in column 0, so world y takes the factor of the transform's x axis. On a tie the lower
  // column stays.
  const double f[3] = {own.x, own.y, own.z};
  double w[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    int best = 0;
    for (int j = 1; j < 3; ++j)
      if (std::abs(a.m[i][j]) > std::abs(a.m[i][best])) best = j;
    w[i] = f[best];
  }
  return {w[0], w[1], w[2]};
}

// The rotation of a transform's 3 x 3 part (columns normalised first).
Quat rotation_of(const M4& a) {
  double c[3][3];
  for (int j = 0; j < 3; ++j) {
    // Normalising takes the scale out, since the formulas below expect a pure rotation. A column
    // of length 0 stays zero.
    const V3 col = normalized({a.m[0][j], a.m[1][j], a.m[2][j]});
    c[0][j] = col.x;
    c[1][j] = col.y;
    c[2][j] = col.z;
  }
  Quat q;
  // The four branches compute the same quaternion but divide by different components. Picking one
  // that is surely large avoids dividing by nearly 0. A half turn about z has trace -1 and c[2][2]
  // = 1, so the last branch runs: s = 4, z = 1, w = 0.
  const double tr = c[0][0] + c[1][1] + c[2][2];
  if (tr > 0) {
    const double s = std::sqrt(tr + 1.0) * 2;
    q = {(c[2][1] - c[1][2]) / s, (c[0][2] - c[2][0]) / s, (c[1][0] - c[0][1]) / s, 0.25 * s};
  } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
    const double s = std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]) * 2;
    q = {0.25 * s, (c[0][1] + c[1][0]) / s, (c[0][2] + c[2][0]) / s, (c[2][1] - c[1][2]) / s};
  } else if (c[1][1] > c[2][2]) {
    const double s = std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]) * 2;
    q = {(c[0][1] + c[1][0]) / s, 0.25 * s, (c[1][2] + c[2][1]) / s, (c[0][2] - c[2][0]) / s};
  } else {
    const double s = std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]) * 2;
    q = {(c[0][2] + c[2][0]) / s, (c[1][2] + c[2][1]) / s, 0.25 * s, (c[1][0] - c[0][1]) / s};
  }
  return qnorm(q);
}

// A double beyond the float range does not survive this narrowing, which is why primitive tests
// the finished vertices once more.
_VNT_VECTOR fv(V3 a) { return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)}; }

// ---- checked accessors ------------------------------------------------------------------

struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bytes per component, with 0 for an unknown type; accessor turns that 0 into an error before the
// size is used.
int component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}
// Components per element, 0 for types the importer has no use for, such as matrices. accessor has
// already matched the type against its list when it asks.
int type_components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
  }
}

// The bytes of one buffer view, checked against its buffer.
std::span<const uint8_t> view_bytes(const tinygltf::Model& m, int index, const std::string& what) {
  if (index < 0 || static_cast<size_t>(index) >= m.bufferViews.size())
    throw Bad(what + ": buffer view " + std::to_string(index) + " does not exist");
  const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(index)];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size())
    throw Bad(what + ": buffer " + std::to_string(v.buffer) + " does not exist");
  const std::vector<unsigned char>& b = m.buffers[static_cast<size_t>(v.buffer)].data;
  const uint64_t off = v.byteOffset, len = v.byteLength;
  // The length is compared with what remains behind the offset instead of adding the two, because
  // off + len could wrap around with large numbers from the file.
  if (off > b.size() || len > b.size() - off)
    throw Bad(what + ": buffer view " + std::to_string(index) + " (" + std::to_string(off) + " + " +
              std::to_string(len) + " bytes) lies outside its buffer of " + std::to_string(b.size()) + " bytes");
  return {b.data() + off, static_cast<size_t>(len)};
}

// A view of typed elements inside a buffer of the tinygltf model. It owns nothing, so the model
// has to outlive it. get and index check no bounds themselves: accessor has proved that elements 0
// to count - 1 lie inside the buffer view.
struct Acc {
  const uint8_t* base = nullptr;
  uint64_t count = 0, stride = 0;
  int comps = 0, ctype = 0;
  bool normalized = false;

  // Component c of element i as a double, whatever type the file stores. Normalised integers are
  // mapped to 0..1 or -1..1, so texture coordinates held as bytes or shorts need no special
  // handling by the caller.
  double get(uint64_t i, int c) const {
    const uint8_t* p = base + i * stride + static_cast<uint64_t>(c) * static_cast<uint64_t>(component_size(ctype));
    switch (ctype) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        // Copied with memcpy because the byte offset and stride come from the file and need not be
        // aligned for a float.
        std::memcpy(&f, p, 4);
        return std::isfinite(f) ? static_cast<double>(f) : 0.0;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0 : p[0];
      case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto s = static_cast<int8_t>(p[0]);
        // The signed range has one more value below zero: -128 / 127 would be about -1.008, so the
        // result is held at -1. The 16-bit case does the same.
        return normalized ? std::max(s / 127.0, -1.0) : s;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        std::memcpy(&s, p, 2);
        return normalized ? s / 65535.0 : s;
      }
      case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t s;
        std::memcpy(&s, p, 2);
        return normalized ? std::max(s / 32767.0, -1.0) : s;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t s;
        std::memcpy(&s, p, 4);
        return s;
      }
      default: return 0.0;
    }
  }
  // Element i as an integer, without the way through double. The default branch reads four bytes,
  // so the caller must have ruled out the other component types first; indices does so.
  uint32_t index(uint64_t i) const {
    const uint8_t* p = base + i * stride;
    switch (ctype) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        std::memcpy(&s, p, 2);
        return s;
      }
      default: {
        uint32_t s;
        std::memcpy(&s, p, 4);
        return s;
      }
    }
  }
};

// An accessor of floats whose every value is a finite number: a position,
// normal, texture coordinate or animation key that is NaN or infinite is
// refused (as the OBJ reader refuses such numbers), never read as 0.
void check_finite(int index, const Acc& a, const std::string& what) {
  // Integer components cannot be NaN or infinite, so there is nothing to test for them.
  if (a.ctype != TINYGLTF_COMPONENT_TYPE_FLOAT) return;
  for (uint64_t i = 0; i < a.count; ++i)
    for (int c = 0; c < a.comps; ++c) {
      float f;
      std::memcpy(&f, a.base + i * a.stride + static_cast<uint64_t>(c) * 4, 4);
      if (!std::isfinite(f))
        throw Bad(what + " (accessor " + std::to_string(index) + "): element " + std::to_string(i) +
                  " is not a finite number");
    }
}

// Accessor `index` with one of the element types in `types`, checked so that
// every element lies inside its buffer view.
Acc accessor(const tinygltf::Model& m, int index, std::initializer_list<int> types, const std::string& what,
             int64_t max_count) {
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size())
    throw Bad(what + ": accessor " + std::to_string(index) + " does not exist");
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  const std::string name = what + " (accessor " + std::to_string(index) + ")";
  // A sparse accessor keeps replacement values apart from its buffer view; reading the view alone
  // would give wrong data, so it is refused.
  if (a.sparse.isSparse) throw Bad(name + ": sparse accessors are not supported");
  if (std::find(types.begin(), types.end(), a.type) == types.end()) throw Bad(name + ": wrong element type");
  const int csize = component_size(a.componentType);
  if (!csize) throw Bad(name + ": unknown component type " + std::to_string(a.componentType));
  // Checked before any arithmetic with the count, and before a caller sizes a vector by it.
  if (a.count > static_cast<uint64_t>(max_count))
    throw Bad(name + ": " + std::to_string(a.count) + " elements, more than the limit of " + std::to_string(max_count));
  Acc r;
  r.count = a.count;
  r.comps = type_components(a.type);
  r.ctype = a.componentType;
  r.normalized = a.normalized;
  if (a.bufferView < 0) throw Bad(name + ": no buffer view");
  const std::span<const uint8_t> bytes = view_bytes(m, a.bufferView, name);
  const uint64_t elem = static_cast<uint64_t>(csize) * static_cast<uint64_t>(r.comps);
  const int stride = m.bufferViews[static_cast<size_t>(a.bufferView)].byteStride;
  // A stride of 0 means tightly packed: three floats then follow each other every 12 bytes.
  r.stride = stride > 0 ? static_cast<uint64_t>(stride) : elem;
  // A stride shorter than an element would make neighbours overlap; 252 is the largest stride glTF
  // permits.
  if (r.stride < elem || r.stride > 252) throw Bad(name + ": byte stride " + std::to_string(r.stride) + " is invalid");
  const uint64_t off = a.byteOffset;
  if (r.count > 0) {
    // The last element needs its own size, not a full stride: 3 elements of 12 bytes at stride 16
    // from offset 0 need 2 * 16 + 12 = 44 bytes.
    const uint64_t need = off + (r.count - 1) * r.stride + elem;  // count <= limit keeps this far from overflow
    // The offset is tested on its own as well, because a huge one could make the sum wrap round to
    // a small number.
    if (off > bytes.size() || need > bytes.size())
      throw Bad(name + ": " + std::to_string(r.count) + " elements need " + std::to_string(need) +
                " bytes, its buffer view has " + std::to_string(bytes.size()));
  }
  // With a count of 0 the offset has not been checked, so it is cut to the view's size to keep the
  // pointer inside the buffer.
  r.base = bytes.data() + std::min<uint64_t>(off, bytes.size());
  return r;
}

// ---- the reader -------------------------------------------------------------------------

struct Track {
  // Seconds, not negative and never descending; equal neighbours are allowed. read_animation
  // enforces this and eval's search relies on it.
  std::vector<double> times;
  std::vector<double> values;  // comps per key (3 per key x 3 for cubic splines)
  int comps = 3;
  enum class Mode { Linear, Step, Cubic } mode = Mode::Linear;
};

// The tracks that move one node, null where the file's own value holds. The pointers lead into
// Reader::tracks, which must not reallocate once they are set.
struct NodeAnim {
  const Track* translation = nullptr;
  const Track* rotation = nullptr;
  const Track* scale = nullptr;
};

// Turns one parsed model into an ImportModel. traverse must run first, since it fills parent and
// order; read_animation comes next, since it sizes anim, which key_times and local index by node.
// After these two, meshes, camera and lights can compute world transforms. Problems that spoil the
// whole model are thrown as Bad, others become warnings.
struct Reader {
  Reader(const tinygltf::Model& model, const ImportOptions& options, std::string file, fs::path dir)
      : m(model), opt(options), name(std::move(file)), folder(std::move(dir)) {}

  // Both the model and the options are held by reference, so they must live as long as the reader.
  const tinygltf::Model& m;
  const ImportOptions& opt;
  std::string name;
  fs::path folder;
  ImportModel out;
  std::set<std::string> said;  // warnings already given
  std::vector<int> parent;     // per node, -1 for a root
  std::vector<int> order;      // nodes in traversal order
  std::vector<Track> tracks;
  std::vector<NodeAnim> anim;  // per node
  std::vector<int> image_of;   // per glTF image: index in out.images, -1 unusable, -2 not yet looked at
  std::map<int, int32_t> material_of;  // glTF material (-1 default) -> out.materials
  int64_t scene_vertices = 0;
  int64_t scene_keys = 0;  // sampled keys of all tracks: each costs a walk up the hierarchy
  M4 root;  // glTF space -> engine space

  void warn(const std::string& w) {
    // insert reports whether the text is new, so a problem met once per primitive gives a single
    // line, in the order of first appearance.
    if (said.insert(w).second) out.warnings.push_back(w);
  }

  static V3 vec3_or(const std::vector<double>& v, V3 def) {
    // A missing vector has size 0 and takes the default; one bad component discards the whole
    // vector, not just that part.
    if (v.size() != 3) return def;
    V3 r{v[0], v[1], v[2]};
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : def;
  }

  std::string node_name(int n) const {
    const std::string& s = m.nodes[static_cast<size_t>(n)].name;
    return s.empty() ? "node " + std::to_string(n) : s;
  }

  // ---- hierarchy ----
  void traverse() {
    // The mark lets the loop below tell nodes already placed from new ones, and being negative it
    // also ends the walks up the hierarchy that run while p >= 0.
    parent.assign(m.nodes.size(), -2);  // -2: not reached
    std::vector<int> roots;
    if (!m.scenes.empty()) {
      int s = m.defaultScene;
      if (s < 0 || static_cast<size_t>(s) >= m.scenes.size()) s = 0;
      if (m.scenes.size() > 1) warn("the file has " + std::to_string(m.scenes.size()) + " scenes: only scene " +
                                    std::to_string(s) + " is imported");
      roots = m.scenes[static_cast<size_t>(s)].nodes;
    } else {
      // Without a scene the roots are the nodes that no other node names as a child.
      std::vector<bool> child(m.nodes.size(), false);
      for (const tinygltf::Node& n : m.nodes)
        for (int c : n.children)
          if (c >= 0 && static_cast<size_t>(c) < m.nodes.size()) child[static_cast<size_t>(c)] = true;
      for (size_t i = 0; i < m.nodes.size(); ++i)
        if (!child[i]) roots.push_back(static_cast<int>(i));
    }
    // Depth-first without recursion; a node reached twice (a graph that is
    // not a tree) is imported once.
    std::vector<std::pair<int, int>> work;  // node, parent
    // The stack hands out its last entry first, so roots and children are pushed in reverse to
    // come out in the file's order. A parent always enters order before its children.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) work.push_back({*it, -1});
    std::vector<int> depth(m.nodes.size(), 0);
    while (!work.empty()) {
      const auto [n, p] = work.back();
      work.pop_back();
      if (n < 0 || static_cast<size_t>(n) >= m.nodes.size()) {
        warn("a reference to node " + std::to_string(n) + ", which does not exist, is ignored");
        continue;
      }
      // This also ends cycles: a node naming one of its ancestors as a child finds that one
      // already placed.
      if (parent[static_cast<size_t>(n)] != -2) {
        warn(node_name(n) + " is reached twice in the node hierarchy: imported once");
        continue;
      }
      const int d = p < 0 ? 0 : depth[static_cast<size_t>(p)] + 1;
      // Roots have depth 0, so depths 0 to 63 pass. The bound limits the parent walk that world
      // makes for each key.
      if (d >= ImportLimits::kNodeDepth)
        throw Bad("the node hierarchy is deeper than " + std::to_string(ImportLimits::kNodeDepth) + " levels");
      depth[static_cast<size_t>(n)] = d;
      parent[static_cast<size_t>(n)] = p;
      order.push_back(n);
      const std::vector<int>& ch = m.nodes[static_cast<size_t>(n)].children;
      for (auto it = ch.rbegin(); it != ch.rend(); ++it) work.push_back({*it, n});
    }
  }

  // ---- animation ----
  void read_animation() {
    anim.assign(m.nodes.size(), {});
    if (m.animations.empty()) return;
    if (m.animations.size() > 1)
      warn("the file has " + std::to_string(m.animations.size()) + " animations: only the first is imported");
    const tinygltf::Animation& a = m.animations[0];
    // anim stores pointers to elements of tracks. At most one track is added per channel, so with
    // this reservation push_back does not move them; without it earlier pointers would dangle.
    tracks.reserve(a.channels.size());
    for (size_t ci = 0; ci < a.channels.size(); ++ci) {
      const tinygltf::AnimationChannel& c = a.channels[ci];
      const std::string what = "animation channel " + std::to_string(ci);
      if (c.target_node < 0 || static_cast<size_t>(c.target_node) >= m.nodes.size()) {
        warn(what + " targets no node: ignored");
        continue;
      }
      const bool t = c.target_path == "translation", r = c.target_path == "rotation", sc = c.target_path == "scale";
      if (!t && !r && !sc) {
        if (c.target_path == "weights")
          warn("morph target weights are animated (" + node_name(c.target_node) + "): not carried over");
        else
          warn(what + " animates \"" + c.target_path + "\": not carried over");
        continue;
      }
      // glTF does not let an animated node have a matrix, and local returns the matrix before it
      // looks at any track, so keys would have no effect.
      if (!m.nodes[static_cast<size_t>(c.target_node)].matrix.empty()) {
        warn(node_name(c.target_node) + " has a matrix and animation channels: the channels are ignored");
        continue;
      }
      if (c.sampler < 0 || static_cast<size_t>(c.sampler) >= a.samplers.size()) {
        warn(what + " names a sampler that does not exist: ignored");
        continue;
      }
      const tinygltf::AnimationSampler& s = a.samplers[static_cast<size_t>(c.sampler)];
      Track tr;
      tr.comps = r ? 4 : 3;
      // An unknown or missing interpolation name counts as linear, which is also glTF's default.
      tr.mode = s.interpolation == "STEP"          ? Track::Mode::Step
                : s.interpolation == "CUBICSPLINE" ? Track::Mode::Cubic
                                                   : Track::Mode::Linear;
      const Acc in = accessor(m, s.input, {TINYGLTF_TYPE_SCALAR}, what + " times", ImportLimits::kKeys);
      // A cubic spline stores three values per key: in-tangent, value and out-tangent.
      const int per = tr.mode == Track::Mode::Cubic ? 3 : 1;
      const Acc outv = accessor(m, s.output, {r ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3}, what + " values",
                                ImportLimits::kKeys * 3);
      // Must come before the values are fetched, because Acc::get would quietly turn a NaN into 0.
      check_finite(s.input, in, what + " times");
      check_finite(s.output, outv, what + " values");
      if (in.count == 0) continue;
      // eval computes positions in values from the number of times without checking, so a mismatch
      // has to stop here.
      if (outv.count != in.count * static_cast<uint64_t>(per))
        throw Bad(what + ": " + std::to_string(in.count) + " times but " + std::to_string(outv.count) + " values");
      double last = -1;
      for (uint64_t i = 0; i < in.count; ++i) {
        const double time = in.get(i, 0);
        // Written as !(time >= 0) to catch NaN too. The frame limit makes sure that the conversion
        // to int32 in frames cannot overflow.
        if (!(time >= 0) || time < last || time * static_cast<double>(opt.frames_per_second) > ImportLimits::kFrameLimit)
          throw Bad(what + ": key time " + std::to_string(time) + " is negative, out of order or too large");
        last = time;
        tr.times.push_back(time);
      }
      for (uint64_t i = 0; i < outv.count; ++i)
        for (int k = 0; k < tr.comps; ++k) tr.values.push_back(outv.get(i, k));
      tracks.push_back(std::move(tr));
      NodeAnim& na = anim[static_cast<size_t>(c.target_node)];
      (t ? na.translation : r ? na.rotation : na.scale) = &tracks.back();
    }
  }

  // Value of a track at time t (comps values).
  static void eval(const Track& tr, double t, double* outv) {
    const size_t n = tr.times.size();
    const int per = tr.mode == Track::Mode::Cubic ? 3 : 1;
    // Values lie flat: key, then part, then component. For a cubic track of 3 components, key 2,
    // part 1, component 0 is at (2 * 3 + 1) * 3 = 21.
    auto val = [&](size_t k, int part, int c) { return tr.values[(k * per + part) * tr.comps + c]; };
    // The value proper is the middle part of a cubic key and the sole part of the other modes.
    const int mid = tr.mode == Track::Mode::Cubic ? 1 : 0;
    if (t <= tr.times[0] || n == 1) {
      for (int c = 0; c < tr.comps; ++c) outv[c] = val(0, mid, c);
      return;
    }
    if (t >= tr.times[n - 1]) {
      for (int c = 0; c < tr.comps; ++c) outv[c] = val(n - 1, mid, c);
      return;
    }
    // upper_bound finds the first key later than t, so k is the last key at or before it. The two
    // returns above make sure that k + 1 exists. Where two keys share a time, the later one is
    // used from that time on.
    const size_t k = static_cast<size_t>(std::upper_bound(tr.times.begin(), tr.times.end(), t) - tr.times.begin()) - 1;
    const double dt = tr.times[k + 1] - tr.times[k];
    const double u = dt > 0 ? (t - tr.times[k]) / dt : 0.0;
    if (tr.mode == Track::Mode::Step) {
      for (int c = 0; c < tr.comps; ++c) outv[c] = val(k, 0, c);
    } else if (tr.mode == Track::Mode::Cubic) {
      // Cubic Hermite form. Tangents are per second, so they are multiplied by the length of the
      // segment. The out-tangent of key k (part 2) and the in-tangent of key k + 1 (part 0) shape
      // the curve. At u = 0 and u = 1 just the key values remain.
      const double u2 = u * u, u3 = u2 * u;
      for (int c = 0; c < tr.comps; ++c)
        outv[c] = (2 * u3 - 3 * u2 + 1) * val(k, 1, c) + (u3 - 2 * u2 + u) * dt * val(k, 2, c) +
                  (-2 * u3 + 3 * u2) * val(k + 1, 1, c) + (u3 - u2) * dt * val(k + 1, 0, c);
    } else if (tr.comps == 4) {
      // Rotations are the tracks with four components; interpolating them part by part would
      // change the turning speed between the keys.
      const Quat q = qslerp({val(k, 0, 0), val(k, 0, 1), val(k, 0, 2), val(k, 0, 3)},
                            {val(k + 1, 0, 0), val(k + 1, 0, 1), val(k + 1, 0, 2), val(k + 1, 0, 3)}, u);
      outv[0] = q.x, outv[1] = q.y, outv[2] = q.z, outv[3] = q.w;
    } else {
      for (int c = 0; c < tr.comps; ++c) outv[c] = val(k, 0, c) + (val(k + 1, 0, c) - val(k, 0, c)) * u;
    }
  }

  // Local transform of node n at time t (t < 0: without animation).
  M4 local(int n, double t) const {
    const tinygltf::Node& node = m.nodes[static_cast<size_t>(n)];
    // A matrix takes the place of translation, rotation and scale, and does not depend on the
    // time.
    if (node.matrix.size() == 16) {
      M4 r;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          // The file lists columns first, this code rows: translation x is row 0, column 3 and so
          // element 3 * 4 + 0 = 12.
          const double v = node.matrix[static_cast<size_t>(j * 4 + i)];  // column-major
          r.m[i][j] = std::isfinite(v) ? v : (i == j ? 1.0 : 0.0);
        }
      return r;
    }
    V3 tr = vec3_or(node.translation, {});
    Quat q;
    if (node.rotation.size() == 4) q = qnorm({node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]});
    V3 sc = vec3_or(node.scale, {1, 1, 1});
    // A track replaces its own property alone; the others keep the node's fixed values. A negative
    // time skips the tracks, and since key times are never negative it cannot be mistaken for one.
    if (t >= 0) {
      const NodeAnim& a = anim[static_cast<size_t>(n)];
      double v[4];
      if (a.translation) {
        eval(*a.translation, t, v);
        tr = {v[0], v[1], v[2]};
      }
      if (a.rotation) {
        eval(*a.rotation, t, v);
        // Cubic interpolation does not keep a quaternion at unit length, and the file's keys may
        // be off too, while trs needs a unit quaternion.
        q = qnorm({v[0], v[1], v[2], v[3]});
      }
      if (a.scale) {
        eval(*a.scale, t, v);
        sc = {v[0], v[1], v[2]};
      }
    }
    return trs(tr, q, sc);
  }

  // Climbs from the node to its root, putting each parent on the left, and ends with the change to
  // engine space. Since the parents are evaluated at the same time, a moving parent carries its
  // children.
  M4 world(int n, double t) const {
    M4 r = local(n, t);
    for (int p = parent[static_cast<size_t>(n)]; p >= 0; p = parent[static_cast<size_t>(p)]) r = mul(local(p, t), r);
    return mul(root, r);
  }

  // Times at which node n (or one of its parents) has a key.
  std::vector<double> key_times(int n) const {
    std::vector<double> times;
    // The parents' keys count as well: a node without tracks of its own still moves with an
    // animated parent and needs a key whenever that one has one.
    for (int p = n; p >= 0; p = parent[static_cast<size_t>(p)]) {
      const NodeAnim& a = anim[static_cast<size_t>(p)];
      for (const Track* tr : {a.translation, a.rotation, a.scale})
        if (tr) times.insert(times.end(), tr->times.begin(), tr->times.end());
    }
    // frames depends on ascending times, and several tracks often share the same ones.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
  }

  // Key frames for the times: whole frames, one key per frame.
  std::vector<std::pair<int32_t, double>> frames(const std::vector<double>& times) {
    std::vector<std::pair<int32_t, double>> keys;
    for (double t : times) {
      // At 25 frames per second, keys at 0.50 s and 0.51 s (12.5 and 12.75) both round to frame
      // 13. The first is kept with its exact time, so the transform is sampled at 0.50 s and not
      // at the rounded frame's time.
      const auto f = static_cast<int32_t>(std::lround(t * static_cast<double>(opt.frames_per_second)));
      if (!keys.empty() && keys.back().first == f) continue;
      keys.push_back({f, t});
    }
    if (keys.size() > static_cast<size_t>(ImportLimits::kKeys))
      throw Bad("more than " + std::to_string(ImportLimits::kKeys) + " keys on one track");
    // Adds to the scene's total on each call, so callers ask once per node and reuse the list;
    // meshes hands the same keys to all primitives of a node.
    scene_keys += static_cast<int64_t>(keys.size());
    if (scene_keys > ImportLimits::kSceneKeys)
      throw Bad("more than " + std::to_string(ImportLimits::kSceneKeys) + " animation keys in all");
    if (!keys.empty()) out.last_frame = std::max(out.last_frame, keys.back().first);
    return keys;
  }

  // ---- materials and images ----
  int32_t image(int tex, const std::string& material) {
    if (tex < 0 || static_cast<size_t>(tex) >= m.textures.size()) {
      warn("material " + material + " names texture " + std::to_string(tex) + ", which does not exist");
      return -1;
    }
    const int src = m.textures[static_cast<size_t>(tex)].source;
    if (src < 0 || static_cast<size_t>(src) >= m.images.size()) {
      warn("texture " + std::to_string(tex) + " has no image the texture loader can read (material " + material + ")");
      return -1;
    }
    // The reference stays valid because ImportGltf sizes image_of once, before the reader runs.
    int& slot = image_of[static_cast<size_t>(src)];
    if (slot != -2) return slot;
    // Marked unusable in advance, so that each early return below leaves the image settled: a
    // second material using it gets -1 without another read of the file. Success overwrites the
    // mark at the end.
    slot = -1;
    const tinygltf::Image& im = m.images[static_cast<size_t>(src)];
    std::vector<uint8_t> bytes;
    std::string base = im.name;
    std::string label = "image " + std::to_string(src) + (im.name.empty() ? "" : " \"" + im.name + "\"");
    try {
      // Three sources in turn: a buffer view of the model, bytes that KeepImageBytes stored during
      // parsing, and last a file still to be read from the model's folder.
      if (im.bufferView >= 0) {
        const std::span<const uint8_t> b = view_bytes(m, im.bufferView, label);
        bytes.assign(b.begin(), b.end());
      } else if (!im.image.empty()) {
        bytes = im.image;
      } else if (!im.uri.empty()) {
        fs::path file;
        if (!ImportResolve(folder, im.uri, file)) {
          warn(label + ": \"" + im.uri + "\" is not a file beside the model: not imported");
          return -1;
        }
        if (base.empty()) base = file.stem().string();
        bytes = ImportReadFile(file, ImportLimits::kFileBytes);
      }
    } catch (const InputError& e) {
      // A broken image costs the material its texture, not the import, so both kinds of exception
      // end here as warnings.
      warn(label + ": " + e.file + ": " + e.reason + ": not imported");
      return -1;
    } catch (const Bad& e) {
      warn(std::string(e.what()) + ": not imported");
      return -1;
    }
    // The bytes decide, not the MIME type or the file name. The result also becomes the extension
    // under which the image is written.
    const std::string kind = ImportImageKind(bytes, false);
    if (kind != "png" && kind != "jpg") {
      warn(label + (im.mimeType.empty() ? "" : " (" + im.mimeType + ")") +
           ": a format the texture loader cannot read; material " + material + " is drawn untextured");
      return -1;
    }
    if (const std::string big = ImportImageTooLarge(bytes, kind); !big.empty()) {
      warn(label + ": " + big + "; material " + material + " is drawn untextured");
      return -1;
    }
    if (base.empty()) base = "image" + std::to_string(src);
    // The model's name in front keeps images of different models apart in a shared textures
    // folder.
    std::string file = ImportSafeName(fs::path(name).stem().string() + "-" + base);
    // Two images called "skin" in robot.glb become "robot-skin.png" and "robot-skin-2.png". The
    // first pass tries the plain name; then a '-' is added once, and later passes replace the
    // number behind the last '-'.
    for (int k = 2;; ++k) {
      const std::string candidate = file + "." + kind;
      if (std::none_of(out.images.begin(), out.images.end(),
                       [&](const ImportImage& x) { return x.name == candidate; })) {
        file = candidate;
        break;
      }
      if (k == 2) file += "-";
      file = file.substr(0, file.find_last_of('-') + 1) + std::to_string(k);
    }
    out.images.push_back({file, std::move(bytes)});
    slot = static_cast<int>(out.images.size()) - 1;
    return slot;
  }

  // Converts a glTF material on first use and returns its index in out.materials. Materials that
  // no imported primitive uses are not carried over, and one shared by many primitives is
  // converted once.
  int32_t material(int index) {
    auto it = material_of.find(index);
    if (it != material_of.end()) return it->second;
    ImportMaterial r;
    if (index < 0 || static_cast<size_t>(index) >= m.materials.size()) {
      if (index >= 0) warn("a primitive names material " + std::to_string(index) + ", which does not exist");
      // Index -1 means that the primitive names no material. A number that does not exist gets the
      // same light grey, but under its own entry in material_of.
      r.name = "default";
      r.base[0] = r.base[1] = r.base[2] = 0.8f;
    } else {
      const tinygltf::Material& g = m.materials[static_cast<size_t>(index)];
      r.name = g.name.empty() ? "material " + std::to_string(index) : g.name;
      const std::vector<double>& bc = g.pbrMetallicRoughness.baseColorFactor;
      if (bc.size() == 4)
        for (int k = 0; k < 4; ++k)
          r.base[k] = std::isfinite(bc[static_cast<size_t>(k)]) ? std::clamp(static_cast<float>(bc[static_cast<size_t>(k)]), 0.0f, 1.0f) : 1.0f;
      if (g.emissiveFactor.size() == 3)
        for (int k = 0; k < 3; ++k)
          r.emissive[k] = std::isfinite(g.emissiveFactor[static_cast<size_t>(k)])
                              ? std::clamp(static_cast<float>(g.emissiveFactor[static_cast<size_t>(k)]), 0.0f, 1.0f)
                              : 0.0f;
      if (g.emissiveTexture.index >= 0) warn("material " + r.name + ": the emissive texture is not carried over");
      if (g.normalTexture.index >= 0 || g.occlusionTexture.index >= 0 ||
          g.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0)
        warn("material " + r.name + ": normal, occlusion and metal-roughness textures are not carried over");
      const double mt = g.pbrMetallicRoughness.metallicFactor, ro = g.pbrMetallicRoughness.roughnessFactor;
      r.metallic = std::isfinite(mt) ? std::clamp(static_cast<float>(mt), 0.0f, 1.0f) : 1.0f;
      r.roughness = std::isfinite(ro) ? std::clamp(static_cast<float>(ro), 0.0f, 1.0f) : 1.0f;
      if (g.alphaMode == "BLEND") r.alpha = ImportMaterial::Alpha::Blend;
      if (g.alphaMode == "MASK") r.alpha = ImportMaterial::Alpha::Mask;
      r.cutoff = std::isfinite(g.alphaCutoff) ? std::clamp(static_cast<float>(g.alphaCutoff), 0.0f, 1.0f) : 0.5f;
      r.double_sided = g.doubleSided;
      r.unlit = g.extensions.count("KHR_materials_unlit") > 0;
      // r.name must be set by now, because image puts it into its warnings.
      if (g.pbrMetallicRoughness.baseColorTexture.index >= 0)
        r.image = image(g.pbrMetallicRoughness.baseColorTexture.index, r.name);
    }
    if (out.materials.size() >= static_cast<size_t>(ImportLimits::kMaterials))
      throw Bad("more than " + std::to_string(ImportLimits::kMaterials) + " materials");
    out.materials.push_back(r);
    material_of[index] = static_cast<int32_t>(out.materials.size()) - 1;
    return material_of[index];
  }

  // The set the base colour texture asks for, 0 when there is no such material or the number is
  // out of range. usable and attributes both ask here, so the set read is also the one left out of
  // the warnings.
  int uv_set(int material_index) const {
    if (material_index < 0 || static_cast<size_t>(material_index) >= m.materials.size()) return 0;
    const int tc = m.materials[static_cast<size_t>(material_index)].pbrMetallicRoughness.baseColorTexture.texCoord;
    return tc >= 0 && tc < 8 ? tc : 0;
  }

  // ---- meshes ----

  // The attributes of a primitive the importer reads.
  struct Attributes {
    // uv is filled only when has_uv is set, and nor only when has_n is; otherwise they are empty
    // accessors that must not be read.
    Acc pos, nor, uv;
    bool has_n = false, has_uv = false;
  };

  // The accessor number of an attribute, or -1 when the primitive lacks it.
  static int attribute(const tinygltf::Primitive& p, const std::string& k) {
    auto it = p.attributes.find(k);
    return it == p.attributes.end() ? -1 : it->second;
  }

  // False (after a warning) for a primitive that is skipped: points, lines,
  // no positions. Warns about what else is not carried over.
  bool usable(const tinygltf::Primitive& p, int mode, const std::string& what) {
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
      warn(what + ": points and lines are not carried over");
      return false;
    }
    if (attribute(p, "POSITION") < 0) {
      warn(what + ": a primitive without positions is skipped");
      return false;
    }
    if (!p.targets.empty()) warn(what + ": morph targets are not carried over");
    const int set = uv_set(p.material);
    // Runs over the texture coordinate sets other than the chosen one, so a material that uses set
    // 1 gets the warning for set 0.
    for (const auto& [k, v] : p.attributes)
      if (k.rfind("TEXCOORD_", 0) == 0 && k != "TEXCOORD_" + std::to_string(set))
        warn(what + ": a second UV set (" + k + ") is not carried over");
    if (attribute(p, "COLOR_0") >= 0) warn(what + ": vertex colours are not carried over");
    return true;
  }

  Attributes attributes(const tinygltf::Primitive& p, const std::string& what) const {
    Attributes a;
    const std::string uv_name = "TEXCOORD_" + std::to_string(uv_set(p.material));
    auto floats = [&](const std::string& key, int type, const std::string& label) {
      const Acc r = accessor(m, attribute(p, key), {type}, what + " " + label, ImportLimits::kVertices);
      check_finite(attribute(p, key), r, what + " " + label);
      return r;
    };
    // usable has already made sure that positions exist; normals and texture coordinates are
    // optional.
    a.pos = floats("POSITION", TINYGLTF_TYPE_VEC3, "positions");
    a.has_n = attribute(p, "NORMAL") >= 0;
    a.has_uv = attribute(p, uv_name) >= 0;
    if (a.has_n) a.nor = floats("NORMAL", TINYGLTF_TYPE_VEC3, "normals");
    if (a.has_uv) a.uv = floats(uv_name, TINYGLTF_TYPE_VEC2, "texture coordinates");
    // geometry reads all three with the same vertex number, so shorter lists would be read past
    // their end.
    if ((a.has_n && a.nor.count != a.pos.count) || (a.has_uv && a.uv.count != a.pos.count))
      throw Bad(what + ": attributes of different lengths");
    return a;
  }

  // The primitive's vertex numbers: its index accessor, checked, or 0..n-1.
  std::vector<uint32_t> indices(const tinygltf::Primitive& p, const Acc& pos, const std::string& what) const {
    std::vector<uint32_t> idx;
    if (p.indices < 0) {
      // pos.count is at most kVertices, which keeps this allocation bounded and the numbers within
      // 32 bits.
      idx.resize(pos.count);
      for (uint64_t i = 0; i < pos.count; ++i) idx[i] = static_cast<uint32_t>(i);
      return idx;
    }
    // Room for kFaces separate triangles. A strip or fan of this length makes nearly three times
    // as many, which is why primitive counts the triangles again.
    const Acc ia = accessor(m, p.indices, {TINYGLTF_TYPE_SCALAR}, what + " indices", ImportLimits::kFaces * 3);
    if (ia.ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && ia.ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        ia.ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      throw Bad(what + ": indices of a type that is not unsigned");
    idx.resize(ia.count);
    for (uint64_t i = 0; i < ia.count; ++i) {
      idx[i] = ia.index(i);
      // This is the one place where vertex numbers from the file are checked; geometry uses them
      // without a further test.
      if (idx[i] >= pos.count)
        throw Bad(what + ": index " + std::to_string(i) + " is " + std::to_string(idx[i]) + ", there are " +
                  std::to_string(pos.count) + " vertices");
    }
    return idx;
  }

  // Triangles of a list, strip or fan.
  static std::vector<_VNT_FACE> triangles(int mode, const std::vector<uint32_t>& idx) {
    std::vector<_VNT_FACE> tris;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
      tris.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)});
    };
    if (mode == TINYGLTF_MODE_TRIANGLES) {
      // One or two left-over indices that make no full triangle are dropped: 7 indices give 2
      // triangles.
      for (size_t i = 0; i + 2 < idx.size(); i += 3) tri(idx[i], idx[i + 1], idx[i + 2]);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      // Neighbours in a strip run in opposite directions, so each odd triangle swaps its first two
      // corners. Indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3), both with the same facing.
      for (size_t i = 0; i + 2 < idx.size(); ++i)
        i % 2 ? tri(idx[i + 1], idx[i], idx[i + 2]) : tri(idx[i], idx[i + 1], idx[i + 2]);
    } else {
      // The first vertex is common to the whole fan: 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
      for (size_t i = 1; i + 1 < idx.size(); ++i) tri(idx[0], idx[i], idx[i + 1]);
    }
    return tris;
  }

  // Vertices, normals and texture coordinates through `xf` (only turned for
  // an animated object); a mirroring transform turns the winding round.
  void geometry(ImportObject& o, const Attributes& a, std::vector<_VNT_FACE> tris, const M4& xf, bool animated,
                const std::string& what) const {
    // For an animated object xf belongs to the first key, so the winding is settled for that pose.
    const bool flip = det3(xf) < 0;
    auto position = [&](uint32_t i) {
      const V3 v{a.pos.get(i, 0), a.pos.get(i, 1), a.pos.get(i, 2)};
      // An animated object stays about its node's origin because the position track supplies the
      // place; adding it here as well would move the object twice.
      return animated ? vec(xf, v) : point(xf, v);
    };
    auto uv = [&](uint32_t i) { return _VNT_TEXTCOORD{static_cast<float>(a.uv.get(i, 0)), static_cast<float>(a.uv.get(i, 1))}; };
    if (a.has_n) {
      const M4 nm = normal_matrix(xf);
      // With normals present the vertices stay shared: one output vertex per input vertex, so the
      // triangles keep their numbers.
      o.v.resize(a.pos.count);
      o.n.resize(a.pos.count);
      if (a.has_uv) o.uv.resize(a.pos.count);
      for (uint32_t i = 0; i < a.pos.count; ++i) {
        o.v[i] = fv(position(i));
        o.n[i] = fv(normalized(vec(nm, {a.nor.get(i, 0), a.nor.get(i, 1), a.nor.get(i, 2)})));
        if (a.has_uv) o.uv[i] = uv(i);
      }
      o.f = std::move(tris);
      if (flip)
        for (_VNT_FACE& f : o.f) std::swap(f.b, f.c);
      return;
    }
    // Without normals the faces are flat: three vertices of their own each.
    if (static_cast<int64_t>(tris.size()) * 3 > ImportLimits::kVertices)
      throw Bad(what + ": more than " + std::to_string(ImportLimits::kVertices) + " vertices once made flat");
    for (_VNT_FACE f : tris) {
      // Done before the edges are formed, so that the normal below follows the final winding.
      if (flip) std::swap(f.b, f.c);
      const uint32_t c[3] = {static_cast<uint32_t>(f.a), static_cast<uint32_t>(f.b), static_cast<uint32_t>(f.c)};
      V3 w[3];
      for (int k = 0; k < 3; ++k) w[k] = position(c[k]);
      const V3 e1 = w[1] - w[0], e2 = w[2] - w[0];
      // Cross product of two edges, taken after the transform, so it needs no normal matrix. A
      // triangle without area gets a zero normal.
      const V3 n = normalized({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
      const auto base = static_cast<int32_t>(o.v.size());
      for (int k = 0; k < 3; ++k) {
        o.v.push_back(fv(w[k]));
        o.n.push_back(fv(n));
        if (a.has_uv) o.uv.push_back(uv(c[k]));
      }
      o.f.push_back({base, base + 1, base + 2});
    }
  }

  // An animated object's position, rotation and scale tracks (the rotation
  // and the scale against the first key's, each dropped when it never
  // changes); a still one's pivot. The scale is the lengths of the world
  // transform's columns: exact for a uniform scale, and for any other where
  // the first key's orientation is square to the axes.
  void object_tracks(ImportObject& o, int node, const M4& xf, bool animated,
              const std::vector<std::pair<int32_t, double>>& keys) {
    if (!animated) {
      // The translation of the world transform, which is where the node's origin ends up.
      o.pivot = fv({xf.m[0][3], xf.m[1][3], xf.m[2][3]});
      return;
    }
    // Computed anew because the caller has cleared the translation in xf. It is the reference pose
    // that the turn and scale of later keys are measured against.
    const M4 w0 = world(node, keys.front().second);
    const Quat q0 = rotation_of(w0);
    const V3 s0 = column_lengths(w0);
    bool turns = false, grows = false;
    for (const auto& [f, t] : keys) {
      const M4 w = world(node, t);
      o.poskeys.push_back({f, static_cast<float>(w.m[0][3]), static_cast<float>(w.m[1][3]), static_cast<float>(w.m[2][3])});
      // Taking out the first orientation leaves the turn to apply to the baked vertices. With 30
      // degrees about z at the first key and 90 at a later one, the key holds 60 degrees, w =
      // cos(30 degrees) = 0.866; the first key holds the identity.
      const Quat q = qmul(rotation_of(w), qconj(q0));
      // w is the cosine of half the angle, so turns below about 0.16 degrees count as standing
      // still. The absolute value is needed because -1 is the identity too.
      if (std::abs(q.w) < 0.999999) turns = true;
      o.rotkeys.push_back({f, static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                           static_cast<float>(q.z)});
      const V3 s = column_lengths(w);
      // An axis with scale 0 at the first key has no ratio, so it keeps the factor 1 instead of
      // dividing by 0.
      const V3 r = world_axes_of(w0, {s0.x > 0 ? s.x / s0.x : 1.0, s0.y > 0 ? s.y / s0.y : 1.0,
                                      s0.z > 0 ? s.z / s0.z : 1.0});
      if (std::abs(r.x - 1) > 1e-6 || std::abs(r.y - 1) > 1e-6 || std::abs(r.z - 1) > 1e-6) grows = true;
      o.scalekeys.push_back({f, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z)});
    }
    if (!turns) o.rotkeys.clear();
    if (!grows) o.scalekeys.clear();
  }

  // Takes one primitive through the whole chain: filter, checked attributes, triangles, material,
  // geometry, tracks. The object enters out.objects at the very end, when the limits have been
  // passed.
  void primitive(int node, const tinygltf::Primitive& p, const std::string& oname, const M4& xf, bool animated,
                 const std::vector<std::pair<int32_t, double>>& keys) {
    const std::string& what = oname;
    // tinygltf reports a missing mode as a negative number; glTF's default is a triangle list.
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (!usable(p, mode, what)) return;
    const Attributes a = attributes(p, what);
    std::vector<_VNT_FACE> tris = triangles(mode, indices(p, a.pos, what));
    // Leaves before the material is looked up, so an empty primitive adds no material to the
    // scene.
    if (tris.empty()) return;
    if (static_cast<int64_t>(tris.size()) > ImportLimits::kFaces)
      throw Bad(what + ": more than " + std::to_string(ImportLimits::kFaces) + " triangles");
    ImportObject o;
    o.name = oname;
    o.material = material(p.material);
    geometry(o, a, std::move(tris), xf, animated, what);
    // The inputs were finite, but large coordinates times large scales can still overflow, at the
    // latest when narrowed to float.
    for (const _VNT_VECTOR& v : o.v)
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        throw Bad(what + ": a vertex position is not a finite number");
    // Counts the vertices actually produced, including those multiplied by flat shading, and
    // accumulates over the primitives of the model.
    scene_vertices += static_cast<int64_t>(o.v.size());
    if (scene_vertices > ImportLimits::kSceneVertices)
      throw Bad("more than " + std::to_string(ImportLimits::kSceneVertices) + " vertices in all");
    object_tracks(o, node, xf, animated, keys);
    if (out.objects.size() >= static_cast<size_t>(ImportLimits::kObjects))
      throw Bad("more than " + std::to_string(ImportLimits::kObjects) + " objects");
    out.objects.push_back(std::move(o));
  }

  void meshes() {
    // A mesh used by several nodes is read once for each of them, since the node's transform is
    // baked into the vertices.
    for (int n : order) {
      const tinygltf::Node& node = m.nodes[static_cast<size_t>(n)];
      if (node.skin >= 0) warn(node_name(n) + ": skins are not carried over (the mesh is imported as it stands)");
      if (node.mesh < 0) continue;
      if (static_cast<size_t>(node.mesh) >= m.meshes.size()) {
        warn(node_name(n) + " names mesh " + std::to_string(node.mesh) + ", which does not exist");
        continue;
      }
      const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
      const std::vector<std::pair<int32_t, double>> keys = frames(key_times(n));
      const bool animated = !keys.empty();
      // An animated object is baked in the pose of its first key, a still one in the pose given by
      // the node itself.
      M4 xf = world(n, animated ? keys.front().second : -1.0);
      // The position track carries the translation, so what is baked in is just orientation and
      // scale.
      if (animated) xf.m[0][3] = xf.m[1][3] = xf.m[2][3] = 0;
      // The node's name goes first, then the mesh's, then the node's number. With several
      // primitives, "#0", "#1" and so on keep the objects apart.
      const std::string base = node.name.empty() ? (mesh.name.empty() ? node_name(n) : mesh.name) : node.name;
      for (size_t k = 0; k < mesh.primitives.size(); ++k)
        primitive(n, mesh.primitives[k], mesh.primitives.size() > 1 ? base + "#" + std::to_string(k) : base, xf,
                  animated, keys);
    }
  }

  // ---- camera and lights ----
  void camera() {
    for (int n : order) {
      const tinygltf::Node& node = m.nodes[static_cast<size_t>(n)];
      if (node.camera < 0) continue;
      if (static_cast<size_t>(node.camera) >= m.cameras.size()) {
        warn(node_name(n) + " names camera " + std::to_string(node.camera) + ", which does not exist");
        continue;
      }
      const tinygltf::Camera& c = m.cameras[static_cast<size_t>(node.camera)];
      ImportCamera cam;
      if (c.type == "perspective") {
        // An angle outside 0.01 to 3.1 radians, or one that is not a number, would make the
        // projection useless, so 0.8 radians (about 46 degrees) is used.
        cam.fov = std::isfinite(c.perspective.yfov) && c.perspective.yfov > 0.01 && c.perspective.yfov < 3.1
                      ? static_cast<float>(c.perspective.yfov)
                      : 0.8f;
        // The clip distances are in the file's units. They do not pass through root as the eye
        // position does, so the import scale is applied by hand.
        const double s = static_cast<double>(opt.scale);
        cam.near = std::isfinite(c.perspective.znear) && c.perspective.znear > 0
                       ? static_cast<float>(c.perspective.znear * s)
                       : 0.0f;
        // A missing far distance arrives as 0, fails this comparison and so becomes 0, as does one
        // that is not beyond the near distance.
        cam.far = std::isfinite(c.perspective.zfar) && c.perspective.zfar > c.perspective.znear
                      ? static_cast<float>(c.perspective.zfar * s)
                      : 0.0f;
      } else {
        warn("camera " + std::to_string(node.camera) + " is orthographic: shown in perspective");
        cam.fov = 0.8f;
      }
      std::vector<std::pair<int32_t, double>> keys = frames(key_times(n));
      // A still camera needs one key as well; time -1 makes world use the node's own transform.
      if (keys.empty()) keys.push_back({0, -1.0});
      for (const auto& [f, t] : keys) {
        const M4 w = world(n, t);
        cam.eye.push_back({f, static_cast<float>(w.m[0][3]), static_cast<float>(w.m[1][3]), static_cast<float>(w.m[2][3])});
        // A glTF camera looks along its local -Z axis. The eye and forward entries are pushed
        // together, so both lists have equal length.
        cam.forward.push_back(fv(normalized(vec(w, {0, 0, -1}))));
      }
      out.camera.push_back(std::move(cam));
      // The first node in traversal order with a valid camera is the one used; one naming a
      // missing camera does not end the search.
      return;
    }
  }

  void lights() {
    for (int n : order) {
      const tinygltf::Node& node = m.nodes[static_cast<size_t>(n)];
      auto ext = node.extensions.find("KHR_lights_punctual");
      // The node refers to its light through the extension's "light" number; a node without it
      // carries no light.
      if (ext == node.extensions.end() || !ext->second.IsObject() || !ext->second.Has("light")) continue;
      const tinygltf::Value& v = ext->second.Get("light");
      if (!v.IsNumber()) continue;
      const double li = v.GetNumberAsDouble();
      // Written as !(li >= 0) so that NaN is refused before the conversion to an index.
      if (!(li >= 0) || li >= static_cast<double>(m.lights.size())) {
        warn(node_name(n) + " names a light that does not exist");
        continue;
      }
      const tinygltf::Light& g = m.lights[static_cast<size_t>(li)];
      ImportLight l;
      l.name = g.name.empty() ? node_name(n) : g.name;
      const V3 col = vec3_or(g.color, {1, 1, 1});
      const double in = std::isfinite(g.intensity) ? std::max(g.intensity, 0.0) : 1.0;
      V3 c = col * in;
      // Dividing by the largest channel keeps the hue. Colour (1, 0.5, 0) at intensity 4 gives (4,
      // 2, 0) and ends as (1, 0.5, 0); at intensity 0.5 nothing is divided and it stays (0.5,
      // 0.25, 0).
      const double peak = std::max({c.x, c.y, c.z});
      if (peak > 1.0) c = c * (1.0 / peak);  // fixed-function light colours stop at 1
      l.colour = {static_cast<float>(std::max(c.x, 0.0)), static_cast<float>(std::max(c.y, 0.0)),
                  static_cast<float>(std::max(c.z, 0.0))};
      // Position and direction are taken from the pose without animation; movement is added by the
      // position keys below, for lights that are not directional.
      const M4 w = world(n, -1.0);
      l.directional = g.type == "directional";
      if (g.type == "spot") warn("light " + l.name + " is a spot light: its cone is not carried over");
      l.pos = fv({w.m[0][3], w.m[1][3], w.m[2][3]});
      l.dir = fv(normalized(vec(w, {0, 0, -1})));
      // A directional light has no place that matters, so it gets no keys and adds nothing to the
      // scene's key count.
      if (!l.directional)
        for (const auto& [f, t] : frames(key_times(n))) {
          const M4 k = world(n, t);
          l.poskeys.push_back({f, static_cast<float>(k.m[0][3]), static_cast<float>(k.m[1][3]), static_cast<float>(k.m[2][3])});
        }
      out.lights.push_back(std::move(l));
    }
  }
};

// Images keep their bytes; nothing is decoded. An image in a buffer view is
// taken by the importer itself (through its checked buffer views), so the
// pointer tinygltf offers for it is not read here.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
  // These are the bytes of images that come by URI, stored still encoded; image picks them up from
  // here. Returning true lets tinygltf go on with the rest of the model.
  if (image->bufferView < 0 && bytes && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// File callbacks: only files inside the model's folder, each within the limit.
struct FsContext {
  fs::path folder;
};
bool FsExists(const std::string& path, void* user) {
  const auto* ctx = static_cast<FsContext*>(user);
  // An empty folder means that no external files are allowed.
  if (ctx->folder.empty()) return false;
  fs::path out;
  std::error_code ec;
  // The loader passes the folder and the URI already joined, while ImportResolve wants the part
  // below the folder, so the folder is taken off again.
  const fs::path rel = fs::path(path).lexically_relative(ctx->folder);
  return !rel.empty() && ImportResolve(ctx->folder, rel.generic_string(), out) && fs::exists(out, ec);
}
// The path is returned unchanged, so "~" or variable names in a URI are not expanded.
std::string FsExpand(const std::string& path, void*) { return path; }
bool FsRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  // Asks the folder question itself, so a read does not depend on the loader having called
  // FsExists before.
  if (!FsExists(path, user)) {
    if (err) *err += "not a file beside the model";
    return false;
  }
  try {
    *out = ImportReadFile(path, ImportLimits::kFileBytes);
  } catch (const InputError& e) {
    // The exception is turned into tinygltf's own way of reporting, a false result with a text in
    // err.
    if (err) *err += e.reason;
    return false;
  }
  return true;
}
bool FsWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not supported";
  return false;
}

// Deepest nesting of arrays and objects in JSON text (strings skipped). The
// parser turns extras and extensions into values recursively, so depth is
// bounded before it sees the text.
int32_t JsonDepth(std::span<const uint8_t> text) {
  int32_t depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (in_string) {
      // The character behind a backslash is skipped, so an escaped quote does not end the string.
      // Without this, brackets inside strings would be counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The depth is raised before it is compared, so "[{}]" gives 2.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The extensions the reader understands; a file that requires any other is
// refused (its meshes or materials cannot be read right without it).
constexpr std::string_view kReadExtensions[] = {"KHR_lights_punctual", "KHR_materials_unlit"};

// Why a file of this version requiring these extensions cannot be imported,
// in the user's terms; "" when it can.
std::string version_problem(const std::string& version, const std::vector<std::string>& required) {
  // A missing version passes here; refused_file_problem judges such files by the shape of their
  // tables instead.
  if (!version.empty() && version[0] != '2')
    return "glTF " + (version == "1" ? std::string("1.0") : version) + " (the importer reads glTF 2.0)";
  // Each unknown extension is listed once, in the file's order, so the message does not repeat a
  // name.
  std::vector<std::string> missing;
  for (const std::string& e : required)
    if (std::find(std::begin(kReadExtensions), std::end(kReadExtensions), e) == std::end(kReadExtensions) &&
        std::find(missing.begin(), missing.end(), e) == missing.end())
      missing.push_back(e);
  if (missing.empty()) return "";
  std::string names;
  // Joins the names as a sentence would: "A", "A and B", "A, B and C".
  for (size_t i = 0; i < missing.size(); ++i)
    names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
  return std::string(missing.size() == 1 ? "needs the extension " : "needs the extensions ") + names +
         ", which the importer does not read";
}

// The same question for a file tinygltf refused, asked of the JSON itself:
// glTF 1.0 (a version "1.x", or no version and tables as JSON objects, or a
// binary container of version 1) and required extensions come before any
// complaint of tinygltf about what follows from them.
std::string refused_file_problem(std::span<const uint8_t> bytes, std::span<const uint8_t> text, bool binary) {
  // Bytes 4 to 7 of a binary container hold its version, lowest byte first.
  if (binary && bytes.size() >= 8 && bytes[4] == 1 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0)
    return version_problem("1.0", {});
  // The last argument turns exceptions off: text that is not JSON gives a value that is no object,
  // and the caller falls back to tinygltf's message.
  const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object()) return "";
  std::string version;
  const auto asset = j.find("asset");
  if (asset != j.end() && asset->is_object()) {
    const auto v = asset->find("version");
    if (v != asset->end() && v->is_string()) version = v->get<std::string>();
    // Some files write the version as a number: 1.0 becomes "1", which version_problem shows as
    // "1.0".
    if (v != asset->end() && v->is_number()) version = std::to_string(v->get<int>());
  }
  if (version.empty())
    for (const char* table : {"meshes", "accessors", "bufferViews", "buffers", "nodes", "materials"})
      if (j.contains(table) && j[table].is_object()) version = "1.0";
  std::vector<std::string> required;
  const auto req = j.find("extensionsRequired");
  if (req != j.end() && req->is_array())
    for (const nlohmann::json& e : *req)
      if (e.is_string()) required.push_back(e.get<std::string>());
  return version_problem(version, required);
}

}  // namespace

ImportModel ImportGltf(std::span<const uint8_t> bytes, const std::string& name, const fs::path& folder,
                       const ImportOptions& options) {
  // Comes first because the sizes are later cast to unsigned for tinygltf; the limit of 512 MB
  // keeps them in range.
  if (bytes.size() > ImportLimits::kFileBytes) throw InputError(name, "", "larger than the import limit");
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  // ctx is handed to the callbacks by address, so it has to stay alive while the loader runs.
  FsContext ctx{folder.empty() ? fs::path() : fs::weakly_canonical(folder)};
  loader.SetFsCallbacks({FsExists, FsExpand, FsRead, FsWrite, &ctx});
  loader.SetImageLoader(KeepImageBytes, nullptr);
  std::string err, warn;
  bool ok = false;
  // The first four bytes tell a binary container from JSON text, whatever the file is called.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  std::span<const uint8_t> text = bytes;
  if (binary && bytes.size() >= 20) {
    uint32_t json_length;
    // A .glb starts with a 12-byte header and an 8-byte chunk header that begins with the JSON's
    // length, so the JSON starts at byte 20. The length is cut to the bytes present, since nothing
    // has checked it yet.
    std::memcpy(&json_length, bytes.data() + 12, 4);
    text = bytes.subspan(20, std::min<uint64_t>(json_length, bytes.size() - 20));
  }
  if (JsonDepth(text) > ImportLimits::kJsonDepth)
    throw InputError(name, "", "JSON nested deeper than " + std::to_string(ImportLimits::kJsonDepth) + " levels");
  try {
    if (binary)
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()),
                                       ctx.folder.string());
    else
      ok = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned>(bytes.size()), ctx.folder.string());
  } catch (const std::exception& e) {
    throw InputError(name, "", std::string("not a glTF 2.0 file: ") + e.what());
  }
  if (!ok) {
    // Asked before tinygltf's message is used, because an old version or a required extension is
    // the more useful explanation.
    if (const std::string why = refused_file_problem(bytes, text, binary); !why.empty()) throw InputError(name, "", why);
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // Several messages are joined with semicolons to fit on one line.
    for (char& c : err)
      if (c == '\n') c = ';';
    throw InputError(name, "", "not a glTF 2.0 file: " + (err.empty() ? std::string("no reason given") : err));
  }

  Reader r(model, options, name, folder);
  // One entry per image, marked as not yet looked at; image indexes this list without checking its
  // length.
  r.image_of.assign(model.images.size(), -2);
  // glTF's +Y up onto the engine's +Z up: (x, y, z) -> (x, -z, y), times scale.
  const double s = static_cast<double>(options.scale);
  // Only the 3 x 3 part changes; the rest of the identity stays. At scale 2 the point (1, 2, 3)
  // becomes (2, -6, 4).
  r.root.m[0][0] = s;
  r.root.m[1][1] = 0;
  r.root.m[1][2] = -s;
  r.root.m[2][1] = s;
  r.root.m[2][2] = 0;
  // A file that tinygltf accepted can still require an extension the reader does not know, so the
  // question is asked here too, before any data is read.
  if (const std::string why = version_problem(model.asset.version, model.extensionsRequired); !why.empty())
    throw InputError(name, "", why);
  // Bad carries no file name, so it is turned here into the InputError that callers expect, with
  // the model's name added.
  try {
    r.traverse();
    r.read_animation();
    r.meshes();
    r.camera();
    r.lights();
  } catch (const Bad& e) {
    throw InputError(name, "", e.what());
  } catch (const std::bad_alloc&) {
    throw InputError(name, "", "out of memory");
  }
  // out is a member, not a local variable, so without std::move the whole model would be copied.
  return std::move(r.out);
}

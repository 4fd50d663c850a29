// Wavefront OBJ reader of the importer: tinyobjloader parses the text (and
// triangulates polygons); its .mtl files and images are read here, only from
// the model's folder, each within ImportLimits. One object per group and
// material; corners without a normal get their face's normal, or the
// smoothed normal of their position within their smoothing group ("s 1").
// OBJ has no hierarchy, camera, light or animation, so the scene gets a
// framing camera and the default light.
#include "import.h"
#include "import_files.h"

#include <tiny_obj_loader.h>

#include "InputError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// .mtl files from the model's folder only.
struct MtlReader final : tinyobj::MaterialReader {
  fs::path folder;
  std::vector<std::string>* warnings;
  uint64_t total = 0;

  bool operator()(const std::string& id, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* map, std::string* warn, std::string* err) override {
    (void)err;
    fs::path file;
    if (!ImportResolve(folder, id, file)) {
      warnings->push_back("material library \"" + id + "\" is not a file beside the model: not read");
      return false;
    }
    std::vector<uint8_t> bytes;
    try {
      bytes = ImportReadFile(file, ImportLimits::kFileBytes);
    } catch (const InputError& e) {
      warnings->push_back("material library " + e.file + ": " + e.reason);
      return false;
    }
    total += bytes.size();
    if (total > ImportLimits::kTotalBytes) {
      warnings->push_back("material library " + file.string() + ": over the import limit, not read");
      return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    tinyobj::LoadMtl(map, materials, &in, warn, err);
    return true;
  }
};

// One distinct vertex: position, UV and normal indices; a corner without a
// normal has n < 0 and is told apart by its smoothing group (s >= 1) or, when
// flat, by its face.
struct Corner {
  int v, t, n;
  int64_t group;
  bool operator<(const Corner& o) const { return std::tie(v, t, n, group) < std::tie(o.v, o.t, o.n, o.group); }
};

// The reader's state while it turns one file into a model.
struct ObjReader {
  std::string name;  // the .obj file, for messages
  fs::path path;
  double scale = 1.0;
  MtlReader mtl;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  int64_t nv = 0, nn = 0, nt = 0;            // positions, normals, texture coordinates
  ImportModel out;
  std::map<std::string, int32_t> image_of;   // images by file, shared between materials
  int32_t default_material = -1;
  int64_t scene_vertices = 0;

  // OBJ's +Y up onto the engine's +Z up: (x, y, z) -> (x, -z, y).
  _VNT_VECTOR position(int i) const {
    const float* p = &attrib.vertices[static_cast<size_t>(i) * 3];
    return _VNT_VECTOR{static_cast<float>(static_cast<double>(p[0]) * scale),
                       static_cast<float>(-static_cast<double>(p[2]) * scale),
                       static_cast<float>(static_cast<double>(p[1]) * scale)};
  }
  _VNT_VECTOR normal(int i) const {
    const float* p = &attrib.normals[static_cast<size_t>(i) * 3];
    return _VNT_VECTOR{p[0], -p[2], p[1]};
  }
};

_VNT_VECTOR unit(_VNT_VECTOR a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 1e-20f && std::isfinite(l) ? _VNT_VECTOR{a.x / l, a.y / l, a.z / l} : _VNT_VECTOR{0, 0, 1};
}

// Every number of a "v", "vn" or "vt" line is a finite number, or the file is
// refused naming the line (tinyobjloader would read "nan" as 0 and keep an
// overflow as infinity; the glTF reader refuses the same values).
void check_numbers(const ObjReader& r, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t start = 0;
  for (int64_t line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view whole = text.substr(start, end - start);
    start = end + 1;
    const size_t first = whole.find_first_not_of(" \t");
    if (first == std::string_view::npos || whole[first] != 'v') continue;
    std::istringstream in{std::string(whole)};
    std::string key, word;
    in >> key;
    const char* what = key == "v"    ? "a vertex position"
                       : key == "vn" ? "a normal"
                       : key == "vt" ? "a texture coordinate"
                                     : nullptr;
    if (!what) continue;
    while (in >> word) {
      char* stop = nullptr;
      const double d = std::strtod(word.c_str(), &stop);
      if (stop != word.c_str() && !std::isfinite(d))
        throw InputError(r.name, "line " + std::to_string(line), std::string(what) + " is not a finite number");
    }
  }
}

// tinyobjloader's message as one line: its line ends are not part of it.
std::string one_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ';';
  return s;
}

// tinyobjloader's parse of the file (polygons triangulated).
void parse(ObjReader& r) {
  const std::vector<uint8_t> bytes = ImportReadFile(r.path, ImportLimits::kFileBytes);
  check_numbers(r, bytes);
  r.mtl.folder = r.path.parent_path().empty() ? fs::path(".") : r.path.parent_path();
  r.mtl.warnings = &r.out.warnings;
  std::string warn, err;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  bool ok = false;
  try {
    ok = tinyobj::LoadObj(&r.attrib, &r.shapes, &r.materials, &warn, &err, &in, &r.mtl, true, false);
  } catch (const std::exception& e) {
    throw InputError(r.name, "", std::string("not an OBJ file: ") + e.what());
  }
  if (!ok) throw InputError(r.name, "", "not an OBJ file: " + one_line(err));
  r.nv = static_cast<int64_t>(r.attrib.vertices.size() / 3);
  r.nn = static_cast<int64_t>(r.attrib.normals.size() / 3);
  r.nt = static_cast<int64_t>(r.attrib.texcoords.size() / 2);
}

// The image of a diffuse texture file, read once into the model's images;
// -1 (after a warning) when it cannot be used.
int32_t load_image(ObjReader& r, const std::string& texname, const std::string& material) {
  fs::path file;
  if (!ImportResolve(r.mtl.folder, texname, file)) {
    r.out.warnings.push_back("material " + material + ": texture \"" + texname +
                             "\" is not a file beside the model: drawn untextured");
    return -1;
  }
  try {
    std::vector<uint8_t> img = ImportReadFile(file, ImportLimits::kFileBytes);
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string kind = ImportImageKind(img, ext == ".tga");
    if (kind.empty()) {
      r.out.warnings.push_back("material " + material + ": texture " + file.filename().string() +
                               " is in a format the texture loader cannot read: drawn untextured");
      return -1;
    }
    if (const std::string big = ImportImageTooLarge(img, kind); !big.empty()) {
      r.out.warnings.push_back("material " + material + ": texture " + file.filename().string() + ": " + big +
                               ": drawn untextured");
      return -1;
    }
    std::vector<ImportImage>& images = r.out.images;
    const std::string base = ImportSafeName(r.path.stem().string() + "-" + file.stem().string());
    std::string fname = base + "." + kind;
    for (int k = 2; std::any_of(images.begin(), images.end(), [&](const ImportImage& x) { return x.name == fname; });
         ++k)
      fname = base + "-" + std::to_string(k) + "." + kind;
    images.push_back({fname, std::move(img)});
    return static_cast<int32_t>(images.size()) - 1;
  } catch (const InputError& e) {
    r.out.warnings.push_back("material " + material + ": texture " + e.file + ": " + e.reason + ": drawn untextured");
    return -1;
  }
}

ImportMaterial material(ObjReader& r, const tinyobj::material_t& m) {
  ImportMaterial d;
  d.name = m.name.empty() ? "material " + std::to_string(r.out.materials.size()) : m.name;
  for (int k = 0; k < 3; ++k) {
    d.base[k] = std::isfinite(m.diffuse[k]) ? std::clamp(m.diffuse[k], 0.0f, 1.0f) : 0.8f;
    d.emissive[k] = std::isfinite(m.emission[k]) ? std::clamp(m.emission[k], 0.0f, 1.0f) : 0.0f;
  }
  d.base[3] = std::isfinite(m.dissolve) ? std::clamp(m.dissolve, 0.0f, 1.0f) : 1.0f;
  if (d.base[3] < 1.0f) d.alpha = ImportMaterial::Alpha::Blend;
  d.metallic = 0.0f;
  // Phong exponent 0..1000 to a roughness: sharper highlights, smoother.
  const float ns = std::isfinite(m.shininess) ? std::clamp(m.shininess, 0.0f, 1000.0f) : 0.0f;
  d.roughness = 1.0f - std::sqrt(ns / 1000.0f);
  if (!m.diffuse_texname.empty()) {
    const auto it = r.image_of.find(m.diffuse_texname);
    d.image = it != r.image_of.end() ? it->second : load_image(r, m.diffuse_texname, d.name);
    r.image_of[m.diffuse_texname] = d.image;
  }
  if (!m.bump_texname.empty() || !m.normal_texname.empty() || !m.specular_texname.empty() ||
      !m.alpha_texname.empty())
    r.out.warnings.push_back("material " + d.name + ": only the diffuse texture (map_Kd) is carried over");
  return d;
}

// The material of faces without one, made on first use.
int32_t default_material(ObjReader& r) {
  if (r.default_material < 0) {
    ImportMaterial d;
    d.name = "default";
    d.base[0] = d.base[1] = d.base[2] = 0.8f;
    r.out.materials.push_back(d);
    r.default_material = static_cast<int32_t>(r.out.materials.size()) - 1;
  }
  return r.default_material;
}

// A shape's faces by material, materials in order of first use; `starts`
// gets each face's first index.
struct FacesByMaterial {
  std::map<int, std::vector<size_t>> lists;
  std::vector<int> order;
  std::vector<size_t> starts;
};

FacesByMaterial faces_by_material(const ObjReader& r, const tinyobj::shape_t& shape) {
  const tinyobj::mesh_t& mesh = shape.mesh;
  const size_t faces = mesh.num_face_vertices.size();
  if (mesh.indices.size() < faces * 3 || mesh.material_ids.size() < faces)
    throw InputError(r.name, shape.name, "the parsed faces are inconsistent");
  FacesByMaterial out;
  out.starts.resize(faces);
  size_t at = 0;
  for (size_t f = 0; f < faces; ++f) {
    out.starts[f] = at;
    at += mesh.num_face_vertices[f];
    if (mesh.num_face_vertices[f] != 3 || at > mesh.indices.size())
      throw InputError(r.name, shape.name, "a face that is not a triangle after triangulation");
    int mid = mesh.material_ids[f];
    if (mid < 0 || static_cast<size_t>(mid) >= r.materials.size()) mid = -1;
    if (!out.lists.count(mid)) out.order.push_back(mid);
    out.lists[mid].push_back(f);
  }
  return out;
}

// The corner of face corner `ix` in `group`, checked against the file's arrays.
Corner corner(const ObjReader& r, const tinyobj::shape_t& shape, const tinyobj::index_t& ix, int64_t group) {
  if (ix.vertex_index < 0 || ix.vertex_index >= r.nv)
    throw InputError(r.name, shape.name, "a face names vertex " + std::to_string(ix.vertex_index + 1) +
                                             ", there are " + std::to_string(r.nv));
  Corner c{ix.vertex_index, ix.texcoord_index >= 0 && ix.texcoord_index < r.nt ? ix.texcoord_index : -1,
           ix.normal_index >= 0 && ix.normal_index < r.nn ? ix.normal_index : -1, 0};
  if (c.n < 0) c.group = group;
  return c;
}

// An object's vertices, one per distinct corner, and its faces. Corners
// without a normal get, per (position, smoothing group), the sum of the face
// normals around it; flat faces (group 0) keep their own.
void fill_object(const ObjReader& r, const tinyobj::shape_t& shape, const FacesByMaterial& faces,
                 const std::vector<size_t>& list, ImportObject& o) {
  const tinyobj::mesh_t& mesh = shape.mesh;
  bool any_uv = false;
  std::map<Corner, int32_t> corners;
  std::map<std::pair<int, int64_t>, _VNT_VECTOR> smooth;
  for (size_t f : list) {
    const unsigned sg = f < mesh.smoothing_group_ids.size() ? mesh.smoothing_group_ids[f] : 0;
    const int64_t group = sg ? static_cast<int64_t>(sg) : -1 - static_cast<int64_t>(f);
    int32_t c3[3];
    _VNT_VECTOR p[3];
    for (int k = 0; k < 3; ++k) {
      const Corner c = corner(r, shape, mesh.indices[faces.starts[f] + static_cast<size_t>(k)], group);
      if (c.t >= 0) any_uv = true;
      p[k] = r.position(c.v);
      auto [it, fresh] = corners.emplace(c, static_cast<int32_t>(o.v.size()));
      if (fresh) {
        if (static_cast<int64_t>(o.v.size()) >= ImportLimits::kVertices)
          throw InputError(r.name, shape.name, "more than " + std::to_string(ImportLimits::kVertices) + " vertices");
        o.v.push_back(p[k]);
        o.n.push_back(c.n >= 0 ? unit(r.normal(c.n)) : _VNT_VECTOR{0, 0, 0});
        const float* t = c.t >= 0 ? &r.attrib.texcoords[static_cast<size_t>(c.t) * 2] : nullptr;
        // OBJ's v runs upwards; the texture loader's rows run downwards.
        o.uv.push_back(t ? _VNT_TEXTCOORD{t[0], 1.0f - t[1]} : _VNT_TEXTCOORD{0, 0});
      }
      c3[k] = it->second;
    }
    const _VNT_VECTOR e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    const _VNT_VECTOR e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    const _VNT_VECTOR fn{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    for (int k = 0; k < 3; ++k) {
      _VNT_VECTOR& acc = smooth[{mesh.indices[faces.starts[f] + static_cast<size_t>(k)].vertex_index, group}];
      acc = {acc.x + fn.x, acc.y + fn.y, acc.z + fn.z};
    }
    o.f.push_back({c3[0], c3[1], c3[2]});
  }
  for (const auto& [c, i] : corners)
    if (c.n < 0) o.n[static_cast<size_t>(i)] = unit(smooth[{c.v, c.group}]);
  if (!any_uv) o.uv.clear();
}

// One object per material of a shape, within the importer's limits.
void add_shape(ObjReader& r, const tinyobj::shape_t& shape) {
  if (!shape.lines.indices.empty() || !shape.points.indices.empty())
    r.out.warnings.push_back((shape.name.empty() ? std::string("a group") : shape.name) +
                             ": points and lines are not carried over");
  if (shape.mesh.num_face_vertices.empty()) return;
  const FacesByMaterial faces = faces_by_material(r, shape);
  for (int mid : faces.order) {
    const std::vector<size_t>& list = faces.lists.at(mid);
    if (static_cast<int64_t>(list.size()) > ImportLimits::kFaces)
      throw InputError(r.name, shape.name, "more than " + std::to_string(ImportLimits::kFaces) + " faces");
    ImportObject o;
    o.name = shape.name.empty() ? "object " + std::to_string(r.out.objects.size()) : shape.name;
    if (faces.order.size() > 1 && mid >= 0) o.name += "#" + r.materials[static_cast<size_t>(mid)].name;
    o.material = mid < 0 ? default_material(r) : mid;
    fill_object(r, shape, faces, list, o);
    for (const _VNT_VECTOR& v : o.v)
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        throw InputError(r.name, shape.name, "a vertex position is not a finite number");
    r.scene_vertices += static_cast<int64_t>(o.v.size());
    if (r.scene_vertices > ImportLimits::kSceneVertices)
      throw InputError(r.name, "", "more than " + std::to_string(ImportLimits::kSceneVertices) + " vertices in all");
    if (r.out.objects.size() >= static_cast<size_t>(ImportLimits::kObjects))
      throw InputError(r.name, "", "more than " + std::to_string(ImportLimits::kObjects) + " objects");
    r.out.objects.push_back(std::move(o));
  }
}

}  // namespace

ImportModel ImportObj(const fs::path& path, const ImportOptions& options) {
  ObjReader r;
  r.name = path.string();
  r.path = path;
  r.scale = options.scale;
  parse(r);
  for (const tinyobj::material_t& m : r.materials) r.out.materials.push_back(material(r, m));
  for (const tinyobj::shape_t& shape : r.shapes) add_shape(r, shape);
  if (r.out.materials.size() > static_cast<size_t>(ImportLimits::kMaterials))
    throw InputError(r.name, "", "more than " + std::to_string(ImportLimits::kMaterials) + " materials");
  return std::move(r.out);
}

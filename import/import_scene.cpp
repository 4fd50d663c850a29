// The importer's common half: picks the reader by file type, turns the model
// into scene records (materials, objects with their face tables, camera
// tracks, lights) and writes the scene and its images. See import.h.
#include "import.h"
#include "import_files.h"

#include "InputError.h"
#include "scene.h"
#include "scene_file.h"
#include "vector.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

_VNT_VECTOR add(_VNT_VECTOR a, _VNT_VECTOR b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
_VNT_VECTOR sub(_VNT_VECTOR a, _VNT_VECTOR b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
_VNT_VECTOR scale(_VNT_VECTOR a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(_VNT_VECTOR a, _VNT_VECTOR b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
_VNT_VECTOR unit(_VNT_VECTOR a) {
  const float l = std::sqrt(dot(a, a));
  return l > 1e-20f ? scale(a, 1.0f / l) : _VNT_VECTOR{0, -1, 0};
}

// The bounding sphere of a box, in float: its centre and half its diagonal
// (1 for a box without size).
_VNT_VECTOR centre(const VecBox& b) { return scale(add(b.lo, b.hi), 0.5f); }
float radius(const VecBox& b) {
  const float r = 0.5f * std::sqrt(dot(sub(b.hi, b.lo), sub(b.hi, b.lo)));
  return r > 1e-4f && std::isfinite(r) ? r : 1.0f;
}

_VNT_MATERIAL scene_material(const ImportMaterial& m, const std::vector<ImportImage>& images) {
  _VNT_MATERIAL r{};
  r.name.assign(m.name);
  const _VNT_RGB base{m.base[0], m.base[1], m.base[2]};
  const _VNT_RGB em{m.emissive[0], m.emissive[1], m.emissive[2]};
  r.receivelight = !m.unlit;
  if (m.unlit) {
    // Unlit: the ambient colour is the drawn colour.
    r.ambient = {std::min(base.r + em.r, 1.0f), std::min(base.g + em.g, 1.0f), std::min(base.b + em.b, 1.0f)};
  } else {
    // Lit: GL's global ambient (0.2) times the ambient colour gives a fifth
    // of the base colour in the shade, plus the emission in full.
    r.ambient = {base.r + 5.0f * em.r, base.g + 5.0f * em.g, base.b + 5.0f * em.b};
  }
  r.diffuse = base;
  const float shine = 1.0f - m.roughness;
  const float spec = 0.04f + 0.5f * shine * shine;
  r.specular = {spec, spec, spec};
  r.shine = static_cast<int32_t>(std::lround(4.0f + 100.0f * shine));
  r.texturebits = 24;
  if (m.image >= 0 && static_cast<size_t>(m.image) < images.size()) {
    r.textured = 1;
    r.texturename.assign(images[static_cast<size_t>(m.image)].name);
  }
  r.utile = r.vtile = 1.0f;
  r.magtype = 3;
  r.constantalpha = m.alpha == ImportMaterial::Alpha::Blend ? m.base[3] : 1.0f;
  r.transparency = 1.0f - r.constantalpha;
  r.alphatest = m.alpha == ImportMaterial::Alpha::Mask ? std::max(m.cutoff, 0.001f) : 0.0f;
  r.blend = m.alpha == ImportMaterial::Alpha::Blend ? 2 : 0;
  r.depthtest = m.alpha == ImportMaterial::Alpha::Blend ? 1 : 0;
  r.depthfunc = 1;  // LEQUAL
  r.envcolor = {1, 1, 1};
  r.envalpha = 1.0f;
  return r;
}

}  // namespace

// ---- model to scene ------------------------------------------------------------------

namespace {

// Where the model is and how long it moves: the bounding sphere of
// everything the objects can cover over their tracks, and the last frame.
struct ModelExtent {
  _VNT_VECTOR centre;
  float radius;
  int32_t last;
};

ModelExtent model_extent(const ImportModel& model) {
  VecBox bounds;
  for (const ImportObject& o : model.objects) VecBoxAddTrack(bounds, o.v, o.poskeys);
  return {centre(bounds), radius(bounds), std::max(model.last_frame, 1)};
}

// One object per model object; its arrays move into the builder.
void add_object(SceneBuilder& b, ImportObject& io, const ImportMaterial& im) {
  _VNT_OBJECT& o = b.Object(io.name);
  o.material = io.material;
  o.backfacecull = im.double_sided ? 0 : 1;
  // Transparent objects after the opaque ones, cut-outs last (the passes of
  // the configuration text).
  o.passno = im.alpha == ImportMaterial::Alpha::Blend ? 1 : im.alpha == ImportMaterial::Alpha::Mask ? 2 : 0;
  o.pivot = io.pivot;
  std::vector<_VNT_FACE> welded = SceneWeldFaces(io.v, io.f, 0.0f);
  b.Mesh(o, std::move(io.v), std::move(io.n), std::move(io.uv), std::move(io.f));
  o.hasnormals = 1;
  b.Neighbours(o, std::move(welded));
  b.ObjectKeys(o, std::move(io.poskeys));
  o.rotkeycount = static_cast<int32_t>(io.rotkeys.size());
  o.rotkeys = b.Keep(std::move(io.rotkeys));
  o.scalekeycount = static_cast<int32_t>(io.scalekeys.size());
  o.scalekeys = b.Keep(std::move(io.scalekeys));
}

// The file's camera, aimed at the model's centre depth.
void file_camera(SceneBuilder& b, const ImportCamera& c, const ModelExtent& m, std::vector<_VNT_KEYVECTOR>& pos,
                 std::vector<_VNT_KEYVECTOR>& target) {
  _VNT_SCENE& s = b.scene;
  float reach = m.radius;
  for (size_t k = 0; k < c.eye.size(); ++k) {
    const _VNT_VECTOR eye{c.eye[k].x, c.eye[k].y, c.eye[k].z};
    _VNT_VECTOR fwd = unit(c.forward[k]);
    float d = dot(sub(m.centre, eye), fwd);
    if (!(d > m.radius * 0.1f)) d = m.radius;
    reach = std::max(reach, std::sqrt(dot(sub(m.centre, eye), sub(m.centre, eye))) + m.radius);
    // The camera's up is always +Z: looking straight up or down needs a
    // nudge to keep the view defined.
    if (std::abs(fwd.z) > 0.9999f) fwd = unit({fwd.x, fwd.y + 0.001f, fwd.z});
    const _VNT_VECTOR t = add(eye, scale(fwd, d));
    pos.push_back(c.eye[k]);
    target.push_back({c.eye[k].frame, t.x, t.y, t.z});
  }
  s.camerafov = c.fov;
  s.cameranear = c.near > 0 ? c.near : std::max(reach * 0.001f, 1e-3f);
  s.camerafar = c.far > 0 ? c.far : reach * 2.0f;
}

// One that frames the whole model from the front, to the right and above.
void framing_camera(SceneBuilder& b, const ModelExtent& m, std::vector<_VNT_KEYVECTOR>& pos,
                    std::vector<_VNT_KEYVECTOR>& target) {
  _VNT_SCENE& s = b.scene;
  s.camerafov = 0.8f;  // about 46 degrees
  const float d = m.radius / std::sin(s.camerafov * 0.5f) * 1.05f;
  const _VNT_VECTOR eye = add(m.centre, scale(unit({0.55f, -1.0f, 0.45f}), d));
  pos.push_back({0, eye.x, eye.y, eye.z});
  target.push_back({0, m.centre.x, m.centre.y, m.centre.z});
  s.cameranear = std::max(d - 2.0f * m.radius, d * 0.01f);
  s.camerafar = d + 2.0f * m.radius;
}

void add_camera(SceneBuilder& b, const ImportModel& model, const ModelExtent& m) {
  std::vector<_VNT_KEYVECTOR> pos, target;
  if (!model.camera.empty())
    file_camera(b, model.camera[0], m, pos, target);
  else
    framing_camera(b, m, pos, target);
  // A still camera holds its one key to the last frame.
  if (pos.size() == 1) {
    pos.push_back(pos[0]);
    pos[1].frame = std::max(m.last, pos[0].frame + 1);
    target.push_back(target[0]);
    target[1].frame = pos[1].frame;
  }
  b.CameraTracks(std::move(pos), std::move(target));
}

// The first eight lights of the file, or one key light over the camera's
// shoulder. Every light of the engine is a point light: a sun stands far off
// against its direction.
void add_lights(SceneBuilder& b, ImportModel& model, const ModelExtent& m, std::vector<std::string>& warnings) {
  for (size_t k = VNT_LIGHTS; k < model.lights.size(); ++k)
    warnings.push_back("light " + model.lights[k].name + ": more than eight lights, not carried over");
  if (model.lights.empty()) {
    ImportLight d;
    d.name = "default";
    d.pos = add(m.centre, scale(unit({0.4f, -1.0f, 0.9f}), m.radius * 4.0f));
    model.lights.push_back(d);
  }
  for (size_t k = 0; k < model.lights.size() && k < static_cast<size_t>(VNT_LIGHTS); ++k) {
    ImportLight& l = model.lights[k];
    _VNT_LIGHT& L = b.Light(l.name);
    L.pos = l.directional ? sub(m.centre, scale(unit(l.dir), m.radius * 20.0f)) : l.pos;
    L.ambient = {0, 0, 0};
    L.diffuse = l.colour;
    L.specular = l.colour;
    if (!l.directional) b.LightKeys(L, std::move(l.poskeys));
  }
}

}  // namespace

ImportResult ImportBuildScene(ImportModel model, const std::string& name) {
  ImportResult r;
  r.warnings = std::move(model.warnings);
  if (model.objects.empty()) throw InputError(name, "", "holds no mesh to import");
  r.images = std::move(model.images);
  SceneBuilder& b = r.parts;
  b.scene.name.assign(fs::path(name).stem().string());
  for (const ImportMaterial& m : model.materials) b.Material(scene_material(m, r.images));
  const ModelExtent extent = model_extent(model);
  for (ImportObject& io : model.objects) add_object(b, io, model.materials[static_cast<size_t>(io.material)]);
  add_camera(b, model, extent);
  add_lights(b, model, extent, r.warnings);
  r.scene = b.Finish();
  return r;
}

ImportResult ImportModelFile(const fs::path& path, const ImportOptions& options) {
  const std::string name = path.string();
  if (!(options.scale > 0) || !std::isfinite(options.scale))
    throw InputError(name, "", "the scale must be a positive number");
  if (!(options.frames_per_second > 0) || options.frames_per_second > 1000)
    throw InputError(name, "", "frames per second must be above 0 and at most 1000");
  const std::string ext = lower(path.extension().string());
  ImportModel model;
  if (ext == ".gltf" || ext == ".glb") {
    const std::vector<uint8_t> bytes = ImportReadFile(path, ImportLimits::kFileBytes);
    model = ImportGltf(bytes, name, path.parent_path().empty() ? fs::path(".") : path.parent_path(), options);
  } else if (ext == ".obj") {
    model = ImportObj(path, options);
  } else {
    throw InputError(name, "", "not a model this importer reads (.gltf, .glb or .obj)");
  }
  return ImportBuildScene(std::move(model), name);
}

void ImportWrite(const ImportResult& result, const fs::path& out, const fs::path& textures) {
  const std::vector<uint8_t> bytes = SaveSceneBytes(result.scene, false);
  {
    // What is written must load back (the same check as every other writer
    // of the scene tool).
    _VNT_SCENE check{};
    SceneMemoryInput in(bytes, out.string());
    ReadScene(check, in);
    FreeScene(check);
  }
  auto folder = [](const fs::path& dir) {
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) throw InputError(dir.string(), "", "cannot create the folder: " + ec.message());
  };
  folder(out.parent_path());
  if (!result.images.empty()) folder(textures);
  auto write = [](const fs::path& p, const uint8_t* data, size_t n) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) throw InputError(p.string(), "", std::string("cannot create the file: ") + std::strerror(errno));
    const bool wrote = std::fwrite(data, 1, n, f) == n;
    if ((std::fclose(f) != 0) || !wrote) throw InputError(p.string(), "", "write error");
  };
  for (const ImportImage& im : result.images) write(textures / im.name, im.bytes.data(), im.bytes.size());
  write(out, bytes.data(), bytes.size());
}

// qel-scene: looks inside scene files (".vnt"), converts them to and from
// JSON, and applies configuration text, without GL and without a display.
//
//   qel-scene info FILE.vnt                 short human summary
//   qel-scene json FILE.vnt                 the loaded scene as one JSON object (stdout)
//   qel-scene build FILE.json -o OUT.vnt [--plain]
//   qel-scene save FILE.vnt -o OUT.vnt [--plain]
//   qel-scene config FILE.vnt -o OUT.cfg    configuration text of the scene
//   qel-scene apply FILE.vnt CONFIG -o OUT.vnt [--plain] [--lenient]
//   qel-scene dump FILE.vnt BASE            geometry as BASE + "v" and BASE + "f"
//   qel-scene validate FILE.vnt...          every problem of every file
//   qel-scene import MODEL -o OUT.vnt [--textures DIR] [--scale S] [--frames-per-second F]
//                                           glTF 2.0 (.gltf, .glb) or OBJ to a scene
//
// `apply` refuses a configuration text with any line that cannot be applied
// as written (a name that matches no record, an unknown key, a value that is
// not a number, ...): it writes nothing and names every such line. With
// --lenient it applies them the format's way (a name that matches nothing
// addresses record 0, a value that is not a number reads as 0) and names
// them as warnings.
//
// Exit codes (ExitCode.h): 0 success; 1 a file could not be read or written
// or is not a valid scene, or a configuration text has lines that cannot be
// applied as written, the message naming the file and the problem
// (FileFailed); 2 a bad command line (ToolUsage); 5 `import` of a model (or
// a file it needs) that cannot be read or holds no mesh (BadAsset); 6 out of
// memory (OutOfMemory). Import warnings go to standard error, one line each.
// Only the JSON goes to standard output for `json`; log lines go to standard
// error.
//
// JSON form: the keys are the record field names (scene, "materials",
// "objects", "lights", the emitter settings as "particle"); vectors and
// colours are arrays, keys are [frame, x, y, z] and [frame, q0, q1, q2, q3],
// faces [a, b, c], uvs [u, v], the matrix 16 numbers in file order; an absent
// array is null; strings are their bytes read as Latin-1; floats are written
// so that they read back to the same 32-bit value (non-finite ones as the
// strings "nan", "inf", "-inf"). The working arrays and GL names are left
// out. `build` reads the same form: derived fields (maxpass, facenormals,
// ease arrays, ...) are ignored, a missing count is taken from its array's
// length, and missing neighbours are computed from origfaces (or faces).
#include "Base.h"
#include "ExitCode.h"
#include "OutputFile.h"
#include "InputError.h"
#include "InputFile.h"
#include "import.h"
#include "scene.h"
#include "scene_builder.h"
#include "scene_config.h"
#include "scene_fields.h"
#include "scene_file.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Insertion-ordered keys and float numbers: dumping a float prints the
// shortest text that reads back to the same float.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// A scene record that gives everything back when it goes.
struct ToolScene {
  _VNT_SCENE scene{};
  ToolScene() = default;
  ToolScene(const ToolScene&) = delete;
  ToolScene& operator=(const ToolScene&) = delete;
  ~ToolScene() { FreeScene(scene); }
};

// Writes the scene to `out`, after checking that the bytes load back as a
// valid scene (so no tool ever writes a file the show would refuse).
void ToolSave(const _VNT_SCENE& scene, const std::string& out, bool plain, const std::string& source) {
  const std::vector<uint8_t> bytes = SaveSceneBytes(scene, plain);
  {
    ToolScene check;
    SceneMemoryInput in(bytes, source);
    ReadScene(check.scene, in);
  }
  SceneWriteFile(out, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, kTextFileMessages);
}

// ---- scene to JSON ----------------------------------------------------------------

Json JFloat(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

Json JStr(const string255& s) {
  // Latin-1 to UTF-8.
  std::string out;
  for (char ch : s.view()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Json JBool(vbool b) { return b != 0; }

template <typename T>
T JAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Json JFloats(const uint8_t* p, int n) {
  Json a = Json::array();
  for (int i = 0; i < n; ++i) a.push_back(JFloat(JAt<float>(p + 4 * i)));
  return a;
}

// One value, or one array element, of a described field.
Json JValue(FieldKind kind, const uint8_t* p) {
  switch (kind) {
    case FieldKind::Byte: return JAt<uint8_t>(p);
    case FieldKind::Bool: return JBool(JAt<vbool>(p));
    case FieldKind::Int: return JAt<int32_t>(p);
    case FieldKind::Float: return JFloat(JAt<float>(p));
    case FieldKind::Text: return JStr(*reinterpret_cast<const string255*>(p));
    case FieldKind::Vector: return JFloats(p, 3);
    case FieldKind::Rgba: return JFloats(p, 4);
    case FieldKind::Matrix: return JFloats(p, 16);
    case FieldKind::Word: return JAt<uint16_t>(p);
    case FieldKind::TexCoord: return JFloats(p, 2);
    case FieldKind::Face: return Json::array({JAt<int32_t>(p), JAt<int32_t>(p + 4), JAt<int32_t>(p + 8)});
    case FieldKind::KeyVector: return Json::array({JAt<int32_t>(p), JFloat(JAt<float>(p + 4)), JFloat(JAt<float>(p + 8)),
                                                   JFloat(JAt<float>(p + 12))});
    case FieldKind::KeyQuat:
      return Json::array({JAt<int32_t>(p), JFloat(JAt<float>(p + 4)), JFloat(JAt<float>(p + 8)),
                          JFloat(JAt<float>(p + 12)), JFloat(JAt<float>(p + 16))});
  }
  return nullptr;
}

// n elements of `size` bytes at p; null when p is null or n is negative.
template <typename F>
Json JArray(const uint8_t* p, int64_t n, size_t size, F each) {
  if (!p || n < 0) return nullptr;
  Json a = Json::array();
  for (int64_t i = 0; i < n; ++i) a.push_back(each(p + static_cast<size_t>(i) * size));
  return a;
}

struct JContext {
  const SceneArrays& arrays;
  bool rebuilt;  // neighbours were searched again (files older than 1.2)
};

// A described record: every field the JSON form shows, in declaration order.
Json JRecord(std::span<const SceneField> fields, const uint8_t* rec, const JContext& c) {
  Json j = Json::object();
  for (const SceneField& f : fields) {
    const uint8_t* at = rec + f.offset;
    const int32_t count = f.countoffset >= 0 ? JAt<int32_t>(rec + f.countoffset) : 0;
    const auto sub = [&](const uint8_t* r) { return JRecord(f.sub, r, c); };
    // As in the file: a value kept at its zero default is left out.
    if (f.when == ChunkWhen::NonZero && JValue(f.kind, at) == 0) continue;
    switch (f.shape) {
      case FieldShape::Value:
      case FieldShape::Count:
      case FieldShape::Table: j[f.name] = JValue(f.kind, at); break;
      case FieldShape::Record: j[f.name] = sub(at); break;
      case FieldShape::Records:
        if (f.countoffset < 0)
          j[f.name] = JArray(at, VNT_LIGHTS, f.stride, sub);
        else
          j[f.name] = JArray(JAt<const uint8_t*>(at), count, f.stride, sub);
        break;
      case FieldShape::Array:
      case FieldShape::Derived: {
        const auto* p = JAt<const uint8_t*>(at);
        const size_t size = static_cast<size_t>(SceneElementSize(SceneFieldType(f.kind)));
        // Derived arrays, and neighbours searched again, hold one element per
        // count; an array the reader allocated shows its whole length.
        int64_t n = c.arrays.Elements(p, size);
        if (n < 0 || f.shape == FieldShape::Derived || (c.rebuilt && std::string_view(f.name) == "neighbours"))
          n = count;
        j[f.name] = JArray(p, n, size, [&](const uint8_t* e) { return JValue(f.kind, e); });
        break;
      }
    }
  }
  return j;
}

Json JScene(const _VNT_SCENE& s, const SceneArrays& arrays) {
  const JContext c{arrays, s.versionmajor == 1 && s.versionminor < 2};
  return JRecord(SceneFieldsScene(), reinterpret_cast<const uint8_t*>(&s), c);
}

// Indented output that keeps arrays of plain values on one line, so that a
// mesh reads one vertex or face per line.
void JWrite(const Json& j, int depth, std::string& out) {
  const std::string pad(size_t(depth) + 1, ' '), close(size_t(depth), ' ');
  if (j.is_object()) {
    if (j.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out += pad + Json(it.key()).dump() + ": ";
      JWrite(it.value(), depth + 1, out);
    }
    out += "\n" + close + "}";
  } else if (j.is_array()) {
    const bool flat = std::none_of(j.begin(), j.end(), [](const Json& e) { return e.is_structured(); });
    if (flat || j.empty()) {
      out += '[';
      for (size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + j[i].dump();
      out += ']';
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < j.size(); ++i) {
      if (i) out += ",\n";
      out += pad;
      JWrite(j[i], depth + 1, out);
    }
    out += "\n" + close + "]";
  } else {
    out += j.dump();
  }
}

// ---- JSON to scene ------------------------------------------------------------------

// The arrays of a scene built from JSON live in a SceneBuilder (`store`);
// the scene record itself starts zero-filled and gets only what the JSON
// gives.

struct BuildReader {
  std::string file;

  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw InputError(file, where, what);
  }

  // The member `key` of `obj`, or null when it is absent.
  static const Json* Member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }

  float Float(const Json& v, const std::string& where) const {
    if (v.is_number()) {
      const double d = v.get<double>();
      if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX)) Fail(where, "number outside the float range");
      return static_cast<float>(d);
    }
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
      if (s == "inf") return std::numeric_limits<float>::infinity();
      if (s == "-inf") return -std::numeric_limits<float>::infinity();
    }
    Fail(where, "expected a number");
  }

  int64_t Integer(const Json& v, const std::string& where, int64_t lo, int64_t hi) const {
    if (!v.is_number_integer()) Fail(where, "expected an integer");
    const int64_t i = v.is_number_unsigned()
                          ? static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT64_MAX)))
                          : v.get<int64_t>();
    if (i < lo || i > hi) Fail(where, std::to_string(i) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return i;
  }

  void Get(const Json& obj, const char* key, const std::string& at, float& out) const {
    if (const Json* v = Member(obj, key)) out = Float(*v, at + key);
  }
  void Get(const Json& obj, const char* key, const std::string& at, int32_t& out) const {
    if (const Json* v = Member(obj, key)) out = int32_t(Integer(*v, at + key, INT32_MIN, INT32_MAX));
  }
  void Get(const Json& obj, const char* key, const std::string& at, uint8_t& out) const {
    if (const Json* v = Member(obj, key)) {
      if (v->is_boolean())
        out = v->get<bool>() ? 1 : 0;
      else
        out = uint8_t(Integer(*v, at + key, 0, 255));
    }
  }
  void Get(const Json& obj, const char* key, const std::string& at, string255& out) const {
    const Json* v = Member(obj, key);
    if (!v) return;
    if (!v->is_string()) Fail(at + key, "expected a string");
    // UTF-8 to Latin-1.
    const std::string& s = v->get_ref<const std::string&>();
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        bytes += char(c);
      } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
        bytes += char(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
      } else {
        Fail(at + key, "character outside Latin-1");
      }
    }
    if (bytes.size() > 255) Fail(at + key, "longer than 255 characters");
    std::memset(&out, 0, sizeof out);
    out.assign(bytes);
  }
  // Fixed-length list of floats into consecutive floats.
  void Floats(const Json& obj, const char* key, const std::string& at, float* out, size_t n) const {
    const Json* v = Member(obj, key);
    if (!v) return;
    if (!v->is_array() || v->size() != n) Fail(at + key, "expected " + std::to_string(n) + " numbers");
    for (size_t i = 0; i < n; ++i) out[i] = Float((*v)[i], at + key + "[" + std::to_string(i) + "]");
  }
  // An array member of `kind` elements: null or absent gives null.
  uint8_t* Elements(SceneBuilder& store, const Json& obj, const char* key, const std::string& at, int32_t& count,
                    FieldKind kind) const {
    const Json* v = Member(obj, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_array()) Fail(at + key, "expected an array or null");
    if (v->size() > size_t(INT32_MAX)) Fail(at + key, "too many elements");
    const size_t size = static_cast<size_t>(SceneElementSize(SceneFieldType(kind)));
    uint8_t* p = store.Zeroed<uint8_t>(v->size() * size);
    for (size_t i = 0; i < v->size(); ++i) Element(kind, (*v)[i], at + key + "[" + std::to_string(i) + "]", p + i * size);
    if (count < 0) count = int32_t(v->size());
    return p;
  }

  void Element(FieldKind kind, const Json& v, const std::string& where, uint8_t* dst) const {
    const auto put = [dst](const auto& e) { std::memcpy(dst, &e, sizeof e); };
    switch (kind) {
      case FieldKind::Word: put(uint16_t(Integer(v, where, 0, 65535))); break;
      case FieldKind::Vector: put(Vec(v, where)); break;
      case FieldKind::TexCoord: put(Uv(v, where)); break;
      case FieldKind::Face: put(Face(v, where)); break;
      case FieldKind::KeyVector: put(Key(v, where)); break;
      case FieldKind::KeyQuat: put(Quat(v, where)); break;
      default: break;
    }
  }

  std::vector<float> Numbers(const Json& v, const std::string& where, size_t n) const {
    if (!v.is_array() || v.size() != n) Fail(where, "expected " + std::to_string(n) + " numbers");
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = Float(v[i], where);
    return out;
  }
  _VNT_VECTOR Vec(const Json& v, const std::string& where) const {
    const auto f = Numbers(v, where, 3);
    return {f[0], f[1], f[2]};
  }
  _VNT_TEXTCOORD Uv(const Json& v, const std::string& where) const {
    const auto f = Numbers(v, where, 2);
    return {f[0], f[1]};
  }
  _VNT_FACE Face(const Json& v, const std::string& where) const {
    if (!v.is_array() || v.size() != 3) Fail(where, "expected [a, b, c]");
    return {int32_t(Integer(v[0], where, INT32_MIN, INT32_MAX)), int32_t(Integer(v[1], where, INT32_MIN, INT32_MAX)),
            int32_t(Integer(v[2], where, INT32_MIN, INT32_MAX))};
  }
  _VNT_KEYVECTOR Key(const Json& v, const std::string& where) const {
    if (!v.is_array() || v.size() != 4) Fail(where, "expected [frame, x, y, z]");
    return {int32_t(Integer(v[0], where, INT32_MIN, INT32_MAX)), Float(v[1], where), Float(v[2], where),
            Float(v[3], where)};
  }
  _VNT_KEYQUAT Quat(const Json& v, const std::string& where) const {
    if (!v.is_array() || v.size() != 5) Fail(where, "expected [frame, q0, q1, q2, q3]");
    return {int32_t(Integer(v[0], where, INT32_MIN, INT32_MAX)), Float(v[1], where), Float(v[2], where),
            Float(v[3], where), Float(v[4], where)};
  }

  // A count member, or -1 when absent (then the array's length is taken).
  int32_t Count(const Json& obj, const char* key, const std::string& at) const {
    const Json* v = Member(obj, key);
    if (!v) return -1;
    return int32_t(Integer(*v, at + key, 0, INT32_MAX));
  }

  // The array, when present, must hold exactly `count` elements: the writer
  // takes that many from it.
  void Length(const void* p, size_t have, int32_t count, const std::string& where) const {
    if (p && have != size_t(count))
      Fail(where, "has " + std::to_string(have) + " entries, the count is " + std::to_string(count));
  }
};

size_t JsonSize(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? it->size() : 0;
}

// The values of a described record the JSON form reads back, in
// declaration order; the embedded emitter settings as a nested object.
void BuildValues(const BuildReader& r, const Json& j, const std::string& p, std::span<const SceneField> fields,
                 uint8_t* rec) {
  for (const SceneField& f : fields) {
    if (f.json != JsonUse::Both) continue;
    uint8_t* at = rec + f.offset;
    if (f.shape == FieldShape::Record) {
      if (const Json* sub = BuildReader::Member(j, f.name)) {
        if (!sub->is_object()) r.Fail(p + f.name, "expected an object");
        BuildValues(r, *sub, p + f.name + ".", f.sub, at);
      }
      continue;
    }
    switch (f.kind) {
      case FieldKind::Byte:
      case FieldKind::Bool: r.Get(j, f.name, p, *at); break;
      case FieldKind::Int: r.Get(j, f.name, p, *reinterpret_cast<int32_t*>(at)); break;
      case FieldKind::Float: r.Get(j, f.name, p, *reinterpret_cast<float*>(at)); break;
      case FieldKind::Text: r.Get(j, f.name, p, *reinterpret_cast<string255*>(at)); break;
      case FieldKind::Vector: r.Floats(j, f.name, p, reinterpret_cast<float*>(at), 3); break;
      case FieldKind::Rgba: r.Floats(j, f.name, p, reinterpret_cast<float*>(at), 4); break;
      case FieldKind::Matrix: r.Floats(j, f.name, p, reinterpret_cast<float*>(at), 16); break;
      default: break;
    }
  }
}

// The counts and arrays of a described record. A count is as given, or the
// length of the first of its arrays; an array present must hold that many.
void BuildArrays(const BuildReader& r, SceneBuilder& store, const Json& j, const std::string& p,
                 std::span<const SceneField> fields, uint8_t* rec) {
  std::vector<std::pair<int16_t, int32_t>> counts;  // offset, count as read (-1 absent)
  for (const SceneField& f : fields)
    if (f.shape == FieldShape::Count) counts.emplace_back(static_cast<int16_t>(f.offset), r.Count(j, f.name, p));
  const auto count = [&](int16_t at) -> int32_t& {
    return std::find_if(counts.begin(), counts.end(), [at](const auto& c) { return c.first == at; })->second;
  };
  for (const SceneField& f : fields) {
    if (f.shape != FieldShape::Array) continue;
    uint8_t* array = r.Elements(store, j, f.name, p, count(f.countoffset), f.kind);
    std::memcpy(rec + f.offset, &array, sizeof array);
  }
  for (auto& [at, n] : counts) {
    n = std::max(n, 0);
    std::memcpy(rec + at, &n, sizeof n);
  }
  for (const SceneField& f : fields) {
    if (f.shape != FieldShape::Array) continue;
    const uint8_t* array;
    std::memcpy(&array, rec + f.offset, sizeof array);
    r.Length(array, JsonSize(j, f.name), count(f.countoffset), p + f.name);
  }
}

void BuildMaterial(const BuildReader& r, const Json& j, const std::string& at, _VNT_MATERIAL& m) {
  if (!j.is_object()) r.Fail(at, "expected an object");
  BuildValues(r, j, at + ".", SceneFieldsMaterial(), reinterpret_cast<uint8_t*>(&m));
}

void BuildObject(const BuildReader& r, SceneBuilder& store, const Json& j, const std::string& at, _VNT_OBJECT& o) {
  if (!j.is_object()) r.Fail(at, "expected an object");
  const std::string p = at + ".";
  BuildValues(r, j, p, SceneFieldsObject(), reinterpret_cast<uint8_t*>(&o));

  BuildArrays(r, store, j, p, SceneFieldsObject(), reinterpret_cast<uint8_t*>(&o));

  // A pipeline may leave the neighbours to us.
  if (!o.neighbours && o.facecount > 0 && (o.origfaces || o.faces)) store.FindNeighbours(o);
}

void BuildLight(const BuildReader& r, SceneBuilder& store, const Json& j, const std::string& at, _VNT_LIGHT& l) {
  if (!j.is_object()) r.Fail(at, "expected an object");
  const std::string p = at + ".";
  BuildValues(r, j, p, SceneFieldsLight(), reinterpret_cast<uint8_t*>(&l));
  BuildArrays(r, store, j, p, SceneFieldsLight(), reinterpret_cast<uint8_t*>(&l));
}

void BuildScene(const BuildReader& r, SceneBuilder& store, const Json& j, _VNT_SCENE& s) {
  if (!j.is_object()) r.Fail("", "expected a JSON object");
  BuildValues(r, j, "", SceneFieldsScene(), reinterpret_cast<uint8_t*>(&s));

  int32_t mc = r.Count(j, "materialcount", ""), oc = r.Count(j, "objectcount", "");
  const size_t mj = JsonSize(j, "materials"), oj = JsonSize(j, "objects");
  if (mc < 0) mc = int32_t(std::min<size_t>(mj, INT32_MAX));
  if (oc < 0) oc = int32_t(std::min<size_t>(oj, INT32_MAX));
  if (size_t(mc) != mj) r.Fail("materials", std::to_string(mj) + " materials, materialcount is " + std::to_string(mc));
  if (size_t(oc) != oj) r.Fail("objects", std::to_string(oj) + " objects, objectcount is " + std::to_string(oc));
  s.materialcount = mc;
  s.objectcount = oc;
  s.materials = store.Zeroed<_VNT_MATERIAL>(size_t(mc));
  s.objects = store.Zeroed<_VNT_OBJECT>(size_t(oc));
  for (int32_t i = 0; i < mc; ++i)
    BuildMaterial(r, j["materials"][size_t(i)], "materials[" + std::to_string(i) + "]", s.materials[i]);
  for (int32_t i = 0; i < oc; ++i)
    BuildObject(r, store, j["objects"][size_t(i)], "objects[" + std::to_string(i) + "]", s.objects[i]);

  BuildArrays(r, store, j, "", SceneFieldsScene(), reinterpret_cast<uint8_t*>(&s));

  if (const Json* lights = BuildReader::Member(j, "lights")) {
    if (!lights->is_array() || lights->size() > size_t(VNT_LIGHTS)) r.Fail("lights", "expected at most 8 lights");
    for (size_t i = 0; i < lights->size(); ++i)
      BuildLight(r, store, (*lights)[i], "lights[" + std::to_string(i) + "]", s.lights[i]);
  }
}

// ---- commands ------------------------------------------------------------------------

std::string Fixed4(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", double(v));
  return buf;
}

int CmdInfo(const std::string& file) {
  ToolScene t;
  LoadSceneData(t.scene, file);
  const _VNT_SCENE& s = t.scene;
  int64_t faces = 0, vertices = 0;
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  std::vector<std::string> textures;
  auto texture = [&](const string255& name) {
    const std::string n(name.view());
    if (!n.empty() && std::find(textures.begin(), textures.end(), n) == textures.end()) textures.push_back(n);
  };
  for (int32_t i = 0; i < s.materialcount; ++i) {
    if (s.materials[i].textured) texture(s.materials[i].texturename);
    if (s.materials[i].envmap) texture(s.materials[i].envmaptexture);
  }
  for (int32_t i = 0; i < s.objectcount; ++i) {
    const _VNT_OBJECT& o = s.objects[i];
    faces += o.facecount;
    vertices += o.vertexcount;
    texture(o.particle.particletexture);
    for (int32_t v = 0; o.vertices && v < o.vertexcount; ++v) {
      const float c[3] = {o.vertices[v].x, o.vertices[v].y, o.vertices[v].z};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
      any = true;
    }
  }
  std::string lights;
  int enabled = 0;
  for (int l = 0; l < VNT_LIGHTS; ++l)
    if (s.lights[l].enabled) {
      lights += (enabled++ ? ", " : " (") + std::to_string(l) + " \"" + std::string(s.lights[l].name.view()) + "\"";
    }
  if (enabled) lights += ")";
  std::string out;
  out += "file:        " + file + "\n";
  out += "version:     " + std::to_string(s.versionmajor) + "." + std::to_string(s.versionminor) + "\n";
  out += "name:        " + std::string(s.name.view()) + "\n";
  out += "materials:   " + std::to_string(s.materialcount) + "\n";
  out += "objects:     " + std::to_string(s.objectcount) + "\n";
  out += "faces:       " + std::to_string(faces) + "\n";
  out += "vertices:    " + std::to_string(vertices) + "\n";
  out += "camera keys: " + std::to_string(s.cameraposcount) + " position, " + std::to_string(s.cameratargetcount) +
         " target\n";
  out += "lights:      " + std::to_string(enabled) + " enabled" + lights + "\n";
  out += "textures:    ";
  for (size_t i = 0; i < textures.size(); ++i) out += (i ? ", " : "") + textures[i];
  out += textures.empty() ? "none\n" : "\n";
  if (any)
    out += "bounds:      (" + Fixed4(lo[0]) + ", " + Fixed4(lo[1]) + ", " + Fixed4(lo[2]) + ") to (" + Fixed4(hi[0]) +
           ", " + Fixed4(hi[1]) + ", " + Fixed4(hi[2]) + ")\n";
  else
    out += "bounds:      none (no vertices)\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int CmdJson(const std::string& file) {
  ToolScene t;
  SceneArrays arrays;
  LoadSceneData(t.scene, file, arrays);
  std::string text;
  JWrite(JScene(t.scene, arrays), 0, text);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int CmdBuild(const std::string& file, const std::string& out, bool plain) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(SYS_OpenInputFile(file), std::fclose);
  if (!in) throw InputError(file, "", std::string("cannot open the file: ") + std::strerror(errno));
  Json j;
  try {
    j = Json::parse(in.get());
  } catch (const Json::exception& e) {
    throw InputError(file, "", std::string("not JSON: ") + e.what());
  }
  SceneBuilder store;
  _VNT_SCENE scene{};
  BuildScene(BuildReader{file}, store, j, scene);
  ToolSave(scene, out, plain, file);
  return 0;
}

// Loads `file` and hands the scene to `use`; 0 when nothing was thrown.
template <typename Use>
int WithScene(const std::string& file, Use&& use) {
  ToolScene t;
  LoadSceneData(t.scene, file);
  use(t.scene);
  return 0;
}

int CmdValidate(const std::vector<std::string>& files) {
  int failed = 0;
  for (const std::string& file : files) {
    std::vector<std::string> problems;
    try {
      ToolScene t;
      SceneFileInput in(file);
      SceneArrays arrays;
      ScanScene(t.scene, in, arrays);
      for (const SceneProblem& p : ValidateScene(t.scene, arrays)) problems.push_back(p.record + ": " + p.problem);
      if (problems.empty()) PrepareScene(t.scene);
    } catch (const InputError& e) {
      problems.push_back(e.position.empty() ? e.reason : e.position + ": " + e.reason);
    }
    if (problems.empty()) {
      std::printf("%s: ok\n", file.c_str());
    } else {
      ++failed;
      for (const std::string& p : problems) std::printf("%s: %s\n", file.c_str(), PrintableBytes(p).c_str());
    }
  }
  std::fflush(stdout);
  return static_cast<int>(failed ? ExitCode::FileFailed : ExitCode::Ok);
}

int CmdApply(const std::string& file, const std::string& config, const std::string& out, bool plain, bool lenient) {
  ToolScene t;
  LoadSceneData(t.scene, file);
  const std::vector<SceneConfigProblem> problems = LoadSceneConfig(t.scene, config);
  for (const SceneConfigProblem& p : problems)
    std::fprintf(stderr, "qel-scene: %s%s\n", lenient ? "warning: " : "",
                 SceneConfigProblemText(config, p, lenient).c_str());
  if (!problems.empty() && !lenient) {
    std::fprintf(stderr, "qel-scene: %s: %zu line%s cannot be applied as written; nothing written (--lenient applies "
                         "them the format's way)\n",
                 PrintableBytes(config).c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    return static_cast<int>(ExitCode::FileFailed);
  }
  ToolSave(t.scene, out, plain, out);
  return 0;
}

int CmdImport(const std::string& model, const std::string& out, std::string textures, const ImportOptions& opt) {
  ImportResult r;
  try {
    r = ImportModelFile(model, opt);
  } catch (const InputError& e) {
    std::fprintf(stderr, "qel-scene: %s\n", e.what());
    return static_cast<int>(ExitCode::BadAsset);
  }
  for (const std::string& w : r.warnings)
    std::fprintf(stderr, "qel-scene: warning: %s: %s\n", model.c_str(), PrintableBytes(w).c_str());
  if (textures.empty()) textures = (fs::path(out).parent_path() / "textures").string();
  ImportWrite(r, out, textures);
  const _VNT_SCENE& s = r.scene;
  int lights = 0;
  for (const _VNT_LIGHT& l : s.lights) lights += l.enabled ? 1 : 0;
  std::printf("%s: %d objects, %d materials, %zu textures in %s, %d lights, %d camera keys, %zu warnings\n",
              out.c_str(), s.objectcount, s.materialcount, r.images.size(), textures.c_str(), lights,
              s.cameraposcount, r.warnings.size());
  return 0;
}

// ---- the command table ------------------------------------------------------------

// Everything any command's line can give.
struct CommandLine {
  std::string file, out, config, base, textures;
  std::vector<std::string> files;
  bool plain = false, lenient = false;
  bool out_given = false;  // -o was given (perhaps as an empty name)
  ImportOptions import;
};

void add_file(CLI::App& c, CommandLine& o, const char* what) { c.add_option("FILE", o.file, what)->required(); }
void add_output(CLI::App& c, CommandLine& o, const char* what) {
  c.add_option("-o,--output", o.out, what)->required()->each([&o](const std::string&) { o.out_given = true; });
}
void add_scene_output(CLI::App& c, CommandLine& o) {
  add_output(c, o, "scene file to write");
  c.add_flag("--plain", o.plain, "store every chunk plain (unpacked)");
}

void declare_scene(CLI::App& c, CommandLine& o) { add_file(c, o, "scene file"); }
void declare_build(CLI::App& c, CommandLine& o) {
  add_file(c, o, "JSON file");
  add_scene_output(c, o);
}
void declare_save(CLI::App& c, CommandLine& o) {
  add_file(c, o, "scene file");
  add_scene_output(c, o);
}
void declare_config(CLI::App& c, CommandLine& o) {
  add_file(c, o, "scene file");
  add_output(c, o, "configuration file to write");
}
void declare_apply(CLI::App& c, CommandLine& o) {
  add_file(c, o, "scene file");
  c.add_option("CONFIG", o.config, "configuration file")->required();
  add_scene_output(c, o);
  c.add_flag("--lenient", o.lenient,
             "apply lines that cannot be applied as written the format's way (a name that matches nothing "
             "changes record 0, a value that is not a number reads as 0) and report them as warnings");
}
void declare_dump(CLI::App& c, CommandLine& o) {
  add_file(c, o, "scene file");
  c.add_option("BASE", o.base, "base path of the two text files")->required();
}
void declare_validate(CLI::App& c, CommandLine& o) { c.add_option("FILE", o.files, "scene files")->required(); }
void declare_import(CLI::App& c, CommandLine& o) {
  c.add_option("MODEL", o.file, "model file: .gltf, .glb or .obj")->required();
  add_output(c, o, "scene file to write");
  c.add_option("--textures", o.textures, "folder for the images (default: textures/ beside the output)");
  c.add_option("--scale", o.import.scale, "scale factor applied to the model (default 1)")->check(CLI::PositiveNumber);
  c.add_option("--frames-per-second", o.import.frames_per_second,
               "key frames per second of animation time (default 25)")
      ->check(CLI::Range(0.001f, 1000.0f));
}

struct Command {
  const char* name;
  const char* help;
  void (*declare)(CLI::App&, CommandLine&);
  int (*run)(const CommandLine&);
};

// One row a command, in the order --help lists them.
const Command kCommands[] = {
    {"info", "short summary of a scene", declare_scene, [](const CommandLine& o) { return CmdInfo(o.file); }},
    {"json", "the loaded scene as JSON on standard output", declare_scene,
     [](const CommandLine& o) { return CmdJson(o.file); }},
    {"build", "write a scene file from JSON", declare_build,
     [](const CommandLine& o) { return CmdBuild(o.file, o.out, o.plain); }},
    {"save", "load a scene and write it back", declare_save,
     [](const CommandLine& o) {
       return WithScene(o.file, [&](_VNT_SCENE& s) { ToolSave(s, o.out, o.plain, o.file); });
     }},
    {"config", "write the configuration text of a scene", declare_config,
     [](const CommandLine& o) { return WithScene(o.file, [&](_VNT_SCENE& s) { SaveSceneConfig(s, o.out); }); }},
    {"apply", "apply configuration text to a scene and write it", declare_apply,
     [](const CommandLine& o) { return CmdApply(o.file, o.config, o.out, o.plain, o.lenient); }},
    {"dump", "write the geometry as BASE + \"v\" and BASE + \"f\"", declare_dump,
     [](const CommandLine& o) { return WithScene(o.file, [&](_VNT_SCENE& s) { DumpSceneGeometry(s, o.base); }); }},
    {"validate", "check scene files and print every problem", declare_validate,
     [](const CommandLine& o) { return CmdValidate(o.files); }},
    {"import", "import a glTF 2.0 (.gltf, .glb) or OBJ model as a scene file", declare_import,
     [](const CommandLine& o) { return CmdImport(o.file, o.out, o.textures, o.import); }},
};

// The files a command writes, checked before it starts: each must be a
// regular file or a free name (OutputFile.h); a link is replaced by the file
// it names. False, with a message, when one cannot be written.
bool check_outputs(CommandLine& line, bool makes_folder) {
  std::vector<std::string*> outs;
  if (line.out_given) outs.push_back(&line.out);
  std::string dump_v, dump_f;
  if (!line.base.empty()) {
    dump_v = line.base + "v";
    dump_f = line.base + "f";
    outs.insert(outs.end(), {&dump_v, &dump_f});
  }
  for (std::string* out : outs) {
    if (makes_folder && !out->empty()) {
      // The importer makes the output's folder (and the images' beside it).
      std::error_code ec;
      fs::create_directories(fs::absolute(*out, ec).parent_path(), ec);
    }
    const OutputTarget t = CheckOutputFile(*out);
    if (!t.error.empty()) {
      std::fprintf(stderr, "qel-scene: %s\n", t.error.c_str());
      return false;
    }
    if (out == &line.out) line.out = t.path.string();
  }
  return true;
}

// The command's own exit code; a file it cannot read or write ends with
// FileFailed.
int run_command(const Command& command, CommandLine line) {
  if (!check_outputs(line, std::string_view(command.name) == "import"))
    return static_cast<int>(ExitCode::FileFailed);
  try {
    return command.run(line);
  } catch (const InputError& e) {
    std::fprintf(stderr, "qel-scene: %s\n", e.what());
    return static_cast<int>(ExitCode::FileFailed);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qel-scene: out of memory\n");
    return static_cast<int>(ExitCode::OutOfMemory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-scene: %s\n", e.what());
    return static_cast<int>(ExitCode::FileFailed);
  }
}

int scene_main(int argc, char** argv) {
  CLI::App app{"qel-scene: inspect, convert and tune scene files (.vnt)"};
  app.require_subcommand(1);
  CommandLine line;
  std::vector<CLI::App*> parsed;
  for (const Command& c : kCommands) {
    parsed.push_back(app.add_subcommand(c.name, c.help));
    c.declare(*parsed.back(), line);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return static_cast<int>(ExitCode::ToolUsage);
  }

  // The base library makes its own folder current; paths on the command line
  // are relative to where we were started, so go back there.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  Base_init();
  if (!ec) fs::current_path(cwd, ec);
  SceneFile_init();
  SceneLoader_init();

  for (size_t i = 0; i < parsed.size(); ++i)
    if (*parsed[i]) return run_command(kCommands[i], line);
  return static_cast<int>(ExitCode::ToolUsage);
}

}  // namespace

int main(int argc, char** argv) {
  return RunToolMain("qel-scene", static_cast<int>(ExitCode::FileFailed), scene_main, argc, argv);
}

// Scene configuration text and geometry dump. See scene_config.h.
#include "scene_config.h"

#include "Base.h"
#include "InputError.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace {

// --- the key tables -------------------------------------------------------------
// One table per section, in the order the writer emits the keys; the reader
// looks keys up in the same tables. Each entry reaches its field through a
// small accessor.
enum class CfgKind {
  Text,        // string255: everything after the first "=" to the line end
  Float,       // lenient float
  Bool,        // exactly "1" is true
  Triple,      // three lenient floats separated by commas
  Int,         // lenient int32
  Byte,        // lenient integer stored as a byte
  StrictInt,   // int32; not an integer is an input error
  StrictByte,  // the same, stored as a byte
};

template <typename R>
struct CfgKey {
  std::string_view key;
  CfgKind kind;
  void* (*field)(R&);
  bool written;  // false: the writer emits the line itself (derived blend and passno, and
                 // backfacecull, which follows the pass line)
};

#define CFG_FIELD(R, expr) [](R & r) -> void* { return &(r.expr); }

const CfgKey<_VNT_MATERIAL> CfgMaterialKeys[] = {
    {"texturename", CfgKind::Text, CFG_FIELD(_VNT_MATERIAL, texturename), true},
    {"transparency", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, transparency), true},
    {"utile", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, utile), true},
    {"vtile", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, vtile), true},
    {"textured", CfgKind::Bool, CFG_FIELD(_VNT_MATERIAL, textured), true},
    {"ambient", CfgKind::Triple, CFG_FIELD(_VNT_MATERIAL, ambient), true},
    {"diffuse", CfgKind::Triple, CFG_FIELD(_VNT_MATERIAL, diffuse), true},
    {"specular", CfgKind::Triple, CFG_FIELD(_VNT_MATERIAL, specular), true},
    {"shine", CfgKind::Int, CFG_FIELD(_VNT_MATERIAL, shine), true},
    {"envmap", CfgKind::Bool, CFG_FIELD(_VNT_MATERIAL, envmap), true},
    {"envmaptexture", CfgKind::Text, CFG_FIELD(_VNT_MATERIAL, envmaptexture), true},
    {"magtype", CfgKind::Int, CFG_FIELD(_VNT_MATERIAL, magtype), true},
    {"receivelight", CfgKind::Bool, CFG_FIELD(_VNT_MATERIAL, receivelight), true},
    {"depthtest", CfgKind::Byte, CFG_FIELD(_VNT_MATERIAL, depthtest), true},
    {"alphatest", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, alphatest), true},
    {"texturewrap", CfgKind::Byte, CFG_FIELD(_VNT_MATERIAL, texturewrap), true},
    {"constantalpha", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, constantalpha), true},
    {"flaresize", CfgKind::Float, CFG_FIELD(_VNT_MATERIAL, flaresize), true},
    {"blend", CfgKind::Byte, CFG_FIELD(_VNT_MATERIAL, blend), false},
};

const CfgKey<_VNT_OBJECT> CfgObjectKeys[] = {
    {"material", CfgKind::StrictInt, CFG_FIELD(_VNT_OBJECT, material), true},
    {"rendermode", CfgKind::StrictByte, CFG_FIELD(_VNT_OBJECT, rendermode), true},
    {"visible", CfgKind::Bool, CFG_FIELD(_VNT_OBJECT, visible), true},
    {"particleenabled", CfgKind::Bool, CFG_FIELD(_VNT_OBJECT, particle.particleenabled), true},
    {"deltavector", CfgKind::Triple, CFG_FIELD(_VNT_OBJECT, particle.deltavector), true},
    {"deltavectorspread", CfgKind::Triple, CFG_FIELD(_VNT_OBJECT, particle.deltavectorspread), true},
    {"color", CfgKind::Triple, CFG_FIELD(_VNT_OBJECT, particle.color), true},
    {"colorspread", CfgKind::Triple, CFG_FIELD(_VNT_OBJECT, particle.colorspread), true},
    {"colorattrib", CfgKind::StrictByte, CFG_FIELD(_VNT_OBJECT, particle.colorattrib), true},
    {"power", CfgKind::Float, CFG_FIELD(_VNT_OBJECT, particle.power), true},
    {"deltapower", CfgKind::Float, CFG_FIELD(_VNT_OBJECT, particle.deltapower), true},
    {"newparticle", CfgKind::StrictInt, CFG_FIELD(_VNT_OBJECT, particle.newparticle), true},
    {"particletexture", CfgKind::Text, CFG_FIELD(_VNT_OBJECT, particle.particletexture), true},
    {"size", CfgKind::Float, CFG_FIELD(_VNT_OBJECT, particle.size), true},
    {"passno", CfgKind::StrictInt, CFG_FIELD(_VNT_OBJECT, passno), false},
    {"backfacecull", CfgKind::Bool, CFG_FIELD(_VNT_OBJECT, backfacecull), false},
};

const CfgKey<_VNT_LIGHT> CfgLightKeys[] = {
    {"enabled", CfgKind::Bool, CFG_FIELD(_VNT_LIGHT, enabled), true},
    {"pos", CfgKind::Triple, CFG_FIELD(_VNT_LIGHT, pos), true},
    {"ambient", CfgKind::Triple, CFG_FIELD(_VNT_LIGHT, ambient), true},
    {"diffuse", CfgKind::Triple, CFG_FIELD(_VNT_LIGHT, diffuse), true},
    {"specular", CfgKind::Triple, CFG_FIELD(_VNT_LIGHT, specular), true},
};

#undef CFG_FIELD

// The triples are _VNT_VECTOR or _VNT_RGB: three floats without gaps.
static_assert(sizeof(_VNT_VECTOR) == 3 * sizeof(float) && sizeof(_VNT_RGB) == 3 * sizeof(float));

// --- writing --------------------------------------------------------------------
// Fixed point with four decimals; a value that rounds to zero is written
// without a sign.
void CfgPutFloat(std::string& out, float value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 4);
  std::string_view s(buf, r.ec == std::errc() ? size_t(r.ptr - buf) : 0);
  if (s == "-0.0000") s.remove_prefix(1);
  out += s;
}

void CfgPutTriple(std::string& out, const void* field) {
  float v[3];
  std::memcpy(v, field, sizeof v);
  CfgPutFloat(out, v[0]);
  out += ',';
  CfgPutFloat(out, v[1]);
  out += ',';
  CfgPutFloat(out, v[2]);
}

void CfgPutValue(std::string& out, CfgKind kind, const void* field) {
  switch (kind) {
    case CfgKind::Text:
      out += static_cast<const string255*>(field)->view();
      break;
    case CfgKind::Float:
      CfgPutFloat(out, *static_cast<const float*>(field));
      break;
    case CfgKind::Bool:
      out += *static_cast<const vbool*>(field) ? '1' : '0';
      break;
    case CfgKind::Triple:
      CfgPutTriple(out, field);
      break;
    case CfgKind::Int:
    case CfgKind::StrictInt:
      out += std::to_string(*static_cast<const int32_t*>(field));
      break;
    case CfgKind::Byte:
    case CfgKind::StrictByte:
      out += std::to_string(unsigned(*static_cast<const uint8_t*>(field)));
      break;
  }
}

template <typename R, size_t N>
void CfgPutRecord(std::string& out, std::string_view section, std::string_view name, const R& rec,
                  const CfgKey<R> (&keys)[N]) {
  for (const CfgKey<R>& k : keys) {
    if (!k.written) continue;
    out += section;
    out += '(';
    out += name;
    out += ").";
    out += k.key;
    out += '=';
    CfgPutValue(out, k.kind, k.field(const_cast<R&>(rec)));
    out += '\n';
  }
}

void CfgLine(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// The pass an object's material implies: 0 standard texture, 1 transparent
// material, 2 alpha-channel texture, -1 none of these.
int CfgMaterialClass(const _VNT_MATERIAL& m) {
  if (m.texturebits == 24 && m.transparency == 0.0f) return 0;
  if (m.texturebits == 24 && m.transparency > 0.0f) return 1;
  if (m.texturebits == 32) return 2;
  return -1;
}

int32_t CfgTableSize(const void* table, int32_t count) { return table && count > 0 ? count : 0; }

// --- reading --------------------------------------------------------------------
bool CfgIsBlank(char c) { return c == ' ' || c == '\t'; }

// Optional sign, digits, optional fraction, optional exponent; at least one
// digit in the mantissa; nothing else.
bool CfgIsDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

std::string_view CfgSkipBlanks(std::string_view s) {
  while (!s.empty() && CfgIsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Lenient float: leading blanks allowed; anything that is not a complete
// decimal number within float range reads as 0.
float CfgLenientFloat(std::string_view s) {
  s = CfgSkipBlanks(s);
  if (!CfgIsDecimal(s)) return 0.0f;
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0.0f;
  if (!(std::fabs(d) <= double(FLT_MAX))) return 0.0f;
  return static_cast<float>(d);
}

// Integer: leading blanks, optional sign, decimal digits, nothing after;
// within int32. False when the text is not such an integer.
bool CfgParseInt(std::string_view s, int32_t& value) {
  s = CfgSkipBlanks(s);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  int32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

// Position (1-based) of the first c in s, 0 when absent.
size_t CfgPos(std::string_view s, char c) {
  const size_t p = s.find(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

// Substring from 1-based `index`, `count` characters; empty for count <= 0.
std::string_view CfgCopy(std::string_view s, size_t index, long long count) {
  if (count <= 0 || index < 1 || index > s.size()) return {};
  return s.substr(index - 1, size_t(count));
}

struct CfgContext {
  std::string_view file;
  size_t line;
};

[[noreturn]] void CfgStrictFailure(const CfgContext& ctx, std::string_view section,
                                   std::string_view name, std::string_view key,
                                   std::string_view value) {
  throw InputError(std::string(ctx.file), "line " + std::to_string(ctx.line),
                   std::string(section) + "(" + std::string(name) + ")." + std::string(key) +
                       ": '" + std::string(value) + "' is not an integer");
}

void CfgSetValue(const CfgContext& ctx, std::string_view section, std::string_view name,
                 std::string_view key, CfgKind kind, void* field, std::string_view value) {
  switch (kind) {
    case CfgKind::Text:
      static_cast<string255*>(field)->assign(value);
      break;
    case CfgKind::Float:
      *static_cast<float*>(field) = CfgLenientFloat(value);
      break;
    case CfgKind::Bool:
      *static_cast<vbool*>(field) = value == "1" ? 1 : 0;
      break;
    case CfgKind::Triple: {
      // First component before the first comma, second between the first and
      // the second, third after the second; a missing part is empty (0).
      std::string_view part[3];
      const size_t c1 = value.find(',');
      if (c1 == std::string_view::npos) {
        part[0] = value;
      } else {
        part[0] = value.substr(0, c1);
        const std::string_view rest = value.substr(c1 + 1);
        const size_t c2 = rest.find(',');
        part[1] = c2 == std::string_view::npos ? rest : rest.substr(0, c2);
        if (c2 != std::string_view::npos) part[2] = rest.substr(c2 + 1);
      }
      float v[3];
      for (int i = 0; i < 3; ++i) v[i] = CfgLenientFloat(part[i]);
      std::memcpy(field, v, sizeof v);
      break;
    }
    case CfgKind::Int: {
      int32_t v = 0;
      if (!CfgParseInt(value, v)) v = 0;
      *static_cast<int32_t*>(field) = v;
      break;
    }
    case CfgKind::Byte: {
      int32_t v = 0;
      if (!CfgParseInt(value, v)) v = 0;
      *static_cast<uint8_t*>(field) = static_cast<uint8_t>(v);
      break;
    }
    case CfgKind::StrictInt: {
      int32_t v = 0;
      if (!CfgParseInt(value, v)) CfgStrictFailure(ctx, section, name, key, value);
      *static_cast<int32_t*>(field) = v;
      break;
    }
    case CfgKind::StrictByte: {
      int32_t v = 0;
      if (!CfgParseInt(value, v)) CfgStrictFailure(ctx, section, name, key, value);
      *static_cast<uint8_t*>(field) = static_cast<uint8_t>(v);
      break;
    }
  }
}

// Applies one "section(name).key=value" line to the table `records` of `count`
// records (ignored when the table is empty).
template <typename R, size_t N>
void CfgApplyRecord(const CfgContext& ctx, std::string_view section, R* records, int32_t count,
                    const CfgKey<R> (&keys)[N], std::string_view line) {
  if (!records || count <= 0) return;
  const size_t open = CfgPos(line, '('), close = CfgPos(line, ')');
  const size_t dot = CfgPos(line, '.'), eq = CfgPos(line, '=');
  const std::string_view name = CfgCopy(line, open + 1, (long long)close - (long long)open - 1);
  const std::string_view key = CfgCopy(line, dot + 1, (long long)eq - (long long)dot - 1);
  const std::string_view value = CfgCopy(line, eq + 1, (long long)line.size());
  int32_t target = 0;
  for (int32_t i = 0; i < count; ++i)
    if (records[i].name.view() == name) target = i;
  for (const CfgKey<R>& k : keys) {
    if (k.key != key) continue;
    CfgSetValue(ctx, section, name, key, k.kind, k.field(records[target]), value);
    return;
  }
}

void CfgApplyLine(_VNT_SCENE& scene, const CfgContext& ctx, std::string_view line) {
  if (!line.empty() && line.front() == '#') return;
  const size_t end = line.find_first_of("=(.");
  const std::string_view keyword = line.substr(0, end);
  const std::string_view value = CfgCopy(line, CfgPos(line, '=') + 1, (long long)line.size());
  if (keyword == "camerafov") {
    scene.camerafov = CfgLenientFloat(value);
  } else if (keyword == "cameranear") {
    scene.cameranear = CfgLenientFloat(value);
  } else if (keyword == "camerafar") {
    scene.camerafar = CfgLenientFloat(value);
  } else if (keyword == "material") {
    CfgApplyRecord(ctx, "material", scene.materials, scene.materialcount, CfgMaterialKeys, line);
  } else if (keyword == "object") {
    CfgApplyRecord(ctx, "object", scene.objects, scene.objectcount, CfgObjectKeys, line);
  } else if (keyword == "light") {
    CfgApplyRecord(ctx, "light", scene.lights, VNT_LIGHTS, CfgLightKeys, line);
  }
}

// --- files ----------------------------------------------------------------------
struct CfgFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using CfgFile = std::unique_ptr<std::FILE, CfgFileCloser>;

void CfgWriteFile(std::string_view path, std::string_view text) {
  const std::string p(path);
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw InputError(p, "", std::string("cannot create the file: ") + std::strerror(errno));
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) throw InputError(p, "", "write error");
}

}  // namespace

std::string SceneConfigText(const _VNT_SCENE& scene) {
  std::string out;
  CfgLine(out, "# Vantrel config file");
  CfgLine(out, "#");
  out += "camerafov=";
  CfgPutFloat(out, scene.camerafov);
  out += "\ncameranear=";
  CfgPutFloat(out, scene.cameranear);
  out += "\ncamerafar=";
  CfgPutFloat(out, scene.camerafar);
  out += '\n';
  for (std::string_view line :
       {"#", "# Material Info", "# ", "#                  Texture min/mag filters:",
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)", "# ",
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA", "# "})
    CfgLine(out, line);

  const int32_t materials = CfgTableSize(scene.materials, scene.materialcount);
  for (int32_t i = 0; i < materials; ++i) {
    const _VNT_MATERIAL& m = scene.materials[i];
    CfgPutRecord(out, "material", m.name.view(), m, CfgMaterialKeys);
    const int cls = CfgMaterialClass(m);
    if (cls >= 0) {
      out += "material(";
      out += m.name.view();
      out += ").blend=" + std::to_string(cls) + "\n";
    }
    CfgLine(out, "#");
  }

  CfgLine(out, "# Object Info");
  const int32_t objects = CfgTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    CfgPutRecord(out, "object", o.name.view(), o, CfgObjectKeys);
    // The pass line follows the object's material; an object whose material
    // index is outside the table gets none.
    if (o.material >= 0 && o.material < materials) {
      const _VNT_MATERIAL& m = scene.materials[o.material];
      static constexpr std::string_view comment[] = {
          "#standard texture :", "#transparent material :", "#alpha channel texture :"};
      const int cls = CfgMaterialClass(m);
      if (cls >= 0) {
        out += "object(";
        out += o.name.view();
        out += ").passno=" + std::to_string(cls) + "\n";
        out += comment[cls];
        out += m.texturename.view();
        out += '\n';
      }
    }
    out += "object(";
    out += o.name.view();
    out += ").backfacecull=";
    out += o.backfacecull ? '1' : '0';
    out += '\n';
    CfgLine(out, "#");
  }

  CfgLine(out, "# Light Info");
  for (const _VNT_LIGHT& l : scene.lights) {
    CfgPutRecord(out, "light", l.name.view(), l, CfgLightKeys);
    CfgLine(out, "#");
  }
  return out;
}

void SaveSceneConfig(const _VNT_SCENE& scene, std::string_view path) {
  CfgWriteFile(path, SceneConfigText(scene));
}

void SceneConfigApply(_VNT_SCENE& scene, std::string_view text, std::string_view file) {
  CfgContext ctx{file, 0};
  while (!text.empty()) {
    ++ctx.line;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 255) line = line.substr(0, 255);  // the rest of a long line is skipped
    CfgApplyLine(scene, ctx, line);
  }
  int32_t maxpass = 0;
  const int32_t objects = CfgTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i)
    if (scene.objects[i].passno > maxpass) maxpass = scene.objects[i].passno;
  scene.maxpass = maxpass;
}

void LoadSceneConfig(_VNT_SCENE& scene, std::string_view path) {
  const std::string p(path);
  CfgFile f(std::fopen(p.c_str(), "rb"));
  if (!f) {
    LOG("Config file (" + p + ") not found.");
    throw InputError(p, "", std::string("cannot open the file: ") + std::strerror(errno));
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  if (std::ferror(f.get())) throw InputError(p, "", "read error");
  f.reset();
  SceneConfigApply(scene, text, p);
}

void DumpSceneGeometry(const _VNT_SCENE& scene, std::string_view base) {
  std::string v, f;
  char buf[160];
  const int32_t objects = CfgTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    for (std::string* out : {&v, &f}) {
      *out += o.name.view();
      *out += "\n \n";
    }
    const int32_t vertices = CfgTableSize(o.vertices, o.vertexcount);
    for (int32_t k = 0; k < vertices; ++k) {
      v += std::to_string(k + 1);
      for (float c : {o.vertices[k].x, o.vertices[k].y, o.vertices[k].z}) {
        v += ' ';
        CfgPutFloat(v, c);
      }
      v += '\n';
    }
    const int32_t faces = CfgTableSize(o.faces, o.facecount);
    for (int32_t k = 0; k < faces; ++k) {
      const _VNT_FACE& t = o.faces[k];
      const int len = std::snprintf(buf, sizeof buf, "%d %d %d %d\n", k + 1, t.a, t.b, t.c);
      f.append(buf, size_t(len));
    }
  }
  CfgWriteFile(std::string(base) + "v", v);
  CfgWriteFile(std::string(base) + "f", f);
}

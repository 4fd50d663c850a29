// Scene configuration text and geometry dump. See scene_config.h.
#include "scene_config.h"

#include "Base.h"
#include "InputError.h"
#include "InputFile.h"
#include "scene_fields.h"
#include "scene_file.h"

#include <algorithm>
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
#include <vector>

namespace {

// --- the key tables -------------------------------------------------------------
// The keys of a section come from the record's field descriptions
// (scene_fields.h): every field with a configuration use, the emitter
// settings' fields among the object's.
struct ConfigKey {
  // Compared exactly and case-sensitively: with the keyword of a scene line, or with the text
  // between "." and "=" of a record line.
  std::string_view key;
  FieldKind kind;  // Text, Float, Bool, Vector, Int or Byte
  bool strict;     // an integer that must read as one
  // Bytes from the start of the section's outermost record, with the offsets of enclosing nested
  // records already added, so ConfigField needs one addition.
  uint16_t offset;
  uint8_t place;   // in the writer's order; 0: the writer emits the line itself
};

// Flattens the descriptions depth first: a nested record's fields join the same list with the
// record's own offset added to the base. A field at offset 8 inside a record at offset 100 is
// stored with offset 108, so the reader and writer need not know about nesting.
void ConfigCollect(std::vector<ConfigKey>& keys, std::span<const SceneField> fields, uint16_t base) {
  for (const SceneField& f : fields) {
    // Recursion comes before the ConfigUse test, so the fields of a nested record are collected
    // even when the record itself has no configuration use.
    if (f.shape == FieldShape::Record) ConfigCollect(keys, f.sub, static_cast<uint16_t>(base + f.offset));
    if (f.cfg == ConfigUse::None) continue;
    // Both strict uses count alike here; the flag has an effect only in ConfigSetInteger, for Int
    // and Byte keys.
    const bool strict = f.cfg == ConfigUse::Strict || f.cfg == ConfigUse::StrictDerived;
    keys.push_back({f.name, f.kind, strict, static_cast<uint16_t>(base + f.offset), f.config});
  }
}

// The keys of one section, in the writer's order (the lines it derives last).
std::vector<ConfigKey> ConfigSection(std::span<const SceneField> fields) {
  std::vector<ConfigKey> keys;
  ConfigCollect(keys, fields, 0);
  // Place 0 compares as 256, one above the largest uint8_t, which moves those keys behind all
  // numbered ones. The sort must be stable so that keys with equal places keep the order of the
  // field descriptions.
  std::stable_sort(keys.begin(), keys.end(), [](const ConfigKey& a, const ConfigKey& b) {
    return (a.place ? a.place : 256) < (b.place ? b.place : 256);
  });
  return keys;
}

// One key list per section, filled from the field descriptions on construction; ConfigTables holds
// the shared instance.
struct ConfigKeys {
  std::vector<ConfigKey> scene = ConfigSection(SceneFieldsScene());
  std::vector<ConfigKey> material = ConfigSection(SceneFieldsMaterial());
  std::vector<ConfigKey> object = ConfigSection(SceneFieldsObject());
  std::vector<ConfigKey> light = ConfigSection(SceneFieldsLight());
};

// The tables are built on the first call and reused afterwards; the reference stays good until the
// program ends, so callers may keep it.
const ConfigKeys& ConfigTables() {
  static const ConfigKeys keys;
  return keys;
}

// Turns a key into the address of its field. The key must come from the table of the record's own
// type, because the offset is applied unchecked, and the caller must cast the result to the type
// that k.kind names.
template <typename R>
void* ConfigField(R& record, const ConfigKey& k) {
  return reinterpret_cast<uint8_t*>(&record) + k.offset;
}

// The triples are _VNT_VECTOR or _VNT_RGB: three floats without gaps.
static_assert(sizeof(_VNT_VECTOR) == 3 * sizeof(float) && sizeof(_VNT_RGB) == 3 * sizeof(float));

// --- writing --------------------------------------------------------------------
// Fixed point with four decimals; a value that rounds to zero is written
// without a sign.
void ConfigPutFloat(std::string& out, float value) {
  // The longest float needs 45 characters: a sign, 39 integer digits, the point and four decimals.
  // to_chars ignores the locale, so the separator is a point everywhere; a decimal comma would
  // break the comma-separated triples.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 4);
  std::string_view s(buf, r.ec == std::errc() ? size_t(r.ptr - buf) : 0);
  // A value such as -0.00001 comes out as "-0.0000" and is written as "0.0000".
  if (s == "-0.0000") s.remove_prefix(1);
  out += s;
}

// Copies the three floats out by bytes, so one function serves both _VNT_VECTOR and _VNT_RGB; the
// size assertion above is what makes this layout valid.
void ConfigPutTriple(std::string& out, const void* field) {
  float v[3];
  std::memcpy(v, field, sizeof v);
  ConfigPutFloat(out, v[0]);
  out += ',';
  ConfigPutFloat(out, v[1]);
  out += ',';
  ConfigPutFloat(out, v[2]);
}

// Writes only the text after "=". The field must really have the type of `kind`, since the pointer
// is cast without a check. Any nonzero Bool is written as 1.
void ConfigPutValue(std::string& out, FieldKind kind, const void* field) {
  switch (kind) {
    case FieldKind::Text:
      out += static_cast<const string255*>(field)->view();
      break;
    case FieldKind::Float:
      ConfigPutFloat(out, *static_cast<const float*>(field));
      break;
    case FieldKind::Bool:
      out += *static_cast<const vbool*>(field) ? '1' : '0';
      break;
    case FieldKind::Vector:
      ConfigPutTriple(out, field);
      break;
    case FieldKind::Int:
      out += std::to_string(*static_cast<const int32_t*>(field));
      break;
    case FieldKind::Byte:
      out += std::to_string(unsigned(*static_cast<const uint8_t*>(field)));
      break;
    default:
      break;
  }
}

// Writes one "section(name).key=value" line per key in table order. The name goes out as it is
// stored, and ConfigApplyRecord later finds the record by that same text.
template <typename R>
void ConfigPutRecord(std::string& out, std::string_view section, std::string_view name, const R& rec,
                  const std::vector<ConfigKey>& keys) {
  for (const ConfigKey& k : keys) {
    // Keys with place 0 stay in the table so that the reader still accepts them; only their output
    // is left to SceneConfigText.
    if (!k.place) continue;
    out += section;
    out += '(';
    out += name;
    out += ").";
    out += k.key;
    out += '=';
    // The const_cast is there because ConfigField takes a mutable record; ConfigPutValue only
    // reads through the pointer.
    ConfigPutValue(out, k.kind, ConfigField(const_cast<R&>(rec), k));
    out += '\n';
  }
}

void ConfigLine(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// The pass an object's material implies: 0 standard texture, 1 transparent
// material, 2 alpha-channel texture, -1 none of these.
int ConfigMaterialClass(const _VNT_MATERIAL& m) {
  // The comparison with zero is exact, so 24 bits with transparency 0.5 gives class 1. A negative
  // transparency with 24 bits matches neither test and ends as -1, while 32 bits gives class 2
  // whatever the transparency.
  if (m.texturebits == 24 && m.transparency == 0.0f) return 0;
  if (m.texturebits == 24 && m.transparency > 0.0f) return 1;
  if (m.texturebits == 32) return 2;
  return -1;
}

// A null table or a count of zero or less becomes 0, so loops bounded by the result never touch a
// missing array.
int32_t ConfigTableSize(const void* table, int32_t count) { return table && count > 0 ? count : 0; }

// --- reading --------------------------------------------------------------------
// The reader applies each line the format's way and reports, beside that,
// every line it cannot apply as written (SceneConfigProblem): the problem
// and what the format's reading does instead.
bool ConfigIsBlank(char c) { return c == ' ' || c == '\t'; }

// Optional sign, digits, optional fraction, optional exponent; at least one
// digit in the mantissa; nothing else.
bool ConfigIsDecimal(std::string_view s) {
  // Walks the text once and succeeds only if the walk ends exactly at its end, so "12x" and "1.5 "
  // with a trailing blank fail. Words such as "inf" and "nan", which from_chars would take, are
  // kept out here.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "." alone does
  // not.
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
    // An exponent letter must be followed by at least one digit, so "1e" and "1e+" are rejected.
    if (exp == 0) return false;
  }
  return i == s.size();
}

std::string_view ConfigSkipBlanks(std::string_view s) {
  while (!s.empty() && ConfigIsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string ConfigQuoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Lenient float: leading blanks allowed; anything that is not a complete
// decimal number within float range reads as 0. `problem` says why, or
// stays empty.
float ConfigLenientFloat(std::string_view text, std::string& problem) {
  std::string_view s = ConfigSkipBlanks(text);
  // The reason is set before each check and cleared only on success, so every early return leaves
  // the matching message behind.
  problem = ConfigQuoted(text) + " is not a number";
  if (!ConfigIsDecimal(s)) return 0.0f;
  // from_chars does not accept a leading plus sign. The text cannot be empty at this point,
  // because ConfigIsDecimal demands a digit.
  if (s.front() == '+') s.remove_prefix(1);
  problem = ConfigQuoted(text) + " is outside the float range";
  // Parsed as double first so that the range can be tested before narrowing: "1e39" is a valid
  // double but exceeds FLT_MAX, and converting it to float would be undefined.
  double d = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0.0f;
  if (!(std::fabs(d) <= double(FLT_MAX))) return 0.0f;
  problem.clear();
  return static_cast<float>(d);
}

// Integer: leading blanks, optional sign, decimal digits, nothing after;
// within int32. False when the text is not such an integer.
bool ConfigParseInt(std::string_view s, int32_t& value) {
  // `value` is written only on success; on failure the caller's variable keeps what it had.
  s = ConfigSkipBlanks(s);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Once the plus is removed, from_chars would read the rest of "+-5" as -5, so this pair of
    // signs is refused explicitly.
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  int32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // The error code catches values beyond int32, such as 2147483648; the end pointer catches
  // trailing text, as in "12a" or "1.5".
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

// Position (1-based) of the first c in s, 0 when absent.
size_t ConfigPos(std::string_view s, char c) {
  // Because absence is 0, callers can add 1 to get the next character's position, and an absent
  // separator then means starting at the first character.
  const size_t p = s.find(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

// Substring from 1-based `index`, `count` characters; empty for count <= 0.
std::string_view ConfigCopy(std::string_view s, size_t index, long long count) {
  // The bounds test keeps substr from throwing when the index lies past the end, as for the value
  // of a line that ends in "=". A count that is too large is harmless, since substr stops at the
  // end; callers pass the line length to mean "the rest".
  if (count <= 0 || index < 1 || index > s.size()) return {};
  return s.substr(index - 1, size_t(count));
}

// What the helpers need to report on the current line. ConfigApplyLine and ConfigApplyRecord take
// it by value, so setting `quiet` there lasts for that line only, while the problems list is
// shared through the pointer.
struct ConfigContext {
  std::string_view file;
  // Counts from 1; SceneConfigApply raises it before it handles each line.
  size_t line;
  std::vector<SceneConfigProblem>* problems;
  bool quiet = false;  // the line's problem is reported already

  // Both texts may quote raw bytes from the configuration file, so both go through PrintableBytes
  // before they are stored.
  void Report(const std::string& problem, const std::string& effect) const {
    if (!quiet) problems->push_back({line, PrintableBytes(problem), PrintableBytes(effect)});
  }
};

// Ends the whole run rather than one line: the exception leaves SceneConfigApply, so the problems
// collected so far are not returned and maxpass is not recomputed, while the lines already applied
// stay in the scene.
[[noreturn]] void ConfigStrictFailure(const ConfigContext& ctx, std::string_view section,
                                   std::string_view name, std::string_view key,
                                   std::string_view value) {
  throw InputError(std::string(ctx.file), "line " + std::to_string(ctx.line),
                   std::string(section) + "(" + std::string(name) + ")." + std::string(key) +
                       ": '" + std::string(value) + "' is not an integer");
}

// First component before the first comma, second between the first and the
// second, third after the second; a missing part is empty (0).
void ConfigSetTriple(const ConfigContext& ctx, const std::string& what, void* field, std::string_view value) {
  // Parts that are never assigned stay empty, and an empty part reads as 0: "1,2" is stored as 1,
  // 2, 0.
  std::string_view part[3];
  const size_t c1 = value.find(',');
  if (c1 == std::string_view::npos) {
    part[0] = value;
  } else {
    part[0] = value.substr(0, c1);
    const std::string_view rest = value.substr(c1 + 1);
    const size_t c2 = rest.find(',');
    part[1] = c2 == std::string_view::npos ? rest : rest.substr(0, c2);
    // The third part takes everything after the second comma, further commas included. For
    // "1,2,3,4" it is "3,4", which is not a number, so the result is 1, 2, 0.
    if (c2 != std::string_view::npos) part[2] = rest.substr(c2 + 1);
  }
  float v[3];
  std::string problem, bad;
  for (int i = 0; i < 3; ++i) {
    v[i] = ConfigLenientFloat(part[i], problem);
    // Only the first bad component is kept, so a line yields at most one report.
    if (!problem.empty() && bad.empty()) bad = problem;
  }
  std::memcpy(field, v, sizeof v);
  // A wrong number of commas replaces the component's message, because it explains the empty or
  // overlong part that caused it.
  if (std::count(value.begin(), value.end(), ',') != 2)
    bad = ConfigQuoted(value) + " is not three numbers separated by commas";
  if (bad.empty()) return;
  // Formatted by the writer's own function, so the report shows the stored values as a saved file
  // would: "1,x,3" gives "read as 1.0000,0.0000,3.0000".
  std::string stored;
  ConfigPutTriple(stored, field);
  ctx.Report(what + ": " + bad, "read as " + stored);
}

// Int and Byte fields share the parsing and differ only in the store. Text that is no integer
// throws for a strict key, even when the line is already marked quiet, and otherwise stores 0 with
// a report.
void ConfigSetInteger(const ConfigContext& ctx, std::string_view section, std::string_view name,
                   const std::string& what, const ConfigKey& k, void* field, std::string_view value) {
  int32_t v = 0;
  if (!ConfigParseInt(value, v)) {
    if (k.strict) ConfigStrictFailure(ctx, section, name, k.key, value);
    ctx.Report(what + ": " + ConfigQuoted(value) + " is not a whole number", "read as 0");
    v = 0;
  }
  if (k.kind == FieldKind::Int) {
    *static_cast<int32_t*>(field) = v;
    return;
  }
  *static_cast<uint8_t*>(field) = static_cast<uint8_t>(v);
  // A byte field keeps the low eight bits and the report names the result: 300 is stored as 44, -1
  // as 255.
  if (v < 0 || v > 255)
    ctx.Report(what + ": " + std::to_string(v) + " is outside 0 to 255",
               "stored as " + std::to_string(unsigned(static_cast<uint8_t>(v))));
}

// `what` names the line's field in reports ("camerafov", "material(x).diffuse").
void ConfigSetValue(const ConfigContext& ctx, std::string_view section, std::string_view name,
                 const ConfigKey& k, void* field, std::string_view value) {
  // Scene keys come with an empty section and are named by the key alone.
  const std::string what =
      section.empty() ? std::string(k.key)
                      : std::string(section) + "(" + std::string(name) + ")." + std::string(k.key);
  switch (k.kind) {
    case FieldKind::Text:
      static_cast<string255*>(field)->assign(value);
      break;
    case FieldKind::Float: {
      std::string problem;
      *static_cast<float*>(field) = ConfigLenientFloat(value, problem);
      if (!problem.empty()) ctx.Report(what + ": " + problem, "read as 0");
      break;
    }
    case FieldKind::Bool:
      *static_cast<vbool*>(field) = value == "1" ? 1 : 0;
      // The comparison takes the value literally, so " 1" and "01" also read as 0 and are
      // reported.
      if (value != "1" && value != "0") ctx.Report(what + ": " + ConfigQuoted(value) + " is neither 1 nor 0", "read as 0");
      break;
    case FieldKind::Vector:
      ConfigSetTriple(ctx, what, field, value);
      break;
    case FieldKind::Int:
    case FieldKind::Byte:
      ConfigSetInteger(ctx, section, name, what, k, field, value);
      break;
    default:
      break;
  }
}

// What is wrong with the shape of a "section(name).key=value" line whose
// "(", ")", "." and "=" are at these 1-based positions (0: absent); "" when
// nothing is.
std::string ConfigShapeProblem(std::string_view section, size_t open, size_t close, size_t dot, size_t eq) {
  // The order of the tests decides which message is given, the most specific first. A well-formed
  // "light(a).x=1" has its marks at 6, 8, 9 and 11 and passes them all.
  if (eq == 0) return "no \"=\" in the line";
  // The positions are those of the first occurrence, so for "object(gear.01).passno=1" the point
  // is found inside the parentheses and the key could not be cut out correctly.
  if (dot > open && dot < close) return "a name with \".\" in it cannot be addressed";
  if (open == 0 || close < open || dot != close + 1 || eq < dot)
    return "not of the form " + std::string(section) + "(name).key=value";
  return {};
}

// Applies one "section(name).key=value" line to the table `records` of `count`
// records (ignored when the table is empty).
template <typename R>
void ConfigApplyRecord(ConfigContext ctx, std::string_view section, R* records, int32_t count,
                    const std::vector<ConfigKey>& keys, std::string_view line) {
  if (!records || count <= 0) return ctx.Report("the scene has no " + std::string(section) + "s", "ignored");
  // Only the first occurrence of each mark counts, so points and equals signs inside the value do
  // no harm to a well-formed line.
  const size_t open = ConfigPos(line, '('), close = ConfigPos(line, ')');
  const size_t dot = ConfigPos(line, '.'), eq = ConfigPos(line, '=');
  // The lengths are computed signed: marks in the wrong order give a negative count, which
  // ConfigCopy turns into an empty text, where size_t would wrap to a huge length.
  const std::string_view name = ConfigCopy(line, open + 1, (long long)close - (long long)open - 1);
  const std::string_view key = ConfigCopy(line, dot + 1, (long long)eq - (long long)dot - 1);
  const std::string_view value = ConfigCopy(line, eq + 1, (long long)line.size());
  // Record 0 is the fallback when no name matches; the key is then applied to it, and the report
  // says so.
  int32_t target = 0;
  bool named = false;
  // The search does not stop at a match, so among records with the same name the last one is
  // changed.
  for (int32_t i = 0; i < count; ++i)
    if (records[i].name.view() == name) target = i, named = true;
  const auto found = std::find_if(keys.begin(), keys.end(), [&](const ConfigKey& k) { return k.key == key; });
  const auto record = [&](int32_t i) {
    return std::string(section) + " " + std::to_string(i) + " (" + ConfigQuoted(records[i].name.view()) + ")";
  };
  // One chain picks a single problem for the line: shape first, then name, then key. Except for an
  // unknown key, a reported line is still applied below.
  const std::string shape = ConfigShapeProblem(section, open, close, dot, eq);
  if (!shape.empty()) {
    ctx.Report(shape, found == keys.end() ? "ignored" : "applied to " + record(target));
    // The line has its report now; this keeps ConfigSetValue from adding a second one about the
    // value.
    ctx.quiet = true;
  } else if (!named) {
    ctx.Report("no " + std::string(section) + " is named " + ConfigQuoted(name),
               found == keys.end() ? "ignored" : "the format's reading changes " + record(0) + " instead");
    ctx.quiet = true;
  } else if (found == keys.end()) {
    ctx.Report("no " + std::string(section) + " key is named " + ConfigQuoted(key), "ignored");
  }
  if (found != keys.end()) ConfigSetValue(ctx, section, name, *found, ConfigField(records[target], *found), value);
}

// Picks the target of one line by its keyword: scene keys first, then the three record sections.
// Matching is exact, so a keyword with a blank before it is unknown.
void ConfigApplyLine(_VNT_SCENE& scene, ConfigContext ctx, std::string_view line) {
  // Only a "#" in the first column makes a comment, which is how SceneConfigText writes its
  // comment and legend lines.
  if (!line.empty() && line.front() == '#') return;
  // Without any of the three marks the result is npos, and the whole line becomes the keyword.
  const size_t end = line.find_first_of("=(.");
  const std::string_view keyword = line.substr(0, end);
  const std::string_view value = ConfigCopy(line, ConfigPos(line, '=') + 1, (long long)line.size());
  const bool has_eq = ConfigPos(line, '=') != 0;
  const ConfigKeys& keys = ConfigTables();
  for (const ConfigKey& k : keys.scene) {
    if (keyword != k.key) continue;
    if (!has_eq) {
      ctx.Report("no \"=\" in the line", std::string(k.key) + " is read as 0");
      ctx.quiet = true;
    }
    return ConfigSetValue(ctx, "", "", k, ConfigField(scene, k), value);
  }
  if (keyword == "material") {
    ConfigApplyRecord(ctx, "material", scene.materials, scene.materialcount, keys.material, line);
  } else if (keyword == "object") {
    ConfigApplyRecord(ctx, "object", scene.objects, scene.objectcount, keys.object, line);
  } else if (keyword == "light") {
    ConfigApplyRecord(ctx, "light", scene.lights, VNT_LIGHTS, keys.light, line);
  } else if (line.find_first_not_of(" \t") != std::string_view::npos) {
    // Unknown keywords are ignored; blank lines say nothing.
    ctx.Report(has_eq ? "unknown keyword " + ConfigQuoted(keyword) : "no \"=\" in the line", "ignored");
  }
}

// --- files ----------------------------------------------------------------------
struct ConfigFileCloser {
  // unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using ConfigFile = std::unique_ptr<std::FILE, ConfigFileCloser>;

}  // namespace

// The keys come from the field descriptions; the section layout, its comment
// lines and the derived blend, pass and backfacecull lines are written out
// here because the text's layout is fixed.
std::string SceneConfigText(const _VNT_SCENE& scene) {
  // Everything is gathered in one string in the fixed order scene, legend, materials, objects,
  // lights. Lines that are not settings start with "#", so SceneConfigApply skips them when it
  // reads the text back.
  std::string out;
  ConfigLine(out, "# Vantrel config file");
  ConfigLine(out, "#");
  const ConfigKeys& keys = ConfigTables();
  for (const ConfigKey& k : keys.scene) {
    out += k.key;
    out += '=';
    ConfigPutValue(out, k.kind, ConfigField(const_cast<_VNT_SCENE&>(scene), k));
    out += '\n';
  }
  for (std::string_view line :
       {"#", "# Material Info", "# ", "#                  Texture min/mag filters:",
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)", "# ",
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA", "# "})
    ConfigLine(out, line);

  // Also the upper bound for the objects' material indices further down; with no material table it
  // is 0 and no object gets a pass line.
  const int32_t materials = ConfigTableSize(scene.materials, scene.materialcount);
  for (int32_t i = 0; i < materials; ++i) {
    const _VNT_MATERIAL& m = scene.materials[i];
    ConfigPutRecord(out, "material", m.name.view(), m, keys.material);
    // The class number itself is the blend value written, and below it is the passno value as
    // well; a class of -1 writes no line.
    const int cls = ConfigMaterialClass(m);
    if (cls >= 0) {
      out += "material(";
      out += m.name.view();
      out += ").blend=" + std::to_string(cls) + "\n";
    }
    ConfigLine(out, "#");
  }

  ConfigLine(out, "# Object Info");
  const int32_t objects = ConfigTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    ConfigPutRecord(out, "object", o.name.view(), o, keys.object);
    // The pass line follows the object's material; an object whose material
    // index is outside the table gets none.
    if (o.material >= 0 && o.material < materials) {
      const _VNT_MATERIAL& m = scene.materials[o.material];
      // Indexed by the class, so the order of these texts must match the numbers
      // ConfigMaterialClass returns.
      static constexpr std::string_view comment[] = {
          "#standard texture :", "#transparent material :", "#alpha channel texture :"};
      const int cls = ConfigMaterialClass(m);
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
    ConfigLine(out, "#");
  }

  ConfigLine(out, "# Light Info");
  // Runs over the whole fixed light array, whether or not a light is enabled.
  for (const _VNT_LIGHT& l : scene.lights) {
    ConfigPutRecord(out, "light", l.name.view(), l, keys.light);
    ConfigLine(out, "#");
  }
  return out;
}

void SaveSceneConfig(const _VNT_SCENE& scene, std::string_view path) {
  SceneWriteFile(path, SceneConfigText(scene), kTextFileMessages);
}

// Changes the scene line by line, so a later line for the same field overrides an earlier one.
// `file` serves only to name the source in a strict failure; the returned problems carry line
// numbers alone.
std::vector<SceneConfigProblem> SceneConfigApply(_VNT_SCENE& scene, std::string_view text, std::string_view file) {
  std::vector<SceneConfigProblem> problems;
  ConfigContext ctx{file, 0, &problems};
  while (!text.empty()) {
    ++ctx.line;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline uses up all remaining text, which ends the loop; npos + 1
    // would wrap to 0 and the loop would never finish.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Removed before the length test, so the carriage return of a CRLF file does not count towards
    // the 255 characters.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 255) {
      ctx.Report("longer than 255 characters", "the rest of the line is skipped");
      // The shortened line is still applied, and because `quiet` is not set it can produce a
      // second report about its content.
      line = line.substr(0, 255);
    }
    ConfigApplyLine(scene, ctx, line);
  }
  // Recomputed from all objects because the text may have changed any passno. It starts at 0, so a
  // scene without objects or with only negative passes gets 0.
  int32_t maxpass = 0;
  const int32_t objects = ConfigTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i)
    if (scene.objects[i].passno > maxpass) maxpass = scene.objects[i].passno;
  scene.maxpass = maxpass;
  return problems;
}

// The whole file is read before the first line is applied, so a failure to open or read leaves the
// scene untouched. An empty file reports no problems but still has maxpass recomputed.
std::vector<SceneConfigProblem> LoadSceneConfig(_VNT_SCENE& scene, std::string_view path) {
  const std::string p(path);
  ConfigFile f(SYS_OpenInputFile(p));
  if (!f) {
    LOG("Config file (" + p + ") not found.");
    throw InputError(p, "", std::string("cannot open the file: ") + std::strerror(errno));
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  // fread returns 0 both at the end and on an error; without this test a partly read file would be
  // applied as if it were complete.
  if (std::ferror(f.get())) throw InputError(p, "", "read error");
  f.reset();
  return SceneConfigApply(scene, text, p);
}

std::string SceneConfigProblemText(std::string_view file, const SceneConfigProblem& p, bool effect) {
  std::string out = PrintableBytes(file) + ": line " + std::to_string(p.line) + ": " + p.problem;
  if (effect && !p.effect.empty()) out += " (" + p.effect + ")";
  return out;
}

// Fills both texts in the same pass over the objects, so their sections come in the same order.
// The letters are appended directly to `base`: "gears." gives "gears.v" and "gears.f".
void DumpSceneGeometry(const _VNT_SCENE& scene, std::string_view base) {
  std::string v, f;
  char buf[160];
  const int32_t objects = ConfigTableSize(scene.objects, scene.objectcount);
  for (int32_t i = 0; i < objects; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    for (std::string* out : {&v, &f}) {
      *out += o.name.view();
      *out += "\n \n";
    }
    const int32_t vertices = ConfigTableSize(o.vertices, o.vertexcount);
    for (int32_t k = 0; k < vertices; ++k) {
      // Row numbers start at 1 here and in the face list, but the face indices are written as
      // stored, counting from 0: index 0 means the vertex in row 1.
      v += std::to_string(k + 1);
      for (float c : {o.vertices[k].x, o.vertices[k].y, o.vertices[k].z}) {
        v += ' ';
        ConfigPutFloat(v, c);
      }
      v += '\n';
    }
    const int32_t faces = ConfigTableSize(o.faces, o.facecount);
    for (int32_t k = 0; k < faces; ++k) {
      const _VNT_FACE& t = o.faces[k];
      // Four ints of at most 11 characters with their separators take 48 characters, so the buffer
      // never truncates and `len` is the true length.
      const int len = std::snprintf(buf, sizeof buf, "%d %d %d %d\n", k + 1, t.a, t.b, t.c);
      f.append(buf, size_t(len));
    }
  }
  SceneWriteFile(std::string(base) + "v", v, kTextFileMessages);
  SceneWriteFile(std::string(base) + "f", f, kTextFileMessages);
}

// One description per scene record: its fields, each with its kind, its place
// in the record, and what every format does with it.
//
// The chunk table of the scene file (scene_file.cpp), the key tables of the
// configuration text (scene_config.cpp) and the JSON form of qel-scene all
// walk these lists, so a field is added in one line of scene_fields.cpp:
//
//   CFG(Float, utile, 16, 105, 3, C::Lenient),
//
// is a float member `utile` of the list's record, carried by chunk 16 at
// place 105 of the writer's order, and the third line of its section in the
// configuration text, read leniently. A row's order in its list is the
// record's declaration order, which is the order of the JSON form; members no
// format carries (GL names, working arrays) have no row.
#pragma once

#include "vnt_types.h"

#include <cstdint>
#include <span>

// What one field holds (for an array: one element).
enum class FieldKind : uint8_t {
  Byte,       // uint8_t
  Bool,       // vbool
  Int,        // int32_t
  Float,      // float
  Text,       // string255
  Vector,     // three floats: _VNT_VECTOR, _VNT_RGB, _VNT_FOGPARAM
  Rgba,       // four floats
  Matrix,     // 16 floats
  Word,       // uint16_t (strip elements)
  TexCoord,   // _VNT_TEXTCOORD
  Face,       // _VNT_FACE
  KeyVector,  // _VNT_KEYVECTOR
  KeyQuat,    // _VNT_KEYQUAT
};

enum class FieldShape : uint8_t {
  Value,    // the field itself
  Count,    // int32 element count of arrays
  Table,    // materialcount / objectcount: the count of a record table
  Array,    // pointer to `count` elements the reader allocates
  Derived,  // pointer to `count` elements the preparation computes
  Record,   // an embedded record described by `sub` (the emitter settings)
  Records,  // pointer to `count` records described by `sub` (or the lights)
};

// When the writer emits an array chunk.
// NonZero: a value written only when it is not all zero bytes (so that files
// keeping a later field's default stay as they were), and left out of the
// JSON form then as well.
enum class ChunkWhen : uint8_t { Always, Never, HasColors, HasUV, HasNormals, CountPositive, NonZero };

// What the configuration text does with a field.
enum class ConfigUse : uint8_t {
  None,
  Lenient,  // written at `config`; not a number reads as 0
  Strict,   // written at `config`; not an integer is an input error
  Derived,  // read leniently; the writer derives the line itself
  StrictDerived,  // read strictly; the writer derives the line itself
};

// What the JSON form does with a field.
enum class JsonUse : uint8_t {
  Both,  // written and read back
  Out,   // written only: derived values, and counts, arrays and tables the reader takes apart
};

struct SceneField {
  const char* name;  // member name: JSON key and configuration key
  FieldKind kind;
  FieldShape shape;
  uint16_t offset;      // within the record
  int16_t countoffset;  // Array, Derived, Records: offset of the int32 count, -1 none
  uint8_t chunk;        // chunk id, 0 none
  uint16_t file;        // the chunk's place in the order the writer emits a file
  ChunkWhen when;       // the writer's condition
  const char* label;    // allocation label suffix (Table, Array)
  uint8_t config;       // place in the configuration text's order of the record, 0 none
  ConfigUse cfg;
  JsonUse json;
  std::span<const struct SceneField> sub;  // Record, Records
  uint16_t stride = 0;  // Records: bytes per record; countoffset -1 means VNT_LIGHTS records in place
};

// The records' descriptions.
std::span<const SceneField> SceneFieldsScene();
std::span<const SceneField> SceneFieldsMaterial();
std::span<const SceneField> SceneFieldsObject();
std::span<const SceneField> SceneFieldsParticle();
std::span<const SceneField> SceneFieldsLight();

// Chunk element type code of a kind (the file's type byte).
uint8_t SceneFieldType(FieldKind kind);

// The field descriptions of the scene records; see scene_fields.h.
#include "scene_fields.h"

#include <cstddef>

namespace {

using K = FieldKind;
using W = ChunkWhen;
using C = ConfigUse;

// REC is looked up where a row is expanded, not here, so each list defines it before its rows and
// undefines it after them. The offset is kept in 16 bits, which a record described here must not
// outgrow.
#define FIELD_AT(m) static_cast<uint16_t>(offsetof(REC, m))
// Signed, because -1 in the same slot means that there is no count; a count member must therefore
// lie within the first 32767 bytes of its record.
#define COUNT_AT(m) static_cast<int16_t>(offsetof(REC, m))
// A value with a chunk, shown and read by the JSON form.
#define VAL(kind, m, chunk, file) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, chunk, file, W::Always, nullptr, 0, C::None, JsonUse::Both, {}}
// The same with a line in the configuration text.
#define CFG(kind, m, chunk, file, config, use) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, chunk, file, W::Always, nullptr, config, use, JsonUse::Both, {}}
// A value with a chunk written only when it is not zero.
#define SET(kind, m, chunk, file) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, chunk, file, W::NonZero, nullptr, 0, C::None, JsonUse::Both, {}}
// A chunk the reader stores and the writer never emits.
#define READONLY(kind, m, chunk, file) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, chunk, file, W::Never, nullptr, 0, C::None, JsonUse::Both, {}}
// A value without a chunk that the JSON form carries both ways.
#define PLAIN(kind, m) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, 0, 0, W::Always, nullptr, 0, C::None, JsonUse::Both, {}}
// A value the loader derives: shown by the JSON form, never read.
#define SHOWN(kind, m) \
  {#m, K::kind, FieldShape::Value, FIELD_AT(m), -1, 0, 0, W::Always, nullptr, 0, C::None, JsonUse::Out, {}}
// The chunk table treats a count as a plain 4-byte field: reading it allocates nothing, and
// storing an array does not update it. Both chunks have to agree.
#define COUNT(m, chunk, file) \
  {#m, K::Int, FieldShape::Count, FIELD_AT(m), -1, chunk, file, W::Always, nullptr, 0, C::None, JsonUse::Out, {}}
// Storing this chunk replaces the whole table with zero-filled records, so its place must come
// before those of the records' own chunks, which are skipped while the table is missing.
// ChunkStoreTable tells the two tables apart by the offset of materialcount and takes any other
// row for the objects.
#define TABLE(m, chunk, file, label) \
  {#m, K::Int, FieldShape::Table, FIELD_AT(m), -1, chunk, file, W::Always, label, 0, C::None, JsonUse::Out, {}}
// The row describes the pointer member, while the kind describes one element: 100 vertices of kind
// Vector make a payload of 1200 bytes. The label starts with a space because ChunkLabel appends it
// directly to the record's name.
#define ARRAY(kind, m, count, chunk, file, when, label)                                                          \
  {#m, K::kind, FieldShape::Array, FIELD_AT(m), COUNT_AT(count), chunk, file, W::when, label, 0, C::None, \
   JsonUse::Out, {}}
// Chunk 0 keeps the array out of the scene file; the count offset is still needed to know how many
// elements the pointer leads to.
#define DERIVED(kind, m, count)                                                                            \
  {#m, K::kind, FieldShape::Derived, FIELD_AT(m), COUNT_AT(count), 0, 0, W::Always, nullptr, 0, C::None, \
   JsonUse::Out, {}}
// Offsets in `sub` are relative to the embedded record; ChunkTable::Add descends into it and adds
// this row's offset. K::Byte is only a filler, as the row has no chunk of its own.
#define RECORD(m, sub) \
  {#m, K::Byte, FieldShape::Record, FIELD_AT(m), -1, 0, 0, W::Always, nullptr, 0, C::None, JsonUse::Both, sub}
// Here `count` is an offset, not a member name, so that the lights can pass -1. ChunkTable::Add
// does not descend into these rows; its constructor adds each record list itself.
#define RECORDS(m, count, sub, type)                                                                          \
  {#m,      K::Byte,  FieldShape::Records, FIELD_AT(m), count, 0, 0, W::Always, nullptr, 0, C::None, JsonUse::Out, \
   sub,     sizeof(type)}

// Chunk places in the writer's order (`file`): the hundreds name the block
// (0 scene values, 1 materials, 2 objects, 3 scene arrays, 4 lights), the rest
// the place within it. Configuration places count within a record.

#define REC _VNT_PARTICLEDATA
// These chunks belong to the object block and carry the object's index. Their configuration places
// 4 to 14 continue the object's own 1 to 3, so a new place in either list must not collide with
// the other.
const SceneField kParticle[] = {
    CFG(Bool, particleenabled, 64, 231, 4, C::Lenient),
    CFG(Vector, deltavector, 66, 233, 5, C::Lenient),
    CFG(Vector, deltavectorspread, 67, 234, 6, C::Lenient),
    CFG(Vector, color, 68, 235, 7, C::Lenient),
    CFG(Vector, colorspread, 69, 236, 8, C::Lenient),
    CFG(Byte, colorattrib, 65, 232, 9, C::Strict),
    CFG(Float, power, 61, 228, 10, C::Lenient),
    CFG(Float, deltapower, 62, 229, 11, C::Lenient),
    CFG(Int, newparticle, 60, 227, 12, C::Strict),
    CFG(Text, particletexture, 59, 226, 13, C::Lenient),
    CFG(Float, size, 63, 230, 14, C::Lenient),
    SET(Byte, particlefilter, 100, 250),
};
#undef REC

#define REC _VNT_MATERIAL
// Row order, file place and configuration place are independent: envmap stands after envmaptexture
// here and in the file (115 after 103), but its configuration line comes first (10 before 11).
const SceneField kMaterial[] = {
    VAL(Text, name, 12, 101),
    CFG(Text, texturename, 13, 102, 1, C::Lenient),
    CFG(Float, transparency, 15, 104, 2, C::Lenient),
    CFG(Float, utile, 16, 105, 3, C::Lenient),
    CFG(Float, vtile, 17, 106, 4, C::Lenient),
    VAL(Byte, texturebits, 29, 122),
    CFG(Bool, textured, 25, 117, 5, C::Lenient),
    CFG(Vector, ambient, 30, 123, 6, C::Lenient),
    CFG(Vector, diffuse, 31, 124, 7, C::Lenient),
    CFG(Vector, specular, 32, 125, 8, C::Lenient),
    CFG(Int, shine, 22, 114, 9, C::Lenient),
    CFG(Text, envmaptexture, 14, 103, 11, C::Lenient),
    CFG(Bool, envmap, 23, 115, 10, C::Lenient),
    CFG(Int, magtype, 21, 113, 12, C::Lenient),
    CFG(Bool, receivelight, 24, 116, 13, C::Lenient),
    CFG(Float, alphatest, 18, 107, 15, C::Lenient),
    CFG(Byte, depthtest, 26, 118, 14, C::Lenient),
    CFG(Byte, blend, 27, 120, 0, C::Derived),
    CFG(Byte, texturewrap, 28, 121, 16, C::Lenient),
    CFG(Float, constantalpha, 19, 108, 17, C::Lenient),
    CFG(Float, flaresize, 20, 109, 18, C::Lenient),
    PLAIN(Bool, spareflag),
    VAL(Byte, depthfunc, 82, 119),
    VAL(Vector, envcolor, 93, 111),
    VAL(Float, envalpha, 92, 110),
    VAL(Bool, envalphablend, 94, 112),
};
#undef REC

#define REC _VNT_OBJECT
// The name has the block's first place, so the allocation labels of the arrays read later can
// include it. HasColors, HasUV and HasNormals work only in this list, because the writer reads
// those flags through an object pointer. Chunk ids must be unique across all lists, since the
// lookup goes by id alone.
const SceneField kObject[] = {
    CFG(Byte, rendermode, 47, 218, 2, C::Strict),
    VAL(Bool, hasnormals, 44, 212),
    VAL(Bool, hasuv, 42, 210),
    VAL(Bool, hascolors, 43, 211),
    CFG(Bool, visible, 45, 213, 3, C::Lenient),
    VAL(Text, name, 33, 201),
    COUNT(vertexcount, 34, 202),
    COUNT(facecount, 35, 203),
    CFG(Int, material, 36, 204, 1, C::Strict),
    COUNT(poskeycount, 37, 205),
    COUNT(rotkeycount, 38, 206),
    COUNT(scalekeycount, 39, 207),
    COUNT(stripcount, 40, 208),
    CFG(Bool, backfacecull, 46, 214, 0, C::Derived),
    CFG(Int, passno, 41, 209, 0, C::StrictDerived),
    VAL(Byte, distancemode, 83, 217),
    VAL(Matrix, matrix, 48, 219),
    VAL(Vector, pivot, 49, 220),
    PLAIN(Vector, flarecolor),
    RECORD(particle, kParticle),
    READONLY(Bool, wireframe, 80, 248),
    READONLY(Bool, spareflag, 81, 249),
    PLAIN(Vector, rotation),
    VAL(Vector, texturescroll, 91, 221),
    ARRAY(Word, strip, stripcount, 50, 237, Always, " triangle strip"),
    ARRAY(Face, faces, facecount, 52, 239, Always, " face list"),
    ARRAY(Face, origfaces, facecount, 99, 240, Always, " orignal face list"),
    ARRAY(Vector, vertices, vertexcount, 51, 238, Always, " vertex vectors"),
    ARRAY(Vector, colors, vertexcount, 53, 242, HasColors, " vertex color list"),
    ARRAY(TexCoord, uvs, vertexcount, 54, 243, HasUV, " UV coordinates"),
    ARRAY(Vector, normals, vertexcount, 55, 244, HasNormals, " vertex normals"),
    DERIVED(Vector, facenormals, facecount),
    ARRAY(KeyVector, poskeys, poskeycount, 56, 245, CountPositive, " position vectors"),
    ARRAY(KeyQuat, rotkeys, rotkeycount, 57, 246, CountPositive, " rotation quats"),
    ARRAY(KeyVector, scalekeys, scalekeycount, 58, 247, CountPositive, " scale vectors"),
    ARRAY(Face, neighbours, facecount, 86, 241, Always, " connectivity list"),
    DERIVED(Vector, facecenters, facecount),
    VAL(Bool, castshadow, 88, 215),
    VAL(Bool, scaledlight, 89, 216),
    VAL(Bool, fog, 95, 222),
    VAL(Byte, fogmode, 96, 223),
    VAL(Vector, fogparam, 97, 224),
    VAL(Rgba, fogcolor, 98, 225),
};
#undef REC

#define REC _VNT_LIGHT
// The writer emits this block for every light slot, enabled or not; only the position keys are
// left out when their count is not positive.
const SceneField kLight[] = {
    VAL(Text, name, 72, 401),
    CFG(Vector, pos, 75, 404, 2, C::Lenient),
    COUNT(poskeycount, 73, 402),
    CFG(Vector, ambient, 76, 405, 3, C::Lenient),
    CFG(Vector, diffuse, 77, 406, 4, C::Lenient),
    CFG(Vector, specular, 78, 407, 5, C::Lenient),
    CFG(Bool, enabled, 74, 403, 1, C::Lenient),
    ARRAY(KeyVector, poskeys, poskeycount, 79, 408, CountPositive, " light positions"),
};
#undef REC

#define REC _VNT_SCENE
// chunkcount must keep place 1: SaveSceneBytes patches the final tally into bytes 20 to 23, right
// after the first chunk's 20-byte header. Places up to 14 precede the materials, while the camera
// keys at 301 and 302 follow the objects, so the writer visits the scene record twice.
const SceneField kScene[] = {
    {"chunkcount", K::Int, FieldShape::Value, FIELD_AT(chunkcount), -1, 87, 1, W::Always, nullptr, 0, C::None,
     JsonUse::Out, {}},  // the writer's tally, not read from JSON
    VAL(Byte, versionmajor, 1, 2),
    VAL(Byte, versionminor, 2, 3),
    VAL(Text, name, 3, 4),
    VAL(Int, sceneinfo, 4, 5),
    TABLE(materialcount, 5, 6, " materials"),
    TABLE(objectcount, 6, 7, " objects"),
    SHOWN(Int, maxpass),
    CFG(Float, camerafov, 7, 8, 1, C::Lenient),
    CFG(Float, cameranear, 8, 9, 2, C::Lenient),
    CFG(Float, camerafar, 9, 10, 3, C::Lenient),
    COUNT(cameraposcount, 10, 11),
    COUNT(cameratargetcount, 11, 12),
    SHOWN(Int, maxfacecount),
    SHOWN(Int, volumequadcount),
    RECORDS(materials, COUNT_AT(materialcount), kMaterial, _VNT_MATERIAL),
    RECORDS(objects, COUNT_AT(objectcount), kObject, _VNT_OBJECT),
    ARRAY(KeyVector, cameraposkeys, cameraposcount, 70, 301, CountPositive, " camera positions"),
    ARRAY(KeyVector, cameratargetkeys, cameratargetcount, 71, 302, CountPositive, " camera target positions"),
    DERIVED(Vector, cameraposease, cameraposcount),
    DERIVED(Vector, cameratargetease, cameratargetcount),
    RECORDS(lights, -1, kLight, _VNT_LIGHT),
    PLAIN(Int, spareint),
    SHOWN(Int, particlecount),
    VAL(Float, drawdistance, 84, 13),
    SHOWN(Float, volumeextent),
    VAL(Float, lightscale, 90, 14),
};
#undef REC

#undef FIELD_AT
#undef COUNT_AT
#undef VAL
#undef CFG
#undef SET
#undef READONLY
#undef PLAIN
#undef SHOWN
#undef COUNT
#undef TABLE
#undef ARRAY
#undef DERIVED
#undef RECORD
#undef RECORDS

}  // namespace

// The spans view static arrays, so callers may keep them and have nothing to free.
std::span<const SceneField> SceneFieldsScene() { return kScene; }
std::span<const SceneField> SceneFieldsMaterial() { return kMaterial; }
std::span<const SceneField> SceneFieldsObject() { return kObject; }
// The chunk table reaches this list through the object's particle row; adding it separately would
// enter its chunks twice.
std::span<const SceneField> SceneFieldsParticle() { return kParticle; }
std::span<const SceneField> SceneFieldsLight() { return kLight; }

// The code is stored in files and indexes kElementSize, which gives the field's width: Vector is
// 6, hence 12 bytes. The codes do not follow the enum's order, so a cast cannot replace the
// switch.
uint8_t SceneFieldType(FieldKind kind) {
  switch (kind) {
    case K::Byte: return 1;
    case K::Word: return 2;
    case K::Int: return 3;
    case K::Float: return 4;
    case K::TexCoord: return 5;
    case K::Vector: return 6;
    case K::Rgba: return 7;
    // ChunkOfField tests for 8 and 12 by number to pack strings and matrices, so these two codes
    // must change there as well.
    case K::Text: return 8;
    case K::Face: return 9;
    case K::KeyVector: return 10;
    case K::KeyQuat: return 11;
    case K::Matrix: return 12;
    case K::Bool: return 13;
  }
  // Reached only by a value outside the enum, as every kind has a case. Code 0 still has an
  // element size of 1, so it does not signal an error.
  return 0;
}

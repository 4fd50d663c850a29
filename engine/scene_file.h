// Scene files (".vnt"): the chunk reader and writer.
//
// A scene file is a flat run of chunks, each the raw bytes of one field or one
// array of the scene records:
//
//   "Q7"  type:u8  id:u8  count:i32  size:i32  packedsize:i32  index:i32  payload
//
// The payload is `size` bytes when `packedsize` is 0, otherwise `packedsize`
// bytes of zlib data that unpack to exactly `size` bytes. One table
// (SceneChunkTable, built from the field descriptions of scene_fields.h) lists
// every chunk id with its element type, the record it belongs to, the field it
// fills and whether the writer packs it; ReadChunk and SaveScene are both
// driven by it, in its order.
//
// Reading goes through a SceneInput: a bounded byte source (a file or a memory
// span), so tools, tests and fuzzers can feed buffers. Whatever the bytes say,
// the reader never writes outside a record or an array and never allocates
// more than the input could hold:
//  - a chunk for a material/object that does not exist yet, an index outside
//    its table (lights 0..7), a payload larger than its field, or a packed
//    payload that does not unpack to `size` bytes is skipped with a log line;
//  - a size that disagrees with count x element size (type codes above 13
//    have no element size) logs "Chunk size corruption !" and is stored with
//    `size` as its length;
//  - a truncated file, negative sizes and impossible table counts (more
//    records than the file could describe, or more than SCENE_MAX_TABLE)
//    throw InputError naming the file, the offset and the chunk; sizes are
//    computed in 64 bits;
//  - a payload that is not stored (an undefined id, a skipped chunk) is
//    passed over without being read;
//  - a refused allocation throws std::bad_alloc (the show ends with the
//    out-of-memory exit code).
// Every array the reader allocates is recorded with its length in
// SceneArrays, which the validation (scene_load.cpp) checks against the
// counts.
//
// Usage:
//   SceneMemoryInput in(bytes, "x.vnt");  SceneArrays arrays;
//   ScanScene(scene, in, arrays);         // every chunk into the record
//   std::vector<uint8_t> file = SaveSceneBytes(scene, /*plain=*/true);
#pragma once

#include "scene_fields.h"
#include "vnt_types.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---- input ---------------------------------------------------------------------
// A bounded, forward-only byte source. Read returns the bytes delivered, fewer
// than asked only at the end of the data.
//
// Skip passes over bytes without delivering them (a file seeks); SkipGroups
// passes over the whole four-byte groups from the position on that do not
// start with "Q7", the bytes the scan loop would read and drop one group at a
// time: a file looks at them a buffer at a time and jumps over its holes (the
// zeros of `truncate -s 4G`), so a huge file of nothing costs no more than its
// header. A set `stop` that becomes true ends the reading with InputError
// ("reading stopped") at the next buffer.
struct SceneInput {
  std::string name;  // file name used in messages
  const std::atomic<bool>* stop = nullptr;
  explicit SceneInput(std::string n) : name(std::move(n)) {}
  virtual ~SceneInput() = default;
  virtual size_t Read(void* dst, size_t n) = 0;
  virtual void Skip(uint64_t n) = 0;  // n at most Remaining()
  virtual void SkipGroups() = 0;
  virtual uint64_t Size() const = 0;      // total bytes
  virtual uint64_t Position() const = 0;  // bytes consumed
  uint64_t Remaining() const { return Size() - Position(); }
  // Throws InputError when `stop` is set and true.
  void CheckStop() const;
};

// Bytes of the whole four-byte groups at the start of `bytes` before the
// first that starts with "Q7" (or before a last, incomplete group).
size_t SceneSkippableGroups(std::span<const uint8_t> bytes);

struct SceneMemoryInput final : SceneInput {
  SceneMemoryInput(std::span<const uint8_t> bytes, std::string n) : SceneInput(std::move(n)), data(bytes) {}
  size_t Read(void* dst, size_t n) override;
  void Skip(uint64_t n) override { pos += std::min<uint64_t>(n, Remaining()); }
  void SkipGroups() override;
  uint64_t Size() const override { return data.size(); }
  uint64_t Position() const override { return pos; }

  std::span<const uint8_t> data;
  uint64_t pos = 0;
};

// A file opened read-only; the constructor throws InputError when it cannot
// be opened. Large payloads are read straight into their destination.
struct SceneFileInput final : SceneInput {
  explicit SceneFileInput(std::string path);
  ~SceneFileInput() override;
  SceneFileInput(const SceneFileInput&) = delete;
  SceneFileInput& operator=(const SceneFileInput&) = delete;
  size_t Read(void* dst, size_t n) override;
  void Skip(uint64_t n) override;
  void SkipGroups() override;
  uint64_t Size() const override { return size; }
  uint64_t Position() const override { return pos; }

  int fd = -1;
  uint64_t size = 0, pos = 0;
  std::vector<uint8_t> buffer;
  size_t bufpos = 0, buflen = 0;

 private:
  bool Refill();          // false at the end of the file
  bool SkipHole();        // true when it moved over a hole
  void Seek(uint64_t to);  // to the logical position `to`, buffer emptied
};

// Lengths in bytes of the arrays the reader allocated, by address.
struct SceneArrays {
  std::unordered_map<const void*, uint64_t> bytes;
  // Whole elements of `elem` bytes in the array at p; -1 when p is null or was
  // not allocated by the reader.
  int64_t Elements(const void* p, size_t elem) const;
};

// Most records a material or object table may hold (the show's scenes have a
// few dozen; 65536 objects take 61 MB).
inline constexpr int32_t SCENE_MAX_TABLE = 65536;

// ---- chunk table -----------------------------------------------------------------
// Built from the field descriptions (scene_fields.h): every field with a chunk
// id, in the writer's order.
enum class ChunkRecord : uint8_t { Scene, Material, Object, Light };
enum class ChunkKind : uint8_t {
  Field,  // copies the payload into one field
  Table,  // materialcount / objectcount: copies the count, allocates the table
  Array,  // allocates an array of `size` bytes, stores its address
};

struct SceneChunkDef {
  uint8_t id;
  uint8_t type;          // element type code
  ChunkRecord record;
  ChunkKind kind;
  uint16_t offset;       // field (or pointer field) within the record
  uint16_t width;        // field width in bytes (Field, Table)
  int16_t countoffset;   // Array: offset of the int32 count field, -1 none
  bool packed;           // the writer packs it
  ChunkWhen when;        // the writer's condition
  const char* label;     // allocation label suffix (Table, Array)
};

// Every defined chunk id, in the order SaveScene writes them.
std::span<const SceneChunkDef> SceneChunkTable();
// The definition of an id; null for an undefined id (0, 85, 101..255).
const SceneChunkDef* SceneChunkFind(uint8_t id);
// Element size of a type code; -1 for codes above 13.
int32_t SceneElementSize(uint8_t type);

// Format version the writer stores (1.2), one record; ResetSceneWriter
// (called by SceneLoader_init) puts it back.
struct SceneWriterState {
  uint8_t version_major = 1;
  uint8_t version_minor = 2;
};
extern SceneWriterState SceneWriter;
void ResetSceneWriter();

void SceneFile_init();    // builds the chunk id table
void SceneLoader_init();  // sets the writer version (1.2): ResetSceneWriter

// ---- reading ---------------------------------------------------------------------
// Reads the rest of one chunk (signature, type and id already consumed) and
// stores it into the scene.
void ReadChunk(SceneInput& in, SceneArrays& arrays, _VNT_SCENE& scene, uint8_t type, uint8_t id);

// The scan loop: reads four bytes at a time, hands every group that starts
// with "Q7" to ReadChunk, until the end of the input; the groups between
// chunks are passed over by SkipGroups. A scene is read into a
// zero-filled record; on InputError the record keeps what was read so far
// (FreeScene releases it).
void ScanScene(_VNT_SCENE& scene, SceneInput& in, SceneArrays& arrays);

// ---- writing ---------------------------------------------------------------------
struct SceneOutput {
  std::vector<uint8_t> bytes;
  int32_t chunks = 0;  // chunks written
};

// Appends one chunk of `count` elements of `type` from `data`; `plain` false
// packs the payload (an empty payload, or one the packer refuses, is written
// plain; a refusal logs "Packing error! ...").
void WriteChunk(SceneOutput& out, uint8_t type, uint8_t id, bool plain, int32_t count, int32_t index,
                const void* data);

// The whole scene as a file image. `plain` writes every chunk plain (what the
// show's own files use); otherwise the chunks the table marks are packed.
// Chunk 87 holds the exact number of chunks in the image. An array whose
// pointer is null has no chunk (it reads back absent); the others carry the
// element count of their count field, so they must hold that many.
std::vector<uint8_t> SaveSceneBytes(const _VNT_SCENE& scene, bool plain);
// Writes SaveSceneBytes to `path` (created or replaced); InputError when the
// file cannot be written.
void SaveScene(const _VNT_SCENE& scene, std::string_view path, bool plain = false);

// The texts of SceneWriteFile's errors: `create` when the file cannot be
// created and `write` when writing or closing fails; the system's reason
// follows `create`, and `write` when writeReason is set.
struct SceneWriteMessages {
  const char* create;
  const char* write;
  bool writeReason;
};
inline constexpr SceneWriteMessages kSceneFileMessages{"cannot create: ", "write failed: ", true};
inline constexpr SceneWriteMessages kTextFileMessages{"cannot create the file: ", "write error", false};
// Writes `bytes` to `path` (created or replaced); InputError naming the file
// when it cannot.
void SceneWriteFile(std::string_view path, std::string_view bytes, const SceneWriteMessages& messages);

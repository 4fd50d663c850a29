// Scene file chunk reader and writer; see scene_file.h for the format and the
// safety rules.
#include "scene_file.h"

#include "Base.h"
#include "InputError.h"
#include "InputFile.h"
#include "scene_release.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


// ---- inputs ----------------------------------------------------------------------

void SceneInput::CheckStop() const {
  if (stop && stop->load(std::memory_order_relaxed)) throw InputError(name, "", "reading stopped");
}

size_t SceneSkippableGroups(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i + 4 <= bytes.size() && !(bytes[i] == 'Q' && bytes[i + 1] == '7')) i += 4;
  return i;
}

size_t SceneMemoryInput::Read(void* dst, size_t n) {
  size_t left = data.size() - pos;
  if (n > left) n = left;
  if (n) std::memcpy(dst, data.data() + pos, n);
  pos += n;
  return n;
}

void SceneMemoryInput::SkipGroups() { pos += SceneSkippableGroups(data.subspan(static_cast<size_t>(pos))); }

SceneFileInput::SceneFileInput(std::string path) : SceneInput(std::move(path)) {
  fd = SYS_OpenInputFd(name);
  if (fd < 0) throw InputError(name, "", std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    fd = -1;
    throw InputError(name, "", "cannot read the file's size");
  }
  size = static_cast<uint64_t>(st.st_size);
  buffer.resize(64 * 1024);
}

SceneFileInput::~SceneFileInput() {
  if (fd >= 0) ::close(fd);
}

namespace {
// Most bytes one read call asks for, so that a stop is seen between them.
constexpr size_t kReadStep = size_t{16} << 20;
}  // namespace

size_t SceneFileInput::Read(void* dst, size_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < n) {
    if (bufpos < buflen) {
      size_t k = std::min(n - done, buflen - bufpos);
      std::memcpy(out + done, buffer.data() + bufpos, k);
      bufpos += k;
      done += k;
      continue;
    }
    size_t want = n - done;
    if (want >= buffer.size()) {  // large payload: straight into place
      CheckStop();
      const ssize_t got = ::read(fd, out + done, std::min(want, kReadStep));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    } else if (!Refill()) {
      break;
    }
  }
  pos += done;
  return done;
}

bool SceneFileInput::Refill() {
  CheckStop();
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bufpos = 0;
    buflen = static_cast<size_t>(got);
    return true;
  }
}

void SceneFileInput::Seek(uint64_t to) {
  if (::lseek(fd, static_cast<off_t>(to), SEEK_SET) < 0)
    throw InputError(name, "", std::string("cannot seek: ") + std::strerror(errno));
  pos = to;
  bufpos = buflen = 0;
}

void SceneFileInput::Skip(uint64_t n) {
  n = std::min(n, Remaining());
  if (n <= buflen - bufpos) {
    bufpos += static_cast<size_t>(n);
    pos += n;
  } else {
    Seek(pos + n);
  }
}

// With the buffer empty (the descriptor at pos): the zeros of a hole from pos
// on, in whole groups, are passed over; the descriptor ends at pos again.
bool SceneFileInput::SkipHole() {
  const off_t data = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
  uint64_t zeros_end = pos;
  if (data >= 0) zeros_end = static_cast<uint64_t>(data);
  else if (errno == ENXIO) zeros_end = size;  // nothing but a hole up to the end
  zeros_end = std::min(zeros_end, size);
  const uint64_t skip = zeros_end > pos ? (zeros_end - pos) / 4 * 4 : 0;
  Seek(pos + skip);
  return skip > 0;
}

void SceneFileInput::SkipGroups() {
  while (Remaining() >= 4) {
    if (bufpos == buflen) {
      if (SkipHole()) continue;
      if (!Refill()) return;
    }
    const size_t k = SceneSkippableGroups({buffer.data() + bufpos, buflen - bufpos});
    bufpos += k;
    pos += k;
    const size_t left = buflen - bufpos;
    if (left >= 4 || Remaining() < 4) return;  // a signature, or the end
    // A group across the buffer's end: passed over by a seek when its first
    // bytes already show that it starts no chunk, so that a hole after it is
    // found; otherwise left to Read.
    if (left > 0 && buffer[bufpos] == 'Q' && (left == 1 || buffer[bufpos + 1] == '7')) return;
    if (left > 0) Skip(4);
  }
}

int64_t SceneArrays::Elements(const void* p, size_t elem) const {
  if (!p) return -1;
  auto it = bytes.find(p);
  if (it == bytes.end()) return -1;
  return static_cast<int64_t>(it->second / elem);
}

// ---- the chunk table ---------------------------------------------------------------

namespace {

constexpr std::array<int32_t, 14> kElementSize = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};

using R = ChunkRecord;
using K = ChunkKind;
using W = ChunkWhen;

// The chunk of one described field; `base` is the offset of the field's
// record within the chunk's record (the emitter settings within an object).
SceneChunkDef ChunkOfField(const SceneField& f, ChunkRecord record, uint16_t base) {
  SceneChunkDef d{};
  d.id = f.chunk;
  d.type = SceneFieldType(f.kind);
  d.record = record;
  d.kind = f.shape == FieldShape::Table ? K::Table : f.shape == FieldShape::Array ? K::Array : K::Field;
  d.offset = static_cast<uint16_t>(base + f.offset);
  d.width = static_cast<uint16_t>(d.kind == K::Array ? sizeof(void*) : kElementSize[d.type]);
  d.countoffset = d.kind == K::Array ? f.countoffset : -1;
  d.packed = d.kind == K::Array || d.type == 8 || d.type == 12;  // arrays, strings and the matrix
  d.when = f.when;
  d.label = f.label;
  return d;
}

// Every field with a chunk in the writer's order, and the place of every id.
struct ChunkTable {
  std::vector<SceneChunkDef> chunks;
  std::vector<uint16_t> file;  // the writer's place of each chunk
  std::array<int16_t, 256> slot{};

  void Add(std::span<const SceneField> fields, ChunkRecord record, uint16_t base) {
    for (const SceneField& f : fields) {
      if (f.shape == FieldShape::Record) Add(f.sub, record, static_cast<uint16_t>(base + f.offset));
      if (!f.chunk) continue;
      const auto at = std::upper_bound(file.begin(), file.end(), f.file) - file.begin();
      file.insert(file.begin() + at, f.file);
      chunks.insert(chunks.begin() + at, ChunkOfField(f, record, base));
    }
  }
  ChunkTable() {
    Add(SceneFieldsScene(), R::Scene, 0);
    Add(SceneFieldsMaterial(), R::Material, 0);
    Add(SceneFieldsObject(), R::Object, 0);
    Add(SceneFieldsLight(), R::Light, 0);
    slot.fill(-1);
    for (size_t i = 0; i < chunks.size(); ++i) slot[chunks[i].id] = static_cast<int16_t>(i);
  }
};

const ChunkTable& ChunkList() {
  static const ChunkTable table;
  return table;
}

// The record a chunk addresses, as raw bytes.
uint8_t* ChunkRecordBase(_VNT_SCENE& scene, const SceneChunkDef& def, int32_t index) {
  switch (def.record) {
    case R::Scene: return reinterpret_cast<uint8_t*>(&scene);
    case R::Material: return reinterpret_cast<uint8_t*>(&scene.materials[index]);
    case R::Object: return reinterpret_cast<uint8_t*>(&scene.objects[index]);
    case R::Light: return reinterpret_cast<uint8_t*>(&scene.lights[index]);
  }
  return nullptr;
}

const char* ChunkRecordWord(ChunkRecord r) {
  switch (r) {
    case R::Scene: return "scene";
    case R::Material: return "material";
    case R::Object: return "object";
    case R::Light: return "light";
  }
  return "";
}

std::string ChunkHex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

int32_t ChunkLE32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void ChunkPut32(std::vector<uint8_t>& out, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  out.insert(out.end(), b, b + 4);
}

// Allocation label of a table or array chunk, built from the names read so far.
std::string ChunkLabel(const _VNT_SCENE& scene, const SceneChunkDef& def, int32_t index) {
  std::string s(scene.name.view());
  if (def.record == R::Object) {
    s += ' ';
    s += scene.objects[index].name.view();
  } else if (def.record == R::Light) {
    s += ' ';
    s += scene.lights[index].name.view();
  }
  s += def.label;
  // The label travels as a zero-terminated text.
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

// Asks for huge pages on the 2 MB-aligned inside of a large block before it
// is first written: on these machines page faults dominate filling fresh
// memory. Advisory only.
void ChunkHugePages(void* block, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A zero-filled material or object table of n records of `record` bytes.
// Every record the writer makes has at least one 21-byte chunk, so a count
// beyond what the file could describe, or beyond SCENE_MAX_TABLE, is refused
// before anything is allocated; sizes are computed in 64 bits. The one place
// a table is allocated.
void* ChunkNewTable(const SceneInput& in, const std::string& where, const char* what, int32_t n, size_t record,
                    const std::string& label) {
  const auto fail = [&](const std::string& why) {
    throw InputError(in.name, where, std::string(what) + " " + std::to_string(n) + " " + why);
  };
  if (n < 0) fail("is negative");
  if (static_cast<uint64_t>(n) > in.Size() / 21) fail("is more than the file can hold");
  if (n > SCENE_MAX_TABLE) fail("is more than the limit of " + std::to_string(SCENE_MAX_TABLE) + " records");
  const uint64_t bytes = std::max<uint64_t>(1, uint64_t{record} * static_cast<uint64_t>(n));
  static_assert(uint64_t{sizeof(_VNT_OBJECT)} * SCENE_MAX_TABLE <= INT32_MAX);
  static_assert(uint64_t{sizeof(_VNT_MATERIAL)} * SCENE_MAX_TABLE <= INT32_MAX);
  void* table = SYS_MemGet(static_cast<int32_t>(bytes), label.c_str());
  if (!table) throw std::bad_alloc();
  std::memset(table, 0, bytes);
  return table;
}

// zlib level of packed chunks: the fastest; the files are for tools, and
// float data gains little from the slower levels.
constexpr int kPackLevel = Z_BEST_SPEED;

// zlib can expand data by at most about 1032:1; a size beyond that can never
// come out of `packed` bytes, so nothing that large is allocated for it.
bool ChunkCanUnpackTo(int64_t packed, int64_t size) { return size <= packed * 1032 + 1024; }

}  // namespace

std::span<const SceneChunkDef> SceneChunkTable() { return ChunkList().chunks; }

const SceneChunkDef* SceneChunkFind(uint8_t id) {
  int16_t s = ChunkList().slot[id];
  return s < 0 ? nullptr : &ChunkList().chunks[s];
}

int32_t SceneElementSize(uint8_t type) { return type < kElementSize.size() ? kElementSize[type] : -1; }

SceneWriterState SceneWriter;

void ResetSceneWriter() { SceneWriter = SceneWriterState{}; }

void SceneFile_init() { SceneChunkFind(0); }

void SceneLoader_init() { ResetSceneWriter(); }

// ---- reading ---------------------------------------------------------------------

namespace {

// One chunk being read: its header, where it starts, and the steps that
// consume its payload.
struct ChunkRead {
  SceneInput& in;
  uint64_t start;  // offset of the signature
  uint8_t id;
  int32_t count, size, packed, index;

  std::string Where() const { return "offset " + ChunkHex(start) + ", chunk " + std::to_string(id); }
  // Bytes the payload takes in the input.
  uint64_t Stored() const { return packed ? static_cast<uint64_t>(packed) : static_cast<uint64_t>(size); }

  // The payload's size was checked against the input; a file that shrinks
  // while it is read still ends in an error rather than in stale bytes.
  void ReadAll(void* dst, size_t n) {
    if (in.Read(dst, n) != n) throw InputError(in.name, Where(), "file ended while reading the payload");
  }
  // The size was checked against the input: passed over, not read.
  void SkipPayload() { in.Skip(Stored()); }
  void LogSkipped(const std::string& why) const { LOG("Scene " + in.name + ": " + Where() + " skipped: " + why); }
  void Skip(const std::string& why) {
    LogSkipped(why);
    SkipPayload();
  }
  void NotUnpacked() const { LogSkipped("packed payload does not unpack to its size"); }

  // Reads the payload into dst (size bytes); false when a packed payload does
  // not unpack to exactly size bytes (its bytes are consumed either way).
  bool PayloadInto(void* dst) {
    if (!packed) {
      ReadAll(dst, static_cast<size_t>(size));
      return true;
    }
    std::vector<uint8_t> src(static_cast<size_t>(packed));
    ReadAll(src.data(), src.size());
    uLongf len = static_cast<uLongf>(size);
    if (size == 0) {
      uint8_t one;
      len = 1;
      return uncompress(&one, &len, src.data(), static_cast<uLong>(src.size())) == Z_OK && len == 0;
    }
    return uncompress(static_cast<Bytef*>(dst), &len, src.data(), static_cast<uLong>(src.size())) == Z_OK &&
           len == static_cast<uLongf>(size);
  }
};

// Reads the 16 header bytes after the id and checks the sizes against the
// input: a mismatch of count and size is only logged, negative sizes and a
// payload past the end throw.
ChunkRead ChunkReadHeader(SceneInput& in, uint8_t type, uint8_t id) {
  ChunkRead c{in, in.Position() - 4, id, 0, 0, 0, 0};
  uint8_t head[16];
  if (in.Read(head, 16) != 16) throw InputError(in.name, c.Where(), "chunk header runs past the end of the file");
  c.count = ChunkLE32(head);
  c.size = ChunkLE32(head + 4);
  c.packed = ChunkLE32(head + 8);
  c.index = ChunkLE32(head + 12);

  const int32_t elem = SceneElementSize(type);
  if (elem < 0 || static_cast<int64_t>(elem) * c.count != c.size) LOG("Chunk size corruption !");
  if (c.size < 0) throw InputError(in.name, c.Where(), "negative payload size " + std::to_string(c.size));
  if (c.packed < 0) throw InputError(in.name, c.Where(), "negative packed size " + std::to_string(c.packed));
  if (c.Stored() > in.Remaining())
    throw InputError(in.name, c.Where(),
                     "payload of " + std::to_string(c.Stored()) + " bytes runs past the end of the file");
  return c;
}

// Why a defined chunk cannot be stored: its record does not exist, its
// payload does not fit its field, or it cannot unpack to its size. Empty when
// it can be stored.
std::string ChunkRefusal(const ChunkRead& c, const SceneChunkDef& def, const _VNT_SCENE& scene) {
  switch (def.record) {
    case R::Scene: break;
    case R::Material:
    case R::Object: {
      const bool mat = def.record == R::Material;
      const void* table = mat ? static_cast<const void*>(scene.materials) : static_cast<const void*>(scene.objects);
      const int32_t n = mat ? scene.materialcount : scene.objectcount;
      if (!table) return std::string(ChunkRecordWord(def.record)) + " table does not exist yet";
      if (c.index < 0 || c.index >= n)
        return std::string(ChunkRecordWord(def.record)) + " " + std::to_string(c.index) + " outside its table of " +
               std::to_string(n);
      break;
    }
    case R::Light:
      if (c.index < 0 || c.index >= VNT_LIGHTS) return "light " + std::to_string(c.index) + " outside 0 to 7";
      break;
  }
  if (def.kind != K::Array && static_cast<uint32_t>(c.size) > def.width)
    return "payload of " + std::to_string(c.size) + " bytes is larger than its " + std::to_string(def.width) +
           "-byte field";
  if (def.kind == K::Array && c.size == INT32_MAX) return "array of 2 GB or more";
  if (c.packed && !ChunkCanUnpackTo(c.packed, c.size))
    return "packed payload cannot unpack to " + std::to_string(c.size) + " bytes";
  return {};
}

// A field chunk: the payload (size bytes, at most the field's width) fills
// the start of the field.
void ChunkStoreField(ChunkRead& c, uint8_t* field) {
  if (!c.packed) return (void)c.PayloadInto(field);
  uint8_t tmp[256];
  if (!c.PayloadInto(tmp)) return c.NotUnpacked();
  std::memcpy(field, tmp, static_cast<size_t>(c.size));
}

// A table chunk (materialcount, objectcount): the count, then a new table of
// that many zero-filled records in place of the old one.
void ChunkStoreTable(ChunkRead& c, const SceneChunkDef& def, _VNT_SCENE& scene) {
  const bool mat = def.offset == offsetof(_VNT_SCENE, materialcount);
  int32_t& count = mat ? scene.materialcount : scene.objectcount;
  int32_t n = count;  // a payload shorter than 4 bytes replaces only its first bytes
  if (!c.PayloadInto(&n)) return c.NotUnpacked();
  void* table = ChunkNewTable(c.in, c.Where(), mat ? "materialcount" : "objectcount", n,
                              mat ? sizeof(_VNT_MATERIAL) : sizeof(_VNT_OBJECT), ChunkLabel(scene, def, 0));
  if (mat) {
    FreeSceneMaterials(scene);
    scene.materials = static_cast<_VNT_MATERIAL*>(table);
  } else {
    FreeSceneObjects(scene);
    scene.objects = static_cast<_VNT_OBJECT*>(table);
  }
  count = n;
}

// An array chunk: a new block of size bytes, recorded in `arrays`, replacing
// the array the pointer field held.
void ChunkStoreArray(ChunkRead& c, const SceneChunkDef& def, _VNT_SCENE& scene, SceneArrays& arrays,
                     uint8_t* record) {
  // One spare byte keeps a zero-length array a distinct, non-null block.
  void* block = SYS_MemGet(c.size + 1, ChunkLabel(scene, def, c.index).c_str());
  if (!block) throw std::bad_alloc();
  ChunkHugePages(block, static_cast<size_t>(c.size));
  if (!c.PayloadInto(block)) {
    SYS_MemFree(&block);
    return c.NotUnpacked();
  }
  void** field = reinterpret_cast<void**>(record + def.offset);
  if (*field) {  // a second chunk for the same array replaces the first
    arrays.bytes.erase(*field);
    SYS_MemFree(field);
  }
  *field = block;
  arrays.bytes[block] = static_cast<uint64_t>(c.size);
}

}  // namespace

void ReadChunk(SceneInput& in, SceneArrays& arrays, _VNT_SCENE& scene, uint8_t type, uint8_t id) {
  ChunkRead c = ChunkReadHeader(in, type, id);
  const SceneChunkDef* def = SceneChunkFind(id);
  if (!def) return c.SkipPayload();  // undefined id: consumed, nothing stored
  if (const std::string why = ChunkRefusal(c, *def, scene); !why.empty()) return c.Skip(why);
  switch (def->kind) {
    case K::Field: return ChunkStoreField(c, ChunkRecordBase(scene, *def, c.index) + def->offset);
    case K::Table: return ChunkStoreTable(c, *def, scene);
    case K::Array: return ChunkStoreArray(c, *def, scene, arrays, ChunkRecordBase(scene, *def, c.index));
  }
}

void ScanScene(_VNT_SCENE& scene, SceneInput& in, SceneArrays& arrays) {
  do {
    in.SkipGroups();
    if (in.Position() > 0 && in.Remaining() == 0) return;
    uint8_t group[4];
    const uint64_t at = in.Position();
    if (in.Read(group, 4) != 4)
      throw InputError(in.name, "offset " + ChunkHex(at),
                       at == 0 ? std::string("file is empty")
                               : std::to_string(in.Size() - at) + " bytes after the last chunk (not a group of four)");
    if (group[0] == 'Q' && group[1] == '7') ReadChunk(in, arrays, scene, group[2], group[3]);
  } while (in.Remaining() > 0);
}

// ---- writing ---------------------------------------------------------------------

void WriteChunk(SceneOutput& out, uint8_t type, uint8_t id, bool plain, int32_t count, int32_t index,
                const void* data) {
  const int32_t elem = SceneElementSize(type);
  const int32_t size = elem < 0 ? 0 : elem * count;
  std::vector<uint8_t>& o = out.bytes;
  const uint8_t head[4] = {'Q', '7', type, id};
  o.insert(o.end(), head, head + 4);
  ChunkPut32(o, count);
  ChunkPut32(o, size);

  std::vector<uint8_t> packedBytes;
  if (!plain && size > 0) {
    uLongf len = compressBound(static_cast<uLong>(size));
    packedBytes.resize(len);
    int rc = compress2(packedBytes.data(), &len, static_cast<const Bytef*>(data), static_cast<uLong>(size),
                       kPackLevel);
    if (rc != Z_OK) {
      LOG("Packing error! " + std::to_string(rc) + " " + std::to_string(size) + " " + std::to_string(id) + " " +
          std::to_string(index));
      packedBytes.clear();  // written plain instead
    } else {
      packedBytes.resize(len);
    }
  }
  ChunkPut32(o, static_cast<int32_t>(packedBytes.size()));
  ChunkPut32(o, index);
  if (!packedBytes.empty()) {
    o.insert(o.end(), packedBytes.begin(), packedBytes.end());
  } else if (size > 0) {
    auto* p = static_cast<const uint8_t*>(data);
    o.insert(o.end(), p, p + size);
  }
  ++out.chunks;
}

namespace {

// Writes the chunks of one block of the table (consecutive rows of one record
// kind) for one record.
void ChunkWriteBlock(SceneOutput& out, std::span<const SceneChunkDef> rows, const uint8_t* rec, int32_t index,
                bool plain) {
  for (const SceneChunkDef& d : rows) {
    if (d.when == W::Never) continue;
    if (d.kind != K::Array) {
      const uint8_t* value = rec + d.offset;
      if (d.when == W::NonZero && std::all_of(value, value + d.width, [](uint8_t b) { return b == 0; })) continue;
      WriteChunk(out, d.type, d.id, plain || !d.packed, 1, index, rec + d.offset);
      continue;
    }
    int32_t count;
    std::memcpy(&count, rec + d.countoffset, 4);
    const void* data;
    std::memcpy(&data, rec + d.offset, sizeof data);
    bool write = true;
    const auto& obj = *reinterpret_cast<const _VNT_OBJECT*>(rec);
    switch (d.when) {
      case W::HasColors: write = obj.hascolors; break;
      case W::HasUV: write = obj.hasuv; break;
      case W::HasNormals: write = obj.hasnormals; break;
      case W::CountPositive: write = count > 0; break;
      default: break;
    }
    // An array the record does not have is not written, so that it stays
    // absent when read back.
    if (!write || !data) continue;
    if (count < 0) count = 0;
    WriteChunk(out, d.type, d.id, plain || !d.packed, count, index, data);
  }
}

}  // namespace

std::vector<uint8_t> SaveSceneBytes(const _VNT_SCENE& scene, bool plain) {
  _VNT_SCENE s = scene;  // the writer's version goes into the file
  s.versionmajor = SceneWriter.version_major;
  s.versionminor = SceneWriter.version_minor;

  SceneOutput out;
  // Room for every plain payload plus the chunk headers, so that a large
  // scene is not copied again and again while its file image grows.
  size_t estimate = 64 * 1024;
  for (int32_t o = 0; s.objects && o < s.objectcount; ++o) {
    const _VNT_OBJECT& ob = s.objects[o];
    estimate += 4096 + 48 * static_cast<size_t>(std::max(ob.vertexcount, 0)) +
                36 * static_cast<size_t>(std::max(ob.facecount, 0)) + 2 * static_cast<size_t>(std::max(ob.stripcount, 0));
  }
  out.bytes.reserve(estimate + 2048 * static_cast<size_t>(std::max(s.materialcount, 0)));
  std::span<const SceneChunkDef> table = SceneChunkTable();
  for (size_t i = 0; i < table.size();) {
    size_t j = i;
    while (j < table.size() && table[j].record == table[i].record) ++j;
    std::span<const SceneChunkDef> rows = table.subspan(i, j - i);
    switch (table[i].record) {
      case R::Scene: ChunkWriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s), 0, plain); break;
      case R::Material:
        for (int32_t m = 0; s.materials && m < s.materialcount; ++m)
          ChunkWriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.materials[m]), m, plain);
        break;
      case R::Object:
        for (int32_t o = 0; s.objects && o < s.objectcount; ++o)
          ChunkWriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.objects[o]), o, plain);
        break;
      case R::Light:
        for (int32_t l = 0; l < VNT_LIGHTS; ++l)
          ChunkWriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.lights[l]), l, plain);
        break;
    }
    i = j;
  }
  // Chunk 87 comes first and plain: its payload is at offset 20.
  int32_t n = out.chunks;
  for (int b = 0; b < 4; ++b) out.bytes[20 + b] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * b));
  return out.bytes;
}

void SceneWriteFile(std::string_view path, std::string_view bytes, const SceneWriteMessages& messages) {
  const std::string p(path);
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw InputError(p, "", std::string(messages.create) + std::strerror(errno));
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed)
    throw InputError(p, "", std::string(messages.write) + (messages.writeReason ? std::strerror(errno) : ""));
}

void SaveScene(const _VNT_SCENE& scene, std::string_view path, bool plain) {
  const std::vector<uint8_t> bytes = SaveSceneBytes(scene, plain);
  SceneWriteFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, kSceneFileMessages);
}

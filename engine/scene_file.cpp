// Scene file chunk reader and writer; see scene_file.h for the format and the
// safety rules.
#include "scene_file.h"

#include "Base.h"
#include "InputError.h"
#include "scene.h"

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

uint8_t SceneWriteMajor = 1, SceneWriteMinor = 2;

// ---- inputs ----------------------------------------------------------------------

size_t SceneMemoryInput::Read(void* dst, size_t n) {
  size_t left = data.size() - pos;
  if (n > left) n = left;
  if (n) std::memcpy(dst, data.data() + pos, n);
  pos += n;
  return n;
}

SceneFileInput::SceneFileInput(std::string path) : SceneInput(std::move(path)) {
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError(name, "", std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    throw InputError(name, "", "not a regular file");
  }
  size = static_cast<uint64_t>(st.st_size);
  buffer.resize(64 * 1024);
}

SceneFileInput::~SceneFileInput() {
  if (fd >= 0) ::close(fd);
}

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
    ssize_t got;
    if (want >= buffer.size()) {  // large payload: straight into place
      got = ::read(fd, out + done, want);
      if (got > 0) done += static_cast<size_t>(got);
    } else {
      got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        bufpos = 0;
        buflen = static_cast<size_t>(got);
      }
    }
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  pos += done;
  return done;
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

#define F_(rec, type, member) static_cast<uint16_t>(offsetof(type, member)), static_cast<uint16_t>(sizeof(type::member))
#define SC(id, t, m, pk) {id, t, R::Scene, K::Field, F_(R::Scene, _VNT_SCENE, m), -1, pk, W::Always, nullptr}
#define MA(id, t, m, pk) {id, t, R::Material, K::Field, F_(R::Material, _VNT_MATERIAL, m), -1, pk, W::Always, nullptr}
#define OB(id, t, m, pk) {id, t, R::Object, K::Field, F_(R::Object, _VNT_OBJECT, m), -1, pk, W::Always, nullptr}
#define OBN(id, t, m) {id, t, R::Object, K::Field, F_(R::Object, _VNT_OBJECT, m), -1, false, W::Never, nullptr}
#define LI(id, t, m, pk) {id, t, R::Light, K::Field, F_(R::Light, _VNT_LIGHT, m), -1, pk, W::Always, nullptr}
// Emitter settings: a field of the object's embedded particle record.
#define PA(id, t, m, pk)                                                                                   \
  {id, t, R::Object, K::Field,                                                                              \
   static_cast<uint16_t>(offsetof(_VNT_OBJECT, particle) + offsetof(_VNT_PARTICLEDATA, m)),                 \
   static_cast<uint16_t>(sizeof(_VNT_PARTICLEDATA::m)), -1, pk, W::Always, nullptr}
#define AR(id, t, rec, type, ptr, cnt, when, label)                                                        \
  {id, t, rec, K::Array, static_cast<uint16_t>(offsetof(type, ptr)), static_cast<uint16_t>(sizeof(void*)), \
   static_cast<int16_t>(offsetof(type, cnt)), true, when, label}

const SceneChunkDef kChunks[] = {
    SC(87, 3, chunkcount, false),
    SC(1, 1, versionmajor, false),
    SC(2, 1, versionminor, false),
    SC(3, 8, name, true),
    SC(4, 3, sceneinfo, false),
    {5, 3, R::Scene, K::Table, F_(R::Scene, _VNT_SCENE, materialcount), -1, false, W::Always, " materials"},
    {6, 3, R::Scene, K::Table, F_(R::Scene, _VNT_SCENE, objectcount), -1, false, W::Always, " objects"},
    SC(7, 4, camerafov, false),
    SC(8, 4, cameranear, false),
    SC(9, 4, camerafar, false),
    SC(10, 3, cameraposcount, false),
    SC(11, 3, cameratargetcount, false),
    SC(84, 4, drawdistance, false),
    SC(90, 4, lightscale, false),

    MA(12, 8, name, true),
    MA(13, 8, texturename, true),
    MA(14, 8, envmaptexture, true),
    MA(15, 4, transparency, false),
    MA(16, 4, utile, false),
    MA(17, 4, vtile, false),
    MA(18, 4, alphatest, false),
    MA(19, 4, constantalpha, false),
    MA(20, 4, flaresize, false),
    MA(92, 4, envalpha, false),
    MA(93, 6, envcolor, false),
    MA(94, 13, envalphablend, false),
    MA(21, 3, magtype, false),
    MA(22, 3, shine, false),
    MA(23, 13, envmap, false),
    MA(24, 13, receivelight, false),
    MA(25, 13, textured, false),
    MA(26, 1, depthtest, false),
    MA(82, 1, depthfunc, false),
    MA(27, 1, blend, false),
    MA(28, 1, texturewrap, false),
    MA(29, 1, texturebits, false),
    MA(30, 6, ambient, false),
    MA(31, 6, diffuse, false),
    MA(32, 6, specular, false),

    OB(33, 8, name, true),
    OB(34, 3, vertexcount, false),
    OB(35, 3, facecount, false),
    OB(36, 3, material, false),
    OB(37, 3, poskeycount, false),
    OB(38, 3, rotkeycount, false),
    OB(39, 3, scalekeycount, false),
    OB(40, 3, stripcount, false),
    OB(41, 3, passno, false),
    OB(42, 13, hasuv, false),
    OB(43, 13, hascolors, false),
    OB(44, 13, hasnormals, false),
    OB(45, 13, visible, false),
    OB(46, 13, backfacecull, false),
    OB(88, 13, castshadow, false),
    OB(89, 13, scaledlight, false),
    OB(83, 1, distancemode, false),
    OB(47, 1, rendermode, false),
    OB(48, 12, matrix, true),
    OB(49, 6, pivot, false),
    OB(91, 6, texturescroll, false),
    OB(95, 13, fog, false),
    OB(96, 1, fogmode, false),
    OB(97, 6, fogparam, false),
    OB(98, 7, fogcolor, false),
    PA(59, 8, particletexture, true),
    PA(60, 3, newparticle, false),
    PA(61, 4, power, false),
    PA(62, 4, deltapower, false),
    PA(63, 4, size, false),
    PA(64, 13, particleenabled, false),
    PA(65, 1, colorattrib, false),
    PA(66, 6, deltavector, false),
    PA(67, 6, deltavectorspread, false),
    PA(68, 6, color, false),
    PA(69, 6, colorspread, false),
    AR(50, 2, R::Object, _VNT_OBJECT, strip, stripcount, W::Always, " triangle strip"),
    AR(51, 6, R::Object, _VNT_OBJECT, vertices, vertexcount, W::Always, " vertex vectors"),
    AR(52, 9, R::Object, _VNT_OBJECT, faces, facecount, W::Always, " face list"),
    AR(99, 9, R::Object, _VNT_OBJECT, origfaces, facecount, W::Always, " orignal face list"),
    AR(86, 9, R::Object, _VNT_OBJECT, neighbours, facecount, W::Always, " connectivity list"),
    AR(53, 6, R::Object, _VNT_OBJECT, colors, vertexcount, W::HasColors, " vertex color list"),
    AR(54, 5, R::Object, _VNT_OBJECT, uvs, vertexcount, W::HasUV, " UV coordinates"),
    AR(55, 6, R::Object, _VNT_OBJECT, normals, vertexcount, W::HasNormals, " vertex normals"),
    AR(56, 10, R::Object, _VNT_OBJECT, poskeys, poskeycount, W::CountPositive, " position vectors"),
    AR(57, 11, R::Object, _VNT_OBJECT, rotkeys, rotkeycount, W::CountPositive, " rotation quats"),
    AR(58, 10, R::Object, _VNT_OBJECT, scalekeys, scalekeycount, W::CountPositive, " scale vectors"),
    OBN(80, 13, wireframe),
    OBN(81, 13, spareflag),

    AR(70, 10, R::Scene, _VNT_SCENE, cameraposkeys, cameraposcount, W::CountPositive, " camera positions"),
    AR(71, 10, R::Scene, _VNT_SCENE, cameratargetkeys, cameratargetcount, W::CountPositive,
       " camera target positions"),

    LI(72, 8, name, true),
    LI(73, 3, poskeycount, false),
    LI(74, 13, enabled, false),
    LI(75, 6, pos, false),
    LI(76, 6, ambient, false),
    LI(77, 6, diffuse, false),
    LI(78, 6, specular, false),
    AR(79, 10, R::Light, _VNT_LIGHT, poskeys, poskeycount, W::CountPositive, " light positions"),
};

#undef F_
#undef SC
#undef MA
#undef OB
#undef OBN
#undef LI
#undef PA
#undef AR

struct ChunkLookup {
  std::array<int16_t, 256> slot{};
  ChunkLookup() {
    slot.fill(-1);
    for (size_t i = 0; i < std::size(kChunks); ++i) slot[kChunks[i].id] = static_cast<int16_t>(i);
  }
};

const ChunkLookup& Lookup() {
  static const ChunkLookup lookup;
  return lookup;
}

// The record a chunk addresses, as raw bytes.
uint8_t* RecordBase(_VNT_SCENE& scene, const SceneChunkDef& def, int32_t index) {
  switch (def.record) {
    case R::Scene: return reinterpret_cast<uint8_t*>(&scene);
    case R::Material: return reinterpret_cast<uint8_t*>(&scene.materials[index]);
    case R::Object: return reinterpret_cast<uint8_t*>(&scene.objects[index]);
    case R::Light: return reinterpret_cast<uint8_t*>(&scene.lights[index]);
  }
  return nullptr;
}

const char* RecordWord(ChunkRecord r) {
  switch (r) {
    case R::Scene: return "scene";
    case R::Material: return "material";
    case R::Object: return "object";
    case R::Light: return "light";
  }
  return "";
}

std::string Hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

int32_t LE32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  out.insert(out.end(), b, b + 4);
}

// Allocation label of a table or array chunk, built from the names read so far.
std::string Label(const _VNT_SCENE& scene, const SceneChunkDef& def, int32_t index) {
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
void HugePages(void* block, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A zero-filled material or object table of n records. Every record the
// writer makes has at least one 21-byte chunk, so a count beyond what the
// file could describe, or beyond SCENE_MAX_TABLE, is refused before anything
// is allocated; sizes are computed in 64 bits.
template <typename T>
T* NewTable(const SceneInput& in, const std::string& where, const char* what, int32_t n, const std::string& label) {
  const auto fail = [&](const std::string& why) {
    throw InputError(in.name, where, std::string(what) + " " + std::to_string(n) + " " + why);
  };
  if (n < 0) fail("is negative");
  if (static_cast<uint64_t>(n) > in.Size() / 21) fail("is more than the file can hold");
  if (n > SCENE_MAX_TABLE) fail("is more than the limit of " + std::to_string(SCENE_MAX_TABLE) + " records");
  const uint64_t bytes = std::max<uint64_t>(1, uint64_t{sizeof(T)} * static_cast<uint64_t>(n));
  static_assert(uint64_t{sizeof(_VNT_OBJECT)} * SCENE_MAX_TABLE <= INT32_MAX);
  void* table = SYS_MemGet(static_cast<int32_t>(bytes), label.c_str());
  if (!table) throw std::bad_alloc();
  std::memset(table, 0, bytes);
  return static_cast<T*>(table);
}

// zlib level of packed chunks: the fastest; the files are for tools, and
// float data gains little from the slower levels.
constexpr int kPackLevel = Z_BEST_SPEED;

// zlib can expand data by at most about 1032:1; a size beyond that can never
// come out of `packed` bytes, so nothing that large is allocated for it.
bool CanUnpackTo(int64_t packed, int64_t size) { return size <= packed * 1032 + 1024; }

}  // namespace

std::span<const SceneChunkDef> SceneChunkTable() { return kChunks; }

const SceneChunkDef* SceneChunkFind(uint8_t id) {
  int16_t s = Lookup().slot[id];
  return s < 0 ? nullptr : &kChunks[s];
}

int32_t SceneElementSize(uint8_t type) { return type < kElementSize.size() ? kElementSize[type] : -1; }

// ---- reading ---------------------------------------------------------------------

void ReadChunk(SceneInput& in, SceneArrays& arrays, _VNT_SCENE& scene, uint8_t type, uint8_t id) {
  const uint64_t start = in.Position() - 4;
  auto where = [&] { return "offset " + Hex(start) + ", chunk " + std::to_string(id); };

  uint8_t head[16];
  if (in.Read(head, 16) != 16) throw InputError(in.name, where(), "chunk header runs past the end of the file");
  const int32_t count = LE32(head), size = LE32(head + 4), packed = LE32(head + 8), index = LE32(head + 12);

  const int32_t elem = SceneElementSize(type);
  if (elem < 0 || static_cast<int64_t>(elem) * count != size) LOG("Chunk size corruption !");
  if (size < 0) throw InputError(in.name, where(), "negative payload size " + std::to_string(size));
  if (packed < 0) throw InputError(in.name, where(), "negative packed size " + std::to_string(packed));
  const uint64_t stored = packed ? static_cast<uint64_t>(packed) : static_cast<uint64_t>(size);
  if (stored > in.Remaining())
    throw InputError(in.name, where(),
                     "payload of " + std::to_string(stored) + " bytes runs past the end of the file");

  // Remaining was checked above; a file that shrinks while it is read still
  // ends in an error rather than in stale bytes.
  auto readAll = [&](void* dst, size_t n) {
    if (in.Read(dst, n) != n) throw InputError(in.name, where(), "file ended while reading the payload");
  };
  auto skipPayload = [&] {
    uint8_t junk[4096];
    for (uint64_t left = stored; left;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(left, sizeof junk));
      readAll(junk, k);
      left -= k;
    }
  };
  auto skip = [&](const std::string& why) {
    LOG("Scene " + in.name + ": " + where() + " skipped: " + why);
    skipPayload();
  };

  const SceneChunkDef* def = SceneChunkFind(id);
  if (!def) return skipPayload();  // undefined id: consumed, nothing stored

  // The record the chunk addresses must exist.
  switch (def->record) {
    case R::Scene: break;
    case R::Material:
    case R::Object: {
      const bool mat = def->record == R::Material;
      const void* table = mat ? static_cast<const void*>(scene.materials) : static_cast<const void*>(scene.objects);
      const int32_t n = mat ? scene.materialcount : scene.objectcount;
      if (!table) return skip(std::string(RecordWord(def->record)) + " table does not exist yet");
      if (index < 0 || index >= n)
        return skip(std::string(RecordWord(def->record)) + " " + std::to_string(index) + " outside its table of " +
                    std::to_string(n));
      break;
    }
    case R::Light:
      if (index < 0 || index >= VNT_LIGHTS) return skip("light " + std::to_string(index) + " outside 0 to 7");
      break;
  }
  if (def->kind != K::Array && static_cast<uint32_t>(size) > def->width)
    return skip("payload of " + std::to_string(size) + " bytes is larger than its " + std::to_string(def->width) +
                "-byte field");
  if (def->kind == K::Array && size == INT32_MAX) return skip("array of 2 GB or more");
  if (packed && !CanUnpackTo(packed, size))
    return skip("packed payload cannot unpack to " + std::to_string(size) + " bytes");

  // Reads the payload into dst (size bytes); false when a packed payload does
  // not unpack to exactly size bytes (its bytes are consumed either way).
  auto payloadInto = [&](void* dst) -> bool {
    if (!packed) {
      readAll(dst, static_cast<size_t>(size));
      return true;
    }
    std::vector<uint8_t> src(static_cast<size_t>(packed));
    readAll(src.data(), src.size());
    uLongf len = static_cast<uLongf>(size);
    if (size == 0) {
      uint8_t one;
      len = 1;
      return uncompress(&one, &len, src.data(), static_cast<uLong>(src.size())) == Z_OK && len == 0;
    }
    return uncompress(static_cast<Bytef*>(dst), &len, src.data(), static_cast<uLong>(src.size())) == Z_OK &&
           len == static_cast<uLongf>(size);
  };
  const char* notUnpacked = "packed payload does not unpack to its size";

  uint8_t* base = RecordBase(scene, *def, index);
  switch (def->kind) {
    case K::Field: {
      if (!packed) return (void)payloadInto(base + def->offset);
      uint8_t tmp[256];
      if (!payloadInto(tmp)) return (void)LOG("Scene " + in.name + ": " + where() + " skipped: " + notUnpacked);
      std::memcpy(base + def->offset, tmp, static_cast<size_t>(size));
      return;
    }
    case K::Table: {
      int32_t n = id == 5 ? scene.materialcount : scene.objectcount;
      uint8_t tmp[4];
      std::memcpy(tmp, &n, 4);
      if (!payloadInto(tmp)) return (void)LOG("Scene " + in.name + ": " + where() + " skipped: " + notUnpacked);
      std::memcpy(&n, tmp, 4);
      if (id == 5) {
        _VNT_MATERIAL* table = NewTable<_VNT_MATERIAL>(in, where(), "materialcount", n, Label(scene, *def, 0));
        FreeSceneMaterials(scene);
        scene.materialcount = n;
        scene.materials = table;
      } else {
        _VNT_OBJECT* table = NewTable<_VNT_OBJECT>(in, where(), "objectcount", n, Label(scene, *def, 0));
        FreeSceneObjects(scene);
        scene.objectcount = n;
        scene.objects = table;
      }
      return;
    }
    case K::Array: {
      // One spare byte keeps a zero-length array a distinct, non-null block.
      void* block = SYS_MemGet(size + 1, Label(scene, *def, index).c_str());
      if (!block) throw std::bad_alloc();
      HugePages(block, static_cast<size_t>(size));
      if (!payloadInto(block)) {
        SYS_MemFree(&block);
        return (void)LOG("Scene " + in.name + ": " + where() + " skipped: " + notUnpacked);
      }
      void** field = reinterpret_cast<void**>(base + def->offset);
      if (*field) {  // a second chunk for the same array replaces the first
        arrays.bytes.erase(*field);
        SYS_MemFree(field);
      }
      *field = block;
      arrays.bytes[block] = static_cast<uint64_t>(size);
      return;
    }
  }
}

void ScanScene(_VNT_SCENE& scene, SceneInput& in, SceneArrays& arrays) {
  do {
    uint8_t group[4];
    const uint64_t at = in.Position();
    if (in.Read(group, 4) != 4)
      throw InputError(in.name, "offset " + Hex(at),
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
  Put32(o, count);
  Put32(o, size);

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
  Put32(o, static_cast<int32_t>(packedBytes.size()));
  Put32(o, index);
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
void WriteBlock(SceneOutput& out, std::span<const SceneChunkDef> rows, const uint8_t* rec, int32_t index,
                bool plain) {
  for (const SceneChunkDef& d : rows) {
    if (d.when == W::Never) continue;
    if (d.kind != K::Array) {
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
  s.versionmajor = SceneWriteMajor;
  s.versionminor = SceneWriteMinor;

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
      case R::Scene: WriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s), 0, plain); break;
      case R::Material:
        for (int32_t m = 0; s.materials && m < s.materialcount; ++m)
          WriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.materials[m]), m, plain);
        break;
      case R::Object:
        for (int32_t o = 0; s.objects && o < s.objectcount; ++o)
          WriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.objects[o]), o, plain);
        break;
      case R::Light:
        for (int32_t l = 0; l < VNT_LIGHTS; ++l)
          WriteBlock(out, rows, reinterpret_cast<const uint8_t*>(&s.lights[l]), l, plain);
        break;
    }
    i = j;
  }
  // Chunk 87 comes first and plain: its payload is at offset 20.
  int32_t n = out.chunks;
  for (int b = 0; b < 4; ++b) out.bytes[20 + b] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * b));
  return out.bytes;
}

void SaveScene(const _VNT_SCENE& scene, std::string_view path, bool plain) {
  std::vector<uint8_t> bytes = SaveSceneBytes(scene, plain);
  std::string p(path);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw InputError(p, "", std::string("cannot create: ") + std::strerror(errno));
  size_t put = std::fwrite(bytes.data(), 1, bytes.size(), f);
  int closed = std::fclose(f);
  if (put != bytes.size() || closed != 0) throw InputError(p, "", std::string("write failed: ") + std::strerror(errno));
}

// Texture loader library ("Modules/TL.so"): image files to pixel buffers for
// the texture table. Opened by the program with dlopen (Modules/TL.cpp); the
// record and the entry point types are in libs/include/txbitmap.h.
//
// Formats: TGA (uncompressed and RLE, 8 to 32 bit, either origin), JPEG
// (baseline and progressive), PNG and BMP through stb_image (tl_stb.cpp), and
// DDS with DXT1, DXT3 or DXT5 blocks and up to 13 mip levels (tl_dds.cpp).
//
// What txLoad delivers:
// - Plain pixels (TYP 0): BPP 24 and SUBTYPE 0 for an image without alpha,
//   BPP 32 and SUBTYPE 1 (RGBA) for one with alpha; rows top row first, each
//   padded to a multiple of 4 bytes (glTexImage2D's default unpack
//   alignment); IMAGESIZE[i] is the padded row length times the height.
//   MIPMAP is 1, except for a decoded DDS, which keeps its levels.
// - Compressed (TYP 5): a DDS whose format the caller allowed with
//   txOptions(format, 1); SUBTYPE is the GL format (0x83F0 DXT1, 0x83F2 DXT3,
//   0x83F3 DXT5), IMAGE[i] / IMAGESIZE[i] the blocks of level i as stored,
//   BPP 24 for DXT1 and 32 for DXT3 and DXT5.
// - A DDS whose format was not allowed is decoded here with all its levels:
//   DXT3 and DXT5 to RGBA (BPP 32), DXT1 to RGB (BPP 24, the transparent
//   texels black), as the driver would show the compressed format 0x83F0, so
//   that an image looks and counts the same whichever way it travels.
//
// txOptions(option, value) returns the option's previous value, or -1 for an
// unknown option:
// - 0x83F0, 0x83F2, 0x83F3: value 1 lets that S3TC format pass compressed;
//   any other value makes it decoded. All three start off.
// - 3 (TX_OPTION_DECODE_S3TC): value 1 (the default) decodes an S3TC image
//   whose format was not allowed, as above; value 0 refuses it instead
//   (txLoad returns null, txGetResult TX_ERR_UNSUPPORTED), for a caller that
//   wants only what the driver takes as it is.
// txInit puts every option back to its start value.
//
// Bad input never crashes: a missing, short, unknown or absurd file (more
// than TX_MAX_SIDE pixels a side, more than TL_MAX_PIXELS pixels, more than
// 13 levels, levels beyond the end of the file) makes txLoad return null;
// txGetResult and txGetResultText say why.
//
// Other entry points: txLoadMemory (the same from a buffer), txFree (releases
// an image and nulls the caller's pointer), txSave (writes an uncompressed
// image as a top-left TGA, 24 or 32 bit; 1 on success, 0 on failure),
// txGetVersion, txGetDepth (BPP), txDup (deep copy), tx24to32 (adds an opaque
// alpha channel), txBGR2RGB (swaps red and blue), txIntensity (replaces each
// colour by its grey), txGetImage and txGetImageSize (a level's pointer and
// size). tx24to8 and txScale are not provided.
//
// The library keeps its options in module state (set them while no other
// thread loads) and the last result per thread: several threads may load
// and decode images at the same time, and each reads its own result.
#include "tl_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kVersion = 0x0100;  // 1.0

// The options are shared (set them while no other thread loads); the last
// result is each thread's own, so threads may load images at the same time.
struct TlState {
  TlOptions options;
};
TlState tl;
struct TlResult {
  int32_t result = TX_OK;
  std::string text = "ok";
};
thread_local TlResult last;

void set_result(int32_t code, std::string text) {
  last.result = code;
  last.text = std::move(text);
}

// Runs `body` and records its outcome; a TlFail or an exhausted heap ends it
// with the matching code.
template <typename T, typename F>
T guard(T on_failure, F&& body) {
  try {
    T out = body();
    set_result(TX_OK, "ok");
    return out;
  } catch (const TlFail& f) {
    set_result(f.code, f.text);
  } catch (const std::bad_alloc&) {
    set_result(TX_ERR_MEMORY, "out of memory");
  } catch (...) {
    set_result(TX_ERR_DECODE, "unexpected failure");
  }
  return on_failure;
}

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TlFile = std::unique_ptr<FILE, FileClose>;

// The module runtime's SYS_OpenInputFd (Modules/InputFile.h), which this
// library does not link: opened without waiting (a FIFO without a writer
// would hold fopen for ever), kept only when it is a regular file.
TlFile open_regular(const char* path, struct stat& st) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) tl_fail(TX_ERR_OPEN, std::string("cannot open ") + path + ": " + std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    tl_fail(TX_ERR_OPEN, std::string(path) + " is not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  TlFile f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    tl_fail(TX_ERR_OPEN, std::string("cannot open ") + path + ": " + std::strerror(errno));
  }
  return f;
}

std::vector<uint8_t> read_file(const char* path) {
  struct stat st {};
  TlFile f = open_regular(path, st);
  if (static_cast<uint64_t>(st.st_size) > TL_MAX_FILE) tl_fail(TX_ERR_SIZE, std::string("file too large: ") + path);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    tl_fail(TX_ERR_OPEN, std::string("cannot read ") + path);
  return bytes;
}

txBitmap* decode_bytes(std::span<const uint8_t> data) {
  TlBytes file{data};
  if (data.empty()) tl_fail(TX_ERR_FORMAT, "empty file");
  TlBitmap image = tl_new_bitmap();
  if (tl_is_dds(file))
    tl_decode_dds(file, *image, tl.options);
  else
    tl_decode_stb(file, *image);
  return image.release();
}

bool is_plain(const txBitmap* image) {
  return image && image->TYP != TX_TYPE_COMPRESSED && (image->BPP == 24 || image->BPP == 32);
}

// A plain image whose levels hold at least what its dimensions need.
bool levels_ok(const txBitmap* image) {
  if (!is_plain(image) || image->MIPMAP < 1 || image->MIPMAP > TX_MAX_LEVELS) return false;
  const int channels = image->BPP / 8;
  int64_t w = image->WIDTH, h = image->HEIGHT;
  if (w < 1 || h < 1 || w > TX_MAX_SIDE || h > TX_MAX_SIDE) return false;
  for (int i = 0; i < image->MIPMAP; ++i) {
    const size_t stride = tl_stride(w, channels);
    if (!image->IMAGE[i] || image->IMAGESIZE[i] < 0 || size_t(image->IMAGESIZE[i]) < stride * size_t(h)) return false;
    w = std::max<int64_t>(1, w / 2);
    h = std::max<int64_t>(1, h / 2);
  }
  return true;
}

// Applies `fn(pixel)` to every pixel of every level of a plain image.
template <typename F>
bool each_pixel(txBitmap* image, F&& fn) {
  if (!levels_ok(image)) return false;
  const int channels = image->BPP / 8;
  int64_t w = image->WIDTH, h = image->HEIGHT;
  for (int i = 0; i < image->MIPMAP; ++i) {
    const size_t stride = tl_stride(w, channels);
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* p = image->IMAGE[i] + size_t(y) * stride;
      for (int64_t x = 0; x < w; ++x, p += channels) fn(p);
    }
    w = std::max<int64_t>(1, w / 2);
    h = std::max<int64_t>(1, h / 2);
  }
  return true;
}

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8 & 0xFF));
}

}  // namespace

void tl_fail(int32_t code, std::string text) { throw TlFail{code, std::move(text)}; }

void tl_check_dimensions(int64_t width, int64_t height, const char* what) {
  if (width < 1 || height < 1 || width > TX_MAX_SIDE || height > TX_MAX_SIDE || width * height > TL_MAX_PIXELS)
    tl_fail(TX_ERR_SIZE, std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels is out of bounds");
}

std::span<const uint8_t> TlBytes::range(size_t offset, size_t count, size_t elem, const char* what) const {
  const size_t size = data.size();
  if (offset > size || (elem != 0 && count > (size - offset) / elem))
    tl_fail(TX_ERR_TRUNCATED, std::string(what) + " extends past the end of the data");
  return data.subspan(offset, count * elem);
}

void TlBitmapFree::operator()(txBitmap* image) const {
  if (!image) return;
  for (uint8_t* level : image->IMAGE) std::free(level);
  std::free(image->PALETTE);
  std::free(image);
}

TlBitmap tl_new_bitmap() {
  auto* image = static_cast<txBitmap*>(std::calloc(1, sizeof(txBitmap)));
  if (!image) throw std::bad_alloc();
  return TlBitmap(image);
}

uint8_t* tl_alloc_level(txBitmap& image, int level, size_t size) {
  if (level < 0 || level >= TX_MAX_LEVELS || size > size_t{INT32_MAX}) tl_fail(TX_ERR_SIZE, "level out of bounds");
  auto* p = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size, 1), 1));
  if (!p) throw std::bad_alloc();
  std::free(image.IMAGE[level]);
  image.IMAGE[level] = p;
  image.IMAGESIZE[level] = static_cast<int32_t>(size);
  return p;
}

QEL_EXPORT int32_t txInit(int32_t) {
  tl = TlState{};
  last = TlResult{};
  return 0;
}

QEL_EXPORT int32_t txOptions(int32_t option, int32_t value) {
  bool* flag = nullptr;
  switch (option) {
    case TX_FORMAT_DXT1: flag = &tl.options.dxt1; break;
    case TX_FORMAT_DXT3: flag = &tl.options.dxt3; break;
    case TX_FORMAT_DXT5: flag = &tl.options.dxt5; break;
    case TX_OPTION_DECODE_S3TC: flag = &tl.options.decode_s3tc; break;
    default: return -1;
  }
  const int32_t previous = *flag ? 1 : 0;
  *flag = value == 1;
  return previous;
}

QEL_EXPORT txBitmap* txLoadMemory(const uint8_t* data, size_t size) {
  return guard<txBitmap*>(nullptr, [&] {
    if (!data && size) tl_fail(TX_ERR_ARGUMENT, "no data");
    return decode_bytes(std::span<const uint8_t>(data, size));
  });
}

QEL_EXPORT txBitmap* txLoad(const char* path) {
  return guard<txBitmap*>(nullptr, [&] {
    if (!path) tl_fail(TX_ERR_ARGUMENT, "no path");
    const std::vector<uint8_t> bytes = read_file(path);
    try {
      return decode_bytes(bytes);
    } catch (TlFail& f) {
      f.text = std::string(path) + ": " + f.text;
      throw;
    }
  });
}

QEL_EXPORT void txFree(txBitmap** image) {
  if (!image) return;
  TlBitmapFree{}(*image);
  *image = nullptr;
}

QEL_EXPORT int32_t txSave(int32_t type, const char* path, const txBitmap* image) {
  return guard<int32_t>(0, [&]() -> int32_t {
    if (!path || !image) tl_fail(TX_ERR_ARGUMENT, "no path or image");
    if (type != TX_SOURCE_NONE && type != TX_SOURCE_TGA) tl_fail(TX_ERR_UNSUPPORTED, "txSave writes TGA only");
    if (!is_plain(image)) tl_fail(TX_ERR_UNSUPPORTED, "txSave writes plain 24 or 32 bit images only");
    const int w = image->WIDTH, h = image->HEIGHT, channels = image->BPP / 8;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) tl_fail(TX_ERR_SIZE, "image size out of bounds for TGA");
    const size_t stride = tl_stride(w, channels);
    if (!image->IMAGE[0] || image->IMAGESIZE[0] < 0 || size_t(image->IMAGESIZE[0]) < stride * size_t(h))
      tl_fail(TX_ERR_ARGUMENT, "image record's level 0 is smaller than its size says");

    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, w);
    put16(out, h);
    out.push_back(uint8_t(image->BPP));
    out.push_back(uint8_t(0x20 | (channels == 4 ? 8 : 0)));  // top-left origin, alpha bits
    out.reserve(out.size() + size_t(w) * size_t(h) * size_t(channels));
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = image->IMAGE[0] + size_t(y) * stride;
      for (int x = 0; x < w; ++x, p += channels) {
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (channels == 4) out.push_back(p[3]);
      }
    }
    TlFile f(std::fopen(path, "wb"));
    if (!f) tl_fail(TX_ERR_WRITE, std::string("cannot create ") + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
    if (std::fclose(f.release()) != 0 || !written) tl_fail(TX_ERR_WRITE, std::string("cannot write ") + path);
    return 1;
  });
}

QEL_EXPORT int32_t txGetResult() { return last.result; }
QEL_EXPORT const char* txGetResultText() { return last.text.c_str(); }
QEL_EXPORT int32_t txGetVersion() { return kVersion; }
QEL_EXPORT int32_t txGetDepth(const txBitmap* image) { return image ? image->BPP : 0; }

QEL_EXPORT txBitmap* txDup(const txBitmap* image) {
  return guard<txBitmap*>(nullptr, [&] {
    if (!image) tl_fail(TX_ERR_ARGUMENT, "no image");
    TlBitmap copy = tl_new_bitmap();
    *copy = *image;
    std::fill(std::begin(copy->IMAGE), std::end(copy->IMAGE), nullptr);
    copy->PALETTE = nullptr;
    for (int i = 0; i < TX_MAX_LEVELS; ++i) {
      if (!image->IMAGE[i]) continue;
      if (image->IMAGESIZE[i] < 0) tl_fail(TX_ERR_ARGUMENT, "negative level size");
      uint8_t* p = tl_alloc_level(*copy, i, size_t(image->IMAGESIZE[i]));
      std::memcpy(p, image->IMAGE[i], size_t(image->IMAGESIZE[i]));
    }
    return copy.release();
  });
}

QEL_EXPORT int32_t tx24to32(txBitmap* image) {
  return guard<int32_t>(0, [&]() -> int32_t {
    if (!is_plain(image) || image->BPP != 24) tl_fail(TX_ERR_ARGUMENT, "not a 24-bit image");
    if (!levels_ok(image)) tl_fail(TX_ERR_ARGUMENT, "image record is inconsistent");
    // Build the new levels aside and swap them in only when all are there.
    TlBitmap next = tl_new_bitmap();
    int64_t w = image->WIDTH, h = image->HEIGHT;
    for (int i = 0; i < image->MIPMAP; ++i) {
      const size_t in_stride = tl_stride(w, 3), out_stride = tl_stride(w, 4);
      uint8_t* out = tl_alloc_level(*next, i, out_stride * size_t(h));
      for (int64_t y = 0; y < h; ++y) {
        const uint8_t* s = image->IMAGE[i] + size_t(y) * in_stride;
        uint8_t* d = out + size_t(y) * out_stride;
        for (int64_t x = 0; x < w; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 255;
        }
      }
      w = std::max<int64_t>(1, w / 2);
      h = std::max<int64_t>(1, h / 2);
    }
    for (int i = 0; i < TX_MAX_LEVELS; ++i) {
      std::swap(image->IMAGE[i], next->IMAGE[i]);
      std::swap(image->IMAGESIZE[i], next->IMAGESIZE[i]);
    }
    image->BPP = 32;
    image->SUBTYPE = 1;
    return 1;
  });
}

QEL_EXPORT int32_t txBGR2RGB(txBitmap* image) {
  return each_pixel(image, [](uint8_t* p) { std::swap(p[0], p[2]); }) ? 1 : 0;
}

QEL_EXPORT int32_t txIntensity(txBitmap* image) {
  return each_pixel(image, [](uint8_t* p) {
           const auto grey = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
           p[0] = p[1] = p[2] = grey;
         })
             ? 1
             : 0;
}

QEL_EXPORT uint8_t* txGetImage(const txBitmap* image, int32_t level) {
  return image && level >= 0 && level < TX_MAX_LEVELS ? image->IMAGE[level] : nullptr;
}

QEL_EXPORT int32_t txGetImageSize(const txBitmap* image, int32_t level) {
  return image && level >= 0 && level < TX_MAX_LEVELS ? image->IMAGESIZE[level] : 0;
}

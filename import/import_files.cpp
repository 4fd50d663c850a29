// The importer's file helpers, used by both readers and by the scene writer:
// bounded whole-file reads, URIs resolved inside the model's folder, image
// kinds by signature and file names safe for the textures folder.
#include "import_files.h"

#include "InputError.h"
#include "InputFile.h"
#include "txbitmap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

// The limit is held against the bytes really read, chunk by chunk, so it does not depend on a size
// reported beforehand.
std::vector<uint8_t> ImportReadFile(const fs::path& path, uint64_t limit) {
  std::FILE* f = SYS_OpenInputFile(path.string());
  if (!f) throw InputError(path.string(), "", std::string("cannot open the file: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > limit) {
      std::fclose(f);
      throw InputError(path.string(), "", "larger than the import limit of " + std::to_string(limit >> 20) + " MB");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 both at the end and on an error, so the stream is asked which it was before it
  // is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw InputError(path.string(), "", "read error");
  return bytes;
}

bool ImportResolve(const fs::path& folder, const std::string& uri, fs::path& out) {
  // A colon rules out schemes such as "data:" as well as drive letters.
  if (uri.empty() || uri.find(':') != std::string::npos || uri.find('\0') != std::string::npos) return false;
  // Percent escapes as glTF URIs use them.
  std::string plain;
  for (size_t i = 0; i < uri.size(); ++i) {
    // "my%20mesh.bin" becomes "my mesh.bin"; a '%' without two hex digits behind it stays as it
    // is.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      plain += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += uri[i] == '\\' ? '/' : uri[i];
    }
  }
  // Tested again because "%00" turns into a null byte only while decoding; the absolute and ".."
  // tests below also see the decoded text.
  if (plain.find('\0') != std::string::npos) return false;
  const fs::path rel(plain);
  if (rel.is_absolute()) return false;
  for (const fs::path& part : rel)
    if (part == "..") return false;
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist, so true does not mean that the
  // file is there.
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return false;
  // Symbolic links may lead out of the folder: compare resolved paths.
  const fs::path inside = full.lexically_relative(base);
  if (inside.empty() || *inside.begin() == "..") return false;
  out = full;
  return true;
}

std::string ImportImageKind(std::span<const uint8_t> b, bool tga_by_name) {
  auto starts = [&](std::initializer_list<uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpg";
  if (starts({'B', 'M'})) return "bmp";
  if (starts({'D', 'D', 'S', ' '})) return "dds";
  // TGA has no signature at its start, so the caller's word and room for the 18-byte header
  // decide.
  if (tga_by_name && b.size() >= 18) return "tga";
  return "";
}

std::string ImportSafeName(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // "../a b" becomes ".._a_b" here and, once the leading dots are dropped, "_a_b".
    out += std::isalnum(u) || c == '-' || c == '_' || c == '.' ? c : '_';
    if (out.size() >= 96) break;
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "image" : out;
}

namespace {

// These readers check no bounds: the caller makes sure the bytes are there.
uint64_t be16(std::span<const uint8_t> b, size_t at) { return uint64_t{b[at]} << 8 | b[at + 1]; }
uint64_t le16(std::span<const uint8_t> b, size_t at) { return uint64_t{b[at + 1]} << 8 | b[at]; }
uint64_t le32(std::span<const uint8_t> b, size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }

// A JPEG's size from its first start-of-frame segment.
bool jpeg_size(std::span<const uint8_t> b, uint64_t& w, uint64_t& h) {
  size_t at = 2;
  while (at + 9 <= b.size()) {
    if (b[at] != 0xFF) return false;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // C4, C8 and CC lie in the range of the frame markers but start no frame.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker (2 bytes), length (2) and sample precision (1) come before the height; the loop
      // condition guarantees the 9 bytes used.
      h = be16(b, at + 5);
      w = be16(b, at + 7);
      return true;
    }
    // The length counts its own two bytes but not the marker: a segment of length 16 ends 18 bytes
    // on.
    at += 2 + be16(b, at + 2);
  }
  return false;
}

}  // namespace

bool ImportImageSize(std::span<const uint8_t> b, const std::string& kind, uint64_t& w, uint64_t& h) {
  if (kind == "png" && b.size() >= 24) {
    w = be16(b, 16) << 16 | be16(b, 18);
    h = be16(b, 20) << 16 | be16(b, 22);
    return true;
  }
  if (kind == "jpg") return jpeg_size(b, w, h);
  if (kind == "bmp" && b.size() >= 26) {
    w = le32(b, 18);
    // A negative BMP height means rows stored top down. It is widened before the sign changes
    // because the smallest int32 has no positive counterpart.
    const auto sh = static_cast<int32_t>(le32(b, 22));
    h = static_cast<uint64_t>(sh < 0 ? -static_cast<int64_t>(sh) : sh);
    return true;
  }
  if (kind == "tga" && b.size() >= 18) {
    w = le16(b, 12);
    h = le16(b, 14);
    return true;
  }
  if (kind == "dds" && b.size() >= 20) {
    // DDS stores the height before the width.
    h = le32(b, 12);
    w = le32(b, 16);
    return true;
  }
  return false;
}

std::string ImportImageTooLarge(std::span<const uint8_t> bytes, const std::string& kind) {
  uint64_t w = 0, h = 0;
  // An unreadable header is no reason to refuse here, so the answer is the same as for an image
  // that fits.
  if (!ImportImageSize(bytes, kind, w, h)) return "";
  if (w <= TX_MAX_SIDE && h <= TX_MAX_SIDE && w * h <= TX_MAX_PIXELS) return "";
  return std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the limit of " +
         std::to_string(TX_MAX_PIXELS) + " pixels (" + std::to_string(TX_MAX_SIDE) + " a side)";
}

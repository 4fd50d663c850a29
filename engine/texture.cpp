// Texture table. See texture.h.
#include "texture.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "TL.h"
#include "texture_prefetch.h"

#include <algorithm>
#include <cstdio>
#include <string>

TextureState Textures;

namespace {

// The system's strings hold at most 255 bytes.
std::string_view cut_name(std::string_view s) { return s.substr(0, std::min<size_t>(s.size(), 255)); }

bool is_live(const txNode& n) { return !n.free && n.uploaded; }

void reset_entry(txNode& n) {
  n.name = "empty";
  n.ref = 0;
  n.uploaded = false;
  n.free = true;
  n.type = 3;
  n.reqs = 0;
  n.bpp = 0;
}

// Tells the loader which S3TC formats the driver takes as they are.
void send_loader_options() {
  TXOPTIONS(TX_FORMAT_DXT1, GLHAVEDXT1 ? 1 : 0);
  TXOPTIONS(TX_FORMAT_DXT3, GLHAVEDXT3 ? 1 : 0);
  TXOPTIONS(TX_FORMAT_DXT5, GLHAVEDXT5 ? 1 : 0);
}

// Levels of `image` that UploadTexture sends to GL, never more than the
// record holds.
int level_count(const txBitmap& image) { return std::clamp<int32_t>(image.MIPMAP, 0, TX_MAX_LEVELS); }

// Bytes glTexImage2D reads for a w x h level of `pixel` bytes per pixel with
// the default unpack alignment of 4.
int64_t level_bytes(int64_t w, int64_t h, int64_t pixel) {
  const int64_t row = w * pixel;
  return ((row + 3) & ~int64_t{3}) * (h - 1) + row;
}

// Whether every level UploadTexture will hand to GL lies inside the buffers
// the record claims, so that no upload reads past the loader's memory.
// Compressed levels need only their data: GL reads exactly IMAGESIZE bytes
// and checks the size against the dimensions itself.
bool image_usable(const txBitmap& image) {
  if (image.WIDTH < 1 || image.HEIGHT < 1 || image.MIPMAP > TX_MAX_LEVELS) return false;
  if (image.TYP == TX_TYPE_COMPRESSED) {
    for (int i = 0; i < level_count(image); ++i)
      if (!image.IMAGE[i] || image.IMAGESIZE[i] < 1) return false;
    return true;
  }
  // The upload reads 3 or 4 bytes per pixel by SUBTYPE; the loader's rows
  // hold BPP / 8.
  const int pixel = image.SUBTYPE == 0 ? 3 : 4;
  if (image.BPP != pixel * 8) return false;
  const int levels = image.MIPMAP > 1 ? level_count(image) : 1;
  int64_t w = image.WIDTH;
  int64_t h = image.HEIGHT;
  for (int i = 0; i < levels; ++i) {
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
    if (!image.IMAGE[i] || image.IMAGESIZE[i] < level_bytes(w, h, pixel)) return false;
    w /= 2;
    h /= 2;
  }
  return true;
}

// The filters of each filter type. Types 0 and 1 upload one level, 2 and 3
// build or take a mip chain; any other type leaves the texture object
// without filters or image (not an error).
struct Filter {
  GLint mag, min;
  bool single_level;
};
constexpr Filter kFilters[4] = {
    {GL_NEAREST, GL_NEAREST, true},
    {GL_LINEAR, GL_LINEAR, true},
    {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, false},
    {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false},
};

bool has_filters(int32_t type) { return type >= 0 && type <= 3; }

// The filters of `type` on the bound texture.
void set_filters(int32_t type) {
  if (!has_filters(type)) return;
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, kFilters[type].mag);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kFilters[type].min);
}

// Forgets the waiting image of `texture` (0: of every texture).
void drop_pending(uint32_t texture) {
  auto& pending = Textures.pending;
  for (PendingTextureUpload& p : pending)
    if (texture == 0 || p.ref == texture) TXFREE(&p.image);
  std::erase_if(pending, [](const PendingTextureUpload& p) { return p.image == nullptr; });
}

// The image into the bound texture as its filter type asks.
void upload_as(const txBitmap& image, int32_t type) {
  if (has_filters(type)) UploadTexture(image, kFilters[type].single_level);
}

// A new texture object for the entry, bound, with its filters and the image
// uploaded, or, while uploads are deferred, kept for later (the image is
// then owned by the waiting list); else the image is released.
void upload_into_entry(txNode& entry, txBitmap*& image) {
  GLGENTEXTURES(1, &entry.ref);
  GLBINDTEXTURE(GL_TEXTURE_2D, entry.ref);
  entry.bpp = image->BPP;
  set_filters(entry.type);
  entry.uploaded = true;
  if (Textures.defer_uploads) {
    Textures.pending.push_back({entry.ref, entry.type, image});
    image = nullptr;
    return;
  }
  upload_as(*image, entry.type);
  TXFREE(&image);
}

// Every level of a mip chain, each w x h halved from the last (at least 1),
// through `upload`(level, w, h); automatic mipmap generation is off and the
// chain ends at the record's last level.
template <typename Upload>
void upload_levels(const txBitmap& image, Upload upload) {
  const int levels = level_count(image);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
  GLsizei w = image.WIDTH;
  GLsizei h = image.HEIGHT;
  for (int i = 0; i < levels; ++i) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    upload(i, w, h);
    w /= 2;
    h /= 2;
  }
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, image.MIPMAP - 1);
}

// The loaded image, or null (after a log line) when the loader returned none
// or a record that cannot be uploaded safely.
txBitmap* load_image(std::string_view path, int32_t type, std::string_view failure_line) {
  txBitmap* image = TakePrefetchedImage(path);
  if (!image) image = TXLOAD(path);
  const bool uploads = type >= 0 && type <= 3;
  if (image && uploads && !image_usable(*image)) TXFREE(&image);
  if (!image) LOG(failure_line);
  return image;
}

}  // namespace

void TextureManager_init() { ResetTextures(); }

void ResetTextures() {
  for (txNode& n : TextureTable) reset_entry(n);
  drop_pending(0);
  Textures.defer_uploads = false;
}

void DeferTextureUploads(bool on) { Textures.defer_uploads = on; }

bool UploadPendingTexture(uint32_t texture) {
  auto& pending = Textures.pending;
  const auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingTextureUpload& p) {
    return texture == 0 || p.ref == texture;
  });
  if (it == pending.end()) return false;
  PendingTextureUpload p = *it;
  pending.erase(it);
  GLint bound = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &bound);
  GLBINDTEXTURE(GL_TEXTURE_2D, p.ref);
  upload_as(*p.image, p.type);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  TXFREE(&p.image);
  return true;
}

bool UploadPendingTextures(uint64_t most_texels) {
  uint64_t texels = 0;
  bool any = false;
  while (!Textures.pending.empty()) {
    const txBitmap& next = *Textures.pending.front().image;
    texels += static_cast<uint64_t>(next.WIDTH) * static_cast<uint64_t>(next.HEIGHT);
    if (any && texels > most_texels) break;
    UploadPendingTexture();
    any = true;
  }
  return any;
}

size_t PendingTextureUploads() { return Textures.pending.size(); }

void FinishTextureUploads() {
  while (UploadPendingTexture()) {
  }
}

uint32_t LoadTexture(std::string_view path_in, int32_t type) {
  const std::string_view path = cut_name(path_in);
  send_loader_options();

  uint32_t result = 0;
  for (txNode& n : TextureTable) {
    if (is_live(n) && n.type == type && n.name == path) {
      result = n.ref;
      ++n.reqs;
    }
  }
  if (result != 0) return result;

  txNode* entry = nullptr;
  for (txNode& n : TextureTable) {
    if (n.free) {
      entry = &n;
      break;
    }
  }
  if (!entry) {
    LOG("Error occoured ! Texture table full, not loaded. ( " + std::string(path) + " )");
    return 0;
  }
  const txNode before = *entry;
  entry->name = path;
  entry->free = false;
  entry->type = type;
  entry->reqs = 1;

  txBitmap* image =
      load_image(path, type, "Error occoured ! Texture Loader Error. ( " + std::string(path) + " )");
  if (!image) {
    // Nothing to upload: the entry goes back as it was and there is no texture.
    *entry = before;
    return 0;
  }

  upload_into_entry(*entry, image);
  return entry->ref;
}

void UploadTexture(const txBitmap& image, bool single) {
  if (image.TYP == TX_TYPE_COMPRESSED) {
    upload_levels(image, [&](int i, GLsizei w, GLsizei h) {
      if (GLCOMPRESSEDTEXIMAGE2DARB)
        GLCOMPRESSEDTEXIMAGE2DARB(GL_TEXTURE_2D, i, static_cast<GLenum>(image.SUBTYPE), w, h, 0,
                                  image.IMAGESIZE[i], image.IMAGE[i]);
    });
    return;
  }

  const GLenum format = image.SUBTYPE == 0 ? GL_RGB : GL_RGBA;
  const GLint components = image.BPP / 8;
  if (image.MIPMAP > 1) {
    upload_levels(image, [&](int i, GLsizei w, GLsizei h) {
      GLTEXIMAGE2D(GL_TEXTURE_2D, i, components, w, h, 0, format, GL_UNSIGNED_BYTE, image.IMAGE[i]);
    });
  } else if (single) {
    GLTEXIMAGE2D(GL_TEXTURE_2D, 0, components, image.WIDTH, image.HEIGHT, 0, format, GL_UNSIGNED_BYTE,
                 image.IMAGE[0]);
  } else {
    GLUBUILD2DMIPMAPS(GL_TEXTURE_2D, components, image.WIDTH, image.HEIGHT, format, GL_UNSIGNED_BYTE,
                      image.IMAGE[0]);
  }
}

int32_t TextureBpp(uint32_t texture) {
  int32_t bpp = 0;
  for (const txNode& n : TextureTable)
    if (is_live(n) && n.ref == texture) bpp = n.bpp;
  return bpp;
}

void ReleaseTexture(uint32_t texture) {
  for (txNode& n : TextureTable) {
    if (!is_live(n) || n.ref != texture) continue;
    if (--n.reqs < 1) {
      drop_pending(n.ref);
      GLDELETETEXTURES(1, &n.ref);
      n.free = true;
      n.uploaded = false;
    }
  }
}

txBitmap* DecodeTextureFile(std::string_view path) {
  // From this thread's own copy: TXLOAD's string buffer is shared.
  const std::string name(cut_name(path));
  return TXLOADPROC ? TXLOADPROC(name.c_str()) : nullptr;
}

bool ReloadTextureImage(std::string_view path_in, txBitmap* image) {
  FinishTextureUploads();
  const std::string_view path = cut_name(path_in);
  bool reloaded = false;
  for (txNode& n : TextureTable) {
    if (!is_live(n) || n.name != path) continue;
    const bool uploads = n.type >= 0 && n.type <= 3;
    if (!image || (uploads && !image_usable(*image))) {
      LOG("Error occoured ! Texture Loader Error. ( " + std::string(path) + " )");
      reloaded = false;
      break;
    }
    GLBINDTEXTURE(GL_TEXTURE_2D, n.ref);
    // Back to the default level range: a single-level image after a chain.
    GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
    n.bpp = image->BPP;
    set_filters(n.type);
    upload_as(*image, n.type);
    reloaded = true;
  }
  if (image) TXFREE(&image);
  return reloaded;
}

bool ReloadTexture(std::string_view path_in) {
  const std::string_view path = cut_name(path_in);
  send_loader_options();
  const bool live = std::any_of(std::begin(TextureTable), std::end(TextureTable),
                                [&](const txNode& n) { return is_live(n) && n.name == path; });
  if (!live) return false;
  txBitmap* image = TakePrefetchedImage(path);
  return ReloadTextureImage(path, image ? image : TXLOAD(path));
}

void FreeAllTextures() {
  drop_pending(0);
  for (txNode& n : TextureTable) {
    if (is_live(n)) GLDELETETEXTURES(1, &n.ref);
    reset_entry(n);
  }
}

void ReloadAllTextures() {
  FinishTextureUploads();
  send_loader_options();
  for (txNode& n : TextureTable) {
    if (!is_live(n)) continue;
    txBitmap* image = load_image(n.name, n.type, "Error occoured ! Texture Loader Error. (NIL RETURN VALUE)");
    if (!image) continue;  // the entry keeps its old texture
    GLDELETETEXTURES(1, &n.ref);
    upload_into_entry(n, image);
  }
}

void WriteTextureReport(std::string_view file_name) {
  std::FILE* f = std::fopen(std::string(cut_name(file_name)).c_str(), "w");
  if (!f) return;
  std::fputs("hollow!tidemark texture management system\n \n", f);
  for (const txNode& n : TextureTable) {
    if (n.free) continue;
    std::fwrite(n.name.data(), 1, n.name.size(), f);
    std::fprintf(f, " OpenGL ref.:%u uploaded:%s type:%d reqs.:%d\n", n.ref,
                 n.uploaded ? "TRUE" : "FALSE", n.type, n.reqs);
  }
  std::fclose(f);
}

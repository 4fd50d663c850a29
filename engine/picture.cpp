// The picture's size and its render targets. See picture.h.
#include "picture.h"

#include "GL.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps one shared record of the picture's size and a list of the GL textures and renderbuffers
// that must match it. The making functions allocate an image at the present size and then list its
// name. A size change stores the new size first, then walks the list and allocates each image
// again under its old name, with the format its kind calls for. The deleting functions take a name
// off the list before GL frees it.
enum class Kind { Copy, Native, DepthStencil };

struct Target {
  uint32_t name;
  Kind kind;
};

struct PictureState {
  int width = PICTURE_DEFAULT_WIDTH, height = PICTURE_DEFAULT_HEIGHT;
  uint64_t generation = 0;
  std::vector<Target> targets;
};
PictureState Picture;

// Textures and renderbuffers have names of their own: a name is listed once
// as either, with the kind it was last made as.
void list(uint32_t name, Kind kind) {
  // Comparing the renderbuffer side as well as the name lets texture 5 and renderbuffer 5 both be
  // listed, while a Native texture 5 given to PictureCopyImage turns into a Copy in its existing
  // entry.
  for (Target& t : Picture.targets)
    if (t.name == name && (t.kind == Kind::DepthStencil) == (kind == Kind::DepthStencil)) {
      t.kind = kind;
      return;
    }
  Picture.targets.push_back({name, kind});
}

void forget(uint32_t name, bool renderbuffer) {
  std::erase_if(Picture.targets,
                [&](const Target& t) { return t.name == name && (t.kind == Kind::DepthStencil) == renderbuffer; });
}

void copy_image(const void* zeroes) {
  // Works on whichever texture is bound, and GL reads width x height x 4 bytes from a non-null
  // pointer, so the buffer must match the size stored at the time of the call.
  GLTEXIMAGE2D(GL_TEXTURE_2D, 0, 4, Picture.width, Picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeroes);
}

void native_image() {
  GLTEXIMAGE2D(GL_TEXTURE_2D, 0, GL_RGBA, Picture.width, Picture.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               nullptr);
}

void depth_stencil_storage() {
  GLRENDERBUFFERSTORAGE(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Picture.width, Picture.height);
}

// Every listed target again at the present size, bindings put back.
void remake_targets() {
  if (Picture.targets.empty()) return;  // set before any context: no GL call
  GLint texture = 0, renderbuffer = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &texture);
  // The entry point may be null. The DepthStencil branch below needs no such test, because
  // MakePictureDepthStencil has already called through it before listing an entry.
  if (GLBINDRENDERBUFFER) GLGETINTEGERV(GL_RENDERBUFFER_BINDING, &renderbuffer);
  // Sized from the new dimensions, which SetPictureSize has already stored; one buffer serves
  // every Copy target.
  const std::vector<unsigned char> zeroes(static_cast<size_t>(PictureBytes()));
  for (const Target& t : Picture.targets) {
    if (t.kind == Kind::DepthStencil) {
      GLBINDRENDERBUFFER(GL_RENDERBUFFER, t.name);
      depth_stencil_storage();
      continue;
    }
    GLBINDTEXTURE(GL_TEXTURE_2D, t.name);
    if (t.kind == Kind::Copy)
      copy_image(zeroes.data());
    else
      native_image();
  }
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  if (GLBINDRENDERBUFFER) GLBINDRENDERBUFFER(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
}

}  // namespace

int PictureWidth() { return Picture.width; }
int PictureHeight() { return Picture.height; }
int64_t PictureBytes() { return int64_t{Picture.width} * Picture.height * 4; }
uint64_t PictureGeneration() { return Picture.generation; }

void SetPictureSize(int width, int height) {
  constexpr int kLargest = 16384;  // llvmpipe's largest texture and viewport
  if (width < 1 || height < 1 || width > kLargest || height > kLargest) return;
  if (width == Picture.width && height == Picture.height) return;
  // The size has to be stored before remake_targets, whose helpers read it from Picture.
  Picture.width = width;
  Picture.height = height;
  ++Picture.generation;
  remake_targets();
}

// The generation returns to 0 as well, so a number kept from before the reset can't be compared
// with later ones.
void ResetPictureTargets() { Picture = PictureState{}; }

float PictureScale() { return static_cast<float>(Picture.height) / PICTURE_DEFAULT_HEIGHT; }

int PicturePixels(int n) {
  if (Picture.height == PICTURE_DEFAULT_HEIGHT) return n;
  // Adding half the divisor rounds to nearest: at height 768, n = 5 gives (3840 + 300) / 600 = 6.
  // At height 240, n = 1 gives 540 / 600 = 0, which the next line raises to 1.
  const int64_t scaled = (int64_t{n} * Picture.height + PICTURE_DEFAULT_HEIGHT / 2) / PICTURE_DEFAULT_HEIGHT;
  return n >= 1 ? static_cast<int>(std::max<int64_t>(1, scaled)) : static_cast<int>(scaled);
}

bool PictureSizeValid(int w, int h) {
  // Cross-multiplying keeps the 4:3 test exact. It also rules out heights not divisible by 3: 242
  // is even, but no whole width satisfies 3w = 968.
  return h >= PICTURE_SMALLEST_HEIGHT && h <= PICTURE_LARGEST_HEIGHT && h % 2 == 0 && w % 2 == 0 &&
         int64_t{w} * 3 == int64_t{h} * 4;
}

bool ParsePictureSize(std::string_view text, int* w, int* h) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos || x == 0 || x + 1 >= text.size()) return false;
  int64_t side[2] = {0, 0};
  const std::string_view parts[2] = {text.substr(0, x), text.substr(x + 1)};
  for (int i = 0; i < 2; ++i) {
    // Six digits keep each side at 999999 or less, so the later casts to int can't overflow.
    if (parts[i].size() > 6) return false;
    for (char c : parts[i]) {
      // A second x fails here too, as in "800x600x2", whose second part is "600x2".
      if (c < '0' || c > '9') return false;
      side[i] = side[i] * 10 + (c - '0');
    }
  }
  // The outputs are written only after this check, so a rejected text leaves the caller's values
  // alone.
  if (!PictureSizeValid(static_cast<int>(side[0]), static_cast<int>(side[1]))) return false;
  *w = static_cast<int>(side[0]);
  *h = static_cast<int>(side[1]);
  return true;
}

std::string PictureSizeBeyondDriver(int w, int h) {
  GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
  GLGETINTEGERV(GL_MAX_TEXTURE_SIZE, &texture);
  GLGETINTEGERV(GL_MAX_VIEWPORT_DIMS, viewport);
  if (GLBINDRENDERBUFFER) GLGETINTEGERV(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  // Texture and renderbuffer limits apply to either side, so the longer one is tested; the
  // viewport has a limit per axis.
  const int largest = std::max(w, h);
  if (largest <= texture && w <= viewport[0] && h <= viewport[1] && (!GLBINDRENDERBUFFER || largest <= renderbuffer))
    return {};
  return "the picture of " + std::to_string(w) + " x " + std::to_string(h) +
         " is beyond the GL driver's limits (textures up to " + std::to_string(texture) + ", viewports up to " +
         std::to_string(viewport[0]) + " x " + std::to_string(viewport[1]) +
         (GLBINDRENDERBUFFER ? ", renderbuffers up to " + std::to_string(renderbuffer) : std::string()) + ")";
}

uint32_t MakePictureTexture(int filter) {
  GLint bound = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &bound);
  GLuint texture = 0;
  GLGENTEXTURES(1, &texture);
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  native_image();
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // With level 0 as the last level, the texture is complete without mipmaps.
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  list(texture, Kind::Native);
  return texture;
}

void PictureCopyImage(uint32_t texture, const void* zeroes) {
  copy_image(zeroes);
  list(texture, Kind::Copy);
}

uint32_t MakePictureDepthStencil() {
  GLuint renderbuffer = 0;
  GLGENRENDERBUFFERS(1, &renderbuffer);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, renderbuffer);
  depth_stencil_storage();
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, 0);
  list(renderbuffer, Kind::DepthStencil);
  return renderbuffer;
}

void DeletePictureTexture(uint32_t texture) {
  if (!texture) return;
  // GL may hand a deleted name out again; an entry left behind would make the next size change
  // replace the image of an unrelated texture.
  forget(texture, false);
  GLDELETETEXTURES(1, &texture);
}

void DeletePictureRenderbuffer(uint32_t renderbuffer) {
  // This return also avoids calling a null delete entry point when no renderbuffer was ever made.
  if (!renderbuffer) return;
  forget(renderbuffer, true);
  GLDELETERENDERBUFFERS(1, &renderbuffer);
}

void ForgetPictureTexture(uint32_t texture) { forget(texture, false); }

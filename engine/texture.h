// Texture table: the engine's one store of OpenGL textures made from image
// files.
//
// LoadTexture(path, type) loads an image through the texture loader library
// (Modules/TL.h), uploads it with the filters of `type` and remembers it; a
// later request for the same path and type returns the same texture name and
// counts one more user. ReleaseTexture gives one request back and deletes the
// texture with the last one. The table is a fixed array of 1001 entries that
// every operation scans from start to end.
//
//   type 0: nearest, one level          type 2: nearest, mip-mapped
//   type 1: linear, one level           type 3: linear, trilinear mip-mapped
//   any other type: a texture object without filters and without an image
//
// Everything runs on the thread that owns the current GL context. The module
// initialisation (TextureManager_init) empties the table before main; the
// show empties it again after GLINITEXT, before the first load.
#pragma once

#include "txbitmap.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct txNode {
  std::string name;  // the path as the caller passed it (at most 255 bytes); "empty" when never used
  uint32_t ref;      // the GL texture name
  bool uploaded;     // the texture object exists and holds its image
  bool free;         // available for a new texture
  int32_t type;      // filter type the texture was loaded with
  int32_t reqs;      // outstanding requests
  int32_t bpp;       // bits per pixel as the loader reported them
};

inline constexpr int TEXTURE_TABLE_SIZE = 1001;

// An upload put off by DeferTextureUploads: the texture object exists with
// its filters; the decoded image waits here until it is uploaded.
struct PendingTextureUpload {
  uint32_t ref;      // the GL texture name
  int32_t type;      // filter type
  txBitmap* image;   // owned until the upload
};

// The module's state, one record; ResetTextures puts every entry into its
// initial state.
struct TextureState {
  txNode TextureTable[TEXTURE_TABLE_SIZE];
  bool defer_uploads = false;
  std::vector<PendingTextureUpload> pending;  // oldest first
};
extern TextureState Textures;

inline txNode (&TextureTable)[TEXTURE_TABLE_SIZE] = Textures.TextureTable;

// Module initialisation: empties the table.
void TextureManager_init();

// Puts every entry into its initial state; touches no GL object.
void ResetTextures();

// GL texture name of the image at `path` filtered as `type`; 0 when the image
// cannot be loaded or the table is full. A new texture is left bound to
// GL_TEXTURE_2D; a reused one issues no GL call at all.
uint32_t LoadTexture(std::string_view path, int32_t type);

// While `on`, LoadTexture makes each new texture object (name, filters) but
// keeps its decoded image for later instead of uploading it: the caller gets
// the name at once and uploads with UploadPendingTexture(s) before anything
// draws with it. The reloads upload everything waiting first; releasing the
// last request or freeing the table drops a waiting image unsent. Off
// again, nothing changes for the textures already waiting.
void DeferTextureUploads(bool on);

// Uploads the waiting image of `texture` (0: the oldest waiting); false when
// nothing of it waits. The GL_TEXTURE_2D binding is put back afterwards.
bool UploadPendingTexture(uint32_t texture = 0);

// Uploads the oldest waiting images, as many as fit `most_texels` texels
// together but at least one; false when none waits.
bool UploadPendingTextures(uint64_t most_texels);

// Number of textures whose image waits for its upload.
size_t PendingTextureUploads();

// Uploads every waiting image.
void FinishTextureUploads();

// Uploads `image` into the texture bound to GL_TEXTURE_2D: its own levels when
// it brings more than one (or is compressed), else level 0 alone when `single`
// is set, else a mip-map chain built by gluBuild2DMipmaps.
void UploadTexture(const txBitmap& image, bool single);

// Bits per pixel of the live texture `texture`; 0 when there is none.
int32_t TextureBpp(uint32_t texture);

// Gives one request for `texture` back; the last one deletes the texture.
void ReleaseTexture(uint32_t texture);

// Loads the image at `path` again into every live texture made from it, in
// place: the texture names, filter types and wrap modes stay, so every user
// draws the new image at once. False when no live texture was made from
// `path` or the image cannot be loaded (after the loader's log line); the
// old image then stays.
bool ReloadTexture(std::string_view path);
// ReloadTexture in two halves. The decoding: the image file read and decoded
// by the texture loader, no GL, on any thread; null when it cannot be.
txBitmap* DecodeTextureFile(std::string_view path);
// The upload of `image` (taken and freed; null for one that could not be
// decoded) into every live texture made from `path`, with ReloadTexture's
// log line and result.
bool ReloadTextureImage(std::string_view path, txBitmap* image);

// Deletes every live texture and empties the table.
void FreeAllTextures();

// Loads and uploads every live texture again into a new texture object
// (callers take the new names from the table). An entry whose image fails to
// load keeps its old texture.
void ReloadAllTextures();

// Writes the table to the text file `file_name`; silently nothing when the
// file cannot be created.
void WriteTextureReport(std::string_view file_name);

// Overlay loading and drawing: the records in base library memory, the layer
// textures from the texture table, and the GL drawing of one overlay at one
// time. The reading and the key search live in ife_read.cpp. See ife.h.
#include "ife.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "InputError.h"
#include "InputFile.h"
#include "draw_common.h"
#include "framebuffer.h"
#include "texture.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Layers named "RT" and "GLOW" draw a frame-buffer copy, not an image file.
bool is_framebuffer_layer(std::string_view name) { return name == "RT" || name == "GLOW"; }

void* mem_get(size_t size, const char* label) {
  // Counts were checked against the 32-bit size when they were read.
  void* p = SYS_MemGet(static_cast<int32_t>(size), label);
  if (!p) throw std::bad_alloc();
  return p;
}

void layer_texture(ife_layer& layer, std::string_view texture_dir) {
  const std::string_view name = layer.name.view();
  if (name == "RT") {
    layer.texture = FrameBufferTextures[0];
  } else if (name == "GLOW") {
    layer.texture = GlowTexture;
  } else {
    std::string path(texture_dir);
    path += '/';
    path += name;
    layer.texture = LoadTexture(path, 1);
  }
  // On whatever texture is bound now: the new one after a fresh load.
  // Clamped to the edge rather than GL_CLAMP, which on conforming drivers
  // blends the edge texels with the border colour and draws dark seams.
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

IfeFileText ReadOverlayText(std::string_view file) {
  LOG("[ife] load: " + std::string(file));
  const std::string name(file);
  std::unique_ptr<std::FILE, FileCloser> f(SYS_OpenInputFile(name));
  if (!f) throw InputError(name, "", std::string("cannot open: ") + std::strerror(errno));
  IfeReader in{f.get(), name};
  return IfeParse(in);
}

void LoadOverlayText(ife_interface& overlay, const IfeFileText& text, std::string_view texture_dir,
                     IfeTextures textures) {
  ife_interface loaded{text.layercount, text.info, nullptr};
  if (loaded.layercount > 0)
    loaded.layers = static_cast<ife_layer*>(
        mem_get(sizeof(ife_layer) * static_cast<size_t>(loaded.layercount), "Interface layers"));
  for (int32_t i = 0; i < loaded.layercount; ++i) {
    const IfeLayerText& t = text.layers[static_cast<size_t>(i)];
    ife_layer& layer = loaded.layers[i];
    layer = t.layer;
    layer.texture = 0;
    layer.keys = nullptr;
    if (layer.keycount > 0) {
      layer.keys = static_cast<ife_keys*>(
          mem_get(sizeof(ife_keys) * static_cast<size_t>(layer.keycount), "Animation keys for interface"));
      std::memcpy(layer.keys, t.keys.data(), sizeof(ife_keys) * t.keys.size());
    }
  }
  if (textures == IfeTextures::Load)
    for (int32_t i = 0; i < loaded.layercount; ++i) layer_texture(loaded.layers[i], texture_dir);
  overlay = loaded;
}

void LoadOverlay(ife_interface& overlay, std::string_view file, std::string_view texture_dir,
                 IfeTextures textures) {
  // The whole file is read before anything is allocated or loaded for it, so
  // a bad file leaves no partial overlay and no textures behind.
  LoadOverlayText(overlay, ReadOverlayText(file), texture_dir, textures);
}

void FreeOverlay(ife_interface& overlay) {
  if (overlay.layercount < 1) return;
  for (int32_t i = 0; i < overlay.layercount; ++i) {
    ife_layer& layer = overlay.layers[i];
    // Frame-buffer copies are not in the texture table; 0 was never loaded.
    if (!is_framebuffer_layer(layer.name.view()) && layer.texture != 0) ReleaseTexture(layer.texture);
    void* keys = layer.keys;
    SYS_MemFree(&keys);
    layer.keys = nullptr;
  }
  void* layers = overlay.layers;
  SYS_MemFree(&layers);
  overlay.layers = nullptr;
  overlay.layercount = 0;
}

void DrawOverlay(ife_interface& overlay, float time) {
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_DEPTH_TEST);
  GLDISABLE(GL_ALPHA_TEST);
  GLDISABLE(GL_CULL_FACE);
  GLMATRIXMODE(GL_MODELVIEW);
  GLPUSHMATRIX();

  for (int32_t i = 0; i < overlay.layercount; ++i) {
    const ife_layer& layer = overlay.layers[i];
    IfeValues v;
    if (!IfeLayerValues(layer, time, v)) continue;  // no keys: nothing to draw

    DrawResetMatrices();
    // The overlay screen: 1024 x 768, origin bottom left, whatever the window.
    GLUORTHO2D(0, 1024, 0, 768);

    // Values past the table keep the blending of the previous layer (or the
    // caller's).
    DrawBlendMode(layer.blend);
    GLENABLE(GL_TEXTURE_2D);
    GLBINDTEXTURE(GL_TEXTURE_2D, layer.texture);

    GLCOLOR4F(v.red, v.green, v.blue, v.alpha);
    GLTRANSLATEF(v.x, v.y, 0.0f);
    GLROTATEF(v.angle, 0.0f, 0.0f, 1.0f);

    const std::string_view name = layer.name.view();
    if (name == "feher.tga")
      GLDISABLE(GL_TEXTURE_2D);  // a plain coloured rectangle
    else
      GLENABLE(GL_TEXTURE_2D);

    const float hw = v.width / 2.0f, hh = v.height / 2.0f;
    // Frame-buffer copies hold the bottom row first, image files the top row.
    const bool bottom_up = is_framebuffer_layer(name);
    GLBEGIN(GL_QUADS);
    GLTEXCOORD2F(1.0f, bottom_up ? 1.0f : 0.0f);
    GLVERTEX2F(hw, hh);
    GLTEXCOORD2F(1.0f, bottom_up ? 0.0f : 1.0f);
    GLVERTEX2F(hw, -hh);
    GLTEXCOORD2F(0.0f, bottom_up ? 0.0f : 1.0f);
    GLVERTEX2F(-hw, -hh);
    GLTEXCOORD2F(0.0f, bottom_up ? 1.0f : 0.0f);
    GLVERTEX2F(-hw, hh);
    GLEND();
  }

  GLMATRIXMODE(GL_MODELVIEW);
  GLPOPMATRIX();
}

// Scene textures: the colour, environment and particle textures a scene's
// materials and emitters name, loaded through the shared texture table.
// Paths are directory + "/" + the stored name, exactly (no trimming, no case
// folding), cut at 255 characters. Colour textures use the material's
// magtype as filter type, environment maps type 3, particle textures the
// type of their emitter's particlefilter (3, or 1 for PARTICLE_FILTER_LINEAR).
#include "scene.h"

#include "framebuffer.h"
#include "texture.h"

#include <string>

namespace {

constexpr std::string_view kFrameBufferName = "$framebuffer$.jpg";

std::string texture_path(std::string_view directory, const string255& name) {
  std::string p(directory);
  p += '/';
  p += name.view();
  if (p.size() > 255) p.resize(255);
  return p;
}

bool has_particle_texture(const _VNT_OBJECT& o) { return o.particle.particleenabled && o.particle.particletexture.len > 0; }

int32_t particle_filter_type(const _VNT_PARTICLEDATA& p) { return p.particlefilter == PARTICLE_FILTER_LINEAR ? 1 : 3; }

}  // namespace

void LoadSceneTextures(_VNT_SCENE& scene, std::string_view directory) {
  for (int32_t i = 0; scene.materials && i < scene.materialcount; ++i) {
    _VNT_MATERIAL& m = scene.materials[i];
    if (m.textured) {
      if (m.texturename.view() == kFrameBufferName) {
        m.texture = static_cast<int32_t>(FrameBufferTextures[0]);
      } else {
        uint32_t t = LoadTexture(texture_path(directory, m.texturename), m.magtype);
        m.texture = static_cast<int32_t>(t);
        m.texturebits = static_cast<uint8_t>(TextureBpp(t));
      }
    }
    if (m.envmap) m.envtexture = static_cast<int32_t>(LoadTexture(texture_path(directory, m.envmaptexture), 3));
  }
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    if (has_particle_texture(o))
      o.particle.particletex = static_cast<int32_t>(LoadTexture(texture_path(directory, o.particle.particletexture),
                                                                  particle_filter_type(o.particle)));
  }
}

void FreeSceneTextures(_VNT_SCENE& scene) {
  for (int32_t i = 0; scene.materials && i < scene.materialcount; ++i) {
    const _VNT_MATERIAL& m = scene.materials[i];
    if (m.textured) ReleaseTexture(static_cast<uint32_t>(m.texture));
    if (m.envmap) ReleaseTexture(static_cast<uint32_t>(m.envtexture));
  }
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    if (has_particle_texture(o)) ReleaseTexture(static_cast<uint32_t>(o.particle.particletex));
  }
}

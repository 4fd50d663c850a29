// Object drawing. See draw_object.h.
#include "draw_object.h"

#include "GL.h"
#include "anim.h"
#include "copy_culling.h"
#include "draw_common.h"
#include "jobs.h"
#include "picture.h"
#include "settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The object at `index`, or null when the index is outside the table.
_VNT_OBJECT* object_at(_VNT_SCENE& scene, int32_t index) {
  if (index < 0 || index >= scene.objectcount || !scene.objects) return nullptr;
  return &scene.objects[index];
}

void apply_fog(const _VNT_OBJECT& o) {
  if (!o.fog) {
    GLDISABLE(GL_FOG);
    return;
  }
  GLENABLE(GL_FOG);
  switch (o.fogmode) {
    case 0: GLFOGI(GL_FOG_MODE, GL_LINEAR); break;
    case 1: GLFOGI(GL_FOG_MODE, GL_EXP); break;
    case 2: GLFOGI(GL_FOG_MODE, GL_EXP2); break;
    default: break;  // the previous mode stays in force
  }
  GLFOGF(GL_FOG_DENSITY, o.fogparam.density);
  GLFOGF(GL_FOG_START, o.fogparam.start);
  GLFOGF(GL_FOG_END, o.fogparam.end);
  const GLfloat colour[4] = {o.fogcolor.r, o.fogcolor.g, o.fogcolor.b, o.fogcolor.a};
  GLFOGFV(GL_FOG_COLOR, colour);
}

// The translation by the position track; none at all without keys.
void translate_track(const _VNT_SCENE& scene, int32_t index, const _VNT_OBJECT& o, float frame) {
  if (o.poskeycount != 0) {
    const _VNT_VECTOR p = ObjectPositionAtFrame(scene, index, frame);
    GLTRANSLATEF(p.x, p.y, p.z);
  }
}

// Whether the application scales the object (animscale all 0 is unscaled).
bool animscaled(const _VNT_OBJECT& o) { return o.animscale.x != 0 || o.animscale.y != 0 || o.animscale.z != 0; }

// The modelview matrix pushed, then the position track, the rotation about
// the pivot (X first in the product) and the application's scale.
void push_placed_object(const _VNT_SCENE& scene, int32_t index, const _VNT_OBJECT& o, float frame) {
  GLMATRIXMODE(GL_MODELVIEW);
  GLPUSHMATRIX();
  translate_track(scene, index, o, frame);
  GLTRANSLATEF(o.pivot.x, o.pivot.y, o.pivot.z);
  GLROTATEF(o.rotation.x, 1, 0, 0);
  GLROTATEF(o.rotation.y, 0, 1, 0);
  GLROTATEF(o.rotation.z, 0, 0, 1);
  if (animscaled(o)) {
    GLSCALEF(o.animscale.x, o.animscale.y, o.animscale.z);
    GLENABLE(GL_NORMALIZE);  // lit as unscaled
  }
  GLTRANSLATEF(-o.pivot.x, -o.pivot.y, -o.pivot.z);
}

// The object at `index` with its fog turned on or off and its placement
// pushed on the modelview stack; the caller pops the matrix and turns the fog
// off. Null, with nothing changed, when the index is outside the table.
const _VNT_OBJECT* begin_fogged_object(_VNT_SCENE& scene, int32_t index, float frame) {
  const _VNT_OBJECT* po = object_at(scene, index);
  if (!po) return nullptr;
  apply_fog(*po);
  push_placed_object(scene, index, *po, frame);
  return po;
}

// Distance test against the camera eye; the track translation is not
// included.
bool within_draw_distance(const _VNT_SCENE& scene, const _VNT_OBJECT& o) {
  if (o.distancemode == 0) return true;
  if (o.distancemode != 1) return false;
  const float dx = CameraEye.x - o.pivot.x;
  const float dy = CameraEye.y - o.pivot.y;
  const float dz = CameraEye.z - o.pivot.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  return d <= scene.drawdistance;
}

void set_culling(const _VNT_OBJECT& o) {
  if (o.backfacecull) {
    GLENABLE(GL_CULL_FACE);
    GLCULLFACE(GL_BACK);
  } else {
    GLDISABLE(GL_CULL_FACE);
  }
}

void set_texture(const _VNT_MATERIAL& m, bool anisotropy) {
  if (!m.textured) {
    GLDISABLE(GL_TEXTURE_2D);
    return;
  }
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(m.texture));
  if (anisotropy && AnisotropicFiltering && GLHAVEANISO) {
    GLfloat maximum = 1.0f;
    GLGETFLOATV(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    GLTEXPARAMETERF(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maximum);
  }
  const GLint wrap = m.texturewrap == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void material_colour(GLenum which, const _VNT_RGB& c, float scale = 1.0f) {
  const GLfloat v[4] = {c.r * scale, c.g * scale, c.b * scale, 1.0f};
  GLMATERIALFV(GL_FRONT_AND_BACK, which, v);
}

// Culling, lighting, texture, the material colours (diffuse and specular
// times `light`) and the texture tiling. The matrix mode is GL_TEXTURE
// afterwards, with the tiling loaded.
void set_material(const _VNT_OBJECT& o, const _VNT_MATERIAL& m, bool anisotropy, float light) {
  set_culling(o);
  if (m.receivelight)
    GLENABLE(GL_LIGHTING);
  else
    GLDISABLE(GL_LIGHTING);
  set_texture(m, anisotropy);

  material_colour(GL_AMBIENT, m.ambient);
  material_colour(GL_DIFFUSE, m.diffuse, light);
  material_colour(GL_SPECULAR, m.specular, light);
  GLSHADEMODEL(GL_SMOOTH);
  GLMATERIALI(GL_FRONT_AND_BACK, GL_SHININESS, m.shine);

  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLSCALEF(m.utile, m.vtile, 1.0f);
}

// One draw of the object's buffer objects: vertices, normals when it has
// them, texture coordinates when `uv`; the base colour; the index buffer.
// The client states are switched off again afterwards (the texture
// coordinates whenever the object has any).
void draw_buffers(const _VNT_OBJECT& o, const _VNT_MATERIAL& m, bool uv) {
  GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
  GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(o.vertexbuffer));
  GLVERTEXPOINTER(3, GL_FLOAT, 12, nullptr);
  if (o.hasnormals) {
    GLENABLECLIENTSTATE(GL_NORMAL_ARRAY);
    GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(o.normalbuffer));
    GLNORMALPOINTER(GL_FLOAT, 12, nullptr);
  }
  if (uv) {
    GLENABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
    GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(o.uvbuffer));
    GLTEXCOORDPOINTER(2, GL_FLOAT, 8, nullptr);
  }

  // The colour that counts with lighting off, and the alpha blending sees.
  GLCOLOR4F(m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha);
  GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(o.indexbuffer));
  GLDRAWELEMENTS(GL_TRIANGLES, 3 * o.facecount, GL_UNSIGNED_INT, nullptr);

  GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
  if (o.hasnormals) GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
  if (o.hasuv) GLDISABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
}

// Vertices and, with `normals`, normals from client memory.
void enable_client_arrays(const _VNT_OBJECT& o, bool normals) {
  GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
  GLVERTEXPOINTER(3, GL_FLOAT, 12, o.vertices);
  if (normals) {
    GLENABLECLIENTSTATE(GL_NORMAL_ARRAY);
    GLNORMALPOINTER(GL_FLOAT, 12, o.normals);
  }
}

// The environment texture on, with sphere-map texture generation, on the
// active texture unit.
void sphere_mapped(const _VNT_MATERIAL& m) {
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(m.envtexture));
  GLENABLE(GL_TEXTURE_GEN_S);
  GLENABLE(GL_TEXTURE_GEN_T);
  GLTEXGENI(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  GLTEXGENI(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}

// Sphere-map texture generation with the environment texture, drawn on top
// of the base pass where the depth is equal.
void begin_environment(const _VNT_MATERIAL& m, bool alpha_blend) {
  sphere_mapped(m);
  GLDEPTHFUNC(GL_EQUAL);
  GLENABLE(GL_BLEND);
  if (alpha_blend)
    GLBLENDFUNC(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  else
    GLBLENDFUNC(GL_ONE, GL_ONE);
}

void end_environment() {
  GLDEPTHFUNC(GL_LEQUAL);
  GLDISABLE(GL_TEXTURE_GEN_S);
  GLDISABLE(GL_TEXTURE_GEN_T);
  GLDISABLE(GL_BLEND);
}

// The texture combiner's names (ARB_texture_env_combine and
// ATI_texture_env_combine3), which the GL 1.1 header does not have.
constexpr GLint kCombine = 0x8570, kCombineRgb = 0x8571, kCombineAlpha = 0x8572, kModulateAdd = 0x8744;
constexpr GLint kPrimaryColour = 0x8577, kPrevious = 0x8578;
constexpr GLenum kSource0Rgb = 0x8580, kSource1Rgb = 0x8581, kSource2Rgb = 0x8582, kSource0Alpha = 0x8588;
constexpr GLenum kOperand0Rgb = 0x8590, kOperand1Rgb = 0x8591, kOperand2Rgb = 0x8592, kOperand0Alpha = 0x8598;
constexpr GLenum kUnit0 = 0x84C0, kUnit1 = 0x84C1;

// Whether the environment layer can be added in the base pass itself
// (CombinedEnvironmentLayer): the layer is added, not alpha-blended, to a
// base drawn without blending or fog. Then both passes' sum, base texture
// times the lit colour plus sphere map times the lit colour, is what a
// second texture unit adds in one pass, but for one rounding step where the
// two passes round each product to the framebuffer's 8 bits.
bool combined_environment(const _VNT_OBJECT& o, const _VNT_MATERIAL& m) {
  return CombinedEnvironmentLayer && GLACTIVETEXTUREARB && m.envmap && !m.envalphablend && !o.fog &&
         !GLISENABLED(GL_BLEND);
}

// Unit 1 adds the sphere-mapped environment texture times the primary
// colour to what unit 0 made, under unit 0's texture matrix (the tiling and
// scroll the second pass would have used); unit 0 is active afterwards.
void begin_combined_environment(const _VNT_MATERIAL& m) {
  GLfloat tiling[16] = {};
  GLGETFLOATV(GL_TEXTURE_MATRIX, tiling);
  GLACTIVETEXTUREARB(kUnit1);
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADMATRIXF(tiling);
  sphere_mapped(m);
  GLTEXENVI(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kCombine);
  GLTEXENVI(GL_TEXTURE_ENV, kCombineRgb, kModulateAdd);  // source 0 x source 2 + source 1
  GLTEXENVI(GL_TEXTURE_ENV, kSource0Rgb, GL_TEXTURE);
  GLTEXENVI(GL_TEXTURE_ENV, kSource1Rgb, kPrevious);
  GLTEXENVI(GL_TEXTURE_ENV, kSource2Rgb, kPrimaryColour);
  GLTEXENVI(GL_TEXTURE_ENV, kOperand0Rgb, GL_SRC_COLOR);
  GLTEXENVI(GL_TEXTURE_ENV, kOperand1Rgb, GL_SRC_COLOR);
  GLTEXENVI(GL_TEXTURE_ENV, kOperand2Rgb, GL_SRC_COLOR);
  GLTEXENVI(GL_TEXTURE_ENV, kCombineAlpha, GL_REPLACE);  // the base pass's alpha
  GLTEXENVI(GL_TEXTURE_ENV, kSource0Alpha, kPrevious);
  GLTEXENVI(GL_TEXTURE_ENV, kOperand0Alpha, GL_SRC_ALPHA);
  GLACTIVETEXTUREARB(kUnit0);
}

// Unit 1 back as it was; unit 0 left as the second pass leaves it (the
// environment texture bound and on, no texture generation, no blending,
// depth test GL_LEQUAL).
void end_combined_environment(const _VNT_MATERIAL& m) {
  GLACTIVETEXTUREARB(kUnit1);
  GLTEXENVI(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  GLDISABLE(GL_TEXTURE_GEN_S);
  GLDISABLE(GL_TEXTURE_GEN_T);
  GLBINDTEXTURE(GL_TEXTURE_2D, 0);
  GLDISABLE(GL_TEXTURE_2D);
  GLLOADIDENTITY();
  GLACTIVETEXTUREARB(kUnit0);
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(m.envtexture));
  GLDEPTHFUNC(GL_LEQUAL);
}

// The statistics counters of one drawn object.
void count_drawn(const _VNT_OBJECT& o) {
  TriangleCount += o.facecount;
  ObjectCount += 1;
}

// Client-side arrays need buffer 0 on both targets: DrawObject leaves the
// object's buffers bound.
void unbind_buffers() {
  GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, 0);
  GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

// `strip` as a triangle strip when the object asks for it, else `faces`.
void draw_strip_or_faces(const _VNT_OBJECT& o) {
  if (o.rendermode == 1) {
    if (o.strip && o.stripcount > 0) GLDRAWELEMENTS(GL_TRIANGLE_STRIP, o.stripcount, GL_UNSIGNED_SHORT, o.strip);
  } else if (o.faces && o.facecount > 0) {
    GLDRAWELEMENTS(GL_TRIANGLES, 3 * o.facecount, GL_UNSIGNED_INT, o.faces);
  }
}

// The object at `index` (null, and no call, outside the table) with the
// modelview matrix pushed and moved to its position track: the wireframe and
// occluder passes draw the object without its rotation.
const _VNT_OBJECT* push_track_position(_VNT_SCENE& scene, int32_t index, float frame) {
  const _VNT_OBJECT* o = object_at(scene, index);
  if (!o) return nullptr;
  GLMATRIXMODE(GL_MODELVIEW);
  GLPUSHMATRIX();
  translate_track(scene, index, *o, frame);
  return o;
}

constexpr size_t kMostCopyChunks = 8;
constexpr size_t kLeastCopiesPerChunk = 16;

// The copies' vertex arrays, one set per chunk of copies, and the triangle
// pass's working memory for them.
struct CopyDrawArrays {
  std::vector<_VNT_VECTOR> positions, normals;
  std::vector<_VNT_TEXTCOORD> uvs;
  std::vector<GLuint> indices;
  std::vector<_VNT_VECTOR> eye;
};

// The module's state: what DrawObjectCopies works in, kept between frames so
// that its memory is reused (the arrays of each chunk, the copies that show,
// the culling's findings and depth map).
struct CopyDrawState {
  std::array<CopyDrawArrays, kMostCopyChunks> chunks;
  std::vector<SceneCopy> shown;
  CopyCulling culling;
};
CopyDrawState copy_draw;

// The modelview matrix push_placed_object makes from the camera's.
void place_view(const _VNT_SCENE& scene, int32_t index, const _VNT_OBJECT& o, float frame, float m[16]) {
  if (o.poskeycount != 0) {
    const _VNT_VECTOR p = ObjectPositionAtFrame(scene, index, frame);
    CopyViewTranslate(m, p.x, p.y, p.z);
  }
  CopyViewTranslate(m, o.pivot.x, o.pivot.y, o.pivot.z);
  CopyViewRotate(m, o.rotation.x, 0);
  CopyViewRotate(m, o.rotation.y, 1);
  CopyViewRotate(m, o.rotation.z, 2);
  if (animscaled(o)) {
    const float s[16] = {o.animscale.x, 0, 0, 0, 0, o.animscale.y, 0, 0, 0, 0, o.animscale.z, 0, 0, 0, 0, 1};
    CopyViewMultiply(m, s);
  }
  CopyViewTranslate(m, -o.pivot.x, -o.pivot.y, -o.pivot.z);
}

void fill_copy_arrays(const _VNT_OBJECT& o, bool uv, std::span<const SceneCopy> copies, CopyDrawArrays& a) {
  const size_t nv = static_cast<size_t>(o.vertexcount), nf = static_cast<size_t>(o.facecount);
  a.positions.resize(nv * copies.size());
  a.normals.resize(o.hasnormals ? nv * copies.size() : 0);
  a.uvs.resize(uv ? nv * copies.size() : 0);
  a.indices.resize(3 * nf * copies.size());
  _VNT_VECTOR* p = a.positions.data();
  _VNT_VECTOR* n = a.normals.data();
  GLuint* f = a.indices.data();
  for (size_t c = 0; c < copies.size(); ++c) {
    const _VNT_VECTOR off = copies[c].offset, s = copies[c].scale;
    const _VNT_VECTOR inv = {1.0f / s.x, 1.0f / s.y, 1.0f / s.z};
    for (size_t v = 0; v < nv; ++v) {
      const _VNT_VECTOR& q = o.vertices[v];
      *p++ = {q.x * s.x + off.x, q.y * s.y + off.y, q.z * s.z + off.z};
    }
    if (o.hasnormals)
      for (size_t v = 0; v < nv; ++v) {
        const _VNT_VECTOR& q = o.normals[v];
        *n++ = {q.x * inv.x, q.y * inv.y, q.z * inv.z};
      }
    if (uv) std::copy(o.uvs, o.uvs + nv, a.uvs.data() + c * nv);
    const auto base = static_cast<GLuint>(c * nv);
    for (size_t i = 0; i < nf; ++i) {
      const _VNT_FACE& face = o.faces[i];
      *f++ = base + static_cast<GLuint>(face.a);
      *f++ = base + static_cast<GLuint>(face.b);
      *f++ = base + static_cast<GLuint>(face.c);
    }
  }
}

// The copies from client arrays in one draw; client states and buffer
// bindings end as draw_buffers leaves them.
void draw_copy_arrays(const _VNT_OBJECT& o, const _VNT_MATERIAL& m, bool uv, const CopyDrawArrays& a) {
  unbind_buffers();
  GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
  GLVERTEXPOINTER(3, GL_FLOAT, 12, a.positions.data());
  if (o.hasnormals) {
    GLENABLECLIENTSTATE(GL_NORMAL_ARRAY);
    GLNORMALPOINTER(GL_FLOAT, 12, a.normals.data());
  }
  if (uv) {
    GLENABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
    GLTEXCOORDPOINTER(2, GL_FLOAT, 8, a.uvs.data());
  }
  GLCOLOR4F(m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha);
  GLDRAWELEMENTS(GL_TRIANGLES, static_cast<GLsizei>(a.indices.size()), GL_UNSIGNED_INT, a.indices.data());
  GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
  if (o.hasnormals) GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
  if (o.hasuv) GLDISABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
  const int32_t last = uv ? o.uvbuffer : o.hasnormals ? o.normalbuffer : o.vertexbuffer;
  GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(last));
  GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(o.indexbuffer));
}

}  // namespace

bool DrawObjectCopiesPossible(const _VNT_SCENE& scene, const _VNT_OBJECT& o, size_t copies) {
  const _VNT_MATERIAL* m = DrawObjectMaterial(scene, o);
  if (!m || m->envmap || o.vertexcount <= 0 || o.facecount <= 0 || !o.vertices || !o.faces) return false;
  if ((o.hasnormals && !o.normals) || (o.hasuv && m->textured && !o.uvs)) return false;
  // Every index of the draw, 3 per face per copy, fits a GLsizei.
  constexpr uint64_t kMostIndices = 1u << 30;
  if (copies == 0 || uint64_t{3} * static_cast<uint64_t>(o.facecount) * copies > kMostIndices ||
      static_cast<uint64_t>(o.vertexcount) * copies > kMostIndices)
    return false;
  for (int32_t i = 0; i < o.facecount; ++i) {
    const _VNT_FACE& f = o.faces[i];
    if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= o.vertexcount || f.b >= o.vertexcount || f.c >= o.vertexcount)
      return false;
  }
  return true;
}

void ResetCopyDraw() { copy_draw = {}; }

void DrawObjectCopies(_VNT_SCENE& scene, int32_t index, float frame, std::span<const SceneCopy> copies,
                      const CopyView& camera) {
  const _VNT_OBJECT* po = begin_fogged_object(scene, index, frame);
  if (!po) return;
  const _VNT_OBJECT& o = *po;
  const _VNT_MATERIAL* pm = DrawObjectMaterial(scene, o);

  if (pm && within_draw_distance(scene, o)) {
    const _VNT_MATERIAL& m = *pm;
    set_material(o, m, true, 1.0f);
    GLTRANSLATEF(frame * o.texturescroll.x, frame * o.texturescroll.y, frame * o.texturescroll.z);
    const bool uv = o.hasuv && m.textured;
    CopyView view = camera;
    place_view(scene, index, o, frame, view.modelview);
    std::vector<SceneCopy>& shown = copy_draw.shown;
    CopiesThatShow(o, view, copies, shown, copy_draw.culling);
    // The copies in chunks, in their order: a chunk's arrays are filled and
    // its hidden triangles left out on a second thread while the chunks
    // before it are drawn, which draws what one draw of them all draws.
    const size_t chunks = std::clamp<size_t>(shown.size() / kLeastCopiesPerChunk, 1, kMostCopyChunks);
    const std::span<const SceneCopy> all(shown);
    JobsPipeline(
        chunks,
        [&](size_t k) {
          const size_t first = all.size() * k / chunks, end = all.size() * (k + 1) / chunks;
          CopyDrawArrays& a = copy_draw.chunks[k];
          fill_copy_arrays(o, uv, all.subspan(first, end - first), a);
          TrianglesThatShow(copy_draw.culling, a.positions, a.indices, a.eye);
        },
        [&](size_t k) { draw_copy_arrays(o, m, uv, copy_draw.chunks[k]); });
    for (size_t c = 0; c < copies.size(); ++c) count_drawn(o);
  }

  GLMATRIXMODE(GL_MODELVIEW);
  GLPOPMATRIX();
  GLDISABLE(GL_FOG);
}

void DrawObject(_VNT_SCENE& scene, int32_t index, float frame) {
  const _VNT_OBJECT* po = begin_fogged_object(scene, index, frame);
  if (!po) return;
  const _VNT_OBJECT& o = *po;
  const _VNT_MATERIAL* pm = DrawObjectMaterial(scene, o);

  GLTRANSLATEF(ObjectOffset.x, ObjectOffset.y, ObjectOffset.z);
  GLSCALEF(ObjectScale.x, ObjectScale.y, ObjectScale.z);

  if (pm && within_draw_distance(scene, o)) {
    const _VNT_MATERIAL& m = *pm;
    set_material(o, m, true, 1.0f);
    // Scrolling follows the frame, not the elapsed time. The matrix mode
    // stays GL_TEXTURE until the end.
    GLTRANSLATEF(frame * o.texturescroll.x, frame * o.texturescroll.y, frame * o.texturescroll.z);

    if (combined_environment(o, m)) {
      begin_combined_environment(m);
      draw_buffers(o, m, o.hasuv && m.textured);
      count_drawn(o);
      end_combined_environment(m);
    } else {
      draw_buffers(o, m, o.hasuv && m.textured);
      count_drawn(o);
      if (m.envmap) {
        begin_environment(m, m.envalphablend);
        // Same geometry again; sphere mapping makes the texture coordinates.
        // The layer carries the base colour (envcolor/envalpha stay unused).
        draw_buffers(o, m, false);
        end_environment();
      }
    }
  }

  GLMATRIXMODE(GL_MODELVIEW);
  GLPOPMATRIX();
  GLDISABLE(GL_FOG);
}

void DrawObjectArrays(_VNT_SCENE& scene, int32_t index, float frame) {
  _VNT_OBJECT* po = object_at(scene, index);
  if (!po) return;
  const _VNT_OBJECT& o = *po;
  const _VNT_MATERIAL* pm = DrawObjectMaterial(scene, o);
  push_placed_object(scene, index, o, frame);

  if (pm && within_draw_distance(scene, o)) {
    const _VNT_MATERIAL& m = *pm;
    set_material(o, m, false, o.scaledlight ? scene.lightscale : 1.0f);

    unbind_buffers();
    const bool normals = o.hasnormals && o.normals;
    enable_client_arrays(o, normals);
    const bool uv = o.hasuv && m.textured && o.uvs;
    if (uv) {
      GLENABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
      GLTEXCOORDPOINTER(2, GL_FLOAT, 8, o.uvs);
    }
    bool colour_array = false;
    if (o.scaledlight) {
      GLCOLOR4F(m.diffuse.r, m.diffuse.g, m.diffuse.b, m.constantalpha);
    } else {
      if (o.hascolors && o.colors) {
        GLENABLECLIENTSTATE(GL_COLOR_ARRAY);
        GLCOLORPOINTER(3, GL_FLOAT, 12, o.colors);
        colour_array = true;
      }
      GLCOLOR4F(m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha);
    }
    if (o.faces && o.facecount > 0) GLDRAWELEMENTS(GL_TRIANGLES, 3 * o.facecount, GL_UNSIGNED_INT, o.faces);
    if (colour_array) GLDISABLECLIENTSTATE(GL_COLOR_ARRAY);
    GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
    if (normals) GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
    if (uv) GLDISABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);

    count_drawn(o);

    if (m.envmap) {
      begin_environment(m, false);
      enable_client_arrays(o, normals);
      draw_strip_or_faces(o);
      GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
      if (normals) GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
      end_environment();
    }
  }

  GLMATRIXMODE(GL_MODELVIEW);
  GLPOPMATRIX();
}

void DrawObjectWireframe(_VNT_SCENE& scene, int32_t index, float frame, float grey) {
  GLLINEWIDTH(WireframeLineWidth * PictureScale());
  GLDEPTHFUNC(GL_LESS);
  const _VNT_OBJECT* po = push_track_position(scene, index, frame);
  if (!po) return;
  const _VNT_OBJECT& o = *po;
  GLDISABLE(GL_CULL_FACE);
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_TEXTURE_2D);
  GLCOLOR4F(grey, grey, grey, 1.0f);
  GLBEGIN(GL_LINES);
  if (o.faces && o.vertices) {
    for (int32_t f = 0; f < o.facecount; ++f) {
      const _VNT_FACE& face = o.faces[f];
      const _VNT_VECTOR& a = o.vertices[face.a];
      const _VNT_VECTOR& b = o.vertices[face.b];
      const _VNT_VECTOR& c = o.vertices[face.c];
      GLVERTEX3F(a.x, a.y, a.z);
      GLVERTEX3F(b.x, b.y, b.z);
      GLVERTEX3F(b.x, b.y, b.z);
      GLVERTEX3F(c.x, c.y, c.z);
      GLVERTEX3F(c.x, c.y, c.z);
      GLVERTEX3F(a.x, a.y, a.z);
    }
  }
  GLEND();
  GLPOPMATRIX();
}

void DrawObjectOccluder(_VNT_SCENE& scene, int32_t index, float frame) {
  const _VNT_OBJECT* po = push_track_position(scene, index, frame);
  if (!po) return;
  const _VNT_OBJECT& o = *po;
  set_culling(o);
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
  GLDISABLECLIENTSTATE(GL_TEXTURE_COORD_ARRAY);
  GLDISABLECLIENTSTATE(GL_COLOR_ARRAY);
  unbind_buffers();
  GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
  GLVERTEXPOINTER(3, GL_FLOAT, 12, o.vertices);
  GLCOLOR4F(0, 0, 0, 1);
  if (o.vertices) draw_strip_or_faces(o);
  GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
  GLPOPMATRIX();
}

void DrawSpriteBasis(const _VNT_VECTOR& v, _VNT_VECTOR& right, _VNT_VECTOR& up) {
  if (v.x * v.x + v.z * v.z > 0.0f) {
    const DrawSpriteAxes axes = DrawSpriteAxesFor(v);
    right = axes.right;
    up = axes.up;
    return;
  }
  if (v.y == 0.0f) {
    right = {1, 0, 0};
    up = {0, 0, 1};
    return;
  }
  // Looking along Y: the view direction -v crossed with world Z gives the
  // camera's right vector, (-v.y, 0, 0); up is right x view direction.
  right = {v.y > 0 ? -1.0f : 1.0f, 0.0f, 0.0f};
  up = {0.0f, 0.0f, 1.0f};
}

void DrawFlares(_VNT_SCENE& scene, float frame) {
  GLENABLE(GL_TEXTURE_2D);
  GLDEPTHMASK(GL_FALSE);
  const _VNT_VECTOR v = {CameraEye.x - CameraTarget.x, CameraEye.y - CameraTarget.y, CameraEye.z - CameraTarget.z};
  _VNT_VECTOR r, u;
  DrawSpriteBasis(v, r, u);
  for (int32_t i = 0; i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    const _VNT_MATERIAL* m = DrawObjectMaterial(scene, o);
    if (!m || !(m->flaresize > 0.0f)) continue;
    const float s = m->flaresize;
    GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(m->texture));
    const _VNT_VECTOR c = ObjectPivotAtFrame(scene, i, frame);
    GLDISABLE(GL_CULL_FACE);
    GLDISABLE(GL_DEPTH_TEST);
    GLDISABLE(GL_LIGHTING);
    GLENABLE(GL_BLEND);
    GLBLENDFUNC(GL_ONE, GL_ONE);
    GLCOLOR3F(o.flarecolor.r, o.flarecolor.g, o.flarecolor.b);
    DrawSpriteQuad(c, s, r, u);
  }
  GLDEPTHMASK(GL_TRUE);
}

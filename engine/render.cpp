// The scene render pass and its variants. See render.h.
#include "render.h"

#include "picture.h"

#include "GL.h"
#include "GLU.h"
#include "anim.h"
#include "draw_common.h"
#include "picture.h"
#include "settings.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Logs `message` and says no when either camera track is empty: the camera
// cannot be evaluated without keys, so nothing is drawn.
bool camera_ready(const _VNT_SCENE& scene, const char* message) {
  if (SceneHasCamera(scene)) return true;
  SceneError(message);
  return false;
}

// Depth test on; texture and projection matrices to identity, leaving the
// projection matrix current.
void begin_projection() {
  GLENABLE(GL_DEPTH_TEST);
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
}

// The scene stores its field of view in radians (vertical), GLU takes
// degrees; the aspect is the picture's (4:3 at the show's sizes).
double fovy_degrees(const _VNT_SCENE& scene) { return static_cast<double>(scene.camerafov) * 180.0 / std::numbers::pi; }
double picture_aspect() { return static_cast<double>(PictureWidth()) / static_cast<double>(PictureHeight()); }

void perspective(const _VNT_SCENE& scene) {
  GLUPERSPECTIVE(fovy_degrees(scene), picture_aspect(), static_cast<double>(scene.cameranear),
                 static_cast<double>(scene.camerafar));
}

// The view projection_and_camera sets without a scale, for the copies'
// drawing, and the viewport the caller has set.
CopyView copies_view(const _VNT_SCENE& scene) {
  CopyView v;
  CopyViewPerspective(v.projection, fovy_degrees(scene), picture_aspect(), static_cast<double>(scene.cameranear),
                      static_cast<double>(scene.camerafar));
  const double eye[3] = {CameraEye.x, CameraEye.y, CameraEye.z};
  const double target[3] = {CameraTarget.x, CameraTarget.y, CameraTarget.z};
  const double up[3] = {0.0, 0.0, 1.0};
  CopyViewLookAt(v.modelview, eye, target, up);
  GLGETINTEGERV(GL_VIEWPORT, v.viewport);
  return v;
}

void look_at(const _VNT_VECTOR& eye, const _VNT_VECTOR& target) {
  GLULOOKAT(static_cast<double>(eye.x), static_cast<double>(eye.y), static_cast<double>(eye.z),
            static_cast<double>(target.x), static_cast<double>(target.y), static_cast<double>(target.z), 0.0,
            0.0, 1.0);
}

// Modelview to identity, then the camera (world up is +Z).
void camera_view(const _VNT_VECTOR& eye, const _VNT_VECTOR& target) {
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  look_at(eye, target);
}

// The opening the variants share: depth test, the scene's perspective, then
// `scale` on the projection matrix (no call when null), and the camera of
// `frame` evaluated into CameraEye / CameraTarget and put on the modelview
// matrix.
void projection_and_camera(const _VNT_SCENE& scene, float frame, const _VNT_VECTOR* scale) {
  begin_projection();
  perspective(scene);
  if (scale) GLSCALEF(scale->x, scale->y, scale->z);
  CameraAtFrame(scene, frame, CameraEye, CameraTarget);
  camera_view(CameraEye, CameraTarget);
}

// The camera set-ups: depth test, texture and modelview matrices to identity,
// the perspective on the projection matrix with a tiny scale; the camera
// itself is for the caller to add, on the projection matrix.
void camera_setup_projection(const _VNT_SCENE& scene) {
  GLENABLE(GL_DEPTH_TEST);
  DrawResetMatrices();
  perspective(scene);
  GLSCALEF(0.00001f, 0.00001f, 0.00001f);
}

void clip_plane() {
  if (!ClipPlaneEnabled) return;
  GLENABLE(GL_CLIP_PLANE0);
  GLCLIPPLANE(GL_CLIP_PLANE0, ClipPlane);
}

void light_colour(GLenum light, GLenum which, const _VNT_RGB& c) {
  const GLfloat v[4] = {c.r, c.g, c.b, 1.0f};
  GLLIGHTFV(light, which, v);
}

// The eight lights; all point lights. With the camera on the modelview
// matrix the positions are world positions.
void set_lights(const _VNT_SCENE& scene, float frame) {
  for (int32_t i = 0; i < VNT_LIGHTS; ++i) {
    const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
    const _VNT_LIGHT& l = scene.lights[i];
    if (!l.enabled) {
      GLDISABLE(light);
      continue;
    }
    GLENABLE(light);
    light_colour(light, GL_AMBIENT, l.ambient);
    light_colour(light, GL_DIFFUSE, l.diffuse);
    light_colour(light, GL_SPECULAR, l.specular);
    GLLIGHTF(light, GL_SPOT_CUTOFF, 180.0f);
    const _VNT_VECTOR p = l.poskeycount > 0 ? LightPositionAtFrame(scene, i, frame) : l.pos;
    const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
    GLLIGHTFV(light, GL_POSITION, position);
  }
}

void disable_lights() {
  for (int32_t i = 0; i < VNT_LIGHTS; ++i) GLDISABLE(static_cast<GLenum>(GL_LIGHT0 + i));
}

// Lighting is switched on per object by the object drawing.
void begin_objects() {
  GLDISABLE(GL_BLEND);
  GLDEPTHMASK(GL_TRUE);
  GLDISABLE(GL_LIGHTING);
  GLCOLOR3F(1, 1, 1);
}

// Alpha test, blend and depth mode of the material, in that order. Blend
// and depth-mode values past the table leave that state as it is.
void material_state(const _VNT_MATERIAL& m) {
  if (m.alphatest == 0.0f) {
    GLDISABLE(GL_ALPHA_TEST);
  } else {
    GLENABLE(GL_ALPHA_TEST);
    GLALPHAFUNC(GL_GREATER, m.alphatest);
  }
  DrawBlendMode(m.blend);
  switch (m.depthtest) {
    case 0: GLDEPTHMASK(GL_TRUE); GLENABLE(GL_DEPTH_TEST); break;
    case 1: GLDEPTHMASK(GL_FALSE); GLENABLE(GL_DEPTH_TEST); break;
    case 2: GLDEPTHMASK(GL_TRUE); GLDISABLE(GL_DEPTH_TEST); break;
    case 3: GLDEPTHMASK(GL_FALSE); GLDISABLE(GL_DEPTH_TEST); break;
    default: break;
  }
}

void depth_function(const _VNT_MATERIAL& m) {
  GLDEPTHFUNC(GL_LESS);
  switch (m.depthfunc) {
    case 1: GLDEPTHFUNC(GL_LEQUAL); break;
    case 2: GLDEPTHFUNC(GL_EQUAL); break;
    case 3: GLDEPTHFUNC(GL_GREATER); break;
    case 4: GLDEPTHFUNC(GL_GEQUAL); break;
    default: break;  // 0 and values past the table: GL_LESS
  }
}

enum class DepthTable { apply, skip, less_only };

// Every visible object, pass by pass from 0 to maxpass, list order within a
// pass. Passes no object uses are stepped over rather than scanned, which
// keeps a huge pass number from costing a scan per number.
template <typename Draw>
void draw_passes(_VNT_SCENE& scene, DepthTable depth, Draw draw) {
  const int32_t n = scene.objects ? scene.objectcount : 0;
  int64_t pass = 0;
  while (pass <= scene.maxpass) {
    int64_t next = INT64_MAX;
    for (int32_t i = 0; i < n; ++i) {
      _VNT_OBJECT& o = scene.objects[i];
      if (o.passno > pass && o.passno < next) next = o.passno;
      if (!o.visible || o.passno != pass) continue;
      // A material index outside the table (possible only for objects that
      // are never drawn) leaves the state alone.
      if (const _VNT_MATERIAL* m = DrawObjectMaterial(scene, o)) {
        material_state(*m);
        if (depth == DepthTable::apply) depth_function(*m);
      }
      if (depth == DepthTable::less_only) GLDEPTHFUNC(GL_LESS);
      draw(i);
    }
    pass = next;
  }
}

void wireframe_prepass(_VNT_SCENE& scene, float frame) {
  if (!WireframeOverlay || !scene.objects) return;
  for (int32_t i = 0; i < scene.objectcount; ++i)
    if (scene.objects[i].wireframe) DrawObjectWireframe(scene, i, frame, 1.0f);
}

void end_passes() {
  GLDISABLE(GL_ALPHA_TEST);
  GLDEPTHMASK(GL_TRUE);
}

// The object part of the wireframe and array variants: the wireframe
// pre-pass, then the passes.
template <typename Draw>
void wireframe_and_passes(_VNT_SCENE& scene, float frame, DepthTable depth, Draw draw) {
  begin_objects();
  wireframe_prepass(scene, frame);
  draw_passes(scene, depth, draw);
  end_passes();
}

bool is_flare(const _VNT_SCENE& scene, const _VNT_OBJECT& o) {
  const _VNT_MATERIAL* m = DrawObjectMaterial(scene, o);
  return m && m->flaresize > 0.0f;
}

// Window coordinates truncated towards zero, kept in a range an int holds.
GLint window_coordinate(float v) {
  if (!(v > -1.0e6f)) return -1000000;
  if (!(v < 1.0e6f)) return 1000000;
  return static_cast<GLint>(v);
}

// RenderScene, and RenderSceneThroughCamera with the camera of another
// scene: `camera` gives the projection and the view, `scene` the lights and
// objects; with `object_scale` ObjectScale follows the view.
// `draw` draws one object by its index.
template <typename Draw>
void render_lit(_VNT_SCENE& scene, const _VNT_SCENE& camera, float cameraframe, float frame, bool object_scale,
                Draw draw) {
  if (!camera_ready(camera, RENDER_NO_CAMERA)) return;
  projection_and_camera(camera, cameraframe, nullptr);
  if (object_scale) GLSCALEF(ObjectScale.x, ObjectScale.y, ObjectScale.z);
  clip_plane();
  set_lights(scene, frame);
  begin_objects();
  draw_passes(scene, DepthTable::apply, draw);
  end_passes();
  GLDISABLE(GL_CLIP_PLANE0);
}

void render_lit(_VNT_SCENE& scene, const _VNT_SCENE& camera, float cameraframe, float frame, bool object_scale) {
  render_lit(scene, camera, cameraframe, frame, object_scale, [&](int32_t i) { DrawObject(scene, i, frame); });
}

// The index of the one object the passes would draw, or -1 when they would
// draw none or several.
int32_t single_drawn_object(const _VNT_SCENE& scene) {
  if (!scene.objects || scene.maxpass < 0) return -1;
  int32_t found = -1;
  for (int32_t i = 0; i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    if (!o.visible || o.passno < 0 || o.passno > scene.maxpass) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

}  // namespace

void RenderScene(_VNT_SCENE& scene, float frame) { render_lit(scene, scene, frame, frame, false); }

bool RenderCopiesBatched(const _VNT_SCENE& scene, std::span<const SceneCopy> copies) {
  if (!SceneHasCamera(scene)) return false;
  // A scale with a zero component has no inverse for the normals.
  for (const SceneCopy& c : copies)
    if (c.scale.x == 0.0f || c.scale.y == 0.0f || c.scale.z == 0.0f) return false;
  const int32_t i = single_drawn_object(scene);
  return i >= 0 && DrawObjectCopiesPossible(scene, scene.objects[i], copies.size());
}

void RenderSceneEachCopy(_VNT_SCENE& scene, float frame, std::span<const SceneCopy> copies) {
  const _VNT_VECTOR offset = ObjectOffset, scale = ObjectScale;
  for (const SceneCopy& c : copies) {
    ObjectOffset = c.offset;
    ObjectScale = c.scale;
    RenderScene(scene, frame);
  }
  ObjectOffset = offset;
  ObjectScale = scale;
}

void RenderSceneCopies(_VNT_SCENE& scene, float frame, std::span<const SceneCopy> copies) {
  if (copies.empty()) return;
  if (!RenderCopiesBatched(scene, copies)) {
    RenderSceneEachCopy(scene, frame, copies);
    return;
  }
  render_lit(scene, scene, frame, frame, false,
             [&](int32_t i) { DrawObjectCopies(scene, i, frame, copies, copies_view(scene)); });
}

void RenderFlareVisibility(_VNT_SCENE& scene, float frame) {
  if (!camera_ready(scene, RENDER_NO_CAMERA)) return;
  projection_and_camera(scene, frame, &ObjectScale);
  GLDISABLE(GL_BLEND);
  GLDEPTHMASK(GL_TRUE);
  GLDISABLE(GL_TEXTURE_2D);
  const int32_t n = scene.objects ? scene.objectcount : 0;

  // Flare sources as points in their material's ambient colour.
  for (int32_t i = 0; i < n; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    if (!is_flare(scene, o)) continue;
    o.visible = 0;
    const _VNT_VECTOR p = ObjectPivotAtFrame(scene, i, frame);
    const _VNT_RGB& c = scene.materials[o.material].ambient;
    GLENABLE(GL_POINT_SMOOTH);
    GLPOINTSIZE(static_cast<GLfloat>(FlarePointSize) * PictureScale());
    GLCOLOR3F(c.r, c.g, c.b);
    GLBEGIN(GL_POINTS);
    GLVERTEX3F(p.x, p.y, p.z);
    GLEND();
  }
  // Everything else in black, to hide sources behind it.
  for (int32_t i = 0; i < n; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    const _VNT_MATERIAL* m = DrawObjectMaterial(scene, o);
    if (o.visible && m && m->flaresize == 0.0f) DrawObjectOccluder(scene, i, frame);
  }
  // What is left of each source: the brightest of the 3 x 3 pixels around it.
  for (int32_t i = 0; i < n; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    if (!is_flare(scene, o)) continue;
    const _VNT_VECTOR p = ObjectPivotAtFrame(scene, i, frame);
    GLRASTERPOS3F(p.x, p.y, p.z);
    GLfloat raster[4] = {};
    GLGETFLOATV(GL_CURRENT_RASTER_POSITION, raster);
    const GLint x = window_coordinate(raster[0]);
    const GLint y = window_coordinate(raster[1]);
    GLfloat pixels[27] = {};
    GLREADPIXELS(x - 1, y - 1, 3, 3, GL_RGB, GL_FLOAT, pixels);
    _VNT_RGB c = {0, 0, 0};
    for (int k = 0; k < 9; ++k) {
      c.r = std::fmax(c.r, pixels[k * 3]);
      c.g = std::fmax(c.g, pixels[k * 3 + 1]);
      c.b = std::fmax(c.b, pixels[k * 3 + 2]);
    }
    o.flarecolor = c;
  }
  end_passes();
}

void RenderSceneThroughCamera(_VNT_SCENE& scene, _VNT_SCENE& camera, float cameraframe, float frame) {
  render_lit(scene, camera, cameraframe, frame, true);
}

void RenderSceneWireframe(_VNT_SCENE& scene, float frame) {
  if (!camera_ready(scene, RENDER_NO_CAMERA)) return;
  const _VNT_VECTOR scale = {ProjectionScale, ProjectionScale, ProjectionScale};
  projection_and_camera(scene, frame, &scale);
  set_lights(scene, frame);
  wireframe_and_passes(scene, frame, DepthTable::skip, [&](int32_t i) { DrawObject(scene, i, frame); });
}

void RenderSceneArrays(_VNT_SCENE& scene, float frame) {
  if (!camera_ready(scene, RENDER_NO_CAMERA)) return;
  begin_projection();
  perspective(scene);
  GLSCALEF(ProjectionScale, ProjectionScale, ProjectionScale);
  CameraAtFrame(scene, frame, CameraEye, CameraTarget);
  // The lights come before the camera: their positions go through whatever
  // modelview matrix the caller left.
  set_lights(scene, frame);
  camera_view(CameraEye, CameraTarget);
  wireframe_and_passes(scene, frame, DepthTable::apply, [&](int32_t i) { DrawObjectArrays(scene, i, frame); });
}

int32_t PickObject(_VNT_SCENE& scene, float frame) {
  if (!SceneHasCamera(scene)) return 0;
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  // The hit records: GL fills them by the time the render mode returns.
  GLuint buffer[512] = {};
  GLSELECTBUFFER(512, buffer);
  GLRENDERMODE(GL_SELECT);
  GLINITNAMES();
  GLPUSHNAME(0);
  begin_projection();
  // Window y grows upwards in GL, downwards in PickY.
  const double y = static_cast<double>(viewport[1]) + viewport[3] - 1 - PickY;
  GLUPICKMATRIX(PickX, y, 1, 1, viewport);
  perspective(scene);
  GLSCALEF(ProjectionScale, ProjectionScale, ProjectionScale);
  CameraAtFrame(scene, frame, CameraEye, CameraTarget);
  camera_view(CameraEye, CameraTarget);
  disable_lights();
  begin_objects();
  draw_passes(scene, DepthTable::less_only, [&](int32_t i) {
    GLLOADNAME(static_cast<GLuint>(i + 1));
    DrawObject(scene, i, frame);
  });
  end_passes();
  const GLint hits = GLRENDERMODE(GL_RENDER);
  if (hits <= 0) return 0;

  // Records: name count, minimum depth, maximum depth, names. The smallest
  // minimum depth wins; on equal depths the earlier record.
  int32_t best = 0;
  GLuint best_depth = 0;
  bool found = false;
  size_t at = 0;
  for (GLint h = 0; h < hits; ++h) {
    if (at + 3 > std::size(buffer)) break;
    const GLuint count = buffer[at];
    const GLuint depth = buffer[at + 1];
    if (count > std::size(buffer) - at - 3) break;
    if (count > 0 && (!found || depth < best_depth)) {
      found = true;
      best_depth = depth;
      best = static_cast<int32_t>(buffer[at + 3]);
    }
    at += 3 + count;
  }
  return best;
}

void SetupCamera(_VNT_SCENE& scene, float frame) {
  if (!camera_ready(scene, RENDER_NO_CAMERA_SETUP)) return;
  camera_setup_projection(scene);
  _VNT_VECTOR eye, target;
  CameraAtFrame(scene, frame, eye, target);
  look_at(eye, target);
}

void SetupCameraLookAt(_VNT_SCENE& scene, const _VNT_VECTOR& eye, const _VNT_VECTOR& target) {
  // No track is evaluated here, so the set-up goes on after the message.
  (void)camera_ready(scene, RENDER_NO_CAMERA_SETUP);
  camera_setup_projection(scene);
  look_at(eye, target);
}

void RenderMirrored(_VNT_SCENE& scene, int32_t mirror, float frame, const _VNT_VECTOR& scale) {
  if (!camera_ready(scene, RENDER_NO_CAMERA_SETUP)) return;
  // A copy of the record; it shares the scene's arrays.
  _VNT_SCENE copy = scene;
  SetupCamera(copy, frame);  // leaves the projection matrix current
  GLENABLE(GL_DEPTH_TEST);
  GLDISABLE(GL_BLEND);
  // Scales after the view inside the projection matrix act in world space.
  GLSCALEF(scale.x, scale.y, scale.z);
  const int32_t n = copy.objects ? copy.objectcount : 0;
  for (int32_t i = 0; i < n; ++i)
    if (i != mirror) DrawObject(copy, i, frame);
  GLMATRIXMODE(GL_PROJECTION);
  GLSCALEF(1.0f, 1.0f, -1.0f);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_ONE, GL_ONE);
  DrawObject(copy, mirror, 0.0f);
  GLDISABLE(GL_BLEND);
  for (int32_t i = 0; i < n; ++i)
    if (i != mirror) DrawObject(copy, i, frame);
}

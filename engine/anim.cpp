// Key-frame and camera animation. See anim.h.
#include "anim.h"

#include <cmath>
#include <cstdint>

thread_local CameraState LastCamera;

void ResetCamera() { LastCamera = CameraState{}; }

bool SceneHasCamera(const _VNT_SCENE& scene) {
  return scene.cameraposcount > 0 && scene.cameratargetcount > 0 && scene.cameraposkeys && scene.cameratargetkeys;
}

namespace {

_VNT_VECTOR key_vector(const _VNT_KEYVECTOR& k) { return {k.x, k.y, k.z}; }

// Where `frame` falls in a track of n >= 1 keys.
struct KeyLocation {
  enum Kind { Key, Segment } kind;
  int32_t index;  // the key for Key, the segment's first key for Segment
  float u;        // parameter in the segment
};

// Index of the key whose frame is nearest to f (lowest index on a tie).
int32_t nearest_key(const _VNT_KEYVECTOR* keys, int32_t n, float f) {
  int32_t best = 0;
  double bestd = std::fabs(double(f) - keys[0].frame);
  for (int32_t i = 1; i < n; ++i) {
    const double d = std::fabs(double(f) - keys[i].frame);
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return best;
}

// Kind Segment exactly when the segment search found one.
KeyLocation locate(const _VNT_KEYVECTOR* keys, int32_t n, float f) {
  // Comparisons in double: every int32 frame is exact there.
  const double fd = double(f);
  if (!(fd > keys[0].frame)) {
    // f <= F0, and also a NaN frame, which compares false everywhere.
    return {KeyLocation::Key, 0, 0.0f};
  }
  if (fd >= keys[n - 1].frame) return {KeyLocation::Key, n - 1, 0.0f};
  int32_t s = -1;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (keys[i].frame <= fd && fd < keys[i + 1].frame) s = i;
  // F0 < f < F(n-1) means some step of the track crosses f upwards, so a
  // segment is always found; the nearest key is only a guard.
  if (s < 0) return {KeyLocation::Key, nearest_key(keys, n, f), 0.0f};
  const double span = double(int64_t(keys[s + 1].frame) - int64_t(keys[s].frame));
  return {KeyLocation::Segment, s, static_cast<float>((fd - keys[s].frame) / span)};
}

}  // namespace

void PrepareCameraEase(_VNT_SCENE& scene) {
  auto prepare = [](const _VNT_KEYVECTOR* p, _VNT_VECTOR* e, int32_t n) {
    if (!p || !e || n < 2) return;
    auto sixth = [](const _VNT_KEYVECTOR& a, const _VNT_KEYVECTOR& b) {
      return _VNT_VECTOR{static_cast<float>((double(a.x) - double(b.x)) / 6.0),
                         static_cast<float>((double(a.y) - double(b.y)) / 6.0),
                         static_cast<float>((double(a.z) - double(b.z)) / 6.0)};
    };
    e[0] = sixth(p[1], p[0]);
    e[n - 1] = sixth(p[n - 1], p[n - 2]);
    for (int32_t i = 1; i + 1 < n; ++i) e[i] = sixth(p[i + 1], p[i - 1]);
  };
  prepare(scene.cameraposkeys, scene.cameraposease, scene.cameraposcount);
  prepare(scene.cameratargetkeys, scene.cameratargetease, scene.cameratargetcount);
}

_VNT_VECTOR AnimLinearAtFrame(const _VNT_KEYVECTOR* keys, int32_t count, float frame) {
  if (!keys || count <= 0) return {0.0f, 0.0f, 0.0f};
  const KeyLocation at = locate(keys, count, frame);
  const _VNT_KEYVECTOR& p0 = keys[at.index];
  if (at.kind == KeyLocation::Key) return key_vector(p0);
  const _VNT_KEYVECTOR& p1 = keys[at.index + 1];
  const float u = at.u;
  return {p0.x + (p1.x - p0.x) * u, p0.y + (p1.y - p0.y) * u, p0.z + (p1.z - p0.z) * u};
}

_VNT_VECTOR AnimCurveAtFrame(const _VNT_KEYVECTOR* keys, const _VNT_VECTOR* ease, int32_t count,
                             float frame, int32_t& segment) {
  if (!keys || count <= 0) return {0.0f, 0.0f, 0.0f};
  const KeyLocation at = locate(keys, count, frame);
  if (at.kind == KeyLocation::Key) return key_vector(keys[at.index]);
  segment = at.index;
  const int32_t s = at.index;
  const _VNT_KEYVECTOR& p0 = keys[s];
  const _VNT_KEYVECTOR& p1 = keys[s + 1];
  const _VNT_VECTOR e0 = ease ? ease[s] : _VNT_VECTOR{0.0f, 0.0f, 0.0f};
  const _VNT_VECTOR e1 = ease ? ease[s + 1] : _VNT_VECTOR{0.0f, 0.0f, 0.0f};
  const float u = at.u;
  const float v = 1.0f - u;
  const float b0 = v * v * v;
  const float b1 = 3.0f * u * v * v;
  const float b2 = 3.0f * u * u * v;
  const float b3 = u * u * u;
  auto mix = [&](float a, float ea, float b, float eb) {
    return b0 * a + b1 * (a + ea) + b2 * (b - eb) + b3 * b;
  };
  return {mix(p0.x, e0.x, p1.x, e1.x), mix(p0.y, e0.y, p1.y, e1.y), mix(p0.z, e0.z, p1.z, e1.z)};
}

void CameraAtFrame(const _VNT_SCENE& scene, float frame, _VNT_VECTOR& eye, _VNT_VECTOR& target) {
  // Both results are computed before either is stored, so eye and target may
  // alias anything the caller likes.
  const _VNT_VECTOR e = AnimCurveAtFrame(scene.cameraposkeys, scene.cameraposease,
                                         scene.cameraposcount, frame, LastCamera.CameraPosSegment);
  const _VNT_VECTOR t = AnimCurveAtFrame(scene.cameratargetkeys, scene.cameratargetease,
                                         scene.cameratargetcount, frame, LastCamera.CameraTargetSegment);
  eye = e;
  target = t;
}

_VNT_VECTOR ObjectPositionAtFrame(const _VNT_SCENE& scene, int32_t object, float frame) {
  if (!scene.objects || object < 0 || object >= scene.objectcount) return {0.0f, 0.0f, 0.0f};
  const _VNT_OBJECT& o = scene.objects[object];
  return AnimLinearAtFrame(o.poskeys, o.poskeycount, frame);
}

_VNT_VECTOR LightPositionAtFrame(const _VNT_SCENE& scene, int32_t light, float frame) {
  if (light < 0 || light >= VNT_LIGHTS) return {0.0f, 0.0f, 0.0f};
  const _VNT_LIGHT& l = scene.lights[light];
  return AnimLinearAtFrame(l.poskeys, l.poskeycount, frame);
}

_VNT_VECTOR ObjectTrackAtFrame(const _VNT_SCENE& scene, int32_t object, float frame) {
  if (scene.objects[object].poskeycount == 0) return {0.0f, 0.0f, 0.0f};
  return ObjectPositionAtFrame(scene, object, frame);
}

_VNT_VECTOR ObjectPivotAtFrame(const _VNT_SCENE& scene, int32_t object, float frame) {
  const _VNT_VECTOR t = ObjectTrackAtFrame(scene, object, frame);
  const _VNT_VECTOR& pivot = scene.objects[object].pivot;
  return {t.x + pivot.x, t.y + pivot.y, t.z + pivot.z};
}

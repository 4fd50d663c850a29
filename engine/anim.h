// Key-frame and camera animation: positions of the camera, lights and objects
// at a fractional frame.
//
// Camera tracks are a cubic curve through their keys, shaped by one ease
// (tangent) vector per key that PrepareCameraEase computes once after loading;
// light and object position tracks are piecewise linear. A frame at or before
// the first key gives the first key, at or after the last key the last key;
// there is no extrapolation.
//
// Keys are meant to be in ascending frame order. When they are not, a frame
// after the first key frame and before the last still lies in at least one
// segment [Fi, Fi+1) (the search takes the last), and every other frame clamps
// to the first or last key, so nothing outside the track is ever read.
//
// Usage: the scene preparation calls PrepareCameraEase(scene); the render pass
// calls CameraAtFrame(scene, frame, CameraEye, CameraTarget) and the object
// drawing and particles read CameraEye / CameraTarget afterwards.
#pragma once

#include "vnt_types.h"

#include <cstdint>

// What the last camera evaluation left behind, one record per thread (a
// particle pool rebuilt on a worker evaluates cameras beside the frames);
// ResetCamera (called by Engine_init) zeroes the calling thread's.
struct CameraState {
  _VNT_VECTOR CameraEye{0.0f, 0.0f, 0.0f};     // eye of the last render pass
  _VNT_VECTOR CameraTarget{0.0f, 0.0f, 0.0f};  // target of the last render pass
  // Segment index found by the last camera evaluation that found one, for
  // the position track and the target track.
  int32_t CameraPosSegment = 0;
  int32_t CameraTargetSegment = 0;
};
extern thread_local CameraState LastCamera;
void ResetCamera();

// The camera vectors under their own names as well.
inline thread_local _VNT_VECTOR& CameraEye = LastCamera.CameraEye;
inline thread_local _VNT_VECTOR& CameraTarget = LastCamera.CameraTarget;

// True when the scene has both camera tracks with their keys: what every
// render pass needs before it evaluates the camera.
bool SceneHasCamera(const _VNT_SCENE& scene);

// Fills cameraposease, then cameratargetease (each allocated by the caller with
// one vector per key). A track with fewer than two keys, or without its keys
// or ease array, is left alone.
void PrepareCameraEase(_VNT_SCENE& scene);

// Evaluates the camera position track into `eye` and the target track into
// `target`. An empty track yields (0, 0, 0); a track without its ease array is
// evaluated with zero ease vectors.
void CameraAtFrame(const _VNT_SCENE& scene, float frame, _VNT_VECTOR& eye, _VNT_VECTOR& target);

// Linear evaluation of the position track of object `object` (0-based) or of
// light `light` (0..7). An index outside its table or an empty track yields
// (0, 0, 0).
_VNT_VECTOR ObjectPositionAtFrame(const _VNT_SCENE& scene, int32_t object, float frame);
_VNT_VECTOR LightPositionAtFrame(const _VNT_SCENE& scene, int32_t light, float frame);

// The track offset of object `object` as the drawing uses it: its position
// track at the frame when it has keys (poskeycount not 0), else (0, 0, 0);
// ObjectPivotAtFrame adds the object's pivot, the point where flares and
// particle emitters sit. The index must be inside the object table.
_VNT_VECTOR ObjectTrackAtFrame(const _VNT_SCENE& scene, int32_t object, float frame);
_VNT_VECTOR ObjectPivotAtFrame(const _VNT_SCENE& scene, int32_t object, float frame);

// The evaluations on a bare track (keys, count, frame). AnimCurveAtFrame takes
// the ease array (null = zero ease) and the remembered segment, which it
// updates when the segment search finds one.
_VNT_VECTOR AnimLinearAtFrame(const _VNT_KEYVECTOR* keys, int32_t count, float frame);
_VNT_VECTOR AnimCurveAtFrame(const _VNT_KEYVECTOR* keys, const _VNT_VECTOR* ease, int32_t count,
                             float frame, int32_t& segment);

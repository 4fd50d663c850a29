// Key-frame and camera animation.
#include "anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Keys = std::vector<_VNT_KEYVECTOR>;

// FLOAT_EQ accepts four units in the last place, so this suits values that went through
// arithmetic.
void ExpectVec(const _VNT_VECTOR& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}
// No tolerance: used where a frame falls on a key or is clamped to one, so the stored numbers must
// come back bit for bit.
void ExpectExact(const _VNT_VECTOR& v, const _VNT_KEYVECTOR& k) {
  EXPECT_EQ(v.x, k.x);
  EXPECT_EQ(v.y, k.y);
  EXPECT_EQ(v.z, k.z);
}

// A scene holding one camera track pair, one object track and one light track,
// each stored in exactly sized vectors.
struct TrackScene {
  // The key vectors must stay declared before the ease vectors: members initialise in declaration
  // order, and the eases take their sizes from the filled pos and target.
  Keys pos, target, object, light;
  std::vector<_VNT_VECTOR> posease, targetease;
  _VNT_OBJECT obj{};
  _VNT_SCENE scene{};
  // The scene holds raw pointers into this object's own vectors and obj, so use a TrackScene in
  // place; a copy's scene would still point into the source. An empty track gets a null pointer
  // and count 0.
  TrackScene(Keys p, Keys t, Keys o = {}, Keys l = {})
      : pos(std::move(p)), target(std::move(t)), object(std::move(o)), light(std::move(l)),
        posease(pos.size()), targetease(target.size()) {
    scene.cameraposcount = int32_t(pos.size());
    scene.cameratargetcount = int32_t(target.size());
    scene.cameraposkeys = pos.empty() ? nullptr : pos.data();
    scene.cameratargetkeys = target.empty() ? nullptr : target.data();
    scene.cameraposease = posease.empty() ? nullptr : posease.data();
    scene.cameratargetease = targetease.empty() ? nullptr : targetease.data();
    obj.poskeycount = int32_t(object.size());
    obj.poskeys = object.empty() ? nullptr : object.data();
    scene.objects = &obj;
    scene.objectcount = 1;
    scene.lights[3].poskeycount = int32_t(light.size());
    scene.lights[3].poskeys = light.empty() ? nullptr : light.data();
    // Eases are filled here, so tests can read posease and targetease straight after construction.
    PrepareCameraEase(scene);
  }
};

// The segments differ in length (10 and 20 frames), so a fraction taken over the wrong length
// shows up. At frame 29.75 the fraction is 19.75 / 20 = 0.9875 and z is -10 + 0.9875 * 40 = 29.5.
const Keys kLinear = {{0, 0, 0, 0}, {10, 10, 20, -10}, {30, 10, 20, 30}};

TEST(Anim, LinearTrackAtBetweenAndOutsideKeys) {
  struct Case {
    float frame;
    float x, y, z;
  } cases[] = {
      {-100, 0, 0, 0},      // before the first key: the first key
      {0, 0, 0, 0},         // on the first key
      {5, 5, 10, -5},       // halfway: the midpoint
      {2.5f, 2.5f, 5, -2.5f},
      {10, 10, 20, -10},    // on an interior key: that key
      {20, 10, 20, 10},
      {29.75f, 10, 20, 29.5f},
      {30, 10, 20, 30},     // on the last key
      {1e9f, 10, 20, 30},   // beyond: the last key, no extrapolation
  };
  TrackScene s({}, {}, kLinear, kLinear);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    ExpectVec(ObjectPositionAtFrame(s.scene, 0, c.frame), c.x, c.y, c.z);
    ExpectVec(LightPositionAtFrame(s.scene, 3, c.frame), c.x, c.y, c.z);
  }
  ExpectExact(ObjectPositionAtFrame(s.scene, 0, 10), kLinear[1]);
}

TEST(Anim, LinearTrackOfOneKeyAndRepeatedFrames) {
  const Keys one = {{7, 1, 2, 3}};
  for (float f : {-1.0f, 7.0f, 8.0f}) ExpectVec(AnimLinearAtFrame(one.data(), 1, f), 1, 2, 3);
  // Two keys on frame 10: the search skips the empty segment between them.
  const Keys repeated = {{0, 0, 0, 0}, {10, 10, 0, 0}, {10, 50, 0, 0}, {20, 60, 0, 0}};
  ExpectVec(AnimLinearAtFrame(repeated.data(), 4, 5), 5, 0, 0);
  // On the shared frame the later key wins, 50 and not 10; frame 15 then runs from that key, 50 +
  // 0.5 * 10 = 55.
  ExpectVec(AnimLinearAtFrame(repeated.data(), 4, 10), 50, 0, 0);
  ExpectVec(AnimLinearAtFrame(repeated.data(), 4, 15), 55, 0, 0);
}

TEST(Anim, FractionalFramesInterpolateContinuously) {
  const Keys k = {{3, 0, 0, 0}, {4, 1, 0, 0}};
  float last = -1;
  for (int i = 0; i <= 100; ++i) {
    const float x = AnimLinearAtFrame(k.data(), 2, 3.0f + i / 100.0f).x;
    EXPECT_NEAR(x, i / 100.0f, 1e-6f);
    // Neighbouring steps may round, but must never move backwards.
    EXPECT_GE(x, last);
    last = x;
  }
}

TEST(Anim, MissingTracksAndIndicesGiveZero) {
  TrackScene s({}, {}, kLinear, kLinear);
  // The scene has one object, so 1 is the first index past the end.
  for (int32_t i : {-1, 1, 1000}) ExpectVec(ObjectPositionAtFrame(s.scene, i, 5), 0, 0, 0);
  // Light 0 exists but has no keys; only light 3 was given a track.
  for (int32_t i : {-1, 0, 8}) ExpectVec(LightPositionAtFrame(s.scene, i, 5), 0, 0, 0);
  // Starting at 9 proves that zeros are written for empty camera tracks, not that the outputs are
  // left alone.
  _VNT_VECTOR eye{9, 9, 9}, target{9, 9, 9};
  CameraAtFrame(s.scene, 5, eye, target);
  ExpectVec(eye, 0, 0, 0);
  ExpectVec(target, 0, 0, 0);
}

TEST(Anim, EaseVectorsAreOneSixthOfTheKeyDifferences) {
  // Key spacing in frames plays no part: a step of 6 gives an ease of 1 over 10 frames in the
  // position track and over 5 in the target track.
  TrackScene s({{0, 0, 0, 0}, {10, 6, 0, 0}, {20, 6, 12, 0}, {30, 6, 12, 18}}, {{0, 1, 1, 1}, {5, 7, 1, 1}});
  ExpectVec(s.posease[0], 1, 0, 0);   // (P1 - P0) / 6
  ExpectVec(s.posease[1], 1, 2, 0);   // (P2 - P0) / 6
  ExpectVec(s.posease[2], 0, 2, 3);   // (P3 - P1) / 6
  ExpectVec(s.posease[3], 0, 0, 3);   // (P3 - P2) / 6
  ExpectVec(s.targetease[0], 1, 0, 0);
  ExpectVec(s.targetease[1], 1, 0, 0);
}

TEST(Anim, EasePreparationSkipsSingleKeyTracks) {
  TrackScene s({{5, 1, 2, 3}}, {{0, 0, 0, 0}, {6, 6, 0, 0}});
  // The constructor has already prepared the eases, so the marker goes in afterwards and a second
  // call must leave it alone.
  s.posease[0] = {42, 42, 42};
  PrepareCameraEase(s.scene);
  ExpectVec(s.posease[0], 42, 42, 42);
  ExpectVec(s.targetease[0], 1, 0, 0);
  _VNT_VECTOR eye, target;
  CameraAtFrame(s.scene, 3, eye, target);
  ExpectVec(eye, 1, 2, 3);
  // The cubic's control values are 0, 0 + 1, 6 - 1 and 6, so halfway gives (0 + 3 * 1 + 3 * 5 + 6)
  // / 8 = 3.
  ExpectVec(target, 3, 0, 0);
}

TEST(Anim, TwoKeyCameraTrackIsAStraightLine) {
  const _VNT_KEYVECTOR p0{0, 2, 4, 6}, p1{100, 12, -6, 26};
  // The target runs the same line backwards, so both tracks meet at the midpoint on frame 50.
  TrackScene s({p0, p1}, {{0, p1.x, p1.y, p1.z}, {100, p0.x, p0.y, p0.z}});
  _VNT_VECTOR eye, target;
  CameraAtFrame(s.scene, 50, eye, target);
  ExpectVec(eye, 7, -1, 16);
  ExpectVec(target, 7, -1, 16);
  for (int f = 1; f < 100; f += 7) {
    CameraAtFrame(s.scene, float(f), eye, target);
    // Here t is the share of the path covered, taken from x, not the share of time: the speed
    // varies along the segment.
    const float t = (eye.x - 2) / 10;
    EXPECT_NEAR(eye.y, 4 - 10 * t, 1e-4f);
    EXPECT_NEAR(eye.z, 6 + 20 * t, 1e-4f);
  }
  // At both ends the speed is half the average speed.
  CameraAtFrame(s.scene, 0.01f, eye, target);
  // The end ease is a sixth of the distance and a cubic leaves its key at three times the ease per
  // segment, hence half of 10 units / 100 frames.
  EXPECT_NEAR((eye.x - 2) / 0.01f, 0.1f / 2, 1e-3f);
  CameraAtFrame(s.scene, 99.99f, eye, target);
  EXPECT_NEAR((12 - eye.x) / 0.01f, 0.1f / 2, 1e-3f);
}

TEST(Anim, EvenlySpacedCollinearCameraKeysStayOnTheLine) {
  Keys k;
  for (int i = 0; i < 5; ++i) k.push_back({i * 10, float(i) * 3, float(i) * 3, 1});
  TrackScene s(k, k);
  for (int i = 1; i < 4; ++i) ExpectVec(s.posease[size_t(i)], 1, 1, 0);  // a third of the spacing
  _VNT_VECTOR eye, target;
  for (float f = 0; f <= 40; f += 0.5f) {
    CameraAtFrame(s.scene, f, eye, target);
    EXPECT_FLOAT_EQ(eye.x, eye.y);
    EXPECT_FLOAT_EQ(eye.z, 1);
  }
  CameraAtFrame(s.scene, 25, eye, target);
  // Between 6 and 9 the control values are 6, 7, 8, 9, evenly spaced, so frame 25 gives 7.5. The
  // end segments have an ease of 0.5 and do not run evenly.
  ExpectVec(eye, 7.5f, 7.5f, 1);  // interior segments run at constant speed
}

TEST(Anim, CameraAtBetweenAndOutsideKeys) {
  const Keys p = {{0, 0, 0, 0}, {10, 10, 5, 0}, {20, 0, 10, 0}, {40, 5, 5, 5}};
  TrackScene s(p, p);
  _VNT_VECTOR eye, target;
  for (size_t i = 0; i < p.size(); ++i) {
    CameraAtFrame(s.scene, float(p[i].frame), eye, target);
    ExpectExact(eye, p[i]);
    ExpectExact(target, p[i]);
  }
  CameraAtFrame(s.scene, -5, eye, target);
  ExpectExact(eye, p[0]);
  CameraAtFrame(s.scene, 1000, eye, target);
  ExpectExact(eye, p[3]);
  // Between keys: the cubic through the key, its ease and its neighbour.
  CameraAtFrame(s.scene, 15, eye, target);
  const _VNT_VECTOR e1 = s.posease[1], e2 = s.posease[2];
  // At t = 0.5 the cubic's weights are 1, 3, 3, 1 over 8. With e1.x = 0 and e2.x = -5/6, x is (10
  // + 30 + 2.5 + 0) / 8 = 5.3125.
  EXPECT_FLOAT_EQ(eye.x, (10 + 3 * (10 + e1.x) + 3 * (0 - e2.x) + 0) / 8);
  EXPECT_FLOAT_EQ(eye.y, (5 + 3 * (5 + e1.y) + 3 * (10 - e2.y) + 10) / 8);
  // LastCamera keeps the segments of the latest CameraAtFrame call, so these checks must follow
  // the call for frame 15 directly.
  EXPECT_EQ(LastCamera.CameraPosSegment, 1);
  EXPECT_EQ(LastCamera.CameraTargetSegment, 1);
}

TEST(Anim, CameraWritesBothResultsEvenWhenTheyAlias) {
  const Keys p = {{0, 0, 0, 0}, {10, 10, 0, 0}};
  const Keys t = {{0, 0, 5, 0}, {10, 0, 15, 0}};
  TrackScene s(p, t);
  _VNT_VECTOR same;
  CameraAtFrame(s.scene, 10, same, same);
  // The target's value survives, so it must be written after the eye; the other order would leave
  // (10, 0, 0).
  ExpectVec(same, 0, 15, 0);
  CameraAtFrame(s.scene, 0, CameraEye, CameraTarget);
  ExpectVec(CameraEye, 0, 0, 0);
  ExpectVec(CameraTarget, 0, 5, 0);
}

TEST(Anim, KeysOutOfOrderStayInsideTheTrack) {
  // Frames 0, 20, 10, 30: frame 15 lies in segments 0 and 2; the last one is
  // taken. Every frame between the first and the last key frame lies in some
  // segment, so nothing is ever read beyond the track.
  const Keys k = {{0, 0, 0, 0}, {20, 100, 0, 0}, {10, 200, 0, 0}, {30, 300, 0, 0}};
  TrackScene s(k, k, k, k);
  // Segment 2 runs from frame 10 to 30: 200 + 0.25 * 100 = 225. Segment 0 would have given 75.
  ExpectVec(ObjectPositionAtFrame(s.scene, 0, 15), 225, 0, 0);
  ExpectVec(LightPositionAtFrame(s.scene, 3, 25), 275, 0, 0);
  ExpectVec(ObjectPositionAtFrame(s.scene, 0, 5), 25, 0, 0);
  _VNT_VECTOR eye, target;
  CameraAtFrame(s.scene, 15, eye, target);
  EXPECT_EQ(LastCamera.CameraPosSegment, 2);
  EXPECT_EQ(LastCamera.CameraTargetSegment, 2);
  EXPECT_FLOAT_EQ(eye.x, target.x);
  // A descending track: the clamps at both ends cover every frame.
  const Keys down = {{30, 3, 0, 0}, {20, 2, 0, 0}, {10, 1, 0, 0}};
  // The first-key clamp takes precedence: frame 21 is before the first key (30) and also past the
  // last (10), yet gives 3. Only a frame above 30 reaches the last key.
  struct Case {
    float frame, x;
  } cases[] = {{5, 3}, {15, 3}, {21, 3}, {30, 3}, {35, 1}};
  for (const Case& c : cases) ExpectVec(AnimLinearAtFrame(down.data(), 3, c.frame), c.x, 0, 0);
}

TEST(Anim, ExtremeFramesStayInsideTheTrack) {
  // The distance between these keys is 2^32 - 1, which overflows int32_t, so the subtraction has
  // to happen in a wider type to give 0.5 at frame 0.
  const Keys k = {{std::numeric_limits<int32_t>::min(), 0, 0, 0}, {std::numeric_limits<int32_t>::max(), 1, 0, 0}};
  const float x = AnimLinearAtFrame(k.data(), 2, 0).x;
  EXPECT_NEAR(x, 0.5f, 1e-6f);
  // NaN compares false with every key frame, so no ordering test can place it; the result must
  // still be the first key's value, not NaN or a read outside the track.
  ExpectVec(AnimLinearAtFrame(k.data(), 2, std::nanf("")), 0, 0, 0);
  ExpectVec(AnimLinearAtFrame(k.data(), 2, INFINITY), 1, 0, 0);
}

}  // namespace

// Vector helpers on _VNT_VECTOR.
#include "vector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Compares within four units in the last place, so a computed 0.6 may differ from the literal in
// its last bits, while an expected 0 still needs an almost exact zero.
void ExpectVec(const _VNT_VECTOR& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Vector, CrossProductFollowsTheRightHandRule) {
  const _VNT_VECTOR x{1, 0, 0}, y{0, 1, 0};
  _VNT_VECTOR out;
  VecCross(x, y, out);
  ExpectVec(out, 0, 0, 1);
  VecCross(y, x, out);
  ExpectVec(out, 0, 0, -1);
  // Worked by hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
  VecCross(_VNT_VECTOR{1, 2, 3}, _VNT_VECTOR{4, 5, 6}, out);
  ExpectVec(out, -3, 6, -3);
}

TEST(Vector, AddSubScaleAndZero) {
  _VNT_VECTOR out;
  VecAdd(_VNT_VECTOR{1, 2, 3}, _VNT_VECTOR{0.5f, -2, 10}, out);
  ExpectVec(out, 1.5f, 0, 13);
  VecSub(_VNT_VECTOR{1, 2, 3}, _VNT_VECTOR{0.5f, -2, 10}, out);
  ExpectVec(out, 0.5f, 4, -7);
  VecScale(_VNT_VECTOR{1, -2, 3}, out, -0.5f);
  ExpectVec(out, -0.5f, 1, -1.5f);
  VecZero(out);
  ExpectVec(out, 0, 0, 0);
}

TEST(Vector, LengthAndNormalize) {
  EXPECT_FLOAT_EQ(VecLength(_VNT_VECTOR{3, 4, 12}), 13.0f);
  // Starts at 9 so that a zero-length input has to write the zeros; an early return that left the
  // output alone would fail here.
  _VNT_VECTOR out{9, 9, 9};
  VecNormalize(_VNT_VECTOR{0, 0, 0}, out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  VecNormalize(_VNT_VECTOR{3, 0, 4}, out);
  ExpectVec(out, 0.6f, 0, 0.8f);
}

TEST(Vector, TinyVectorsStillNormalise) {
  // Components whose squares underflow float still have a non-zero length in
  // double; only an exactly zero length gives the zero vector.
  _VNT_VECTOR out;
  VecNormalize(_VNT_VECTOR{0, 1e-30f, 0}, out);
  ExpectVec(out, 0, 1, 0);
  // Squares that would overflow float are fine too.
  EXPECT_FLOAT_EQ(VecLength(_VNT_VECTOR{3e30f, 4e30f, 0}), 5e30f);
}

TEST(Vector, ResultMayAliasAnInput) {
  const _VNT_VECTOR a0{1, 2, 3}, b{-4, 5, 0.25f};
  struct Case {
    const char* name;
    void (*op)(const _VNT_VECTOR&, const _VNT_VECTOR&, _VNT_VECTOR&);
  };
  for (const Case& c : {Case{"add", VecAdd}, Case{"sub", VecSub}, Case{"cross", VecCross}}) {
    SCOPED_TRACE(c.name);
    _VNT_VECTOR separate;
    c.op(a0, b, separate);
    // The result first goes to a separate vector, then over the left operand, then over the right
    // one. A cross product that stored x before computing y and z would read its own output and
    // differ from the separate result.
    _VNT_VECTOR a = a0;
    c.op(a, b, a);
    ExpectVec(a, separate.x, separate.y, separate.z);
    _VNT_VECTOR bb = b;
    c.op(a0, bb, bb);
    ExpectVec(bb, separate.x, separate.y, separate.z);
  }
  _VNT_VECTOR a = a0;
  VecScale(a, a, 2);
  ExpectVec(a, 2, 4, 6);
  a = {0, 3, 4};
  VecNormalize(a, a);
  ExpectVec(a, 0, 0.6f, 0.8f);
}

TEST(VectorBox, AnObjectsVerticesFollowItsPositionTrackAndNonFiniteOnesAreLeftOut) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<_VNT_VECTOR> cube = {{-1, -1, -1}, {1, 1, 1}, {0, inf, 0}, {NAN, 0, 0}};
  const std::vector<_VNT_KEYVECTOR> track = {{0, 10, 0, 0}, {50, 10, 20, 0}};
  VecBox still, moving, none;
  // An empty track leaves the vertices where they are, as if the object stood at the origin.
  VecBoxAddTrack(still, cube, {});
  ASSERT_TRUE(still.any);
  ExpectVec(still.lo, -1, -1, -1);
  ExpectVec(still.hi, 1, 1, 1);
  // The key positions (10, 0, 0) and (10, 20, 0) are added to the finite vertices -1 to 1, which
  // gives x 9 to 11, y -1 to 21 and z -1 to 1.
  VecBoxAddTrack(moving, cube, track);
  ExpectVec(moving.lo, 9, -1, -1);
  ExpectVec(moving.hi, 11, 21, 1);
  VecBoxAddTrack(none, {}, track);  // no vertices, nothing covered
  EXPECT_FALSE(none.any);
}

}  // namespace

// Window 3 of the real show: the voxel field's one draw for all lit cells
// against its straightforward path (one scene render per lit cell), whole
// frames compared by PSNR, and a probe at every lit cell of the lattice.
#include "GL.h"
#include "headless.h"
#include "test_support.h"
#include "timeline.h"
#include "voxel.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FieldView {
  GLfloat modelview[16], projection[16];
  GLint viewport[4];
};
FieldView LastView;

// The field through the given path, every lit cell drawn, with the matrices
// it leaves for the floor kept for the probe.
template <void (*Field)(_VNT_SCENE&, uint32_t, float)>
void FieldAndView(_VNT_SCENE& sphere, uint32_t t, float frame, size_t) {
  Field(sphere, t, frame);
  GLGETFLOATV(GL_MODELVIEW_MATRIX, LastView.modelview);
  GLGETFLOATV(GL_PROJECTION_MATRIX, LastView.projection);
  GLGETINTEGERV(GL_VIEWPORT, LastView.viewport);
}

std::vector<uint8_t> Frame(uint32_t t) {
  DrawShowFrame(t);
  return TestReadFrame();
}

// The window position of world point p through the field's matrices
// (column-major); false behind the camera or off the screen's inner part.
bool Project(const double p[3], double& x, double& y) {
  auto mv = [](int i) { return static_cast<double>(LastView.modelview[i]); };
  auto pr = [](int i) { return static_cast<double>(LastView.projection[i]); };
  double eye[4], clip[4];
  for (int r = 0; r < 4; ++r) eye[r] = mv(r) * p[0] + mv(4 + r) * p[1] + mv(8 + r) * p[2] + mv(12 + r);
  for (int r = 0; r < 4; ++r) clip[r] = pr(r) * eye[0] + pr(4 + r) * eye[1] + pr(8 + r) * eye[2] + pr(12 + r) * eye[3];
  if (clip[3] <= 0) return false;
  x = LastView.viewport[0] + LastView.viewport[2] * (clip[0] / clip[3] + 1) / 2;
  y = LastView.viewport[1] + LastView.viewport[3] * (clip[1] / clip[3] + 1) / 2;
  return x >= 1 && y >= 1 && x < PictureWidth() - 1 && y < PictureHeight() - 1;
}

// Mean of the 3 x 3 pixels around (x, y), channel c.
double Around(const std::vector<uint8_t>& px, int x, int y, int c) {
  double s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      s += px[(static_cast<size_t>(y + dy) * static_cast<size_t>(PictureWidth()) + static_cast<size_t>(x + dx)) * 4 +
              static_cast<size_t>(c)];
  return s / 9;
}

}  // namespace

TEST(VoxelFrames, OneDrawForAllCellsShowsWhatOneRenderPerCellShows) {
  ASSERT_TRUE(HeadlessOpen(QEL_SHOW_DIR));
  for (uint32_t t : {28200u, 30900u, 40400u, 46100u, 51500u}) {
    ShowSeek(t, SHOW_STEP_FPS);
    ShowCalls.voxels = FieldAndView<DrawVoxelFieldEach>;
    const std::vector<uint8_t> each = Frame(t);
    ShowCalls.voxels = FieldAndView<DrawVoxelField>;
    const std::vector<uint8_t> batched = Frame(t);
    ShowCalls = ShowCallsDefault;
    const double psnr = TestPsnr(each, batched);
    EXPECT_GE(psnr, 40.0) << "show time " << t;
    std::printf("show time %u: PSNR %.1f dB\n", t, psnr);

    // The probe: the pixels around the centre of every lit cell, as the
    // field's camera puts it on the screen, agree between the two paths.
    int probes = 0;
    for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
      for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
        for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) {
          if (!(VoxelCell(i, j, k) > 0.0f)) continue;
          const double centre[3] = {20.0 * i, 20.0 * j, 20.0 * k};
          double x = 0, y = 0;
          if (!Project(centre, x, y)) continue;
          ++probes;
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Around(each, int(x), int(y), c), Around(batched, int(x), int(y), c), 12.0)
                << "show time " << t << ", cell (" << i << ", " << j << ", " << k << "), channel " << c;
        }
    EXPECT_GT(probes, 0) << "show time " << t;
  }
  HeadlessClose();
}

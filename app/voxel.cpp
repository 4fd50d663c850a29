// The voxel sphere field. See voxel.h.
#include "voxel.h"

#include "GL.h"
#include "render.h"
#include "picture.h"
#include "settings.h"

#include <cmath>
#include <vector>

// Draws a cluster of small scene copies shaped by three moving spheres, above a glowing line grid.
// For a show time, the sphere centres are computed first, then every used cell gets a brightness
// from 0 to 1, then the lit cells are drawn, and the grid comes last. The drawing passes read what
// the field pass left in the shared cells, so that pass has to run before them. Lit cells are
// drawn either from one list handed over in a single call or by one scene render per cell.
VoxelState Voxel;

void ResetVoxel() { Voxel = VoxelState{}; }

namespace {

// Distance from cell (i, j, k) to the sphere's centre: each difference and
// the distance itself rounded to single precision.
float cell_distance(int i, int j, int k, const VoxelSphere& s) {
  const float dx = static_cast<float>(i) - s.x;
  const float dy = static_cast<float>(j) - s.y;
  const float dz = static_cast<float>(k) - s.z;
  const double x = static_cast<double>(dx), y = static_cast<double>(dy), z = static_cast<double>(dz);
  const double sum = x * x + y * y + z * z;
  return static_cast<float>(std::sqrt(sum));
}

// A square grid at z = -200, reaching from -1000 to 1000 in steps of 100. Each grid line is two
// segments that meet at its middle.
void floor_lines() {
  GLBEGIN(GL_LINES);
  for (int n = -10; n <= 10; ++n) {
    const float p = static_cast<float>(100 * n);
    GLVERTEX3F(1000, p, -200);
    GLVERTEX3F(0, p, -200);
    GLVERTEX3F(0, p, -200);
    GLVERTEX3F(-1000, p, -200);
    GLVERTEX3F(p, 1000, -200);
    GLVERTEX3F(p, 0, -200);
    GLVERTEX3F(p, 0, -200);
    GLVERTEX3F(p, -1000, -200);
  }
  GLEND();
}

}  // namespace

// Centres and radii are in cells, not scene units, and depend on t alone, so a seek needs no
// earlier frame. At t = 0 the centres are (0, 6, 0), (5, 0, 5) and (0, 4, 4).
void VoxelSpheres(uint32_t t, VoxelSphere s[3]) {
  const double d = static_cast<double>(t);
  s[0] = {static_cast<float>(6.0 * std::sin(d / 900)), static_cast<float>(6.0 * std::cos(d / 840)),
          static_cast<float>(6.0 * std::sin(d / 600)), 2.0f};
  s[1] = {static_cast<float>(5.0 * std::cos(d / 720)), static_cast<float>(5.0 * std::sin(d / 960)),
          static_cast<float>(5.0 * std::cos(d / 780)), 3.0f};
  s[2] = {static_cast<float>(4.0 * std::sin(d / 680)), static_cast<float>(4.0 * std::cos(d / 720)),
          static_cast<float>(4.0 * std::cos(d / 842)), 4.0f};
}

void VoxelFieldPass(const VoxelSphere s[3]) {
  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) VoxelCell(i, j, k) = 0.0f;

  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) {
        float& v = VoxelCell(i, j, k);
        // The first sphere overwrites the cell; the others raise it.
        double d = static_cast<double>(cell_distance(i, j, k, s[0]));
        double r = static_cast<double>(s[0].radius);
        if (d > r) {
          v = 0.0f;
          // Brightness falls off linearly over one cell outside the surface: with radius 2,
          // distance 2.25 gives 0.75, and 3 or more gives 0.
          if (d - r < 1.0) v = static_cast<float>(1.0 - (d - r));
        } else {
          v = 1.0f;
        }
        for (int n = 1; n < 3; ++n) {
          d = static_cast<double>(cell_distance(i, j, k, s[n]));
          r = static_cast<double>(s[n].radius);
          if (d > r) {
            if (d - r < 1.0) {
              const float w = static_cast<float>(1.0 - (d - r));
              // Overlapping spheres keep the larger value instead of adding up, so a cell never
              // exceeds 1: 0.75 followed by 0.5 stays 0.75.
              if (v < w) v = w;
            }
          } else {
            v = 1.0f;
          }
        }
      }
}

void VoxelDrawPassEach(_VNT_SCENE& sphere, float frame) {
  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) {
        ObjectOffset = {static_cast<float>(20 * i), static_cast<float>(20 * j), static_cast<float>(20 * k)};
        const float v = VoxelCell(i, j, k);
        ObjectScale = {0.1f * v, 0.1f * v, 0.1f * v};
        if (v > 0.0f) RenderScene(sphere, frame);
      }
  // Offset and scale are globals, so without this reset later scenes would be drawn displaced and
  // shrunk.
  ObjectOffset = {0, 0, 0};
  ObjectScale = {1, 1, 1};
}

void VoxelDrawPass(_VNT_SCENE& sphere, float frame, size_t most_copies) {
  // The lit cells in drawing order.
  std::vector<SceneCopy>& copies = Voxel.copies;
  copies.clear();
  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) {
        const float v = VoxelCell(i, j, k);
        if (v > 0.0f)
          copies.push_back({{static_cast<float>(20 * i), static_cast<float>(20 * j), static_cast<float>(20 * k)},
                            {0.1f * v, 0.1f * v, 0.1f * v}});
      }
  // The cut keeps the first cells in drawing order, those with the lowest k, rather than the
  // brightest.
  if (copies.size() > most_copies) copies.resize(most_copies);
  RenderSceneCopies(sphere, frame, copies);
  ObjectOffset = {0, 0, 0};
  ObjectScale = {1, 1, 1};
}

void VoxelFloor() {
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_LIGHTING);
  GLENABLE(GL_BLEND);
  // Colours add up: where the thin line crosses the wide one, the picture gains 0.2 + 0.5 = 0.7
  // per channel. Blending stays on and texturing off at return.
  GLBLENDFUNC(GL_ONE, GL_ONE);
  GLLINEWIDTH(6.0f * PictureScale());
  GLCOLOR3F(0.2f, 0.2f, 0.2f);
  floor_lines();
  GLLINEWIDTH(PictureScale());
  GLCOLOR3F(0.5f, 0.5f, 0.5f);
  floor_lines();
}

void DrawVoxelFieldPart(_VNT_SCENE& sphere, uint32_t t, float frame, size_t most_copies) {
  VoxelSphere spheres[3];
  VoxelSpheres(t, spheres);
  VoxelFieldPass(spheres);
  VoxelDrawPass(sphere, frame, most_copies);
  VoxelFloor();
}

void DrawVoxelField(_VNT_SCENE& sphere, uint32_t t, float frame) { DrawVoxelFieldPart(sphere, t, frame, SIZE_MAX); }

void DrawVoxelFieldEach(_VNT_SCENE& sphere, uint32_t t, float frame) {
  VoxelSphere spheres[3];
  VoxelSpheres(t, spheres);
  VoxelFieldPass(spheres);
  VoxelDrawPassEach(sphere, frame);
  VoxelFloor();
}

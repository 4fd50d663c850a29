// Copies that can show. See copy_culling.h.
#include "copy_culling.h"

#include "GL.h"
#include "jobs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Pixels of a disc's or a box's projection are taken this far inside or
// outside of it, for the rounding of the rasteriser's vertex positions.
constexpr float kPixelMargin = 0.125f;
// Eye-space depth a hiding copy must be nearer by, for the depth buffer's
// rounding.
constexpr float kDepthMargin = 0.05f;
// A triangle is taken as wound clockwise on the window only when its area
// is below minus this many square pixels: the rasteriser's rounding of the
// vertices cannot turn it round.
constexpr float kAreaMargin = 0.25f;

// Whether nothing but the depth test can drop a fragment of one copy and keep
// the same pixel of another (see copy_culling.h).
bool depth_decides() {
  if (!GLISENABLED(GL_DEPTH_TEST)) return false;
  GLboolean write = GL_FALSE;
  GLGETBOOLEANV(GL_DEPTH_WRITEMASK, &write);
  GLint func = 0, cull = 0, front = 0, mode[2] = {0, 0}, planes = 0, samples = 0;
  GLGETINTEGERV(GL_DEPTH_FUNC, &func);
  GLGETINTEGERV(GL_CULL_FACE_MODE, &cull);
  GLGETINTEGERV(GL_FRONT_FACE, &front);
  GLGETINTEGERV(GL_POLYGON_MODE, mode);
  GLGETINTEGERV(GL_MAX_CLIP_PLANES, &planes);
  GLGETINTEGERV(GL_SAMPLE_BUFFERS, &samples);
  if (!write || (func != GL_LESS && func != GL_LEQUAL) || front != GL_CCW) return false;
  if (GLISENABLED(GL_CULL_FACE) && cull != GL_BACK) return false;
  if (mode[0] != GL_FILL || mode[1] != GL_FILL) return false;
  for (GLenum cap : {GL_ALPHA_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_POLYGON_STIPPLE})
    if (GLISENABLED(cap)) return false;
  if (samples > 0 && GLISENABLED(GL_MULTISAMPLE)) return false;
  for (GLint i = 0; i < std::min(planes, 32); ++i)
    if (GLISENABLED(static_cast<GLenum>(GL_CLIP_PLANE0 + i))) return false;
  return true;
}

// The projection as gluPerspective or glFrustum make it: window x of an
// eye-space point is vx + vw (1 + (p0 x + p8 z) / -z) / 2, y likewise.
struct View {
  float p0 = 0, p5 = 0, p8 = 0, p9 = 0, near = 0, far = 0;
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  float wx(float x, float z) const { return static_cast<float>(vw) * (1 + (p0 * x + p8 * z) / -z) / 2; }
  float wy(float y, float z) const { return static_cast<float>(vh) * (1 + (p5 * y + p9 * z) / -z) / 2; }
  // The eye-space direction (x, y, -1) through window point (wx, wy).
  float dx(float wx) const { return (2 * wx / static_cast<float>(vw) - 1 + p8) / p0; }
  float dy(float wy) const { return (2 * wy / static_cast<float>(vh) - 1 + p9) / p5; }
};

bool perspective(const CopyView& view, View& v) {
  const float* p = view.projection;
  const int32_t* vp = view.viewport;
  for (int i : {1, 2, 3, 4, 6, 7, 12, 13, 15})
    if (p[i] != 0.0f) return false;
  if (p[11] != -1.0f || !(p[0] > 0) || !(p[5] > 0) || vp[2] <= 0 || vp[3] <= 0 || vp[2] > 16384 || vp[3] > 16384)
    return false;
  // Eye depth d maps to clip z = -p10 d + p14 over w = d: near at -1, far at 1.
  const float a = p[10], b = p[14];
  v = {p[0], p[5], p[8], p[9], b / (a - 1), b / (a + 1), vp[0], vp[1], vp[2], vp[3]};
  return v.near > 0 && v.far > v.near && std::isfinite(v.far);
}

// Whether the modelview matrix keeps lengths (a rotation and a move).
bool rigid(const float m[16]) {
  if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const float d = m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
      if (std::fabs(d - (a == b ? 1.0f : 0.0f)) > 1e-4f) return false;
    }
  return true;
}

// Pixel columns or rows whose centres lie in [lo, hi] (window units from the
// viewport's corner), clipped to [0, size).
inline void pixel_span(float lo, float hi, int32_t size, int32_t& first, int32_t& last) {
  const float n = static_cast<float>(size);
  if (!(lo <= hi)) {  // also for NaN
    first = 0;
    last = -1;
    return;
  }
  first = std::max(0, static_cast<int32_t>(std::ceil(std::clamp(lo - 0.5f, -1.0f, n))));
  last = std::min(size - 1, static_cast<int32_t>(std::floor(std::clamp(hi - 0.5f, -1.0f, n))));
}

// A copy's centre in eye space (depth as a positive distance), its outer
// radius (a ten-thousandth wider, for rounding) and inner radius.
struct Placed {
  float x, y, depth, outer, inner;
};

std::vector<Placed> place_copies(const _VNT_BOUNDS& s, const float m[16], std::span<const SceneCopy> copies) {
  std::vector<Placed> placed(copies.size());
  for (size_t c = 0; c < copies.size(); ++c) {
    const _VNT_VECTOR& off = copies[c].offset;
    const _VNT_VECTOR& sc = copies[c].scale;
    const float x = off.x + sc.x * s.centre.x, y = off.y + sc.y * s.centre.y, z = off.z + sc.z * s.centre.z;
    const float ax = std::fabs(sc.x), ay = std::fabs(sc.y), az = std::fabs(sc.z);
    const bool upright = sc.x > 0 && sc.y > 0 && sc.z > 0;  // a mirrored copy shows its inside
    placed[c] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                 -(m[2] * x + m[6] * y + m[10] * z + m[14]), s.outer * 1.0001f * std::max({ax, ay, az}),
                 upright ? s.inner * std::min({ax, ay, az}) : 0.0f};
  }
  return placed;
}

// The drawing thread and a worker (jobs.h) share the depth map and the
// copies' test. The map's rows are filled in bands of kBandRows, taken in
// turn, so that both threads get a share of a crowded part of the picture.
constexpr size_t kCullThreads = 2;
constexpr int32_t kBandRows = 8;

// The depth map of the inner balls' discs facing the eye (parallel to the
// window), for the copies wholly between the planes: ellipses on the window.
// Only the rows of bands `part`, `part` + kCullThreads, ... are written.
void fill_depth_rows(const std::vector<Placed>& placed, const View& v, size_t part, std::vector<float>& depth_map) {
  const auto w = static_cast<size_t>(v.vw);
  const auto mine = [&](int32_t y) { return static_cast<size_t>(y / kBandRows) % kCullThreads == part; };
  for (int32_t y = 0; y < v.vh; ++y)
    if (mine(y)) std::fill_n(depth_map.data() + static_cast<size_t>(y) * w, w, INFINITY);
  for (const Placed& p : placed) {
    if (!(p.inner > 0) || !(p.depth - p.outer > v.near) || !(p.depth + p.outer < v.far)) continue;
    const float z = -p.depth, cx = v.wx(p.x, z), cy = v.wy(p.y, z);
    const float rx = v.wx(p.x + p.inner, z) - cx - kPixelMargin, ry = v.wy(p.y + p.inner, z) - cy - kPixelMargin;
    if (!(rx > 0) || !(ry > 0)) continue;
    int32_t y0, y1;
    pixel_span(cy - ry, cy + ry, v.vh, y0, y1);
    for (int32_t y = y0; y <= y1; ++y) {
      if (!mine(y)) continue;
      const float t = (static_cast<float>(y) + 0.5f - cy) / ry;
      const float half = rx * std::sqrt(std::max(0.0f, 1.0f - t * t));
      int32_t x0, x1;
      pixel_span(cx - half, cx + half, v.vw, x0, x1);
      float* row = depth_map.data() + static_cast<size_t>(y) * w;
      for (int32_t x = x0; x <= x1; ++x) row[x] = std::min(row[x], p.depth);
    }
  }
}

// Whether a copy can set a pixel: within the depth range, within the
// viewport, and (when the depth map holds) not behind nearer discs wherever
// its ball can reach.
bool copy_can_show(const Placed& p, const View& v, bool hide, const std::vector<float>& depth_map) {
  const float r = p.outer;
  if (p.depth + r < v.near || p.depth - r > v.far) return false;  // wholly outside the depth range
  if (!(p.depth - r > v.near)) return true;                      // reaches the eye plane: kept
  // The bounding box's corners: the window rectangle it can reach.
  float lx = INFINITY, hx = -INFINITY, ly = INFINITY, hy = -INFINITY;
  for (float dz : {-r, r})
    for (float dx : {-r, r}) {
      const float z = -(p.depth + dz);
      lx = std::min(lx, v.wx(p.x + dx, z));
      hx = std::max(hx, v.wx(p.x + dx, z));
      ly = std::min(ly, v.wy(p.y + dx, z));
      hy = std::max(hy, v.wy(p.y + dx, z));
    }
  int32_t x0, x1, y0, y1;
  pixel_span(lx - kPixelMargin, hx + kPixelMargin, v.vw, x0, x1);
  pixel_span(ly - kPixelMargin, hy + kPixelMargin, v.vh, y0, y1);
  if (x0 > x1 || y0 > y1) return false;  // outside the viewport
  if (!hide) return true;
  // Of those pixels, the ones whose ray can meet the copy's ball: within
  // the cone from the eye around its centre, a pixel's width wider.
  const float nearest = p.depth - r - kDepthMargin;
  const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.depth * p.depth);
  // (A pixel's width in eye units at the copy's far side, the larger of
  // the two axes; the margin is taken twice.)
  const float pixel = 2 * (p.depth + r) / std::min(v.p0 * static_cast<float>(v.vw), v.p5 * static_cast<float>(v.vh));
  const float wide = r + 2 * kPixelMargin * pixel;
  const float cosine = wide < distance ? std::sqrt(1 - (wide / distance) * (wide / distance)) : -1.0f;
  const auto w = static_cast<size_t>(v.vw);
  for (int32_t y = y0; y <= y1; ++y) {
    const float* row = depth_map.data() + static_cast<size_t>(y) * w;
    const float ry = v.dy(static_cast<float>(y) + 0.5f);
    for (int32_t x = x0; x <= x1; ++x) {
      if (row[x] < nearest) continue;
      const float rx = v.dx(static_cast<float>(x) + 0.5f);
      const float along = (rx * p.x + ry * p.y + p.depth) / (std::sqrt(rx * rx + ry * ry + 1) * distance);
      if (along >= cosine) return true;
    }
  }
  return false;
}

}  // namespace

void CopiesThatShow(const _VNT_OBJECT& o, const CopyView& view, std::span<const SceneCopy> copies,
                    std::vector<SceneCopy>& out, CopyCulling& culling) {
  out.assign(copies.begin(), copies.end());
  culling.hide = false;
  View v;
  if (copies.empty() || !o.bounds || !(o.bounds->outer > 0) || !perspective(view, v) || !rigid(view.modelview))
    return;
  const bool hide = depth_decides();
  culling.hide = hide;
  culling.back = GLISENABLED(GL_CULL_FACE) == GL_TRUE;
  culling.view = view;
  const std::vector<Placed> placed = place_copies(*o.bounds, view.modelview, copies);
  // The map and then the copies' test, each shared between this thread and
  // a worker: same map, same answers as on one thread.
  std::vector<float>& depth_map = culling.depth_map;
  if (hide) {
    depth_map.resize(static_cast<size_t>(v.vw) * static_cast<size_t>(v.vh));
    JobsParallelFor(kCullThreads, [&](size_t part) { fill_depth_rows(placed, v, part, depth_map); });
  }
  std::vector<char> shows(copies.size());
  constexpr size_t kBlock = 64;  // copies a thread takes at a time
  JobsParallelFor(kCullThreads, [&](size_t part) {
    for (size_t b = part * kBlock; b < copies.size(); b += kCullThreads * kBlock)
      for (size_t c = b, e = std::min(b + kBlock, copies.size()); c < e; ++c)
        shows[c] = copy_can_show(placed[c], v, hide, depth_map);
  });
  size_t kept = 0;
  std::vector<std::pair<float, size_t>> order(copies.size());  // depth, index
  for (size_t c = 0; c < copies.size(); ++c) {
    if (!shows[c]) continue;
    order[kept] = {placed[c].depth, c};
    out[kept++] = copies[c];
  }
  out.resize(kept);
  if (!hide) return;
  // Nearest first, so that the depth test stops the fragments of what lies
  // behind before they are shaded.
  order.resize(kept);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < kept; ++i) out[i] = copies[order[i].second];
}

void TrianglesThatShow(const CopyCulling& culling, std::span<const _VNT_VECTOR> positions,
                       std::vector<GLuint>& indices, std::vector<_VNT_VECTOR>& eye) {
  View v;
  if (!culling.hide || !perspective(culling.view, v)) return;
  const float* m = culling.view.modelview;
  const std::vector<float>& depth_map = culling.depth_map;
  eye.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const _VNT_VECTOR& p = positions[i];
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float d = -(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    eye[i] = d > v.near && d < v.far ? _VNT_VECTOR{v.wx(x, -d), v.wy(y, -d), d} : _VNT_VECTOR{0, 0, NAN};
  }
  const size_t w = static_cast<size_t>(v.vw);
  size_t kept = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const GLuint ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
    if (ia >= eye.size() || ib >= eye.size() || ic >= eye.size()) return;  // not ours to judge: keep them all
    const _VNT_VECTOR& a = eye[ia];
    const _VNT_VECTOR& b = eye[ib];
    const _VNT_VECTOR& c = eye[ic];
    bool shows = true;
    if (!std::isnan(a.z) && !std::isnan(b.z) && !std::isnan(c.z)) {
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
      if (!culling.back || !(area < -kAreaMargin)) {
        pixel_span(std::min({a.x, b.x, c.x}) - kPixelMargin, std::max({a.x, b.x, c.x}) + kPixelMargin, v.vw, x0, x1);
        pixel_span(std::min({a.y, b.y, c.y}) - kPixelMargin, std::max({a.y, b.y, c.y}) + kPixelMargin, v.vh, y0, y1);
      }
      // Hidden (or turned away, or off the viewport) unless a pixel it can
      // reach holds no nearer copy.
      const float nearest = std::min({a.z, b.z, c.z}) - kDepthMargin;
      shows = false;
      for (int32_t y = y0; !shows && y <= y1; ++y) {
        const float* row = depth_map.data() + static_cast<size_t>(y) * w;
        for (int32_t x = x0; x <= x1; ++x)
          if (!(row[x] < nearest)) {
            shows = true;
            break;
          }
      }
    }
    if (shows) {
      indices[kept++] = ia;
      indices[kept++] = ib;
      indices[kept++] = ic;
    }
  }
  indices.resize(kept);
}

// Bounds of an object's mesh. See object_bounds.h.
#include "object_bounds.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Welded vertex positions are taken this close, in parts of the outer radius.
constexpr double kWeld = 1e-5;

struct Vec3 {
  double x, y, z;
};

Vec3 from_centre(const _VNT_VECTOR& v, const _VNT_VECTOR& c) {
  auto d = [](float x) { return static_cast<double>(x); };
  return {d(v.x) - d(c.x), d(v.y) - d(c.y), d(v.z) - d(c.z)};
}

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The middle of the bounding box and the largest distance from it.
void box_and_outer(std::span<const _VNT_VECTOR> v, _VNT_BOUNDS& b) {
  _VNT_VECTOR lo = v[0], hi = v[0];
  for (const _VNT_VECTOR& p : v) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  b.centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  double most = 0;
  for (const _VNT_VECTOR& p : v) {
    const Vec3 d = from_centre(p, b.centre);
    most = std::max(most, dot(d, d));
  }
  b.outer = static_cast<float>(std::sqrt(most));
}

// Each vertex's welded number: vertices on the same cell of a grid of
// kWeld outer radii share one.
std::vector<uint32_t> welded(std::span<const _VNT_VECTOR> v, const _VNT_BOUNDS& b) {
  const double cell = kWeld * static_cast<double>(b.outer);
  std::unordered_map<uint64_t, uint32_t> cells;
  cells.reserve(v.size());
  std::vector<uint32_t> id(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const Vec3 d = from_centre(v[i], b.centre);
    // |d| <= outer, so every cell number fits 21 bits.
    auto key = [&](double t) { return static_cast<uint64_t>(std::llround(t / cell) + (int64_t{1} << 20)); };
    const uint64_t k = key(d.x) << 42 | key(d.y) << 21 | key(d.z);
    id[i] = cells.try_emplace(k, static_cast<uint32_t>(cells.size())).first->second;
  }
  return id;
}

// Whether every directed edge of the faces that keep three welded vertices
// is met once, and its reverse once.
bool closed(std::span<const _VNT_FACE> faces, const std::vector<uint32_t>& id) {
  std::unordered_map<uint64_t, uint32_t> seen;  // edge (from << 32 | to), times met
  seen.reserve(3 * faces.size());
  for (const _VNT_FACE& f : faces) {
    const uint32_t a = id[static_cast<size_t>(f.a)], b = id[static_cast<size_t>(f.b)], c = id[static_cast<size_t>(f.c)];
    if (a == b || b == c || c == a) continue;
    for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
      if (++seen[uint64_t{p} << 32 | q] > 1) return false;
  }
  for (const auto& edge : seen)
    if (!seen.contains(edge.first << 32 | edge.first >> 32)) return false;
  return !seen.empty();
}

// The smallest distance from the centre to a face's plane (negative when
// the centre lies outside one), or 0 when a vertex lies outside a face's
// plane: the mesh is not convex. Faces whose welded vertices are not three
// (slivers at a pole) are left out.
double inner_radius(std::span<const _VNT_VECTOR> v, std::span<const _VNT_FACE> faces, const std::vector<uint32_t>& id,
                    const _VNT_BOUNDS& b) {
  const double tolerance = kWeld * static_cast<double>(b.outer);
  double inner = static_cast<double>(b.outer);
  std::vector<std::pair<Vec3, double>> planes;  // unit normal, distance from the centre
  planes.reserve(faces.size());
  for (const _VNT_FACE& f : faces) {
    const size_t ia = static_cast<size_t>(f.a), ib = static_cast<size_t>(f.b), ic = static_cast<size_t>(f.c);
    if (id[ia] == id[ib] || id[ib] == id[ic] || id[ic] == id[ia]) continue;  // no plane of its own
    const Vec3 a = from_centre(v[ia], b.centre), p = from_centre(v[ib], b.centre), q = from_centre(v[ic], b.centre);
    const Vec3 u = {p.x - a.x, p.y - a.y, p.z - a.z}, w = {q.x - a.x, q.y - a.y, q.z - a.z};
    const Vec3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const double len = std::sqrt(dot(n, n));
    if (!(len > 0)) continue;
    const Vec3 unit = {n.x / len, n.y / len, n.z / len};
    planes.push_back({unit, dot(unit, a)});
    inner = std::min(inner, planes.back().second);
  }
  if (!(inner > 0)) return 0;
  for (const auto& [n, d] : planes)
    for (const _VNT_VECTOR& p : v)
      if (dot(n, from_centre(p, b.centre)) > d + tolerance) return 0;
  return inner;
}

}  // namespace

_VNT_BOUNDS ObjectBounds(const _VNT_OBJECT& o) {
  _VNT_BOUNDS b{};
  if (!o.vertices || !o.faces || o.vertexcount <= 0 || o.facecount < 0) return b;
  const std::span<const _VNT_VECTOR> v(o.vertices, static_cast<size_t>(o.vertexcount));
  const std::span<const _VNT_FACE> faces(o.faces, static_cast<size_t>(o.facecount));
  for (const _VNT_VECTOR& p : v)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return b;
  for (const _VNT_FACE& f : faces)
    if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= o.vertexcount || f.b >= o.vertexcount || f.c >= o.vertexcount)
      return b;
  box_and_outer(v, b);
  if (!(b.outer > 0) || !std::isfinite(b.outer) || faces.empty() ||
      static_cast<uint64_t>(v.size()) * faces.size() > kBoundsMostChecks)
    return b;
  const std::vector<uint32_t> id = welded(v, b);
  if (closed(faces, id)) b.inner = static_cast<float>(inner_radius(v, faces, id, b));
  return b;
}

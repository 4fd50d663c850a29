// Latitude-longitude spheres. See latlong_sphere.h.
#include "latlong_sphere.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Recognition here works by guess and proof: FindLatLongSphere reads a candidate's centre, radius
// and tiling off the first and last vertices, derives slices and stacks from the counts, and
// same_mesh rebuilds that candidate and compares it element by element. LatLongInnerRadius
// measures a rebuilt mesh too. Both therefore depend on the vertex and face order of
// BuildLatLongSphere; changing it changes which objects are recognised.
float length(const _VNT_VECTOR& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Compares per axis, limits included; a NaN coordinate makes it false.
bool near(const _VNT_VECTOR& a, const _VNT_VECTOR& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Whether the object's mesh is the sphere `s` with its slices and stacks.
bool same_mesh(const _VNT_OBJECT& o, const LatLongSphere& s) {
  SphereMesh m;
  BuildLatLongSphere(s, m);
  // Equal counts must be established first, since the loops below index the object's arrays by the
  // rebuilt mesh's sizes.
  if (m.vertices.size() != static_cast<size_t>(o.vertexcount) || m.faces.size() != static_cast<size_t>(o.facecount))
    return false;
  const float position = 1e-4f * s.radius, normal = 1e-4f * s.normal_length;
  // The floor of 1 keeps the tolerance above zero when both tilings are 0.
  const float uv = 1e-5f * std::max({1.0f, std::fabs(s.utile), std::fabs(s.vtile)});
  for (size_t v = 0; v < m.vertices.size(); ++v) {
    if (!near(o.vertices[v], m.vertices[v], position) || !near(o.normals[v], m.normals[v], normal)) return false;
    if (o.hasuv && o.uvs &&
        (std::fabs(o.uvs[v].u - m.uvs[v].u) > uv || std::fabs(o.uvs[v].v - m.uvs[v].v) > uv))
      return false;
  }
  for (size_t f = 0; f < m.faces.size(); ++f) {
    const _VNT_FACE& a = o.faces[f];
    const _VNT_FACE& b = m.faces[f];
    if (a.a != b.a || a.b != b.b || a.c != b.c) return false;
  }
  return true;
}

}  // namespace

void BuildLatLongSphere(const LatLongSphere& s, SphereMesh& out) {
  out.vertices.clear();
  out.normals.clear();
  out.uvs.clear();
  out.faces.clear();
  // Too coarse a grid leaves all four lists empty.
  if (s.slices < 3 || s.stacks < 2) return;
  constexpr float pi = std::numbers::pi_v<float>;
  for (int32_t i = 0; i <= s.stacks; ++i) {
    const float phi = pi * static_cast<float>(i) / static_cast<float>(s.stacks);
    // Running to j = slices repeats the ring's first position, so the seam has a second vertex
    // whose u is the full utile.
    for (int32_t j = 0; j <= s.slices; ++j) {
      const float theta = 2.0f * pi * static_cast<float>(j) / static_cast<float>(s.slices);
      const _VNT_VECTOR unit = {std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      out.vertices.push_back(
          {s.centre.x + s.radius * unit.x, s.centre.y + s.radius * unit.y, s.centre.z + s.radius * unit.z});
      out.normals.push_back({unit.x * s.normal_length, unit.y * s.normal_length, unit.z * s.normal_length});
      out.uvs.push_back({s.utile * static_cast<float>(j) / static_cast<float>(s.slices),
                         s.vtile * static_cast<float>(i) / static_cast<float>(s.stacks)});
    }
  }
  // With 4 slices a ring takes 5 indices, so (1, 2) is vertex 7.
  auto at = [&](int32_t i, int32_t j) { return i * (s.slices + 1) + j; };
  for (int32_t i = 0; i < s.stacks; ++i)
    for (int32_t j = 0; j < s.slices; ++j) {
      const int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i != s.stacks - 1) out.faces.push_back({a, b, c});
      if (i != 0) out.faces.push_back({a, c, d});
    }
}

bool FindLatLongSphere(const _VNT_OBJECT& o, LatLongSphere& s) {
  if (!o.vertices || !o.faces || !o.hasnormals || !o.normals || o.vertexcount < 8 || o.facecount < 2) return false;
  if (o.hasuv && !o.uvs) return false;
  const _VNT_VECTOR& top = o.vertices[0];
  const _VNT_VECTOR& bottom = o.vertices[o.vertexcount - 1];
  LatLongSphere found;
  found.centre = {(top.x + bottom.x) / 2, (top.y + bottom.y) / 2, (top.z + bottom.z) / 2};
  // Only z is used: a tilted axis fails later in same_mesh, and swapped poles give a negative
  // radius, rejected below.
  found.radius = (top.z - bottom.z) / 2;
  found.normal_length = length(o.normals[0]);
  // The negated comparisons also reject NaN.
  if (!(found.radius > 0.0f) || !(found.normal_length > 0.0f) || !std::isfinite(found.radius)) return false;
  // The ring and segment counts the vertex and face counts allow.
  const int64_t vertices = o.vertexcount, faces = o.facecount;
  for (int64_t stacks = 2; (stacks + 1) * 4 <= vertices; ++stacks) {
    if (vertices % (stacks + 1) != 0) continue;
    const int64_t slices = vertices / (stacks + 1) - 1;
    // Counts alone can be ambiguous: 40 vertices and 48 faces fit both 7 stacks of 4 slices and 9
    // stacks of 3, so the search continues until same_mesh accepts one.
    if (slices < 3 || 2 * slices * (stacks - 1) != faces) continue;
    found.slices = static_cast<int32_t>(slices);
    found.stacks = static_cast<int32_t>(stacks);
    // Vertex `slices` ends ring 0, where j / slices is 1, so its u is utile itself.
    found.utile = o.hasuv ? o.uvs[slices].u : 1.0f;
    found.vtile = o.hasuv ? o.uvs[vertices - 1].v : 1.0f;
    if (same_mesh(o, found)) {
      s = found;
      return true;
    }
  }
  return false;
}

float LatLongInnerRadius(const LatLongSphere& s) {
  SphereMesh m;
  BuildLatLongSphere(s, m);
  // Without any usable face this starting value is the result.
  double inner = static_cast<double>(s.radius);
  for (const _VNT_FACE& f : m.faces) {
    const _VNT_VECTOR& a = m.vertices[static_cast<size_t>(f.a)];
    const _VNT_VECTOR& b = m.vertices[static_cast<size_t>(f.b)];
    const _VNT_VECTOR& c = m.vertices[static_cast<size_t>(f.c)];
    auto d = [](float x) { return static_cast<double>(x); };
    const double u[3] = {d(b.x) - d(a.x), d(b.y) - d(a.y), d(b.z) - d(a.z)};
    const double v[3] = {d(c.x) - d(a.x), d(c.y) - d(a.y), d(c.z) - d(a.z)};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has no plane to measure.
    if (!(len > 0)) continue;
    const double q[3] = {d(a.x) - d(s.centre.x), d(a.y) - d(s.centre.y), d(a.z) - d(s.centre.z)};
    // Projecting centre-to-corner onto the outward unit normal gives the plane's distance; any
    // corner would do.
    inner = std::min(inner, (n[0] * q[0] + n[1] * q[1] + n[2] * q[2]) / len);
  }
  return static_cast<float>(std::max(0.0, inner));
}

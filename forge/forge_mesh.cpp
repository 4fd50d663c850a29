// Mesh builders and the scene record builder of the content generator. See
// forge_mesh.h.
#include "forge_mesh.h"

#include "scene.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Generates positions, normals, texture coordinates and faces for simple solids and surfaces, and
// packs them with materials, lights and a camera into scene records. The shape functions append
// through ForgeMesh, whose vertex arrays run in parallel, so one index serves all three. A scene
// is assembled in ForgeSceneBuild: materials come first, because an object is refused if its
// material index does not exist yet, and Finish hands out the scene. The texture names are read
// back from the stored records, so they match what the scene uses.
constexpr float PI = std::numbers::pi_v<float>;

string255 forge_string(std::string_view s) {
  string255 out{};
  out.assign(s);
  return out;
}

}  // namespace

float ForgeDot(ForgeVec a, ForgeVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: X cross Y gives Z. The winding of the faces below relies on this.
ForgeVec ForgeCross(ForgeVec a, ForgeVec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ForgeVec ForgeNormalize(ForgeVec a) {
  const float l = std::sqrt(ForgeDot(a, a));
  // A zero vector becomes +Z instead of dividing by zero, so degenerate faces still get a unit
  // normal.
  return l > 0.0f ? a * (1.0f / l) : ForgeVec{0, 0, 1};
}
// Positive angles turn X towards Y: (1, 0) turned by 90 degrees becomes (0, 1).
ForgeVec ForgeRotZ(ForgeVec p, float deg) {
  const float r = deg * PI / 180.0f, c = std::cos(r), s = std::sin(r);
  return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

// Appends to all three arrays together, which keeps them the same length, and returns the index
// for use in faces. The normal may have any length, as it is normalised here.
int32_t ForgeMesh::Vertex(ForgeVec p, ForgeVec normal, float u, float vv) {
  v.push_back(p);
  n.push_back(ForgeNormalize(normal));
  uv.push_back({u, vv});
  return static_cast<int32_t>(v.size()) - 1;
}

// The corners must run counter-clockwise as seen from the side the quad faces. The normal comes
// from a, b and c alone, so d should lie in their plane. The four vertices are its own, which
// keeps the edges hard in the lighting.
void ForgeMesh::FlatQuad(ForgeVec a, ForgeVec b, ForgeVec c, ForgeVec d, float uscale) {
  const ForgeVec normal = ForgeNormalize(ForgeCross(b - a, c - a));
  // Texture coordinates are the position measured along the first edge and at right angles to it,
  // so the texture keeps its scale whatever the quad's size. For a = (0,0,0), b = (2,0,0), c =
  // (2,1,0) and uscale 0.5, c gets (1, 0.5).
  const ForgeVec t1 = ForgeNormalize(b - a), t2 = ForgeCross(normal, t1);
  auto vert = [&](ForgeVec p) { return Vertex(p, normal, ForgeDot(p, t1) * uscale, ForgeDot(p, t2) * uscale); };
  const int32_t ia = vert(a), ib = vert(b), ic = vert(c), id = vert(d);
  Quad(ia, ib, ic, id);
}

// Same winding rule and texture projection as FlatQuad, with three vertices of its own.
void ForgeMesh::FlatTri(ForgeVec a, ForgeVec b, ForgeVec c, float uscale) {
  const ForgeVec normal = ForgeNormalize(ForgeCross(b - a, c - a));
  const ForgeVec t1 = ForgeNormalize(b - a), t2 = ForgeCross(normal, t1);
  auto vert = [&](ForgeVec p) { return Vertex(p, normal, ForgeDot(p, t1) * uscale, ForgeDot(p, t2) * uscale); };
  const int32_t ia = vert(a), ib = vert(b), ic = vert(c);
  Tri(ia, ib, ic);
}

void ForgeMesh::Append(const ForgeMesh& other) {
  // Taken before the vertices are added, since it shifts the appended faces: onto a mesh of 10
  // vertices, face 0, 1, 2 becomes 10, 11, 12. The other mesh must not be this one, because it is
  // read while the arrays grow.
  const auto base = static_cast<int32_t>(v.size());
  v.insert(v.end(), other.v.begin(), other.v.end());
  n.insert(n.end(), other.n.begin(), other.n.end());
  uv.insert(uv.end(), other.uv.begin(), other.uv.end());
  for (const _VNT_FACE& face : other.f) f.push_back({face.a + base, face.b + base, face.c + base});
}

// Normals have their own function because they do not follow points under uneven scaling or
// shifts. Faces are left alone, so a mirroring function would turn them inside out.
void ForgeMesh::Transform(const std::function<ForgeVec(ForgeVec)>& point,
                          const std::function<ForgeVec(ForgeVec)>& normal) {
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = point(v[i]);
    n[i] = ForgeNormalize(normal(n[i]));
  }
}

// A shift does not change directions, so the normals stay as they are.
void ForgeMesh::Translate(ForgeVec d) {
  for (_VNT_VECTOR& p : v) p = p + d;
}

ForgeMesh ForgeEllipsoid(ForgeVec c, ForgeVec r, int slices, int stacks, float tile) {
  ForgeMesh m;
  for (int i = 0; i <= stacks; ++i) {
    const float phi = PI * static_cast<float>(i) / static_cast<float>(stacks);
    // The last column repeats the first position, so that the texture can run up to its full tile
    // count at the seam instead of jumping back to 0.
    for (int j = 0; j <= slices; ++j) {
      const float theta = 2.0f * PI * static_cast<float>(j) / static_cast<float>(slices);
      const ForgeVec unit{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      const ForgeVec p{c.x + r.x * unit.x, c.y + r.y * unit.y, c.z + r.z * unit.z};
      // Dividing by the radii gives the true surface normal of a stretched sphere; the unit
      // direction alone would be right only for equal radii. No radius may be zero.
      const ForgeVec normal{unit.x / r.x, unit.y / r.y, unit.z / r.z};
      m.Vertex(p, normal, tile * static_cast<float>(j) / static_cast<float>(slices),
               tile * static_cast<float>(i) / static_cast<float>(stacks));
    }
  }
  auto idx = [&](int i, int j) { return static_cast<int32_t>(i * (slices + 1) + j); };
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const int32_t a = idx(i, j), b = idx(i + 1, j), cc = idx(i + 1, j + 1), d = idx(i, j + 1);
      // At each pole a whole ring falls on one point, so one triangle of every quad there would
      // have no area and is left out. With 8 slices and 4 stacks this gives 8 + 16 + 16 + 8 = 48
      // triangles.
      if (i != stacks - 1) m.Tri(a, b, cc);
      if (i != 0) m.Tri(a, cc, d);
    }
  return m;
}

ForgeMesh ForgeTube(const std::vector<ForgeVec>& path, const std::vector<float>& radius, int sides, float vtile) {
  ForgeMesh m;
  const size_t rings = path.size();
  // Every path point needs its own radius, and a direction needs at least two points.
  if (rings < 2 || radius.size() != rings) throw std::logic_error("tube needs two or more rings");
  std::vector<ForgeVec> tangent(rings), normal(rings), binormal(rings);
  for (size_t i = 0; i < rings; ++i) {
    // Inner rings take their direction from both neighbours, the end rings from the one they have.
    const ForgeVec a = path[i == 0 ? 0 : i - 1], b = path[i + 1 == rings ? i : i + 1];
    tangent[i] = ForgeNormalize(b - a);
  }
  {
    const ForgeVec t = tangent[0];
    // The helper must not be nearly parallel to the path, or the cross product would shrink
    // towards zero and give no usable direction.
    const ForgeVec helper = std::fabs(t.z) < 0.9f ? ForgeVec{0, 0, 1} : ForgeVec{1, 0, 0};
    normal[0] = ForgeNormalize(ForgeCross(helper, t));
  }
  for (size_t i = 1; i < rings; ++i) {
    const ForgeVec prev = normal[i - 1];
    // Carries the previous ring's normal along and removes the part that lies along the new
    // direction. Building each ring from the helper instead could make the frame jump and twist
    // the tube.
    normal[i] = ForgeNormalize(prev - tangent[i] * ForgeDot(prev, tangent[i]));
  }
  for (size_t i = 0; i < rings; ++i) binormal[i] = ForgeCross(tangent[i], normal[i]);
  for (size_t i = 0; i < rings; ++i)
    for (int j = 0; j <= sides; ++j) {
      const float theta = 2.0f * PI * static_cast<float>(j) / static_cast<float>(sides);
      // Walks round a circle at right angles to the path. The same direction serves as the normal,
      // so a changing radius does not tilt it.
      const ForgeVec dir = normal[i] * std::cos(theta) + binormal[i] * std::sin(theta);
      m.Vertex(path[i] + dir * radius[i], dir, static_cast<float>(j) / static_cast<float>(sides),
               vtile * static_cast<float>(i) / static_cast<float>(rings - 1));
    }
  auto idx = [&](size_t i, int j) { return static_cast<int32_t>(i * static_cast<size_t>(sides + 1) + static_cast<size_t>(j)); };
  for (size_t i = 0; i + 1 < rings; ++i)
    for (int j = 0; j < sides; ++j) m.Quad(idx(i, j), idx(i, j + 1), idx(i + 1, j + 1), idx(i + 1, j));
  // End caps.
  for (int end = 0; end < 2; ++end) {
    const size_t i = end == 0 ? 0 : rings - 1;
    const ForgeVec out = end == 0 ? tangent[i] * -1.0f : tangent[i];
    const int32_t centre = m.Vertex(path[i], out, 0.5f, end == 0 ? 0.0f : vtile);
    // The caps get copies of the ring vertices with the outward normal, because sharing the side's
    // vertices would smooth the lighting over the rim.
    const int32_t first = static_cast<int32_t>(m.v.size());
    for (int j = 0; j <= sides; ++j) m.Vertex(m.v[static_cast<size_t>(idx(i, j))], out, m.uv[static_cast<size_t>(idx(i, j))].u, m.uv[static_cast<size_t>(idx(i, j))].v);
    for (int j = 0; j < sides; ++j) {
      // The two caps face opposite ways, so their triangles are wound in opposite order.
      if (end == 0)
        m.Tri(centre, first + j + 1, first + j);
      else
        m.Tri(centre, first + j, first + j + 1);
    }
  }
  return m;
}

// The outline lies around the origin, counter-clockwise as seen from +Z, and its own z is ignored.
// Each point must be visible from the origin, since the faces are built as a ring or fan around
// it.
ForgeMesh ForgeExtrude(const std::vector<ForgeVec>& outline, float hole, float z0, float z1, float uvscale) {
  ForgeMesh m;
  const size_t count = outline.size();
  auto at = [&](const ForgeVec& p, float z) { return ForgeVec{p.x, p.y, z}; };
  std::vector<ForgeVec> inner(count);
  for (size_t k = 0; k < count; ++k) {
    const ForgeVec d = ForgeNormalize({outline[k].x, outline[k].y, 0});
    // Each hole point sits on the ray from the origin through its outline point: (3, 4) with a
    // hole of 1 gives (0.6, 0.8). The hole must therefore be smaller than the nearest outline
    // point's distance.
    inner[k] = d * hole;
  }
  for (int side = 0; side < 2; ++side) {  // top (z1, facing +Z), bottom (z0, facing -Z)
    const float z = side == 0 ? z1 : z0;
    const ForgeVec normal{0, 0, side == 0 ? 1.0f : -1.0f};
    const auto base = static_cast<int32_t>(m.v.size());
    for (size_t k = 0; k < count; ++k) m.Vertex(at(outline[k], z), normal, outline[k].x * uvscale, outline[k].y * uvscale);
    if (hole > 0.0f) {
      for (size_t k = 0; k < count; ++k) m.Vertex(at(inner[k], z), normal, inner[k].x * uvscale, inner[k].y * uvscale);
      for (size_t k = 0; k < count; ++k) {
        // The modulo joins the last point back to the first, which closes the ring.
        const auto k0 = static_cast<int32_t>(k), k1 = static_cast<int32_t>((k + 1) % count);
        const int32_t o0 = base + k0, o1 = base + k1;
        const int32_t h0 = base + static_cast<int32_t>(count) + k0, h1 = base + static_cast<int32_t>(count) + k1;
        if (side == 0)
          m.Quad(o0, o1, h1, h0);
        else
          m.Quad(o0, h0, h1, o1);
      }
    } else {
      // Without a hole, the face is a fan of triangles around the origin.
      const int32_t centre = m.Vertex({0, 0, z}, normal, 0, 0);
      for (size_t k = 0; k < count; ++k) {
        const int32_t o0 = base + static_cast<int32_t>(k), o1 = base + static_cast<int32_t>((k + 1) % count);
        if (side == 0)
          m.Tri(centre, o0, o1);
        else
          m.Tri(centre, o1, o0);
      }
    }
  }
  for (size_t k = 0; k < count; ++k) {
    const ForgeVec a = outline[k], b = outline[(k + 1) % count];
    // Walls have separate vertices for each outline edge, so corners stay sharp.
    m.FlatQuad(at(a, z0), at(b, z0), at(b, z1), at(a, z1), uvscale);
    if (hole > 0.0f) {
      const ForgeVec ha = inner[k], hb = inner[(k + 1) % count];
      // The two points are swapped compared with the outer wall, so that the wall of the hole
      // faces the axis.
      m.FlatQuad(at(hb, z0), at(ha, z0), at(ha, z1), at(hb, z1), uvscale);
    }
  }
  return m;
}

ForgeMesh ForgeGrid(float x0, float y0, float x1, float y1, int n, float uvtile,
                    const std::function<float(float, float)>& height) {
  ForgeMesh m;
  const float dx = (x1 - x0) / static_cast<float>(n), dy = (y1 - y0) / static_cast<float>(n);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = x0 + dx * static_cast<float>(i), y = y0 + dy * static_cast<float>(j);
      // The slope is the height difference across one cell, centred on the vertex. At the border
      // this samples half a cell outside the grid, so height must accept such points. For height =
      // x and dx = 2, hx is 2 and the normal points along (-1, 0, 1).
      const float hx = height(x + dx * 0.5f, y) - height(x - dx * 0.5f, y);
      const float hy = height(x, y + dy * 0.5f) - height(x, y - dy * 0.5f);
      m.Vertex({x, y, height(x, y)}, ForgeNormalize({-hx / dx, -hy / dy, 1}),
               uvtile * static_cast<float>(i) / static_cast<float>(n), uvtile * static_cast<float>(j) / static_cast<float>(n));
    }
  auto idx = [&](int i, int j) { return static_cast<int32_t>(j * (n + 1) + i); };
  // A grid of n cells a side has n + 1 vertices a side: n = 4 makes 25 vertices and 16 quads. The
  // quads face +Z when x1 > x0 and y1 > y0.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m.Quad(idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1));
  return m;
}

// The ring lies in the XY plane around the origin; major reaches to the middle of the tube and
// minor is the tube's own radius. Both loops repeat their first position at the end for the
// texture seam.
ForgeMesh ForgeTorus(float major, float minor, int segments, int sides) {
  ForgeMesh m;
  for (int i = 0; i <= segments; ++i) {
    const float u = 2.0f * PI * static_cast<float>(i) / static_cast<float>(segments);
    for (int j = 0; j <= sides; ++j) {
      const float w = 2.0f * PI * static_cast<float>(j) / static_cast<float>(sides);
      const ForgeVec normal{std::cos(w) * std::cos(u), std::cos(w) * std::sin(u), std::sin(w)};
      const ForgeVec p{(major + minor * std::cos(w)) * std::cos(u), (major + minor * std::cos(w)) * std::sin(u),
                       minor * std::sin(w)};
      // The texture repeats four times along the ring and once around the tube.
      m.Vertex(p, normal, 4.0f * static_cast<float>(i) / static_cast<float>(segments),
               static_cast<float>(j) / static_cast<float>(sides));
    }
  }
  auto idx = [&](int i, int j) { return static_cast<int32_t>(i * (sides + 1) + j); };
  for (int i = 0; i < segments; ++i)
    for (int j = 0; j < sides; ++j) m.Quad(idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1));
  return m;
}

std::vector<_VNT_KEYVECTOR> ForgeTrack(int first, int last, int step, const std::function<ForgeVec(float)>& fn) {
  std::vector<_VNT_KEYVECTOR> keys;
  // The last frame gets a key even when the step does not land on it: 0 to 100 by 30 gives 0, 30,
  // 60, 90, 100. The step must be positive for the loop to get there.
  for (int f = first;; f += step) {
    if (f > last) f = last;
    keys.push_back(ForgeKey(f, fn(static_cast<float>(f))));
    if (f == last) break;
  }
  return keys;
}

// --- scene builder --------------------------------------------------------------------

ForgeSceneBuild::ForgeSceneBuild(std::string name) : build_(name) {}

// Combines the description with values that are the same for every material built here, such as
// the depth function and the environment colour.
int32_t ForgeSceneBuild::Material(const ForgeMaterialDesc& d) {
  _VNT_MATERIAL m{};
  m.name = forge_string(d.name);
  m.texturename = forge_string(d.texture);
  m.envmaptexture = forge_string(d.envmap);
  m.transparency = d.blend ? 0.5f : 0.0f;
  m.utile = d.utile;
  m.vtile = d.vtile;
  m.texturebits = 24;
  // The texture switch follows from the name, as envmap does below, so an empty name turns it off.
  // Textures relies on both flags.
  m.textured = !d.texture.empty();
  m.ambient = d.ambient;
  m.diffuse = d.diffuse;
  m.specular = d.specular;
  m.shine = d.shine;
  m.envmap = !d.envmap.empty();
  m.magtype = d.magtype;
  m.receivelight = d.lit;
  m.alphatest = 0.0f;
  m.depthtest = d.depthtest;
  m.blend = d.blend;
  m.texturewrap = 0;
  m.constantalpha = d.alpha;
  m.flaresize = 0.0f;
  m.depthfunc = 1;  // LEQUAL
  m.envcolor = {1, 1, 1};
  m.envalpha = 1.0f;
  m.envalphablend = 0;
  return build_.Material(m);
}

namespace {

void set_emitter(_VNT_PARTICLEDATA& p, const ForgeEmitterDesc& e) {
  p.particleenabled = 1;
  p.deltavector = e.delta;
  p.deltavectorspread = e.spread;
  p.color = e.color;
  p.colorspread = {0, 0, 0};
  p.colorattrib = e.colorattrib;
  p.power = e.power;
  p.deltapower = e.deltapower;
  p.newparticle = e.perupdate;
  p.particletexture = forge_string(e.texture);
  p.size = e.size;
  p.particlefilter = e.filter;
}

}  // namespace

int32_t ForgeSceneBuild::Object(const std::string& name, const ForgeMesh& mesh, int32_t material,
                                const ForgeObjectDesc& d) {
  // Checked before the object is added, so a bad index leaves no half-filled record behind.
  if (material < 0 || material >= static_cast<int32_t>(build_.materials.size()))
    throw std::logic_error("object " + name + " names a material that does not exist");
  _VNT_OBJECT& o = build_.Object(name);
  o.visible = d.visible;
  o.material = material;
  o.backfacecull = d.backfacecull;
  o.passno = d.passno;
  o.pivot = d.pivot;
  o.texturescroll = d.texturescroll;
  build_.Mesh(o, mesh.v, mesh.n, mesh.uv, mesh.f);
  // Positions within a thousandth of a unit count as one.
  build_.Neighbours(o, SceneWeldFaces(mesh.v, mesh.f, 1000.0f));
  build_.ObjectKeys(o, d.poskeys);
  // Without an emitter or fog in the description, those parts of the record stay as build_ created
  // them.
  if (d.emitter) set_emitter(o.particle, *d.emitter);
  if (d.fog) {
    o.fog = 1;
    o.fogmode = d.fog->mode;
    // One vector carries density, start and end, in this order.
    o.fogparam = {d.fog->density, d.fog->start, d.fog->end};
    o.fogcolor = d.fog->color;
  }
  return static_cast<int32_t>(build_.objects.size()) - 1;
}

void ForgeSceneBuild::Light(const std::string& name, const ForgeLightDesc& l) {
  _VNT_LIGHT& light = build_.Light(name);
  light.pos = l.pos;
  light.ambient = l.ambient;
  light.diffuse = l.diffuse;
  light.specular = l.specular;
  build_.LightKeys(light, l.poskeys);
}

void ForgeSceneBuild::Camera(float fov_degrees, float near, float far, std::vector<_VNT_KEYVECTOR> eye,
                             std::vector<_VNT_KEYVECTOR> target) {
  // The scene stores radians: 60 degrees become about 1.047.
  build_.scene.camerafov = fov_degrees * PI / 180.0f;
  build_.scene.cameranear = near;
  build_.scene.camerafar = far;
  build_.CameraTracks(std::move(eye), std::move(target));
}

// Returns a reference, so keep this builder alive while the scene is in use.
const _VNT_SCENE& ForgeSceneBuild::Finish() { return build_.Finish(); }

// Lists the names by material, then by object, and keeps repeats when several share an image. Call
// it once all materials and objects are added, as it reads only what is stored so far.
std::vector<std::string> ForgeSceneBuild::Textures() const {
  std::vector<std::string> out;
  for (const _VNT_MATERIAL& m : build_.materials) {
    if (m.textured) out.emplace_back(m.texturename.view());
    if (m.envmap) out.emplace_back(m.envmaptexture.view());
  }
  for (const _VNT_OBJECT& o : build_.objects)
    if (o.particle.particleenabled && o.particle.particletexture.len) out.emplace_back(o.particle.particletexture.view());
  return out;
}

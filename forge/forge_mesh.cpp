// Mesh builders and the scene record builder of the content generator. See
// forge_mesh.h.
#include "forge_mesh.h"

#include "scene.h"

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace {

constexpr float PI = std::numbers::pi_v<float>;

string255 forge_string(std::string_view s) {
  string255 out{};
  out.assign(s);
  return out;
}

}  // namespace

float ForgeDot(ForgeVec a, ForgeVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ForgeVec ForgeCross(ForgeVec a, ForgeVec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ForgeVec ForgeNormalize(ForgeVec a) {
  const float l = std::sqrt(ForgeDot(a, a));
  return l > 0.0f ? a * (1.0f / l) : ForgeVec{0, 0, 1};
}
ForgeVec ForgeRotZ(ForgeVec p, float deg) {
  const float r = deg * PI / 180.0f, c = std::cos(r), s = std::sin(r);
  return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

int32_t ForgeMesh::Vertex(ForgeVec p, ForgeVec normal, float u, float vv) {
  v.push_back(p);
  n.push_back(ForgeNormalize(normal));
  uv.push_back({u, vv});
  return static_cast<int32_t>(v.size()) - 1;
}

void ForgeMesh::FlatQuad(ForgeVec a, ForgeVec b, ForgeVec c, ForgeVec d, float uscale) {
  const ForgeVec normal = ForgeNormalize(ForgeCross(b - a, c - a));
  const ForgeVec t1 = ForgeNormalize(b - a), t2 = ForgeCross(normal, t1);
  auto vert = [&](ForgeVec p) { return Vertex(p, normal, ForgeDot(p, t1) * uscale, ForgeDot(p, t2) * uscale); };
  const int32_t ia = vert(a), ib = vert(b), ic = vert(c), id = vert(d);
  Quad(ia, ib, ic, id);
}

void ForgeMesh::FlatTri(ForgeVec a, ForgeVec b, ForgeVec c, float uscale) {
  const ForgeVec normal = ForgeNormalize(ForgeCross(b - a, c - a));
  const ForgeVec t1 = ForgeNormalize(b - a), t2 = ForgeCross(normal, t1);
  auto vert = [&](ForgeVec p) { return Vertex(p, normal, ForgeDot(p, t1) * uscale, ForgeDot(p, t2) * uscale); };
  const int32_t ia = vert(a), ib = vert(b), ic = vert(c);
  Tri(ia, ib, ic);
}

void ForgeMesh::Append(const ForgeMesh& other) {
  const auto base = static_cast<int32_t>(v.size());
  v.insert(v.end(), other.v.begin(), other.v.end());
  n.insert(n.end(), other.n.begin(), other.n.end());
  uv.insert(uv.end(), other.uv.begin(), other.uv.end());
  for (const _VNT_FACE& face : other.f) f.push_back({face.a + base, face.b + base, face.c + base});
}

void ForgeMesh::Transform(const std::function<ForgeVec(ForgeVec)>& point,
                          const std::function<ForgeVec(ForgeVec)>& normal) {
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = point(v[i]);
    n[i] = ForgeNormalize(normal(n[i]));
  }
}

void ForgeMesh::Translate(ForgeVec d) {
  for (_VNT_VECTOR& p : v) p = p + d;
}

ForgeMesh ForgeEllipsoid(ForgeVec c, ForgeVec r, int slices, int stacks, float tile) {
  ForgeMesh m;
  for (int i = 0; i <= stacks; ++i) {
    const float phi = PI * static_cast<float>(i) / static_cast<float>(stacks);
    for (int j = 0; j <= slices; ++j) {
      const float theta = 2.0f * PI * static_cast<float>(j) / static_cast<float>(slices);
      const ForgeVec unit{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      const ForgeVec p{c.x + r.x * unit.x, c.y + r.y * unit.y, c.z + r.z * unit.z};
      const ForgeVec normal{unit.x / r.x, unit.y / r.y, unit.z / r.z};
      m.Vertex(p, normal, tile * static_cast<float>(j) / static_cast<float>(slices),
               tile * static_cast<float>(i) / static_cast<float>(stacks));
    }
  }
  auto idx = [&](int i, int j) { return static_cast<int32_t>(i * (slices + 1) + j); };
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const int32_t a = idx(i, j), b = idx(i + 1, j), cc = idx(i + 1, j + 1), d = idx(i, j + 1);
      if (i != stacks - 1) m.Tri(a, b, cc);
      if (i != 0) m.Tri(a, cc, d);
    }
  return m;
}

ForgeMesh ForgeTube(const std::vector<ForgeVec>& path, const std::vector<float>& radius, int sides, float vtile) {
  ForgeMesh m;
  const size_t rings = path.size();
  if (rings < 2 || radius.size() != rings) throw std::logic_error("tube needs two or more rings");
  std::vector<ForgeVec> tangent(rings), normal(rings), binormal(rings);
  for (size_t i = 0; i < rings; ++i) {
    const ForgeVec a = path[i == 0 ? 0 : i - 1], b = path[i + 1 == rings ? i : i + 1];
    tangent[i] = ForgeNormalize(b - a);
  }
  {
    const ForgeVec t = tangent[0];
    const ForgeVec helper = std::fabs(t.z) < 0.9f ? ForgeVec{0, 0, 1} : ForgeVec{1, 0, 0};
    normal[0] = ForgeNormalize(ForgeCross(helper, t));
  }
  for (size_t i = 1; i < rings; ++i) {
    const ForgeVec prev = normal[i - 1];
    normal[i] = ForgeNormalize(prev - tangent[i] * ForgeDot(prev, tangent[i]));
  }
  for (size_t i = 0; i < rings; ++i) binormal[i] = ForgeCross(tangent[i], normal[i]);
  for (size_t i = 0; i < rings; ++i)
    for (int j = 0; j <= sides; ++j) {
      const float theta = 2.0f * PI * static_cast<float>(j) / static_cast<float>(sides);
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
    const int32_t first = static_cast<int32_t>(m.v.size());
    for (int j = 0; j <= sides; ++j) m.Vertex(m.v[static_cast<size_t>(idx(i, j))], out, m.uv[static_cast<size_t>(idx(i, j))].u, m.uv[static_cast<size_t>(idx(i, j))].v);
    for (int j = 0; j < sides; ++j) {
      if (end == 0)
        m.Tri(centre, first + j + 1, first + j);
      else
        m.Tri(centre, first + j, first + j + 1);
    }
  }
  return m;
}

ForgeMesh ForgeExtrude(const std::vector<ForgeVec>& outline, float hole, float z0, float z1, float uvscale) {
  ForgeMesh m;
  const size_t count = outline.size();
  auto at = [&](const ForgeVec& p, float z) { return ForgeVec{p.x, p.y, z}; };
  std::vector<ForgeVec> inner(count);
  for (size_t k = 0; k < count; ++k) {
    const ForgeVec d = ForgeNormalize({outline[k].x, outline[k].y, 0});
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
        const auto k0 = static_cast<int32_t>(k), k1 = static_cast<int32_t>((k + 1) % count);
        const int32_t o0 = base + k0, o1 = base + k1;
        const int32_t h0 = base + static_cast<int32_t>(count) + k0, h1 = base + static_cast<int32_t>(count) + k1;
        if (side == 0)
          m.Quad(o0, o1, h1, h0);
        else
          m.Quad(o0, h0, h1, o1);
      }
    } else {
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
    m.FlatQuad(at(a, z0), at(b, z0), at(b, z1), at(a, z1), uvscale);
    if (hole > 0.0f) {
      const ForgeVec ha = inner[k], hb = inner[(k + 1) % count];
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
      const float hx = height(x + dx * 0.5f, y) - height(x - dx * 0.5f, y);
      const float hy = height(x, y + dy * 0.5f) - height(x, y - dy * 0.5f);
      m.Vertex({x, y, height(x, y)}, ForgeNormalize({-hx / dx, -hy / dy, 1}),
               uvtile * static_cast<float>(i) / static_cast<float>(n), uvtile * static_cast<float>(j) / static_cast<float>(n));
    }
  auto idx = [&](int i, int j) { return static_cast<int32_t>(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m.Quad(idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1));
  return m;
}

ForgeMesh ForgeTorus(float major, float minor, int segments, int sides) {
  ForgeMesh m;
  for (int i = 0; i <= segments; ++i) {
    const float u = 2.0f * PI * static_cast<float>(i) / static_cast<float>(segments);
    for (int j = 0; j <= sides; ++j) {
      const float w = 2.0f * PI * static_cast<float>(j) / static_cast<float>(sides);
      const ForgeVec normal{std::cos(w) * std::cos(u), std::cos(w) * std::sin(u), std::sin(w)};
      const ForgeVec p{(major + minor * std::cos(w)) * std::cos(u), (major + minor * std::cos(w)) * std::sin(u),
                       minor * std::sin(w)};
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
  for (int f = first;; f += step) {
    if (f > last) f = last;
    keys.push_back(ForgeKey(f, fn(static_cast<float>(f))));
    if (f == last) break;
  }
  return keys;
}

// --- scene builder --------------------------------------------------------------------

ForgeSceneBuild::ForgeSceneBuild(std::string name) {
  scene_.name.assign(name);
  scene_.versionmajor = 1;
  scene_.versionminor = 2;
  scene_.drawdistance = 100000.0f;
  scene_.lightscale = 1.0f;
}

int32_t ForgeSceneBuild::Material(const ForgeMaterialDesc& d) {
  _VNT_MATERIAL m{};
  m.name = forge_string(d.name);
  m.texturename = forge_string(d.texture);
  m.envmaptexture = forge_string(d.envmap);
  m.transparency = d.blend ? 0.5f : 0.0f;
  m.utile = d.utile;
  m.vtile = d.vtile;
  m.texturebits = 24;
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
  materials_.push_back(m);
  return static_cast<int32_t>(materials_.size()) - 1;
}

int32_t ForgeSceneBuild::Object(const std::string& name, const ForgeMesh& mesh, int32_t material,
                                const ForgeObjectDesc& d) {
  if (material < 0 || material >= static_cast<int32_t>(materials_.size()))
    throw std::logic_error("object " + name + " names a material that does not exist");
  const ForgeMesh& m = meshes_.emplace_back(mesh);
  _VNT_OBJECT o{};
  o.rendermode = 0;
  o.hasnormals = 1;
  o.hasuv = 1;
  o.hascolors = 0;
  o.visible = d.visible;
  o.name = forge_string(name);
  o.vertexcount = static_cast<int32_t>(m.v.size());
  o.facecount = static_cast<int32_t>(m.f.size());
  o.material = material;
  o.backfacecull = d.backfacecull;
  o.passno = d.passno;
  o.distancemode = 0;
  for (int i = 0; i < 4; ++i) o.matrix[i][i] = 1.0f;
  o.pivot = d.pivot;
  o.texturescroll = d.texturescroll;
  o.vertices = const_cast<_VNT_VECTOR*>(m.v.data());
  o.normals = const_cast<_VNT_VECTOR*>(m.n.data());
  o.uvs = const_cast<_VNT_TEXTCOORD*>(m.uv.data());
  o.faces = const_cast<_VNT_FACE*>(m.f.data());

  // The unsplit numbering: vertices at the same position share one number,
  // so faces across texture seams and normal creases are still neighbours.
  std::vector<_VNT_FACE>& orig = faces_.emplace_back(m.f.size());
  {
    std::map<std::tuple<long, long, long>, int32_t> ids;
    std::vector<int32_t> weld(m.v.size());
    for (size_t i = 0; i < m.v.size(); ++i) {
      const auto key = std::make_tuple(std::lround(m.v[i].x * 1000.0f), std::lround(m.v[i].y * 1000.0f),
                                       std::lround(m.v[i].z * 1000.0f));
      weld[i] = ids.emplace(key, static_cast<int32_t>(ids.size())).first->second;
    }
    for (size_t i = 0; i < m.f.size(); ++i)
      orig[i] = {weld[static_cast<size_t>(m.f[i].a)], weld[static_cast<size_t>(m.f[i].b)], weld[static_cast<size_t>(m.f[i].c)]};
  }
  o.origfaces = orig.data();
  std::vector<_VNT_FACE>& neighbours = faces_.emplace_back(m.f.size());
  o.neighbours = neighbours.data();
  BuildNeighbours(o);

  if (!d.poskeys.empty()) {
    std::vector<_VNT_KEYVECTOR>& keys = keys_.emplace_back(d.poskeys);
    o.poskeys = keys.data();
    o.poskeycount = static_cast<int32_t>(keys.size());
  }
  if (d.emitter) {
    const ForgeEmitterDesc& e = *d.emitter;
    o.particle.particleenabled = 1;
    o.particle.deltavector = e.delta;
    o.particle.deltavectorspread = e.spread;
    o.particle.color = e.color;
    o.particle.colorspread = {0, 0, 0};
    o.particle.colorattrib = e.colorattrib;
    o.particle.power = e.power;
    o.particle.deltapower = e.deltapower;
    o.particle.newparticle = e.perupdate;
    o.particle.particletexture = forge_string(e.texture);
    o.particle.size = e.size;
  }
  if (d.fog) {
    o.fog = 1;
    o.fogmode = d.fog->mode;
    o.fogparam = {d.fog->density, d.fog->start, d.fog->end};
    o.fogcolor = d.fog->color;
  }
  objects_.push_back(o);
  return static_cast<int32_t>(objects_.size()) - 1;
}

void ForgeSceneBuild::Light(const std::string& name, const ForgeLightDesc& l) {
  if (lights_ >= VNT_LIGHTS) throw std::logic_error("more than eight lights");
  _VNT_LIGHT& light = scene_.lights[lights_++];
  light.name = forge_string(name);
  light.pos = l.pos;
  light.ambient = l.ambient;
  light.diffuse = l.diffuse;
  light.specular = l.specular;
  light.enabled = 1;
  if (!l.poskeys.empty()) {
    std::vector<_VNT_KEYVECTOR>& keys = keys_.emplace_back(l.poskeys);
    light.poskeys = keys.data();
    light.poskeycount = static_cast<int32_t>(keys.size());
  }
}

void ForgeSceneBuild::Camera(float fov_degrees, float near, float far, std::vector<_VNT_KEYVECTOR> eye,
                             std::vector<_VNT_KEYVECTOR> target) {
  scene_.camerafov = fov_degrees * PI / 180.0f;
  scene_.cameranear = near;
  scene_.camerafar = far;
  std::vector<_VNT_KEYVECTOR>& e = keys_.emplace_back(std::move(eye));
  std::vector<_VNT_KEYVECTOR>& t = keys_.emplace_back(std::move(target));
  scene_.cameraposkeys = e.data();
  scene_.cameraposcount = static_cast<int32_t>(e.size());
  scene_.cameratargetkeys = t.data();
  scene_.cameratargetcount = static_cast<int32_t>(t.size());
}

const _VNT_SCENE& ForgeSceneBuild::Finish() {
  for (int i = lights_; i < VNT_LIGHTS; ++i) scene_.lights[i].name = forge_string("light " + std::to_string(i));
  scene_.materialcount = static_cast<int32_t>(materials_.size());
  scene_.materials = materials_.data();
  scene_.objectcount = static_cast<int32_t>(objects_.size());
  scene_.objects = objects_.data();
  return scene_;
}

std::vector<std::string> ForgeSceneBuild::Textures() const {
  std::vector<std::string> out;
  for (const _VNT_MATERIAL& m : materials_) {
    if (m.textured) out.emplace_back(m.texturename.view());
    if (m.envmap) out.emplace_back(m.envmaptexture.view());
  }
  for (const _VNT_OBJECT& o : objects_)
    if (o.particle.particleenabled && o.particle.particletexture.len) out.emplace_back(o.particle.particletexture.view());
  return out;
}

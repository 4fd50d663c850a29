// Meshes and scene records for the content generator.
//
// ForgeMesh collects triangles with per-vertex normals and texture
// coordinates (counter-clockwise front faces); the shape builders below add
// spheres, tubes, extruded outlines and grids to it. ForgeSceneBuild turns
// the generator's descriptions into records of the engine's SceneBuilder,
// which owns every array, and fills a _VNT_SCENE that SaveScene can write:
//
//   ForgeSceneBuild b("gears");
//   int steel = b.Material(ForgeMaterialDesc{...});
//   b.Object("gr_J00", mesh, steel, pivot, {});
//   b.Camera(fov, near, far, poskeys, targetkeys);
//   const _VNT_SCENE& scene = b.Finish();
#pragma once

#include "scene_builder.h"
#include "vnt_types.h"

#include <functional>
#include <string>
#include <vector>

using ForgeVec = _VNT_VECTOR;

inline ForgeVec operator+(ForgeVec a, ForgeVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ForgeVec operator-(ForgeVec a, ForgeVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ForgeVec operator*(ForgeVec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float ForgeDot(ForgeVec a, ForgeVec b);
ForgeVec ForgeCross(ForgeVec a, ForgeVec b);
ForgeVec ForgeNormalize(ForgeVec a);
// Rotation of p about the Z axis by `deg` degrees (counter-clockwise).
ForgeVec ForgeRotZ(ForgeVec p, float deg);

struct ForgeMesh {
  std::vector<_VNT_VECTOR> v, n;
  std::vector<_VNT_TEXTCOORD> uv;
  std::vector<_VNT_FACE> f;

  int32_t Vertex(ForgeVec p, ForgeVec normal, float u, float vv);
  void Tri(int32_t a, int32_t b, int32_t c) { f.push_back({a, b, c}); }
  // Quad a b c d, counter-clockwise seen from the front.
  void Quad(int32_t a, int32_t b, int32_t c, int32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // A flat quad with its own vertices and face normal.
  void FlatQuad(ForgeVec a, ForgeVec b, ForgeVec c, ForgeVec d, float uscale = 0.01f);
  void FlatTri(ForgeVec a, ForgeVec b, ForgeVec c, float uscale = 0.01f);
  void Append(const ForgeMesh& other);
  // Applies fn to every position and its normal (normals renormalised).
  void Transform(const std::function<ForgeVec(ForgeVec)>& point, const std::function<ForgeVec(ForgeVec)>& normal);
  void Translate(ForgeVec d);
};

// Ellipsoid with radii r around centre c; `slices` around Z, `stacks` from
// pole to pole. Texture u around, v from top to bottom, repeated `tile`.
ForgeMesh ForgeEllipsoid(ForgeVec c, ForgeVec r, int slices, int stacks, float tile = 1.0f);
// Tube along a path: ring i around path[i] with radius radius[i], `sides`
// vertices per ring; both ends closed with a fan.
ForgeMesh ForgeTube(const std::vector<ForgeVec>& path, const std::vector<float>& radius, int sides,
                    float vtile = 1.0f);
// Prism of a closed outline (counter-clockwise in XY, star-shaped about the
// origin) between z0 and z1, with an optional hole: a circle of radius
// `hole` (0 for none, then the faces close at the centre).
ForgeMesh ForgeExtrude(const std::vector<ForgeVec>& outline, float hole, float z0, float z1, float uvscale);
// Grid over [x0, x1] x [y0, y1] with n x n cells and z = height(x, y), facing +Z.
ForgeMesh ForgeGrid(float x0, float y0, float x1, float y1, int n, float uvtile,
                    const std::function<float(float, float)>& height);
// Torus around Z through the origin.
ForgeMesh ForgeTorus(float major, float minor, int segments, int sides);

struct ForgeMaterialDesc {
  std::string name;
  std::string texture;  // empty: untextured
  std::string envmap;   // empty: no environment layer
  _VNT_RGB ambient{0.2f, 0.2f, 0.2f}, diffuse{0.8f, 0.8f, 0.8f}, specular{0.0f, 0.0f, 0.0f};
  int shine = 20;
  bool lit = true;
  uint8_t blend = 0;       // 0 none, 1 additive, 2 alpha
  uint8_t depthtest = 0;   // 0 read/write, 1 read only
  float alpha = 1.0f;      // constantalpha
  float utile = 1.0f, vtile = 1.0f;
  int magtype = 3;
};

struct ForgeEmitterDesc {
  _VNT_VECTOR delta{0, 0, 0}, spread{0, 0, 0};
  _VNT_RGB color{1, 1, 1};
  uint8_t colorattrib = 3;
  float power = 1.0f, deltapower = 0.02f, size = 5.0f;
  int32_t perupdate = 4;
  std::string texture = "particle.tga";
  uint8_t filter = PARTICLE_FILTER_MIPMAPPED;  // the texture's (particlefilter)
};

struct ForgeFog {
  uint8_t mode = 0;  // GL_LINEAR
  float density = 0.0f, start = 0.0f, end = 1000.0f;
  _VNT_RGBA color{0, 0, 0, 1};
};

struct ForgeObjectDesc {
  ForgeVec pivot{0, 0, 0};
  std::vector<_VNT_KEYVECTOR> poskeys;
  bool backfacecull = true;
  int32_t passno = 0;
  bool visible = true;
  const ForgeEmitterDesc* emitter = nullptr;
  const ForgeFog* fog = nullptr;
  ForgeVec texturescroll{0, 0, 0};
};

struct ForgeLightDesc {
  ForgeVec pos;
  _VNT_RGB ambient, diffuse, specular;
  std::vector<_VNT_KEYVECTOR> poskeys;
};

class ForgeSceneBuild {
 public:
  explicit ForgeSceneBuild(std::string name);
  int32_t Material(const ForgeMaterialDesc& m);
  int32_t Object(const std::string& name, const ForgeMesh& mesh, int32_t material, const ForgeObjectDesc& d);
  void Light(const std::string& name, const ForgeLightDesc& l);
  void Camera(float fov_degrees, float near, float far, std::vector<_VNT_KEYVECTOR> eye,
              std::vector<_VNT_KEYVECTOR> target);
  // Points the scene's pointer fields at the stored arrays; the result lives
  // as long as the builder.
  const _VNT_SCENE& Finish();
  // Texture file names the scene refers to.
  std::vector<std::string> Textures() const;

 private:
  SceneBuilder build_;
};

// Key of a track.
inline _VNT_KEYVECTOR ForgeKey(int32_t frame, ForgeVec p) { return {frame, p.x, p.y, p.z}; }
// A track sampled from fn at frames first, first + step, ..., last.
std::vector<_VNT_KEYVECTOR> ForgeTrack(int first, int last, int step, const std::function<ForgeVec(float)>& fn);

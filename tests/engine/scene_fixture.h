// Scenes made in code for the scene tests, the scene benchmark and the fuzz
// corpus: a small scene with every field that has a chunk set to a distinct
// value, a grid mesh of any size, and a hand-written chunk builder.
//
// The arrays live in the SampleScene's builder (the writer only reads them);
// never pass a SampleScene's record to FreeScene.
#pragma once

#include "scene_builder.h"
#include "scene_file.h"
#include "vnt_types.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline string255 S255(const std::string& s, char fill = 0) {
  string255 r;
  std::memset(&r, static_cast<unsigned char>(fill), sizeof r);
  r.assign(s);
  return r;
}

// The engine's SceneBuilder from a zero-filled scene record: the tests set
// every field themselves.
struct SampleScene : SceneBuilder {
  SampleScene() { scene = _VNT_SCENE{}; }
};

// A grid of w x h quads (2 triangles each) in the z = 0 plane; origfaces equal
// faces; neighbours as the search gives them (left to the caller).
inline _VNT_OBJECT GridObject(SampleScene& s, const std::string& name, int w, int h, bool extras) {
  _VNT_OBJECT o{};
  o.name = S255(name);
  o.visible = 1;
  std::vector<_VNT_VECTOR> v;
  std::vector<_VNT_VECTOR> nrm;
  std::vector<_VNT_TEXTCOORD> uv;
  std::vector<_VNT_RGB> col;
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x <= w; ++x) {
      v.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f});
      nrm.push_back({0, 0, 1});
      uv.push_back({static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h)});
      col.push_back({0.5f, static_cast<float>(x % 7) / 7.0f, 0.25f});
    }
  std::vector<_VNT_FACE> f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int32_t i = y * (w + 1) + x;
      f.push_back({i, i + 1, i + w + 2});
      f.push_back({i, i + w + 2, i + w + 1});
    }
  std::vector<_VNT_FACE> nb(f.size(), _VNT_FACE{-1, -1, -1});
  o.vertexcount = static_cast<int32_t>(v.size());
  o.facecount = static_cast<int32_t>(f.size());
  o.vertices = s.Keep(v);
  o.faces = s.Keep(f);
  o.origfaces = s.Keep(f);
  o.neighbours = s.Keep(nb);
  if (extras) {
    o.hasnormals = o.hasuv = o.hascolors = 1;
    o.normals = s.Keep(nrm);
    o.uvs = s.Keep(uv);
    o.colors = s.Keep(col);
  }
  return o;
}

// Every field that has a chunk set to a value of its own (strings with bytes
// after their length), every optional array present. Listed field by field on
// purpose, apart from the field descriptions, so that the tests and the fuzz
// corpus built from it check those descriptions rather than repeat them.
inline void FillFullScene(SampleScene& s) {
  _VNT_SCENE& sc = s.scene;
  sc.versionmajor = 1;
  sc.versionminor = 2;
  sc.name = S255("full", 'x');
  sc.sceneinfo = 77;
  sc.camerafov = 0.75f;
  sc.cameranear = 0.5f;
  sc.camerafar = 900.0f;
  sc.drawdistance = 123.5f;
  sc.lightscale = 1.25f;
  std::vector<_VNT_KEYVECTOR> cp = {{0, 0, -10, 2}, {50, 5, -10, 2}, {100, 10, 0, 2}};
  std::vector<_VNT_KEYVECTOR> ct = {{0, 0, 0, 0}, {100, 1, 1, 0}};
  sc.cameraposcount = 3;
  sc.cameratargetcount = 2;
  sc.cameraposkeys = s.Keep(cp);
  sc.cameratargetkeys = s.Keep(ct);

  for (int i = 0; i < 2; ++i) {
    _VNT_MATERIAL m{};
    float k = static_cast<float>(i + 1);
    m.name = S255("mat" + std::to_string(i), '#');
    m.texturename = S255(i == 0 ? "stone.tga" : "$framebuffer$.jpg", 'q');
    m.envmaptexture = S255("env.tga");
    m.transparency = 0.1f * k;
    m.utile = 2 * k;
    m.vtile = 3 * k;
    m.texturebits = 32;
    m.textured = 1;
    m.ambient = {0.1f, 0.2f, 0.3f * k};
    m.diffuse = {0.4f, 0.5f, 0.6f * k};
    m.specular = {0.7f, 0.8f, 0.9f * k};
    m.shine = 20 + i;
    m.envmap = 1;
    m.magtype = 2 + i;
    m.receivelight = 1;
    m.alphatest = 0.5f;
    m.depthtest = 1;
    m.blend = static_cast<uint8_t>(2 + i);
    m.texturewrap = 1;
    m.constantalpha = 0.9f;
    m.flaresize = 3.5f;
    m.depthfunc = 1;
    m.envcolor = {0.3f, 0.2f, 0.1f};
    m.envalpha = 0.6f;
    m.envalphablend = 1;
    s.materials.push_back(m);
  }

  _VNT_OBJECT a = GridObject(s, "J_full", 3, 2, true);
  a.rendermode = 1;
  a.material = 1;
  a.passno = 2;
  a.backfacecull = 1;
  a.distancemode = 1;
  a.castshadow = 1;
  a.scaledlight = 1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a.matrix[r][c] = static_cast<float>(r * 4 + c) + 0.5f;
  a.pivot = {1, 2, 3};
  a.texturescroll = {0.01f, 0.02f, 0};
  a.fog = 1;
  a.fogmode = 2;
  a.fogparam = {0.05f, 10, 100};
  a.fogcolor = {0.1f, 0.2f, 0.3f, 0.4f};
  a.particle.particleenabled = 1;
  a.particle.deltavector = {0, 0, 1};
  a.particle.deltavectorspread = {0.1f, 0.1f, 0.1f};
  a.particle.color = {1, 0.5f, 0};
  a.particle.colorspread = {0.1f, 0.2f, 0.3f};
  a.particle.colorattrib = 5;
  a.particle.power = 2;
  a.particle.deltapower = -0.1f;
  a.particle.newparticle = 4;
  a.particle.particletexture = S255("spark.tga", 'z');
  a.particle.size = 0.25f;
  std::vector<uint16_t> strip = {0, 4, 1, 5, 2, 6};
  a.stripcount = 6;
  a.strip = s.Keep(strip);
  std::vector<_VNT_KEYVECTOR> pk = {{0, 1, 2, 3}, {10, 4, 5, 6}};
  std::vector<_VNT_KEYQUAT> rk = {{0, 1, 0, 0, 0}, {5, 0, 1, 0, 0}, {9, 0, 0, 1, 0}};
  std::vector<_VNT_KEYVECTOR> sk = {{3, 1, 1, 1}};
  a.poskeycount = 2;
  a.rotkeycount = 3;
  a.scalekeycount = 1;
  a.poskeys = s.Keep(pk);
  a.rotkeys = s.Keep(rk);
  a.scalekeys = s.Keep(sk);
  // Neighbours as stored values: any in-range numbers do.
  for (int32_t f = 0; f < a.facecount; ++f) a.neighbours[f] = {f == 0 ? -1 : f - 1, -1, (f + 1) % a.facecount};
  s.objects.push_back(a);

  _VNT_OBJECT b = GridObject(s, "B_plain", 1, 1, false);
  b.material = 0;
  b.passno = 1;
  s.objects.push_back(b);

  for (int l = 0; l < VNT_LIGHTS; ++l) {
    _VNT_LIGHT& L = sc.lights[l];
    L.name = S255("light" + std::to_string(l), 'L');
    float k = static_cast<float>(l);
    L.pos = {k, -k, 2 * k};
    L.ambient = {0.1f * k, 0, 0};
    L.diffuse = {0, 0.1f * k, 0};
    L.specular = {0, 0, 0.1f * k};
    L.enabled = l % 2 ? 1 : 0;
    if (l == 3) {
      std::vector<_VNT_KEYVECTOR> lk = {{0, 0, 0, 5}, {20, 5, 0, 5}};
      L.poskeycount = 2;
      L.poskeys = s.Keep(lk);
    }
  }
  s.Link();
}

// Hand-made chunks, for files the writer would never produce.
struct ChunkBuilder {
  std::vector<uint8_t> bytes;

  void Raw(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
  void I32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  // A chunk with explicit header values and payload.
  void Chunk(uint8_t type, uint8_t id, int32_t count, int32_t size, int32_t packed, int32_t index,
             const void* payload, size_t n) {
    Raw({'Q', '7', type, id});
    I32(count);
    I32(size);
    I32(packed);
    I32(index);
    auto* p = static_cast<const uint8_t*>(payload);
    bytes.insert(bytes.end(), p, p + n);
  }
  // A well-formed plain chunk of `count` elements.
  void Plain(uint8_t type, uint8_t id, int32_t count, int32_t index, const void* payload) {
    int32_t size = SceneElementSize(type) * count;
    Chunk(type, id, count, size, 0, index, payload, static_cast<size_t>(size));
  }
  void Int(uint8_t id, int32_t v, int32_t index = 0) { Plain(3, id, 1, index, &v); }
  void Byte(uint8_t id, uint8_t v, int32_t index = 0) { Plain(1, id, 1, index, &v); }
  void Float(uint8_t id, float v, int32_t index = 0) { Plain(4, id, 1, index, &v); }
  // The scene-level chunks of an empty scene of version major.minor.
  void Header(uint8_t major = 1, uint8_t minor = 2) {
    Int(87, 0);
    Byte(1, major);
    Byte(2, minor);
  }
};

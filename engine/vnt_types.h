// Scene records of the Vantrel engine.
//
// A scene in memory: the scene record, its material and object tables, the
// eight lights, the value records and the arrays reached through pointer
// fields. The scene file (engine/scene_file.cpp) carries the raw bytes of one
// field or one array per chunk, so every scalar field has the exact width the
// file gives it:
//   byte   uint8_t           int32   int32_t       word16  uint16_t
//   bool   vbool (one byte; 0 false, any other value true)
//   float32 float            string255  length byte + 255 character bytes
// The value records (_VNT_VECTOR, _VNT_FACE, ...) are laid out exactly like
// their file form (4-byte fields, no gaps; checked below), so an array chunk
// is copied straight into its array. The big records (scene, object,
// material, light) hold pointers and are NOT laid out like anything in the
// file: the file never carries them whole, only their single fields, which
// the chunk table addresses by member.
//
// Pointer fields point at the first element of an array allocated for
// exactly the count in use (`obj.vertices[i]`); they are null until
// allocated. The array type names below are the nominal declarations (their
// bounds are nominal ceilings nothing checks).
//
// Ownership: the caller owns the scene record and hands it to LoadScene
// zero-filled (`_VNT_SCENE scene{};`); FreeScene gives everything back and
// leaves it zero-filled again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

// One-byte boolean as the file stores it. Deliberately not C++ bool: a file
// may hold any byte there, and a C++ bool holding 2 is undefined behaviour.
using vbool = uint8_t;

// string255: one length byte followed by 255 character bytes (256 in all).
// Bytes past the length travel through the file unchanged.
struct string255 {
  uint8_t len;
  char text[255];

  std::string_view view() const { return {text, len}; }
  // Sets the text (cut to 255 bytes); the bytes past it are left as they are.
  void assign(std::string_view s) {
    len = static_cast<uint8_t>(s.size() > 255 ? 255 : s.size());
    if (len) std::memcpy(text, s.data(), len);
  }
};

// --- value records ------------------------------------------------------------
struct _VNT_VECTOR {
  float x, y, z;
};
struct _VNT_RGB {
  float r, g, b;
};
struct _VNT_RGBA {
  float r, g, b, a;
};
struct _VNT_FOGPARAM {
  float density, start, end;
};
using _VNT_MATRIX = float[4][4];  // 4 rows of 4, 64 bytes, file order
struct _VNT_KEYVECTOR {
  int32_t frame;
  float x, y, z;
};
struct _VNT_KEYQUAT {
  int32_t frame;
  float q0, q1, q2, q3;
};
struct _VNT_TEXTCOORD {
  float u, v;
};
struct _VNT_FACE {
  int32_t a, b, c;
};
struct _VNT_PLANE {
  float a, b, c, d;
};

// An object's bounds in its own space: every vertex lies within `outer` of
// `centre`; `inner`, greater than 0 only for a closed convex mesh, is the
// radius of the largest ball about `centre` inside every face's plane.
struct _VNT_BOUNDS {
  _VNT_VECTOR centre;
  float outer;
  float inner;
};

// --- particles ----------------------------------------------------------------
// Emitter settings embedded in every object.
struct _VNT_PARTICLEDATA {
  vbool particleenabled;
  _VNT_VECTOR deltavector;
  _VNT_VECTOR deltavectorspread;
  _VNT_RGB color;
  _VNT_RGB colorspread;
  uint8_t colorattrib;
  float power;
  float deltapower;
  int32_t newparticle;
  string255 particletexture;
  int32_t particletex;  // GL texture name, set by LoadSceneTextures
  float size;
  // The particle texture's filter (LoadSceneTextures): PARTICLE_FILTER_MIPMAPPED
  // (0, files without it) or PARTICLE_FILTER_LINEAR.
  uint8_t particlefilter;
};
// The particle texture's filters: mip-mapped and linear between the levels
// (filter type 3), or the full-size level alone, linear (filter type 1).
inline constexpr uint8_t PARTICLE_FILTER_MIPMAPPED = 0;
inline constexpr uint8_t PARTICLE_FILTER_LINEAR = 1;

// One record of a scene's particle pool.
struct _VNT_PARTICLE {
  vbool free;
  _VNT_VECTOR position;
  _VNT_RGB color;
  _VNT_VECTOR velocity;
  uint8_t colorattrib;
  float power;
  float deltapower;
  int32_t object;
};

// --- object -------------------------------------------------------------------
struct _VNT_OBJECT {
  uint8_t rendermode;
  vbool hasnormals;
  vbool hasuv;
  vbool hascolors;
  vbool visible;
  string255 name;
  int32_t vertexcount;
  int32_t facecount;
  int32_t material;
  int32_t poskeycount;
  int32_t rotkeycount;
  int32_t scalekeycount;
  int32_t stripcount;
  vbool backfacecull;
  int32_t passno;
  uint8_t distancemode;
  int32_t indexbuffer;   // GL buffer objects, created by the GL upload
  int32_t vertexbuffer;
  int32_t normalbuffer;
  int32_t uvbuffer;
  _VNT_MATRIX matrix;
  _VNT_VECTOR pivot;
  _VNT_RGB flarecolor;
  _VNT_PARTICLEDATA particle;
  vbool wireframe;
  vbool spareflag;
  _VNT_VECTOR rotation;  // degrees about X, Y, Z; set by the application
  _VNT_VECTOR animscale; // factor per axis about the pivot, set by the application; all 0 (as read) is unscaled
  _VNT_VECTOR texturescroll;
  uint16_t* strip;             // stripcount
  _VNT_FACE* faces;            // facecount
  _VNT_FACE* origfaces;        // facecount
  _VNT_VECTOR* vertices;       // vertexcount
  _VNT_RGB* colors;            // vertexcount, when hascolors
  _VNT_TEXTCOORD* uvs;         // vertexcount, when hasuv
  _VNT_VECTOR* normals;        // vertexcount, when hasnormals
  _VNT_VECTOR* facenormals;    // facecount (derived)
  _VNT_KEYVECTOR* poskeys;     // poskeycount
  _VNT_KEYQUAT* rotkeys;       // rotkeycount
  _VNT_KEYVECTOR* scalekeys;   // scalekeycount
  _VNT_PLANE* planes;          // facecount (working)
  _VNT_FACE* neighbours;       // facecount
  vbool* lightvisible;         // facecount (working)
  vbool* contour;              // facecount * 3 (working)
  _VNT_VECTOR* facecenters;    // facecount (derived)
  _VNT_BOUNDS* bounds;         // 1 (derived)
  vbool castshadow;
  vbool scaledlight;
  vbool fog;
  uint8_t fogmode;
  _VNT_FOGPARAM fogparam;
  _VNT_RGBA fogcolor;
};

// --- material -----------------------------------------------------------------
struct _VNT_MATERIAL {
  string255 name;
  string255 texturename;
  float transparency;
  int32_t texture;  // GL texture name, set by LoadSceneTextures
  float utile;
  float vtile;
  uint8_t texturebits;
  vbool textured;
  _VNT_RGB ambient;
  _VNT_RGB diffuse;
  _VNT_RGB specular;
  int32_t shine;
  string255 envmaptexture;
  vbool envmap;
  int32_t envtexture;  // GL texture name, set by LoadSceneTextures
  int32_t magtype;
  vbool receivelight;
  float alphatest;
  uint8_t depthtest;
  uint8_t blend;
  uint8_t texturewrap;
  float constantalpha;
  float flaresize;
  vbool spareflag;
  uint8_t depthfunc;
  _VNT_RGB envcolor;
  float envalpha;
  vbool envalphablend;
};

// --- light --------------------------------------------------------------------
struct _VNT_LIGHT {
  string255 name;
  _VNT_VECTOR pos;
  int32_t poskeycount;
  _VNT_RGB ambient;
  _VNT_RGB diffuse;
  _VNT_RGB specular;
  vbool enabled;
  _VNT_KEYVECTOR* poskeys;  // poskeycount
};

inline constexpr int VNT_LIGHTS = 8;

// --- scene --------------------------------------------------------------------
struct _VNT_SCENE {
  int32_t chunkcount;
  uint8_t versionmajor;
  uint8_t versionminor;
  string255 name;
  int32_t sceneinfo;
  int32_t materialcount;
  int32_t objectcount;
  int32_t maxpass;
  float camerafov;  // radians
  float cameranear;
  float camerafar;
  int32_t cameraposcount;
  int32_t cameratargetcount;
  int32_t maxfacecount;
  int32_t volumequadcount;
  _VNT_MATERIAL* materials;         // materialcount
  _VNT_OBJECT* objects;             // objectcount
  _VNT_KEYVECTOR* cameraposkeys;    // cameraposcount
  _VNT_KEYVECTOR* cameratargetkeys; // cameratargetcount
  _VNT_VECTOR* cameraposease;       // cameraposcount (derived)
  _VNT_VECTOR* cameratargetease;    // cameratargetcount (derived)
  _VNT_PARTICLE* particles;         // particlecount
  _VNT_VECTOR* volumevertices;      // 4 per quad, 3 quads per face of all objects
  int32_t* volumeindices;           // 6 per quad, same capacity
  _VNT_LIGHT lights[VNT_LIGHTS];
  void* spareptr;
  int32_t spareint;
  int32_t particlecount;
  float drawdistance;
  float volumeextent;
  float lightscale;
};

// --- nominal array types --------------------------------------------------------
using _VNT_KEYVECTOR_ARRAY = _VNT_KEYVECTOR[500001];
using _VNT_VECTOR_ARRAY = _VNT_VECTOR[500001];
using _VNT_PARTICLE_ARRAY = _VNT_PARTICLE[500001];
using wordARRAY = uint16_t[500001];
using booleanARRAY = vbool[500001];
using _VNT_FACE_ARRAY = _VNT_FACE[500001];
using _VNT_PLANE_ARRAY = _VNT_PLANE[500001];
using _VNT_RGB_ARRAY = _VNT_RGB[500001];
using _VNT_TEXTCOORD_ARRAY = _VNT_TEXTCOORD[500001];
using _VNT_KEYQUAT_ARRAY = _VNT_KEYQUAT[500001];
using _VNT_OBJECT_ARRAY = _VNT_OBJECT[8001];
using _VNT_MATERIAL_ARRAY = _VNT_MATERIAL[5001];

// The file form of the value records: fields in order, packed without gaps.
static_assert(sizeof(string255) == 256);
static_assert(sizeof(_VNT_VECTOR) == 12 && sizeof(_VNT_RGB) == 12);
static_assert(sizeof(_VNT_RGBA) == 16 && sizeof(_VNT_FOGPARAM) == 12);
static_assert(sizeof(_VNT_MATRIX) == 64);
static_assert(sizeof(_VNT_KEYVECTOR) == 16 && sizeof(_VNT_KEYQUAT) == 20);
static_assert(sizeof(_VNT_TEXTCOORD) == 8 && sizeof(_VNT_FACE) == 12);
static_assert(sizeof(_VNT_PLANE) == 16);
static_assert(std::is_trivially_copyable_v<_VNT_SCENE> && std::is_trivially_copyable_v<_VNT_OBJECT>);

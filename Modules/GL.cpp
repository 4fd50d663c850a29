// GL: OpenGL binding and extension detection. See GL.h.
#include "GL.h"

#include "Base.h"

#include <cstring>
#include <string>

#define QGL_CORE(P, n) decltype(&::n) P;
#define QGL_EXT(P, n) decltype(&::n) P;
#include "GLProcs.inc"

GLGETPROCADDRESS_t GLXGETPROCADDRESSARB;
void* GLLIB;

bool GLHAVEARRAYLOCKING;
bool GLHAVECUBEMAP;
bool GLHAVETEXTURECOMPRESSION;
bool GLHAVEMULTITEXTURE;
bool GLHAVETEXTUREENVCOMBINE;
bool GLHAVETEXTUREENVDOT3;
bool GLHAVEDXT1;
bool GLHAVEDXT3;
bool GLHAVEDXT5;
bool GLHAVEANISO;
bool GLHAVEFSAA;
bool GLHAVEPIXELSHADER;
bool GLHAVEVERTEXSHADER;

namespace {

const char* extensions = "";

void* GETPROC(const char* name) {
  // Without a resolver the extension pointers become null. A non-null result does not prove
  // support, since glXGetProcAddressARB may return an address for a function the driver lacks;
  // test the GLHAVE* flag.
  return GLXGETPROCADDRESSARB
             ? reinterpret_cast<void*>(GLXGETPROCADDRESSARB(reinterpret_cast<const GLubyte*>(name)))
             : nullptr;
}

// Plain substring test, as the driver string is searched: a name that is the
// prefix of a longer extension also counts as present.
void GETEXT(const char* name, bool& flag) {
  // One log line is built from pieces, such as "[gl] - GL_ARB_multisample : not available"; only
  // the last call ends it.
  _LOG(std::string("[gl] - ") + name + " : ");
  flag = std::strstr(extensions, name) != nullptr;
  if (!flag) _LOG("not ");
  LOG("available");
}

void detect_dxt() {
  GLint n = 0;
  GLGETINTEGERV(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
  if (n < 0) n = 0;
  // One spare entry keeps the request above zero: no formats ask for 4 bytes, three for 16. The
  // 64-bit product reaches MEMGET's range check without overflow, and MEMGET does not return null.
  void* formats = MEMGET((int64_t{n} + 1) * int64_t{sizeof(GLint)}, "glInitExt: DDS Support");
  auto* list = static_cast<GLint*>(formats);
  GLGETINTEGERV(GL_COMPRESSED_TEXTURE_FORMATS, list);
  _LOG("[gl]   - supported DXTC modes (" + std::to_string(n) + "):");
  for (GLint i = 0; i < n; ++i) {
    switch (list[i]) {
      case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        _LOG(" DXT1");
        GLHAVEDXT1 = true;
        break;
      case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        _LOG(" DXT3");
        GLHAVEDXT3 = true;
        break;
      case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        _LOG(" DXT5");
        GLHAVEDXT5 = true;
        break;
      default:
        break;
    }
  }
  LOG("");
  SYS_MemFree(&formats);
}

}  // namespace

void GL_init() {
  SYS_REGISTERINITPROC("GL unit ...", 2, SYSGLINIT);
  SYS_REGISTEREXITPROC("Uninit GL unit ...", 2, SYSGLDONE);
}

void SYSGLINIT() {
  GLLIB = SYS_DlOpen("OpenGL32.dll");
  // Start-up goes on with the core pointers null; GLINITEXT tests GLGETSTRING for that case.
  if (!GLLIB) return;
#define QGL_CORE(P, n) P = reinterpret_cast<decltype(P)>(SYS_DlGetProc(GLLIB, #n));
#include "GLProcs.inc"
  GLXGETPROCADDRESSARB =
      reinterpret_cast<GLGETPROCADDRESS_t>(SYS_DlGetProc(GLLIB, "glXGetProcAddressARB"));
}

void SYSGLDONE() {
  if (GLLIB) SYS_DlClose(GLLIB);
  // Clearing the handle makes a second call do nothing, but the entry pointers keep their old
  // values, so no GL call may follow.
  GLLIB = nullptr;
}

void GLINITEXT() {
  const GLubyte* s = GLGETSTRING ? GLGETSTRING(GL_EXTENSIONS) : nullptr;
  extensions = s ? reinterpret_cast<const char*>(s) : "";
  LOG("[gl] --- check extensions:");
  GETEXT("GL_EXT_compiled_vertex_array", GLHAVEARRAYLOCKING);
  GETEXT("GL_EXT_texture_cube_map", GLHAVECUBEMAP);
  GETEXT("GL_ARB_multitexture", GLHAVEMULTITEXTURE);
  GETEXT("GL_ARB_texture_env_combine", GLHAVETEXTUREENVCOMBINE);
  GETEXT("GL_ARB_texture_env_dot3", GLHAVETEXTUREENVDOT3);
  GETEXT("GL_ARB_texture_compression", GLHAVETEXTURECOMPRESSION);
  GETEXT("GL_EXT_texture_filter_anisotropic", GLHAVEANISO);
  GETEXT("GL_ARB_multisample", GLHAVEFSAA);
  GETEXT("GL_EXT_texture_compression_s3tc", GLHAVETEXTURECOMPRESSION);
  GETEXT("GL_ARB_shading_language_100", GLHAVEPIXELSHADER);
  GETEXT("GL_ARB_fragment_shader", GLHAVEPIXELSHADER);
  GETEXT("GL_ARB_vertex_shader", GLHAVEVERTEXSHADER);
  if (GLHAVETEXTURECOMPRESSION)
    detect_dxt();
  else
    LOG("[gl] DXTC : not available.");
#define QGL_EXT(P, n) P = reinterpret_cast<decltype(P)>(GETPROC(#n));
#include "GLProcs.inc"
  extensions = "";
}

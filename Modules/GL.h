// GL: the OpenGL binding. SYSGLINIT opens the system's GL library by name and
// fetches the core entry points; GLINITEXT, run once a context is current,
// detects and logs the extensions, sets the GLHAVE* flags and fetches the
// extension entry points. Every GL call of the program goes through these
// pointers (GLBEGIN for glBegin, ...), declared from the one list in
// GLProcs.inc, so a test may point any of them at a recorder.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#define QGL_CORE(P, n) extern decltype(&::n) P;
#define QGL_EXT(P, n) extern decltype(&::n) P;
#include "GLProcs.inc"

// The platform's GetProcAddress, fetched from the GL library with the core set.
using GLGETPROCADDRESS_t = void (*(*)(const GLubyte*))();
extern GLGETPROCADDRESS_t GLXGETPROCADDRESSARB;

extern void* GLLIB;

extern bool GLHAVEARRAYLOCKING;
extern bool GLHAVECUBEMAP;
extern bool GLHAVETEXTURECOMPRESSION;
extern bool GLHAVEMULTITEXTURE;
extern bool GLHAVETEXTUREENVCOMBINE;
extern bool GLHAVETEXTUREENVDOT3;
extern bool GLHAVEDXT1;
extern bool GLHAVEDXT3;
extern bool GLHAVEDXT5;
extern bool GLHAVEANISO;
extern bool GLHAVEFSAA;
extern bool GLHAVEPIXELSHADER;
extern bool GLHAVEVERTEXSHADER;

void GL_init();    // registers SYSGLINIT / SYSGLDONE at level 2
void SYSGLINIT();  // opens "OpenGL32.dll" and fetches the core entry points
void SYSGLDONE();
// Extension report, GLHAVE* flags and extension entry points; needs a
// current context.
void GLINITEXT();

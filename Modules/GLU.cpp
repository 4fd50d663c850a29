// GLU: GLU binding. See GLU.h.
#include "GLU.h"

#include "Base.h"

// Fills the GLU pointers at start-up level 3, right after GL, and closes the library before GL's
// at shut-down; if it cannot open, they stay null.
#define QGLU(P, n) decltype(&::n) P;
#include "GLProcs.inc"

void* GLULIB;

void GLU_init() {
  SYS_REGISTERINITPROC("GLU unit ...", 3, SYSGLUINIT);
  SYS_REGISTEREXITPROC("Uninit GLU unit ...", 3, SYSGLUDONE);
}

void SYSGLUINIT() {
  GLULIB = SYS_DlOpen("glu32.dll");
  if (!GLULIB) return;
#define QGLU(P, n) P = reinterpret_cast<decltype(P)>(SYS_DlGetProc(GLULIB, #n));
#include "GLProcs.inc"
}

void SYSGLUDONE() {
  if (GLULIB) SYS_DlClose(GLULIB);
  GLULIB = nullptr;
}

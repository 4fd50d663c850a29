// GLU: the GLU binding. SYSGLUINIT opens the system's GLU library by name and
// fetches the entry points of GLProcs.inc (GLUPERSPECTIVE for gluPerspective).
#pragma once

#include "GL.h"

#include <GL/glu.h>

#define QGLU(P, n) extern decltype(&::n) P;
#include "GLProcs.inc"

extern void* GLULIB;

void GLU_init();    // registers SYSGLUINIT / SYSGLUDONE at level 3
void SYSGLUINIT();
void SYSGLUDONE();

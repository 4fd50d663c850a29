// The one translation unit that compiles tinyobjloader's implementation (a
// header-only library; Debian ships the header).
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

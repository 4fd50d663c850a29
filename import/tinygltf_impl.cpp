// The one translation unit that compiles tinygltf's implementation (it is a
// header-only library; Debian ships the header).
// It writes with std::ofstream even without its file callbacks.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include "import_tinygltf.h"

// The one translation unit that holds stb_image for the texture loader,
// limited to the formats the library reads from memory.
//
// Its blocks come zero-filled: stb_image 2.27 leaves the Huffman tables of
// its JPEG decoder uninitialised until a file defines them, and a scan that
// uses a table the file never defined then indexes with garbage. Zeroed, such
// a table decodes as an empty one.
#include <cstdlib>

#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

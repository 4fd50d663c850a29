// The one translation unit that holds stb_image_write for the tools.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

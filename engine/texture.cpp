#include "texture.h"

uint32_t FrameBufferTextures[8];
uint32_t GlowTexture;

void TextureManager_init() { ResetTextures(); }
void ResetTextures() {}
uint32_t LoadTexture(std::string_view, int32_t) { return 0; }
void CreateFrameBufferTextures() {}

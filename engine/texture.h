// Texture table and frame-buffer textures. Placeholder.
#pragma once

#include <cstdint>
#include <string_view>

void TextureManager_init();  // empties the table
void ResetTextures();
uint32_t LoadTexture(std::string_view path, int32_t type);
void CreateFrameBufferTextures();
extern uint32_t FrameBufferTextures[8];
extern uint32_t GlowTexture;

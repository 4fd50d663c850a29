// Sound: the music play-list and samples. Placeholder.
#pragma once

#include <cstdint>
#include <string_view>

// 0 success, 1 wrong library version, 2 device start failed.
int32_t AudioInit(int16_t device, void* window);
void AudioDone();
int32_t AddSongFile(std::string_view name);
bool PlaySong(int32_t index);

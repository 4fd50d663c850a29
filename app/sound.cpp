#include "sound.h"

int32_t AudioInit(int16_t, void*) { return 0; }
void AudioDone() {}
int32_t AddSongFile(std::string_view) { return 0; }
bool PlaySong(int32_t) { return true; }

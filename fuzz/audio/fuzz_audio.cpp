// Fuzz target for the audio layer's decoding: any bytes as a song in memory.
// A stream that opens is played on a loopback device for a few mixing blocks
// (its level and position read between them) and freed; bytes that are not
// audio must be refused, never crash or hang.
#include "audio.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The sound-file library loses the Vorbis header record when it refuses some
// damaged Ogg streams (a leak inside the library, no handle reaches us).
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return audInit(0, 44100, AUD_DEVICE_LOOPBACK) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t s = audStreamCreateMemory(data, size);
  if (!s) return 0;
  static std::vector<float> out(4096 * 2);
  if (audStreamPlay(s, true)) {
    for (int block = 0; block < 4; ++block) {
      audRender(out.data(), 4096);
      (void)audChannelGetLevel(s);
      (void)audChannelGetPosition(s);
    }
    audStreamPlay(s, true);  // back to the start: a second decoder over the same bytes
    audRender(out.data(), 1024);
  }
  audStreamFree(s);
  return 0;
}

// Writes the seed corpus of fuzz_audio: short WAV and Ogg Vorbis songs, mono
// and stereo, made with the test fixtures.
//   audio_make_corpus <directory>
#include "audio_fixtures.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: audio_make_corpus <directory>\n");
    return 2;
  }
  using namespace audiofix;
  const std::string dir = argv[1];
  bool ok = true;
  ok &= Write(dir + "/mono16.wav", kWav, 1, 8000, Sine(1, 8000, 200, 440.0, 0.5f));
  ok &= Write(dir + "/stereo16.wav", kWav, 2, 22050, Sine(2, 22050, 300, 440.0, 0.5f, 0.25f));
  ok &= Write(dir + "/float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 11025, Sine(1, 11025, 100, 300.0, 0.9f));
  ok &= Write(dir + "/mono.ogg", kOgg, 1, 8000, Noise(1, 2000, 0.3f));
  ok &= Write(dir + "/stereo.ogg", kOgg, 2, 22050, Sine(2, 22050, 3000, 440.0, 0.5f, 0.5f));
  return ok ? 0 : 1;
}

// Decoding for the audio layer: a sound file (WAV, Ogg Vorbis and the other
// formats the sound-file library reads) from a path or from a memory block,
// delivered as interleaved 16-bit PCM. Internal to audio/.
#pragma once

#include "audio.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

// Where a decoder reads from: a file path, or a memory block that the
// caller keeps alive.
struct audSource {
  std::string path;
  const unsigned char* data = nullptr;
  size_t length = 0;
  bool memory = false;
};

// Read cursor over a memory block for the sound-file library.
struct audMemoryReader {
  const unsigned char* data = nullptr;
  int64_t length = 0;
  int64_t pos = 0;
};

// One open decoder. Mono or stereo only; rates 1 Hz to 384 kHz.
class audDecoder {
 public:
  audDecoder() = default;
  ~audDecoder() { close(); }
  audDecoder(const audDecoder&) = delete;
  audDecoder& operator=(const audDecoder&) = delete;

  // AUD_OK, AUD_ERROR_FILEOPEN or AUD_ERROR_FORMAT.
  audError open(const audSource& source);
  void close();
  bool is_open() const { return file_ != nullptr; }
  int channels() const { return channels_; }
  int rate() const { return rate_; }

  // Decodes up to out.size() / channels() frames; returns the frames
  // written. Fewer than asked means the end (or a decoding failure, which
  // ends the stream the same way).
  size_t read(std::span<int16_t> out);
  // Moves the read position to `frame`; false when the source cannot seek
  // there (past its end).
  bool seek(uint64_t frame);

 private:
  sf_private_tag* file_ = nullptr;
  audMemoryReader reader_;
  int channels_ = 0;
  int rate_ = 0;
  std::vector<float> scratch_;  // only while open: ended streams stay small
};

// Converts decoded samples (nominal -1..1) to 16-bit with clipping.
inline int16_t audToPcm16(float v) {
  const float s = v * 32768.0f;
  if (s != s) return 0;  // NaN
  if (s <= -32768.0f) return -32768;
  if (s >= 32767.0f) return 32767;
  return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}

// Sound fixtures made by code for the audio tests: sine tones and bursts
// written as WAV or Ogg Vorbis files (or read back into memory) with the
// sound-file library, and small helpers to measure rendered output.
#pragma once

#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiofix {

// Tests that open a real output use the null output of the system's audio
// library (no sound card on CI), unless the environment chooses another.
// Set before the library's first use, which reads it.
inline const int kNullOutput = setenv("ALSOFT_DRIVERS", "null", 0);

inline constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
inline constexpr double kPi = 3.14159265358979323846;

// A fresh folder under the temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("qel-audio-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Interleaved frames of a sine per channel (amplitudes per channel).
inline std::vector<float> Sine(int channels, int rate, size_t frames, double hz, float left, float right = 0.0f) {
  std::vector<float> out(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    const float v = static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(f) / rate));
    out[f * static_cast<size_t>(channels)] = left * v;
    if (channels == 2) out[f * 2 + 1] = right * v;
  }
  return out;
}

// Interleaved white noise (many Ogg pages per second, unlike a pure tone).
inline std::vector<float> Noise(int channels, size_t frames, float amp, uint32_t seed = 1) {
  std::vector<float> out(frames * static_cast<size_t>(channels));
  for (float& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = amp * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

// The value of a 16-bit sample as the layer plays it.
inline float Pcm16(float v) {
  const float s = std::clamp(std::round(v * 32768.0f), -32768.0f, 32767.0f);
  return s / 32768.0f;
}

// Writes interleaved frames in blocks (the Ogg encoder fails on very long
// single writes). Returns false when the library refuses.
inline bool Write(const std::string& path, int format, int channels, int rate, const std::vector<float>& data) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const size_t frames = data.size() / static_cast<size_t>(channels);
  for (size_t at = 0; at < frames; at += 4096) {
    const size_t n = std::min<size_t>(4096, frames - at);
    sf_writef_float(f, data.data() + at * static_cast<size_t>(channels), static_cast<sf_count_t>(n));
  }
  sf_close(f);
  return true;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Mean square of one channel of interleaved stereo output over [from, to).
inline double Energy(const std::vector<float>& stereo, size_t from, size_t to, int channel = 0) {
  to = std::min(to, stereo.size() / 2);
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t f = from; f < to; ++f) {
    const double v = stereo[f * 2 + static_cast<size_t>(channel)];
    sum += v * v;
  }
  return sum / static_cast<double>(to - from);
}

inline double Decibels(double energy) { return 10.0 * std::log10(energy + 1e-30); }

}  // namespace audiofix

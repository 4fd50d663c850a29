// The encoding side of qel-capture: an MP4 file with one H.264 video stream
// and one AAC audio stream, written through FFmpeg's libraries, and the
// music read as a 48 kHz stereo track from any position.
//
//   CaptureEncoder enc;
//   CaptureOpen(enc, settings);               // file created, header written
//   CaptureVideoFrame(enc, pixels_bottom_up); // once per picture, in order
//   CaptureAudio(enc, planes, frames);        // any amounts, in order
//   CaptureClose(enc);                        // drains, writes the trailer
//   CaptureFree(enc);                         // always; also after errors
//
//   CaptureMusic m;
//   CaptureMusicOpen(m, "data/music.ogg", from_ms, 48000);
//   CaptureMusicRead(m, left, right, frames);  // the next frames, looping
//   CaptureMusicFree(m);
//
// Video pictures are 800 x 600 pixels of 4 bytes (RGBA, or BGRA when the
// settings say so), rows bottom to top as glReadPixels gives them; they are
// scaled to the output size and converted to 4:2:0 on encode. Both byte
// orders give the same picture.
// Picture k has the time k / fps; audio sample j the time j / 48000, so both
// streams start together at 0.
//
// Music position: output sample j is the song at from_ms / 1000 + j / rate
// seconds, wrapping to the start at the song's end as the show's play-list
// does. Resampling runs on a grid where input and output samples meet
// (every 147 input samples at 44.1 kHz are 160 at 48 kHz), so the samples for
// a given show time are the same whatever position the read starts from.
//
// Every failure throws CaptureError with a message that names the file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct sf_private_tag;

struct CaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int CAPTURE_SOURCE_WIDTH = 800;
inline constexpr int CAPTURE_SOURCE_HEIGHT = 600;
inline constexpr int CAPTURE_AUDIO_RATE = 48000;

struct CaptureSettings {
  std::string path;  // the file written (its format is MP4 whatever its name)
  std::string name;  // the name errors mention, usually the final file name
  int width = CAPTURE_SOURCE_WIDTH;
  int height = CAPTURE_SOURCE_HEIGHT;
  int fps = 60;
  int crf = 18;
  const char* preset = "superfast";  // x264's, with its macroblock tree kept
  bool audio = true;
  bool bgra = false;  // pictures come as BGRA rather than RGBA
};

struct CaptureEncoder {
  std::string name;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int64_t next_picture = 0;
  int64_t next_sample = 0;
  int sound_fill = 0;  // samples waiting in `sound`
  bool bgra = false;   // pictures come as BGRA (CaptureSettings::bgra)
  bool header_written = false;
};

void CaptureOpen(CaptureEncoder& enc, const CaptureSettings& settings);
// 800 x 600 x 4 bytes, rows bottom to top.
void CaptureVideoFrame(CaptureEncoder& enc, const uint8_t* pixels);
void CaptureAudio(CaptureEncoder& enc, const float* left, const float* right, int frames);
void CaptureClose(CaptureEncoder& enc);
void CaptureFree(CaptureEncoder& enc);

struct CaptureMusic {
  std::string name;
  sf_private_tag* file = nullptr;
  SwrContext* resampler = nullptr;
  int in_rate = 0;
  int channels = 0;
  int64_t in_frames = 0;       // the song's length in input samples
  int64_t in_pos = 0;          // next input sample to read
  int64_t discard = 0;         // output samples still to drop before the start
  std::vector<float> in;       // interleaved input block
  std::vector<float> out[2];   // resampled samples not yet handed out
  size_t out_first = 0;        // first sample of `out` not yet handed out
};

void CaptureMusicOpen(CaptureMusic& m, const std::string& path, uint32_t from_ms, int out_rate);
void CaptureMusicRead(CaptureMusic& m, float* left, float* right, int frames);
void CaptureMusicFree(CaptureMusic& m);

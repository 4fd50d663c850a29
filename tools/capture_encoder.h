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
// Video pictures are picture_width x picture_height pixels of 4 bytes (RGBA,
// or BGRA when the settings say so), rows bottom to top as glReadPixels gives
// them; they are converted to 4:2:0 as they are, never scaled, and placed at
// the centre of the width x height frame, black bars around them where the
// sizes differ (the bars' offsets rounded down to even pixels for 4:2:0).
// Frames up to 800 x 600 pixels are BT.601 (FFmpeg's exact conversion), larger
// ones BT.709 as players expect of HD (a conversion of our own, rows spread
// over the cores), with the lowest H.264 level that holds their size and rate.
// Both byte orders give the same picture.
//
// A copying encoder (settings.copy_video) writes the video packets it is
// given (CaptureVideoPacket) as they are, and encodes only the sound.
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
struct AVCodecParameters;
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
  int width = CAPTURE_SOURCE_WIDTH;  // the video's frames, both even
  int height = CAPTURE_SOURCE_HEIGHT;
  int fps = 60;
  int crf = 18;
  const char* preset = "superfast";  // x264's, with its macroblock tree kept
  // The drawn picture, both even, at the centre of the width x height frame.
  int picture_width = CAPTURE_SOURCE_WIDTH;
  int picture_height = CAPTURE_SOURCE_HEIGHT;
  bool audio = true;
  bool bgra = false;  // pictures come as BGRA rather than RGBA
  // The file's metadata tag CAPTURE_PIECE_TAG, when not empty.
  std::string piece;
  // A video stream copied from another file rather than encoded.
  const AVCodecParameters* copy_video = nullptr;
};

// The MP4 metadata key of a piece of a capture (qel-capture --segment).
inline constexpr const char* CAPTURE_PIECE_TAG = "qel_capture_piece";

// The H.264 level ("5.2") of the lowest level whose limits hold frames of
// width x height at fps frames per second; "" past the largest.
const char* CaptureLevel(int width, int height, int fps);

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
  SwsContext* scaler = nullptr;  // the BT.601 conversion; none for BT.709
  int picture_width = CAPTURE_SOURCE_WIDTH;
  int picture_height = CAPTURE_SOURCE_HEIGHT;
  int bar_x = 0, bar_y = 0;             // the picture's corner in the frame
  const uint8_t* bars_in = nullptr;     // the frame buffer the bars were painted in
  int threads = 1;                      // for the BT.709 conversion
  int fps = 60;
  int64_t next_picture = 0;
  int64_t next_sample = 0;
  int sound_fill = 0;  // samples waiting in `sound`
  bool bgra = false;   // pictures come as BGRA (CaptureSettings::bgra)
  bool header_written = false;
};

void CaptureOpen(CaptureEncoder& enc, const CaptureSettings& settings);
// picture_width x picture_height x 4 bytes, rows bottom to top.
void CaptureVideoFrame(CaptureEncoder& enc, const uint8_t* pixels);
// A copying encoder's packet: its times in frames (1 / fps), moved to the
// stream's own units; the packet is left empty.
void CaptureVideoPacket(CaptureEncoder& enc, AVPacket* packet);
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

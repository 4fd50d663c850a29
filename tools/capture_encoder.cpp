// MP4 encoding and music reading for qel-capture. See capture_encoder.h.
#include "capture_encoder.h"

#include "InputError.h"
#include "InputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string_view>

namespace {

std::string capture_av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

[[noreturn]] void capture_fail(const std::string& name, const std::string& what) {
  throw CaptureError(name + ": " + what);
}

void capture_check(int code, const std::string& name, const char* what) {
  if (code < 0) capture_fail(name, std::string(what) + ": " + capture_av_error(code));
}

// Sends one frame (or the end, for nullptr) and writes every packet it gives.
void capture_encode(CaptureEncoder& enc, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  capture_check(avcodec_send_frame(codec, frame), enc.name, "the encoder refused a frame");
  for (;;) {
    const int r = avcodec_receive_packet(codec, enc.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    capture_check(r, enc.name, "the encoder failed");
    av_packet_rescale_ts(enc.packet, codec->time_base, stream->time_base);
    enc.packet->stream_index = stream->index;
    capture_check(av_interleaved_write_frame(enc.format, enc.packet), enc.name, "cannot write");
  }
}

void capture_flush_sound(CaptureEncoder& enc) {
  if (enc.sound_fill == 0) return;
  enc.sound->nb_samples = enc.sound_fill;
  enc.sound->pts = enc.next_sample;
  enc.next_sample += enc.sound_fill;
  capture_encode(enc, enc.audio, enc.audio_stream, enc.sound);
  enc.sound_fill = 0;
}

// The H.264 stream: libx264, 4:2:0, BT.601 video range, tuned for fidelity.
void open_video(CaptureEncoder& enc, const CaptureSettings& s) {
  const std::string& name = enc.name;
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) capture_fail(name, "this FFmpeg has no libx264 encoder");
  enc.video_stream = avformat_new_stream(enc.format, nullptr);
  enc.video = avcodec_alloc_context3(h264);
  if (!enc.video_stream || !enc.video) capture_fail(name, "out of memory");
  enc.video->width = s.width;
  enc.video->height = s.height;
  enc.video->pix_fmt = AV_PIX_FMT_YUV420P;
  enc.video->time_base = AVRational{1, s.fps};
  enc.video->framerate = AVRational{s.fps, 1};
  enc.video->sample_aspect_ratio = AVRational{1, 1};
  // The scaler converts with the BT.601 matrix into video range: say so.
  enc.video->color_range = AVCOL_RANGE_MPEG;
  enc.video->colorspace = AVCOL_SPC_SMPTE170M;
  enc.video->color_primaries = AVCOL_PRI_SMPTE170M;
  enc.video->color_trc = AVCOL_TRC_SMPTE170M;
  enc.video->gop_size = 2 * s.fps;  // a key frame every two seconds keeps seeking quick
  if (enc.format->oformat->flags & AVFMT_GLOBALHEADER) enc.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(enc.video->priv_data, "preset", s.preset, 0);
  // The show is fine, saturated detail (particles, stars, glyphs) on dark
  // ground. Psychovisual tuning and the default deadzones smear it and the
  // chroma planes lose most: at CRF 18 a particle frame decodes at about
  // 36-37 dB against the rendered PNG; with these it stays above 38 dB, for
  // about 50 % more bits.
  av_opt_set(enc.video->priv_data, "tune", "psnr", 0);
  std::string params = "chroma-qp-offset=-6:deadzone-inter=6:deadzone-intra=4";
  // superfast (diamond search, no inter 8x8 partitions) leaves out the
  // macroblock tree as well; with the tree back (over veryfast's 10-frame
  // lookahead) it encodes the show in about 35 % less time than veryfast
  // at the same PSNR, for about 20 % more bits.
  if (std::string_view(s.preset) == "superfast") params += ":mbtree=1:rc-lookahead=10";
  av_opt_set(enc.video->priv_data, "x264-params", params.c_str(), 0);
  av_opt_set_double(enc.video->priv_data, "crf", s.crf, 0);
  capture_check(avcodec_open2(enc.video, h264, nullptr), name, "cannot start the H.264 encoder");
  capture_check(avcodec_parameters_from_context(enc.video_stream->codecpar, enc.video), name, "video stream");
  enc.video_stream->time_base = enc.video->time_base;
  enc.video_stream->avg_frame_rate = enc.video->framerate;
}

// The AAC stream, 48 kHz stereo, and the frame its samples are gathered in.
void open_audio(CaptureEncoder& enc) {
  const std::string& name = enc.name;
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) capture_fail(name, "this FFmpeg has no AAC encoder");
  enc.audio_stream = avformat_new_stream(enc.format, nullptr);
  enc.audio = avcodec_alloc_context3(aac);
  if (!enc.audio_stream || !enc.audio) capture_fail(name, "out of memory");
  enc.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc.audio->sample_rate = CAPTURE_AUDIO_RATE;
  enc.audio->bit_rate = 192000;
  enc.audio->time_base = AVRational{1, CAPTURE_AUDIO_RATE};
  av_channel_layout_default(&enc.audio->ch_layout, 2);
  if (enc.format->oformat->flags & AVFMT_GLOBALHEADER) enc.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  capture_check(avcodec_open2(enc.audio, aac, nullptr), name, "cannot start the AAC encoder");
  capture_check(avcodec_parameters_from_context(enc.audio_stream->codecpar, enc.audio), name, "audio stream");
  enc.audio_stream->time_base = enc.audio->time_base;

  enc.sound = av_frame_alloc();
  if (!enc.sound) capture_fail(name, "out of memory");
  enc.sound->format = AV_SAMPLE_FMT_FLTP;
  enc.sound->sample_rate = CAPTURE_AUDIO_RATE;
  av_channel_layout_copy(&enc.sound->ch_layout, &enc.audio->ch_layout);
  enc.sound->nb_samples = enc.audio->frame_size;
  capture_check(av_frame_get_buffer(enc.sound, 0), name, "out of memory");
}

// The picture frame and the RGBA-to-YUV conversion (scaling when asked).
void open_picture(CaptureEncoder& enc, const CaptureSettings& s) {
  const std::string& name = enc.name;
  enc.picture = av_frame_alloc();
  enc.packet = av_packet_alloc();
  if (!enc.picture || !enc.packet) capture_fail(name, "out of memory");
  enc.picture->format = AV_PIX_FMT_YUV420P;
  enc.picture->width = s.width;
  enc.picture->height = s.height;
  capture_check(av_frame_get_buffer(enc.picture, 0), name, "out of memory");

  // Lanczos when the size changes; at the source size only the colour
  // conversion runs, with full chroma precision and exact rounding.
  const bool scaled = s.width != CAPTURE_SOURCE_WIDTH || s.height != CAPTURE_SOURCE_HEIGHT;
  const int flags = (scaled ? SWS_LANCZOS : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;
  const AVPixelFormat source = s.bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
  enc.scaler = sws_getContext(CAPTURE_SOURCE_WIDTH, CAPTURE_SOURCE_HEIGHT, source, s.width, s.height,
                              AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  if (!enc.scaler) capture_fail(name, "cannot set up the picture conversion");
}

}  // namespace

void CaptureOpen(CaptureEncoder& enc, const CaptureSettings& s) {
  // The libraries' statistics lines are not for our users; errors still show.
  av_log_set_level(AV_LOG_ERROR);
  enc.name = s.name.empty() ? s.path : s.name;
  enc.bgra = s.bgra;
  const std::string& name = enc.name;
  capture_check(avformat_alloc_output_context2(&enc.format, nullptr, "mp4", s.path.c_str()), name,
                "cannot set up an MP4 file");

  open_video(enc, s);
  if (s.audio) open_audio(enc);
  open_picture(enc, s);

  if (!(enc.format->oformat->flags & AVFMT_NOFILE))
    capture_check(avio_open(&enc.format->pb, s.path.c_str(), AVIO_FLAG_WRITE), name, "cannot create the file");
  AVDictionary* options = nullptr;
  // The index at the front lets a player start before the whole file is read.
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int r = avformat_write_header(enc.format, &options);
  av_dict_free(&options);
  capture_check(r, name, "cannot write the file header");
  enc.header_written = true;
}

void CaptureVideoFrame(CaptureEncoder& enc, const uint8_t* pixels) {
  capture_check(av_frame_make_writable(enc.picture), enc.name, "out of memory");
  // GL rows run bottom to top: start at the last row with a negative stride.
  const int stride = CAPTURE_SOURCE_WIDTH * 4;
  const uint8_t* src[1] = {pixels + static_cast<size_t>(CAPTURE_SOURCE_HEIGHT - 1) * stride};
  const int src_stride[1] = {-stride};
  sws_scale(enc.scaler, src, src_stride, 0, CAPTURE_SOURCE_HEIGHT, enc.picture->data, enc.picture->linesize);
  enc.picture->pts = enc.next_picture++;
  capture_encode(enc, enc.video, enc.video_stream, enc.picture);
}

void CaptureAudio(CaptureEncoder& enc, const float* left, const float* right, int frames) {
  if (!enc.audio) return;
  while (frames > 0) {
    if (enc.sound_fill == 0) capture_check(av_frame_make_writable(enc.sound), enc.name, "out of memory");
    const int n = std::min(frames, enc.audio->frame_size - enc.sound_fill);
    auto* l = reinterpret_cast<float*>(enc.sound->data[0]) + enc.sound_fill;
    auto* r = reinterpret_cast<float*>(enc.sound->data[1]) + enc.sound_fill;
    std::copy(left, left + n, l);
    std::copy(right, right + n, r);
    enc.sound_fill += n;
    left += n;
    right += n;
    frames -= n;
    if (enc.sound_fill == enc.audio->frame_size) capture_flush_sound(enc);
  }
}

void CaptureClose(CaptureEncoder& enc) {
  capture_encode(enc, enc.video, enc.video_stream, nullptr);
  if (enc.audio) {
    // A short last frame: the encoder marks it, so the track ends where the
    // picture does.
    capture_flush_sound(enc);
    capture_encode(enc, enc.audio, enc.audio_stream, nullptr);
  }
  capture_check(av_write_trailer(enc.format), enc.name, "cannot finish the file");
  if (!(enc.format->oformat->flags & AVFMT_NOFILE))
    capture_check(avio_closep(&enc.format->pb), enc.name, "cannot close the file");
}

void CaptureFree(CaptureEncoder& enc) {
  sws_freeContext(enc.scaler);
  av_frame_free(&enc.picture);
  av_frame_free(&enc.sound);
  av_packet_free(&enc.packet);
  avcodec_free_context(&enc.video);
  avcodec_free_context(&enc.audio);
  if (enc.format) {
    if (!(enc.format->oformat->flags & AVFMT_NOFILE)) avio_closep(&enc.format->pb);
    avformat_free_context(enc.format);
  }
  enc = CaptureEncoder{};
}

// --- music -------------------------------------------------------------------

namespace {

constexpr int kMusicBlock = 4096;  // input frames per read
// Grid steps taken before the start so the resampling filter sees the music
// that precedes it rather than silence.
constexpr int64_t kMusicLeadSteps = 16;

// Reads the next block of the song into m.in, wrapping at the end.
int64_t capture_music_fill(CaptureMusic& m) {
  if (m.in_pos >= m.in_frames) {
    m.in_pos = 0;
    if (sf_seek(m.file, 0, SEEK_SET) < 0) capture_fail(m.name, "cannot seek back to the start");
  }
  const int64_t want = std::min<int64_t>(kMusicBlock, m.in_frames - m.in_pos);
  const sf_count_t got = sf_readf_float(m.file, m.in.data(), want);
  if (got <= 0) capture_fail(m.name, "cannot be read past sample " + std::to_string(m.in_pos));
  m.in_pos += got;
  return got;
}

}  // namespace

void CaptureMusicOpen(CaptureMusic& m, const std::string& path, uint32_t from_ms, int out_rate) {
  m.name = path;
  SF_INFO info{};
  int fd = -1;
  try {
    fd = SYS_OpenInputFd(path);
  } catch (const InputError& e) {
    capture_fail(path, e.reason);
  }
  if (fd < 0) capture_fail(path, std::string("cannot be read as sound: ") + std::strerror(errno));
  m.file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!m.file) capture_fail(path, std::string("cannot be read as sound: ") + sf_strerror(nullptr));
  if (info.frames <= 0) capture_fail(path, "has no samples");
  if (info.samplerate < 1000 || info.samplerate > 384000)
    capture_fail(path, "has an unusable sample rate of " + std::to_string(info.samplerate));
  if (info.channels < 1 || info.channels > 8)
    capture_fail(path, "has " + std::to_string(info.channels) + " channels (1 to 8 can be read)");
  m.in_rate = info.samplerate;
  m.channels = info.channels;
  m.in_frames = info.frames;
  m.in.resize(static_cast<size_t>(kMusicBlock) * static_cast<size_t>(m.channels));

  AVChannelLayout in_layout{}, out_layout{};
  av_channel_layout_default(&in_layout, m.channels);
  av_channel_layout_default(&out_layout, 2);
  const int r = swr_alloc_set_opts2(&m.resampler, &out_layout, AV_SAMPLE_FMT_FLTP, out_rate, &in_layout,
                                    AV_SAMPLE_FMT_FLT, m.in_rate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  capture_check(r, path, "cannot set up the resampler");
  capture_check(swr_init(m.resampler), path, "cannot set up the resampler");

  // Output sample s = from x rate / 1000 of the song as it repeats; start
  // reading at a grid point some steps before it and drop what comes first.
  const int64_t g = std::gcd(static_cast<int64_t>(m.in_rate), static_cast<int64_t>(out_rate));
  const int64_t step_in = m.in_rate / g, step_out = out_rate / g;
  const int64_t song_out = m.in_frames * out_rate / m.in_rate;  // length in output samples
  int64_t s = static_cast<int64_t>(from_ms) * out_rate / 1000;
  if (song_out > 0) s %= song_out;
  const int64_t block = std::max<int64_t>(0, s / step_out - kMusicLeadSteps);
  m.in_pos = std::min(block * step_in, m.in_frames);
  m.discard = s - block * step_out;
  if (sf_seek(m.file, m.in_pos, SEEK_SET) < 0) capture_fail(path, "cannot seek to the start position");
}

void CaptureMusicRead(CaptureMusic& m, float* left, float* right, int frames) {
  while (frames > 0) {
    const size_t have = m.out[0].size() - m.out_first;
    if (have > 0) {
      if (m.discard > 0) {
        const auto d = static_cast<size_t>(std::min<int64_t>(m.discard, static_cast<int64_t>(have)));
        m.out_first += d;
        m.discard -= static_cast<int64_t>(d);
        continue;
      }
      const size_t n = std::min(have, static_cast<size_t>(frames));
      std::copy_n(m.out[0].begin() + static_cast<std::ptrdiff_t>(m.out_first), n, left);
      std::copy_n(m.out[1].begin() + static_cast<std::ptrdiff_t>(m.out_first), n, right);
      m.out_first += n;
      left += n;
      right += n;
      frames -= static_cast<int>(n);
      continue;
    }
    // Resample the next block; the song repeats, so there is always more.
    const int64_t got = capture_music_fill(m);
    const int room = swr_get_out_samples(m.resampler, static_cast<int>(got));
    if (room < 0) capture_fail(m.name, "the resampler failed");
    m.out[0].resize(static_cast<size_t>(room));
    m.out[1].resize(static_cast<size_t>(room));
    m.out_first = 0;
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(m.out[0].data()), reinterpret_cast<uint8_t*>(m.out[1].data())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(m.in.data())};
    const int n = swr_convert(m.resampler, out, room, in, static_cast<int>(got));
    capture_check(n, m.name, "the resampler failed");
    m.out[0].resize(static_cast<size_t>(n));
    m.out[1].resize(static_cast<size_t>(n));
  }
}

void CaptureMusicFree(CaptureMusic& m) {
  swr_free(&m.resampler);
  if (m.file) sf_close(m.file);
  m = CaptureMusic{};
}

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
#include <thread>
#include <vector>

#include <sched.h>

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

// Frames above 800 x 600 are HD to players: BT.709.
bool capture_hd(int width, int height) {
  return int64_t{width} * height > int64_t{CAPTURE_SOURCE_WIDTH} * CAPTURE_SOURCE_HEIGHT;
}

// The colour tags: BT.601 or BT.709, video range.
void capture_colour_tags(AVCodecContext* c, bool hd) {
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
}

// The H.264 stream: libx264, 4:2:0, BT.601 (BT.709 for HD) video range,
// tuned for fidelity.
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
  // The conversion's matrix, into video range: say so.
  const bool hd = capture_hd(s.width, s.height);
  capture_colour_tags(enc.video, hd);
  enc.video->gop_size = 2 * s.fps;  // a key frame every two seconds keeps seeking quick
  if (enc.format->oformat->flags & AVFMT_GLOBALHEADER) enc.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(enc.video->priv_data, "preset", s.preset, 0);
  // x264's own guess is left at 800 x 600; HD players look at the level.
  if (hd) av_opt_set(enc.video->priv_data, "level", CaptureLevel(s.width, s.height, s.fps), 0);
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

// A video stream copied as it is (the join of pieces).
void open_copied_video(CaptureEncoder& enc, const CaptureSettings& s) {
  enc.video_stream = avformat_new_stream(enc.format, nullptr);
  if (!enc.video_stream) capture_fail(enc.name, "out of memory");
  capture_check(avcodec_parameters_copy(enc.video_stream->codecpar, s.copy_video), enc.name, "video stream");
  enc.video_stream->codecpar->codec_tag = 0;
  enc.video_stream->time_base = AVRational{1, s.fps};
  enc.video_stream->avg_frame_rate = AVRational{s.fps, 1};
}

// The processors this process may run on.
int capture_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Black in video range where the picture does not reach.
void paint_bars(CaptureEncoder& enc) {
  AVFrame* f = enc.picture;
  for (int plane = 0; plane < 3; ++plane) {
    const int h = plane ? f->height / 2 : f->height;
    const int w = plane ? f->width / 2 : f->width;
    for (int y = 0; y < h; ++y) std::memset(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane],
                                            plane ? 128 : 16, static_cast<size_t>(w));
  }
  enc.bars_in = f->data[0];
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
  enc.picture_width = s.picture_width;
  enc.picture_height = s.picture_height;
  enc.bar_x = (s.width - s.picture_width) / 2 & ~1;
  enc.bar_y = (s.height - s.picture_height) / 2 & ~1;
  enc.fps = s.fps;
  paint_bars(enc);
  if (capture_hd(s.width, s.height)) {
    enc.threads = std::min(8, capture_cpus());
    return;
  }
  // The colour conversion alone, with full chroma precision and exact
  // rounding.
  const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;
  const AVPixelFormat source = s.bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
  enc.scaler = sws_getContext(s.picture_width, s.picture_height, source, s.picture_width, s.picture_height,
                              AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  if (!enc.scaler) capture_fail(name, "cannot set up the picture conversion");
}

// BT.709 in video range, in 16-bit fixed point: Y from each pixel, Cb and Cr
// from the sums of 2 x 2 pixels (18 bits).
constexpr int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int32_t kUr = -6597, kUg = -22187, kUb = 28784;
constexpr int32_t kVr = 28784, kVg = -26148, kVb = -2636;

// One row's luma; `r` and `b` are the byte offsets of red and blue in a pixel.
void luma_row(const uint8_t* __restrict in, uint8_t* __restrict out, int w, int r, int b) {
  for (int x = 0; x < w; ++x) {
    const uint8_t* p = in + static_cast<size_t>(x) * 4;
    out[x] = static_cast<uint8_t>((kYr * p[r] + kYg * p[1] + kYb * p[b] + (16 << 16) + (1 << 15)) >> 16);
  }
}

// One row of Cb and Cr from two rows of pixels.
void chroma_row(const uint8_t* __restrict in0, const uint8_t* __restrict in1, uint8_t* __restrict cb,
                uint8_t* __restrict cr, int w, int r, int b) {
  for (int x = 0; x < w / 2; ++x) {
    const uint8_t* p = in0 + static_cast<size_t>(x) * 8;
    const uint8_t* q = in1 + static_cast<size_t>(x) * 8;
    const int32_t rs = p[r] + p[r + 4] + q[r] + q[r + 4];
    const int32_t gs = p[1] + p[5] + q[1] + q[5];
    const int32_t bs = p[b] + p[b + 4] + q[b] + q[b + 4];
    cb[x] = static_cast<uint8_t>((kUr * rs + kUg * gs + kUb * bs + (128 << 18) + (1 << 17)) >> 18);
    cr[x] = static_cast<uint8_t>((kVr * rs + kVg * gs + kVb * bs + (128 << 18) + (1 << 17)) >> 18);
  }
}

// Rows of pixel pairs [first, end) of the picture into the frame.
void convert_rows(const CaptureEncoder& enc, const uint8_t* pixels, int first, int end, int r, int b) {
  const AVFrame* f = enc.picture;
  const int w = enc.picture_width, h = enc.picture_height;
  const size_t stride = static_cast<size_t>(w) * 4;
  auto at = [&](int plane, int y, int x) {
    return f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane] + x;
  };
  for (int pair = first; pair < end; ++pair) {
    const int y = 2 * pair;
    // Picture row y is GL row h - 1 - y.
    const uint8_t* top = pixels + static_cast<size_t>(h - 1 - y) * stride;
    const uint8_t* below = pixels + static_cast<size_t>(h - 2 - y) * stride;
    luma_row(top, at(0, enc.bar_y + y, enc.bar_x), w, r, b);
    luma_row(below, at(0, enc.bar_y + y + 1, enc.bar_x), w, r, b);
    chroma_row(top, below, at(1, enc.bar_y / 2 + pair, enc.bar_x / 2), at(2, enc.bar_y / 2 + pair, enc.bar_x / 2), w,
               r, b);
  }
}

// The BT.709 conversion, bands of rows on enc.threads threads.
void convert_bt709(const CaptureEncoder& enc, const uint8_t* pixels) {
  const int pairs = enc.picture_height / 2;
  const int r = enc.bgra ? 2 : 0, b = enc.bgra ? 0 : 2;
  const int n = std::clamp(enc.threads, 1, std::max(1, pairs));
  std::vector<std::thread> band;
  for (int i = 1; i < n; ++i)
    band.emplace_back(convert_rows, std::cref(enc), pixels, pairs * i / n, pairs * (i + 1) / n, r, b);
  convert_rows(enc, pixels, 0, pairs / n, r, b);
  for (std::thread& t : band) t.join();
}

}  // namespace

const char* CaptureLevel(int width, int height, int fps) {
  // H.264's limits on macroblocks a second and a frame (Table A-1).
  struct Level {
    const char* name;
    int64_t per_second, per_frame;
  };
  static constexpr Level kLevels[] = {
      {"3.1", 108000, 3600},    {"3.2", 216000, 5120},    {"4.0", 245760, 8192},
      {"4.2", 522240, 8704},    {"5.0", 589824, 22080},   {"5.1", 983040, 36864},
      {"5.2", 2073600, 36864},  {"6.0", 4177920, 139264}, {"6.1", 8355840, 139264},
      {"6.2", 16711680, 139264}};
  const int64_t frame = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  for (const Level& l : kLevels)
    if (frame <= l.per_frame && frame * fps <= l.per_second) return l.name;
  return "";
}

void CaptureOpen(CaptureEncoder& enc, const CaptureSettings& s) {
  // The libraries' statistics lines are not for our users; errors still show.
  av_log_set_level(AV_LOG_ERROR);
  enc.name = s.name.empty() ? s.path : s.name;
  enc.bgra = s.bgra;
  const std::string& name = enc.name;
  capture_check(avformat_alloc_output_context2(&enc.format, nullptr, "mp4", s.path.c_str()), name,
                "cannot set up an MP4 file");

  if (s.copy_video) {
    open_copied_video(enc, s);
    enc.fps = s.fps;
    enc.packet = av_packet_alloc();
    if (!enc.packet) capture_fail(name, "out of memory");
  } else {
    open_video(enc, s);
    open_picture(enc, s);
  }
  if (s.audio) open_audio(enc);
  if (!s.piece.empty()) av_dict_set(&enc.format->metadata, CAPTURE_PIECE_TAG, s.piece.c_str(), 0);

  if (!(enc.format->oformat->flags & AVFMT_NOFILE))
    capture_check(avio_open(&enc.format->pb, s.path.c_str(), AVIO_FLAG_WRITE), name, "cannot create the file");
  AVDictionary* options = nullptr;
  // The index at the front lets a player start before the whole file is read.
  // Keys of our own (a piece's tag) need the metadata atoms that hold any key.
  av_dict_set(&options, "movflags", s.piece.empty() ? "+faststart" : "+faststart+use_metadata_tags", 0);
  const int r = avformat_write_header(enc.format, &options);
  av_dict_free(&options);
  capture_check(r, name, "cannot write the file header");
  enc.header_written = true;
}

void CaptureVideoFrame(CaptureEncoder& enc, const uint8_t* pixels) {
  capture_check(av_frame_make_writable(enc.picture), enc.name, "out of memory");
  if (enc.picture->data[0] != enc.bars_in) paint_bars(enc);
  if (enc.scaler) {
    // GL rows run bottom to top: start at the last row with a negative stride.
    const int stride = enc.picture_width * 4;
    const uint8_t* src[1] = {pixels + static_cast<size_t>(enc.picture_height - 1) * stride};
    const int src_stride[1] = {-stride};
    AVFrame* f = enc.picture;
    uint8_t* dst[3] = {f->data[0] + static_cast<ptrdiff_t>(enc.bar_y) * f->linesize[0] + enc.bar_x,
                       f->data[1] + static_cast<ptrdiff_t>(enc.bar_y / 2) * f->linesize[1] + enc.bar_x / 2,
                       f->data[2] + static_cast<ptrdiff_t>(enc.bar_y / 2) * f->linesize[2] + enc.bar_x / 2};
    sws_scale(enc.scaler, src, src_stride, 0, enc.picture_height, dst, f->linesize);
  } else {
    convert_bt709(enc, pixels);
  }
  enc.picture->pts = enc.next_picture++;
  capture_encode(enc, enc.video, enc.video_stream, enc.picture);
}

void CaptureVideoPacket(CaptureEncoder& enc, AVPacket* packet) {
  av_packet_rescale_ts(packet, AVRational{1, enc.fps}, enc.video_stream->time_base);
  packet->stream_index = enc.video_stream->index;
  packet->pos = -1;
  capture_check(av_interleaved_write_frame(enc.format, packet), enc.name, "cannot write");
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
  if (enc.video) capture_encode(enc, enc.video, enc.video_stream, nullptr);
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

// The pieces of a capture and their join. See capture_join.h.
#include "capture_join.h"

#include "capture_run.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// FFmpeg's close call nulls the pointer it is handed, here only the parameter's copy. Held in a
// unique_ptr, an opened file is closed on each early return and when a throw unwinds.
struct InputCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// The file opened for reading, nullptr when FFmpeg cannot read it.
Input open_piece(const std::string& path) {
  // The log level is global to FFmpeg, so it stays in force after this call.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  return Input(f);
}

// The one H.264 stream of a piece, -1 when there is not exactly one.
int video_stream_of(const AVFormatContext* f) {
  // Streams of other types are skipped. A second video stream, or one in another codec, gives -1
  // at once rather than the first match.
  int found = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    if (f->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (found >= 0 || f->streams[i]->codecpar->codec_id != AV_CODEC_ID_H264) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

// The piece's tag and its frame count read from `path`; "" or the problem.
std::string read_piece(const std::string& path, CapturePiece& p) {
  const Input f = open_piece(path);
  const std::string not_piece = path + " is not a piece of a capture (qel-capture --segment K/N writes them)";
  if (!f) return not_piece;
  const AVDictionaryEntry* tag = av_dict_get(f->metadata, CAPTURE_PIECE_TAG, nullptr, 0);
  const int v = video_stream_of(f.get());
  // The tag pointer is tested before its value is read, and a failure of either test or of the
  // parse gives the same message.
  if (!tag || v < 0 || !CaptureParsePieceTag(tag->value, p)) return not_piece;
  p.path = path;
  const AVCodecParameters* c = f->streams[v]->codecpar;
  if (c->extradata)
    p.h264_setup.assign(reinterpret_cast<const char*>(c->extradata), static_cast<size_t>(c->extradata_size));
  // The count comes from the container without reading packets. The parse has ensured first < end,
  // so an unknown count, which FFmpeg reports as 0, is refused too.
  const int64_t frames = f->streams[v]->nb_frames;
  if (frames != static_cast<int64_t>(p.end - p.first))
    return path + " is piece " + std::to_string(p.k) + "/" + std::to_string(p.n) + " but holds " +
           std::to_string(frames) + " of its " + std::to_string(p.end - p.first) + " frames";
  return {};
}

// "st" for 1, "nd" for 2, "rd" for 3, "th" for 4 to 20, and so on.
const char* ordinal_suffix(size_t n) {
  // The teens go first, as their last digit would mislead: 12 and 112 give "th", while 22 gives
  // "nd".
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  return n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
}

// The packets of one piece into the joined file, with the music up to each
// packet's time. `last_dts` keeps decoding times rising across pieces.
void copy_piece(CaptureEncoder& enc, const CapturePiece& p, CaptureMusic& music, int64_t samples, int64_t& sent,
                int64_t& last_dts, std::vector<float> (&buffers)[2]) {
  const Input f = open_piece(p.path);
  if (!f) throw CaptureError(p.path + ": cannot be read again");
  const int v = video_stream_of(f.get());
  const AVRational tb = f->streams[v]->time_base;
  AVPacket* packet = enc.packet;
  for (;;) {
    const int r = av_read_frame(f.get(), packet);
    if (r == AVERROR_EOF) break;
    if (r < 0) throw CaptureError(p.path + ": cannot be read: " + std::to_string(r));
    // The piece's own sound is dropped, because CaptureJoin encodes the music anew for the whole
    // span.
    if (packet->stream_index != v) {
      av_packet_unref(packet);
      continue;
    }
    // Times become frame numbers, the unit CaptureVideoPacket takes. Adding the piece's first
    // frame then places them in the run: picture 4 of a piece starting at 120 gets 124.
    av_packet_rescale_ts(packet, tb, AVRational{1, static_cast<int>(p.fps)});
    packet->pts += static_cast<int64_t>(p.first);
    packet->dts += static_cast<int64_t>(p.first);
    // Where a piece's decoding times overlap the previous ones they are pushed up by the least
    // amount: after 118, another 118 becomes 119. A push beyond the packet's display time cannot
    // be written, hence the throw below.
    if (packet->dts <= last_dts) packet->dts = last_dts + 1;
    if (packet->dts > packet->pts) throw CaptureError(p.path + ": its decoding times do not follow the last piece's");
    last_dts = packet->dts;
    // Worked out before the packet is handed over, which empties it. At 60 fps a decoding time of
    // 119 gives 120 x 48000 / 60 = 96000 samples; one of -2 gives -800, for which CaptureMusicUpTo
    // does nothing.
    const int64_t upto = std::min<int64_t>(samples, (packet->dts + 1) * CAPTURE_AUDIO_RATE / p.fps);
    CaptureVideoPacket(enc, packet);
    CaptureMusicUpTo(enc, music, sent, upto, buffers);
  }
}

}  // namespace

std::string CapturePieceOptions(uint32_t fps, uint32_t from, uint32_t to, int width, int height, int crf,
                                const std::string& preset) {
  // CaptureParsePieceTag reads fps, from and to in this order at the start. The rest is never
  // parsed, only compared as text by CaptureJoinCheck, so any change of format makes pieces
  // differ.
  return "fps=" + std::to_string(fps) + " from=" + std::to_string(from) + " to=" + std::to_string(to) +
         " size=" + std::to_string(width) + "x" + std::to_string(height) + " crf=" + std::to_string(crf) +
         " preset=" + preset;
}

std::string CapturePieceTag(const CapturePiece& p) {
  return std::to_string(p.k) + "/" + std::to_string(p.n) + " " + std::to_string(p.first) + " " +
         std::to_string(p.end) + " " + std::to_string(p.frames) + ";" + p.options;
}

bool CaptureParsePieceTag(const std::string& tag, CapturePiece& p) {
  const size_t semi = tag.find(';');
  if (semi == std::string::npos) return false;
  const std::string head = tag.substr(0, semi);
  unsigned k = 0, n = 0, fps = 0, from = 0, to = 0;
  uint64_t first = 0, end = 0, frames = 0;
  int used = 0;
  // %n stores the characters consumed and is not counted among the 5. Comparing it with the length
  // refuses trailing text: "2/4 120 240 480x" uses 15 of 16.
  if (std::sscanf(head.c_str(), "%u/%u %" SCNu64 " %" SCNu64 " %" SCNu64 "%n", &k, &n, &first, &end, &frames,
                  &used) != 5 ||
      static_cast<size_t>(used) != head.size())
    return false;
  p.options = tag.substr(semi + 1);
  if (std::sscanf(p.options.c_str(), "fps=%u from=%u to=%u ", &fps, &from, &to) != 3) return false;
  // Later arithmetic relies on these ranges: end - first and to - from are unsigned and must not
  // wrap, and fps is a divisor.
  if (k < 1 || k > n || first >= end || end > frames || fps < 1 || fps > 240 || to <= from) return false;
  p.k = k, p.n = n, p.first = first, p.end = end, p.frames = frames;
  p.fps = fps, p.from = from, p.to = to;
  return true;
}

// `paths` must not be empty, as the first piece is the reference for the others. The checks run
// from identity to order, each relying on those before it.
std::string CaptureJoinCheck(const std::vector<std::string>& paths, std::vector<CapturePiece>& pieces) {
  pieces.assign(paths.size(), CapturePiece{});
  for (size_t i = 0; i < paths.size(); ++i)
    if (std::string problem = read_piece(paths[i], pieces[i]); !problem.empty()) return problem;
  const CapturePiece& one = pieces.front();
  for (const CapturePiece& p : pieces)
    if (p.options != one.options || p.n != one.n || p.frames != one.frames)
      return p.path + " is a piece of another capture than " + one.path + ": " + std::to_string(p.k) + "/" +
             std::to_string(p.n) + " of " + p.options + ", where " + one.path + " is " + std::to_string(one.k) + "/" +
             std::to_string(one.n) + " of " + one.options;
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i + 1; j < pieces.size(); ++j)
      if (pieces[i].k == pieces[j].k)
        return pieces[i].path + " and " + pieces[j].path + " are the same piece, " + std::to_string(pieces[i].k) +
               "/" + std::to_string(pieces[i].n);
  // The k are distinct by now and the first absent one returns, so even a huge n costs at most one
  // round more than there are pieces.
  for (uint32_t k = 1; k <= one.n; ++k)
    if (std::none_of(pieces.begin(), pieces.end(), [&](const CapturePiece& p) { return p.k == k; }))
      return "piece " + std::to_string(k) + "/" + std::to_string(one.n) + " is missing";
  // Pieces 1 to n are each present once here, so only their order can be wrong: 1, 3, 2 reports
  // the second file as "piece 3/3 but comes 2nd".
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].k != i + 1)
      return "the pieces are out of order: " + pieces[i].path + " is piece " + std::to_string(pieces[i].k) + "/" +
             std::to_string(one.n) + " but comes " + std::to_string(i + 1) + ordinal_suffix(i + 1);
  // The joined stream takes its parameter sets from the first piece alone, and the packets of the
  // others must decode with them.
  for (const CapturePiece& p : pieces)
    if (p.h264_setup != one.h264_setup)
      return p.path + " was encoded with other H.264 parameters than " + one.path + " (another x264 version?)";
  for (size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].first != pieces[i - 1].end)
      return pieces[i].path + " does not start where " + pieces[i - 1].path + " ends";
  return {};
}

void CaptureJoin(const std::vector<CapturePiece>& pieces, CaptureMusic& music, const CaptureSettings& settings) {
  // Kept open for the whole function, since s.copy_video points into this file's stream.
  const Input f = open_piece(pieces.front().path);
  if (!f) throw CaptureError(pieces.front().path + ": cannot be read again");
  CaptureSettings s = settings;
  s.fps = static_cast<int>(pieces.front().fps);
  s.copy_video = f->streams[video_stream_of(f.get())]->codecpar;
  CaptureEncoder enc;
  try {
    CaptureOpen(enc, s);
    // Milliseconds to samples in 64 bits: a span of 158880 ms passes through 7626240000, too large
    // for 32, to give 7626240.
    const int64_t samples =
        int64_t{pieces.front().to - pieces.front().from} * CAPTURE_AUDIO_RATE / 1000;
    // Both run on across the pieces: `sent` keeps the music continuous at a join, and `last_dts`
    // starts so low that the first packet keeps its time.
    int64_t sent = 0, last_dts = INT64_MIN;
    std::vector<float> buffers[2];
    for (const CapturePiece& p : pieces) copy_piece(enc, p, music, samples, sent, last_dts, buffers);
    // Decoding times may end before the span does, so the remaining samples are sent before the
    // encoder is drained.
    CaptureMusicUpTo(enc, music, sent, samples, buffers);
    CaptureClose(enc);
  } catch (...) {
    CaptureFree(enc);
    throw;
  }
  CaptureFree(enc);
}

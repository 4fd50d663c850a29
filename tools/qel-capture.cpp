// qel-capture: records the show as an MP4 file (H.264 and AAC) without a
// display.
//
//   qel-capture -o show.mp4 [--fps N] [--from MS] [--to MS] [--size WxH]
//               [--crf Q] [--preset P] [--segment K/N] [--quiet]
//   qel-capture --join piece-1.mp4 ... piece-N.mp4 -o show.mp4
//
// Frame k is drawn at show time from + round(k x 1000 / fps) while that is
// below `to` (a `to` past the show's end is its end; a `from` there is refused),
// by the show's own one-frame function in a context on SDL's offscreen
// driver. The picture (engine/picture.h) is the largest 4:3 size that fits
// the frame of --size (800 x 600 by default), drawn at that size and placed
// at the frame's centre with black bars around it (capture_encoder.h). The
// particle windows advance once per captured frame, as they do in a show
// running at that frame rate; the frames before `from` are stepped without
// drawing (ShowSeek). The sound track is data/music.ogg from the position
// `from`, cut at `to`.
//
// --segment K/N draws only the K-th of N pieces of those frames (capture_run.h),
// its particles stepped through the frames before it (ShowSeekRun), with no
// sound; --join checks and joins the pieces into the one-piece capture's file
// (capture_join.h).
//
// The file is written under a temporary name beside the output
// (.NAME.partial-PID) and renamed when complete, so a failed or interrupted
// capture leaves nothing under the final name; a partial file of the same
// output left by a process that no longer exists is removed at the start.
// The loop (capture_run.h) encodes frame k while frame k + 1 is drawn.
// Exit codes (ExitCode.h): 0 done, 1 the output cannot be written or
// encoded or the files to join are not the pieces of one capture, 5 the
// music or another asset cannot be read, 64 a bad option,
// 128 + the signal's number when ended by SIGINT (130), SIGTERM or SIGHUP;
// the start-up's own codes otherwise.
#include "ExitCode.h"
#include "OutputFile.h"
#include "capture_encoder.h"
#include "capture_join.h"
#include "capture_run.h"
#include "headless.h"
#include "picture.h"
#include "timeline.h"

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The number of the signal that ended the capture, 0 while none has.
volatile std::sig_atomic_t capture_interrupted = 0;

void capture_on_signal(int signal) { capture_interrupted = signal; }

struct CaptureOptions {
  std::string out;
  uint32_t fps = 60;
  uint32_t from = 0;
  uint32_t to = SHOW_LENGTH_MS;
  int width = CAPTURE_SOURCE_WIDTH;  // the frame
  int height = CAPTURE_SOURCE_HEIGHT;
  int picture_width = CAPTURE_SOURCE_WIDTH;  // the 4:3 picture in it
  int picture_height = CAPTURE_SOURCE_HEIGHT;
  uint32_t piece = 0, pieces = 0;  // --segment K/N; 0/0 for the whole capture
  std::vector<std::string> join;
  int crf = 18;
  bool quiet = false;
  bool verbose = false;
  std::string preset = "superfast";
};

// "WxH", both even (4:2:0 needs it), 320 x 240 to 7680 x 4320; the picture
// is the largest 4:3 size in it whose sides are even (a multiple of 8 by 6).
bool capture_parse_size(const std::string& text, CaptureOptions& o) {
  unsigned a = 0, b = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 320 || a > 7680 || b < 240 || b > 4320 || a % 2 || b % 2) return false;
  o.width = static_cast<int>(a);
  o.height = static_cast<int>(b);
  const int m = std::min(o.width / 4, o.height / 3) & ~1;
  o.picture_width = 4 * m;
  o.picture_height = 3 * m;
  return true;
}

// "K/N" with 1 <= K <= N.
bool capture_parse_segment(const std::string& text, CaptureOptions& o) {
  unsigned k = 0, n = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%u/%u%n", &k, &n, &used) != 2 || static_cast<size_t>(used) != text.size() ||
      text.find_first_of("+- ") != std::string::npos)
    return false;
  if (k < 1 || k > n || n > 100000) return false;
  o.piece = k;
  o.pieces = n;
  return true;
}

// One line on standard error, redrawn at most ten times a second.
struct CaptureProgress {
  bool on = false;
  uint64_t total = 0;
  std::chrono::steady_clock::time_point start, last;

  void begin(uint64_t frames, bool quiet) {
    on = !quiet && isatty(STDERR_FILENO);
    total = frames;
    start = std::chrono::steady_clock::now();
    last = start - std::chrono::seconds(1);
  }
  void show(uint64_t done, uint32_t t, bool final = false) {
    if (!on) return;
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    const double secs = std::chrono::duration<double>(now - start).count();
    const double fps = secs > 0 ? static_cast<double>(done) / secs : 0.0;
    const double left = fps > 0 ? static_cast<double>(total - done) / fps : 0.0;
    constexpr int kBar = 30;
    const int filled = total ? static_cast<int>(kBar * done / total) : kBar;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBar, '.');
    const int l = static_cast<int>(left + 0.5);
    std::fprintf(stderr, "\r[%s] %llu/%llu frames  t %7.3f s  %5.1f fps  %d:%02d left\x1b[K%s", bar.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), t / 1000.0,
                 fps, l / 60, l % 60, final ? "\n" : "");
  }
};

int exit_code(ExitCode code) { return static_cast<int>(code); }

// Options, then the checks that the values fit together. 0 to go on, else the
// exit code.
int capture_parse(int argc, char** argv, CaptureOptions& o) {
  std::string size, segment;
  CLI::App app{"qel-capture: records the show as an MP4 file (H.264 video, AAC music) without a display"};
  app.add_option("-o,--output", o.out, "the MP4 file to write")->required();
  app.add_option("--fps", o.fps, "frames per second (1 to 240)")->check(CLI::Range(1u, 240u))->capture_default_str();
  app.add_option("--from", o.from, "show time of the first frame, in milliseconds")->capture_default_str();
  app.add_option("--to", o.to, "show time where the capture ends (excluded), in milliseconds; a later time is the end")
      ->capture_default_str();
  app.add_option("--size", size,
                 "frame size WxH, both even (default 800x600); the 4:3 picture is drawn at the largest size that "
                 "fits, black bars beside or above it");
  app.add_option("--crf", o.crf, "H.264 quality, 0 (lossless) to 51; lower is better")
      ->check(CLI::Range(0, 51))
      ->capture_default_str();
  app.add_option("--preset", o.preset, "x264 speed preset: slower ones give smaller files for the same quality")
      ->check(CLI::IsMember({"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                             "veryslow"}))
      ->capture_default_str();
  auto* seg = app.add_option("--segment", segment,
                              "K/N: only the K-th of N consecutive pieces of the frames, for --join (1 <= K <= N)");
  app.add_option("--join", o.join, "the pieces 1 to N of one capture, in order, joined into the output")
      ->expected(1, -1)
      ->excludes(seg);
  app.add_flag("--quiet", o.quiet, "no progress line");
  app.add_flag("-v,--verbose", o.verbose, "print the start-up's log (warnings and errors are always printed)");
  try {
    app.parse(argc, argv);
    for (const char* name : {"--fps", "--from", "--to", "--size", "--crf", "--preset"})
      if (!o.join.empty() && app.count(name))
        throw CLI::ValidationError("--join",
                                   std::string("takes the capture's options from its pieces: leave out ") + name);
    if (!size.empty() && !capture_parse_size(size, o))
      throw CLI::ValidationError("--size", "expects WxH with both even, from 320x240 to 7680x4320, e.g. 3840x2160");
    if (!segment.empty() && !capture_parse_segment(segment, o))
      throw CLI::ValidationError("--segment", "expects K/N with 1 <= K <= N, e.g. 2/4");
    if (o.from >= SHOW_LENGTH_MS)
      throw CLI::ValidationError("--from", "is past the show's end (" + std::to_string(SHOW_LENGTH_MS - 1) + ")");
    // A capture "to the end" may name any later time.
    o.to = std::min<uint32_t>(o.to, SHOW_LENGTH_MS);
    if (o.to <= o.from) throw CLI::ValidationError("--to", "must be after --from");
    if (o.pieces) {
      CaptureRun run{.fps = o.fps, .from = o.from, .to = o.to};
      CaptureRunFrames(run);
      if (o.pieces > run.frames)
        throw CLI::ValidationError("--segment", "asks for " + std::to_string(o.pieces) + " pieces of " +
                                                    std::to_string(run.frames) + " frames");
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? -1 : exit_code(ExitCode::Usage);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return exit_code(ExitCode::Usage);
  }
  return 0;
}

// The start of the temporary name beside `target` (".NAME.partial-"), the
// name cut so that the pid still fits in the system's limit for one name.
std::string capture_partial_prefix(const fs::path& target) {
  constexpr size_t kRoom = 1 + 9 + 10;  // ".", ".partial-", the pid
  std::string name = target.filename().string();
  if (name.size() + kRoom > NAME_MAX) name.resize(NAME_MAX - kRoom);
  return "." + name + ".partial-";
}

// Partial files of the same output (.NAME.partial-PID) whose process no
// longer exists: what a capture killed without a chance to clean up left.
void capture_remove_stale_partials(const fs::path& target) {
  const std::string prefix = capture_partial_prefix(target);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const auto pid = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code gone;
    if (fs::remove(e.path(), gone)) std::fprintf(stderr, "qel-capture: removed the stale %s\n", e.path().c_str());
  }
}

// The encoder's settings for the options, writing to `partial`.
CaptureSettings capture_settings(const CaptureOptions& o, const fs::path& partial, const fs::path& target,
                                 const CaptureRun& run) {
  CaptureSettings s;
  s.path = partial.string();
  s.name = target.string();
  s.width = o.width;
  s.height = o.height;
  s.picture_width = o.picture_width;
  s.picture_height = o.picture_height;
  s.fps = static_cast<int>(o.fps);
  s.crf = o.crf;
  s.preset = o.preset.c_str();
  s.bgra = true;  // the drawable's own byte order: the cheapest read
  if (o.pieces) {
    // The join writes the sound of the whole span once.
    s.audio = false;
    CapturePiece p;
    p.k = o.piece;
    p.n = o.pieces;
    p.first = run.first;
    p.end = run.end;
    p.frames = run.frames;
    p.options = CapturePieceOptions(o.fps, o.from, o.to, o.width, o.height, o.crf, o.preset);
    s.piece = CapturePieceTag(p);
  }
  return s;
}

// Draws and encodes the frames into `partial`; the exit code.
int capture_record(const CaptureOptions& o, const fs::path& partial, const fs::path& target) {
  // The picture's size before the context: the window is made at it.
  SetPictureSize(o.picture_width, o.picture_height);
  HeadlessOpen(nullptr, false, o.verbose);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, capture_on_signal);

  CaptureRun run{.fps = o.fps, .from = o.from, .to = o.to};
  CaptureRunFrames(run);
  if (o.pieces) CaptureRunPiece(run, o.piece, o.pieces);
  CaptureEncoder enc;
  CaptureMusic music;
  CaptureProgress progress;
  int status = 0;
  try {
    if (!o.pieces) CaptureMusicOpen(music, "data/music.ogg", o.from, CAPTURE_AUDIO_RATE);
  } catch (const CaptureError& e) {
    std::fprintf(stderr, "qel-capture: %s\n", e.what());
    HeadlessClose();
    return exit_code(ExitCode::BadAsset);
  }
  try {
    const CaptureSettings s = capture_settings(o, partial, target, run);
    CaptureOpen(enc, s);
    if (o.pieces)
      ShowSeekRun(o.from, run.first, o.fps);
    else
      ShowSeek(o.from, o.fps);
    const uint64_t count = run.end - run.first;
    progress.begin(count, o.quiet);
    if (CaptureShow(enc, o.pieces ? nullptr : &music, run, capture_interrupted,
                    [&](uint64_t done, uint32_t t) { progress.show(done, t); }))
      progress.show(count, ShowFrameTime(o.from, run.end - 1, o.fps), true);
  } catch (const CaptureError& e) {
    if (progress.on) std::fputc('\n', stderr);
    std::fprintf(stderr, "qel-capture: %s\n", e.what());
    status = exit_code(ExitCode::OutputFailed);
  }
  CaptureFree(enc);
  CaptureMusicFree(music);
  HeadlessClose();
  if (status == 0 && capture_interrupted) {
    if (progress.on) std::fputc('\n', stderr);
    std::fprintf(stderr, "qel-capture: interrupted; %s not written\n", target.c_str());
    // 128 + the signal's number, as a shell reports a process the signal ended.
    status = capture_interrupted == SIGINT ? exit_code(ExitCode::Interrupted) : 128 + capture_interrupted;
  }
  return status;
}

// Joins the pieces already checked into `partial`; the exit code.
int capture_join(const std::vector<CapturePiece>& pieces, const fs::path& partial, const fs::path& target) {
  // The music beside the program, as the show finds it in its folder.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const std::string song = ((ec ? fs::path(".") : exe.parent_path()) / "data" / "music.ogg").string();
  CaptureMusic music;
  try {
    CaptureMusicOpen(music, song, pieces.front().from, CAPTURE_AUDIO_RATE);
  } catch (const CaptureError& e) {
    std::fprintf(stderr, "qel-capture: %s\n", e.what());
    return exit_code(ExitCode::BadAsset);
  }
  int status = 0;
  try {
    CaptureSettings s;
    s.path = partial.string();
    s.name = target.string();
    CaptureJoin(pieces, music, s);
  } catch (const CaptureError& e) {
    std::fprintf(stderr, "qel-capture: %s\n", e.what());
    status = exit_code(ExitCode::OutputFailed);
  }
  CaptureMusicFree(music);
  return status;
}

int capture_main(int argc, char** argv) {
  // glibc's heap trimming makes frame times erratic under a software renderer.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);

  CaptureOptions o;
  if (const int code = capture_parse(argc, argv, o)) return code < 0 ? 0 : code;
  std::vector<CapturePiece> pieces;
  if (!o.join.empty()) {
    // Nothing is written unless the files are the pieces of one capture.
    if (const std::string problem = CaptureJoinCheck(o.join, pieces); !problem.empty()) {
      std::fprintf(stderr, "qel-capture: %s; nothing written\n", problem.c_str());
      return exit_code(ExitCode::OutputFailed);
    }
  }

  // Paths on the command line are relative to where we were started; the
  // show changes into its own folder.
  const OutputTarget out = CheckOutputFile(o.out);
  if (!out.error.empty()) {
    std::fprintf(stderr, "qel-capture: %s\n", out.error.c_str());
    return exit_code(ExitCode::OutputFailed);
  }
  const fs::path& target = out.path;
  capture_remove_stale_partials(target);
  const fs::path partial = target.parent_path() / (capture_partial_prefix(target) + std::to_string(getpid()));
  int status = o.join.empty() ? capture_record(o, partial, target) : capture_join(pieces, partial, target);
  std::error_code ec;
  if (status == 0) {
    fs::rename(partial, target, ec);
    if (ec) {
      std::fprintf(stderr, "qel-capture: cannot rename %s to %s: %s\n", partial.c_str(), target.c_str(),
                   ec.message().c_str());
      status = exit_code(ExitCode::OutputFailed);
    }
  }
  if (status != 0) fs::remove(partial, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return RunToolMain("qel-capture", exit_code(ExitCode::OutputFailed), capture_main, argc, argv);
}

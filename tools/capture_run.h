// The loop of qel-capture: every frame of the span drawn by the show's own
// one-frame function and encoded with its share of the music, the encoder
// working on frame k while frame k + 1 is drawn.
//
//   CaptureRun run{.fps = 60, .from = 0, .to = SHOW_LENGTH_MS};
//   CaptureRunFrames(run);                 // frame count and audio samples
//   CaptureRunPiece(run, k, n);            // or only the k-th of n spans
//   CaptureShow(enc, &music, run, stop, progress);
//
// Frame k is drawn at show time from + round(k x 1000 / fps) while that is
// below `to`. The drawing thread draws frame k + 1 into the context while a
// second thread encodes frame k and the music up to the start of frame k + 1;
// two picture buffers go back and forth between them, so memory stays flat
// and the frames reach the encoder in order, exactly as drawn.
//
// A piece (qel-capture --segment K/N) is the frames [first, end) of the run:
// the K-th of N consecutive spans split at frame boundaries, frame k of the
// whole run at k x frames / N for k = K - 1 .. K; together the pieces are
// every frame once. Its picture times start again at 0 in its file, and it
// has no sound: the join writes the whole span's music once.
#pragma once

#include "capture_encoder.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <vector>

struct CaptureRun {
  uint32_t fps = 60;
  uint32_t from = 0;
  uint32_t to = 0;
  uint64_t frames = 0;  // set by CaptureRunFrames
  int64_t samples = 0;  // music samples of the whole span, set by CaptureRunFrames
  uint64_t first = 0;   // the frames drawn: [first, end), all of them unless a piece
  uint64_t end = 0;
};

void CaptureRunFrames(CaptureRun& run);
// The music from output sample `sent` up to `upto` into the encoder (nothing
// when `upto` is not past it); `sent` moves on. `buffers` are the left and
// right samples' room, reused from call to call.
void CaptureMusicUpTo(CaptureEncoder& enc, CaptureMusic& music, int64_t& sent, int64_t upto,
                      std::vector<float> (&buffers)[2]);
// The k-th (1 to n) of n pieces of a run whose frames are counted.
void CaptureRunPiece(CaptureRun& run, uint32_t k, uint32_t n);

// Draws and encodes the frames of `run` (the show already open and sought to
// its first frame, see ShowSeekRun), then the rest of the music when `music`
// is given, and closes the encoder. `progress` is called after each frame is
// drawn with the frames done and the frame's show time. False when `stop`
// became non-zero first (the encoder is then left open for CaptureFree). An encoding failure throws
// CaptureError after both threads have stopped.
bool CaptureShow(CaptureEncoder& enc, CaptureMusic* music, const CaptureRun& run,
                 const volatile std::sig_atomic_t& stop,
                 const std::function<void(uint64_t done, uint32_t t)>& progress);

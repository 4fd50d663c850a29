// The capture loop, drawing and encoding side by side. See capture_run.h.
#include "capture_run.h"

#include "headless.h"
#include "timeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void CaptureRunFrames(CaptureRun& run) {
  // The first k whose time reaches `to`, counted in 64 bits (from + k x 1000
  // / fps may pass the largest show time) from a k a few frames below it.
  const uint64_t span = uint64_t{run.to - run.from} * run.fps / 1000;
  uint64_t frames = span > 2 ? span - 2 : 0;
  while (uint64_t{run.from} + static_cast<uint64_t>(ShowNearest(static_cast<double>(frames) * 1000.0 / run.fps)) <
         run.to)
    ++frames;
  run.frames = frames;
  run.samples = int64_t{run.to - run.from} * CAPTURE_AUDIO_RATE / 1000;
  run.first = 0;
  run.end = frames;
}

void CaptureRunPiece(CaptureRun& run, uint32_t k, uint32_t n) {
  run.first = run.frames * (k - 1) / n;
  run.end = run.frames * k / n;
}

void CaptureMusicUpTo(CaptureEncoder& enc, CaptureMusic& music, int64_t& sent, int64_t upto,
                      std::vector<float> (&buffers)[2]) {
  if (upto <= sent) return;
  const auto n = static_cast<size_t>(upto - sent);
  buffers[0].resize(n);
  buffers[1].resize(n);
  CaptureMusicRead(music, buffers[0].data(), buffers[1].data(), static_cast<int>(n));
  CaptureAudio(enc, buffers[0].data(), buffers[1].data(), static_cast<int>(n));
  sent = upto;
}

namespace {

// Two picture buffers handed between the drawing thread and the encoding
// thread: `drawn` counts the frames read back, `encoded` those encoded.
// Frame k lives in picture k % 2.
struct Handover {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> picture[2];
  uint64_t drawn = 0;
  uint64_t encoded = 0;
  bool finished = false;  // no frame comes after `drawn`
  bool failed = false;
  std::exception_ptr error;
};

// The encoding thread: each drawn frame in order, with the music up to the
// start of the next frame, in step with the picture.
void encode_frames(CaptureEncoder& enc, CaptureMusic* music, const CaptureRun& run, Handover& h) {
  std::vector<float> buffers[2];
  int64_t sent = 0;
  const uint64_t count = run.end - run.first;
  try {
    for (uint64_t k = 0;; ++k) {
      {
        std::unique_lock<std::mutex> l(h.lock);
        h.changed.wait(l, [&] { return h.drawn > k || h.finished; });
        if (h.drawn <= k) break;
      }
      CaptureVideoFrame(enc, h.picture[k % 2].data());
      const int64_t upto =
          std::min<int64_t>(run.samples, static_cast<int64_t>((k + 1) * CAPTURE_AUDIO_RATE / run.fps));
      if (music) CaptureMusicUpTo(enc, *music, sent, upto, buffers);
      {
        std::lock_guard<std::mutex> l(h.lock);
        h.encoded = k + 1;
      }
      h.changed.notify_all();
    }
    bool complete = false;
    {
      std::lock_guard<std::mutex> l(h.lock);
      complete = h.drawn == count;
    }
    if (complete) {
      if (music) CaptureMusicUpTo(enc, *music, sent, run.samples, buffers);
      CaptureClose(enc);
    }
  } catch (...) {
    std::lock_guard<std::mutex> l(h.lock);
    h.failed = true;
    h.error = std::current_exception();
  }
  h.changed.notify_all();
}

}  // namespace

bool CaptureShow(CaptureEncoder& enc, CaptureMusic* music, const CaptureRun& run,
                 const volatile std::sig_atomic_t& stop,
                 const std::function<void(uint64_t done, uint32_t t)>& progress) {
  Handover h;
  for (std::vector<uint8_t>& p : h.picture) p.resize(HeadlessFrameBytes());
  std::thread encoder(encode_frames, std::ref(enc), music, std::cref(run), std::ref(h));

  const uint64_t count = run.end - run.first;
  for (uint64_t k = 0; k < count && !stop; ++k) {
    const uint32_t t = ShowFrameTime(run.from, run.first + k, run.fps);
    HeadlessDraw(t);
    {
      // Picture k % 2 is free once frame k - 2 is encoded.
      std::unique_lock<std::mutex> l(h.lock);
      h.changed.wait(l, [&] { return h.encoded + 2 > k || h.failed; });
      if (h.failed) break;
    }
    HeadlessReadPixels(h.picture[k % 2], enc.bgra ? HeadlessPixels::Bgra : HeadlessPixels::Rgba);
    {
      std::lock_guard<std::mutex> l(h.lock);
      h.drawn = k + 1;
    }
    h.changed.notify_all();
    if (progress) progress(k + 1, t);
  }
  {
    std::lock_guard<std::mutex> l(h.lock);
    h.finished = true;
  }
  h.changed.notify_all();
  encoder.join();
  if (h.error) std::rethrow_exception(h.error);
  return h.drawn == count;
}

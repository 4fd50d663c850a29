// Image decoding on worker threads. See texture_prefetch.h.
#include "texture_prefetch.h"

#include "TL.h"
#include "jobs.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

// A job goes from Waiting to Decoding to Done to Taken, or straight from Waiting to Taken when the
// caller asks before a worker has picked it up. Workers start only Waiting jobs, so that shortcut
// keeps a file from being decoded twice.
enum class JobState { Waiting, Decoding, Done, Taken };

struct Job {
  std::string path;
  JobState state = JobState::Waiting;
  txBitmap* image = nullptr;
};

struct Prefetch {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Job> jobs;
  int decoders = 0;  // decoding tasks given to the workers (jobs.h) and not yet ended
  int ahead = 0;     // decoded images not yet taken
  bool stop = false;
};

// Never destroyed: FinishPrefetch may run at exit after the statics are gone.
Prefetch& state() {
  static Prefetch* p = new Prefetch;
  return *p;
}

bool is_dds(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dds";
}

bool is_waiting(const Job& j) { return j.state == JobState::Waiting; }
bool is_decoding(const Job& j) { return j.state == JobState::Decoding; }

// One decoding task: the waiting files in order, until none is left.
void decode() {
  Prefetch& p = state();
  std::unique_lock lock(p.mutex);
  for (;;) {
    p.changed.wait(lock, [&] {
      return p.stop || p.ahead < PREFETCH_AHEAD || std::none_of(p.jobs.begin(), p.jobs.end(), is_waiting);
    });
    const auto job = std::find_if(p.jobs.begin(), p.jobs.end(), is_waiting);
    if (p.stop || job == p.jobs.end()) break;
    const size_t index = static_cast<size_t>(job - p.jobs.begin());
    job->state = JobState::Decoding;
    // As TXLOAD passes it, at most 255 bytes, but from this thread's own
    // copy: TXLOAD's string buffer is shared.
    const std::string path = job->path.substr(0, 255);
    lock.unlock();
    txBitmap* image = TXLOADPROC(path.c_str());
    lock.lock();
    // The job list does not change while decoders run.
    Job& done = p.jobs[index];
    done.image = image;
    done.state = JobState::Done;
    ++p.ahead;
    p.changed.notify_all();
  }
  --p.decoders;
  p.changed.notify_all();
}

}  // namespace

void PrefetchTextures(std::vector<std::string> paths, int threads) {
  FinishPrefetch();
  if (!TXLOADPROC || !TXFREE) return;  // the texture loader is not open
  Prefetch& p = state();
  // Registered after the jobs' own exit handler, so it runs before it and
  // the decoding stops before the workers are joined.
  static const bool registered = std::atexit(FinishPrefetch) == 0;
  (void)registered;
  {
    std::lock_guard lock(p.mutex);
    p.stop = false;
    p.ahead = 0;
    p.jobs.clear();
    for (std::string& path : paths)
      if (!is_dds(path)) p.jobs.push_back({std::move(path)});
    p.decoders = std::max(threads, 0);
  }
  for (int i = 0; i < threads; ++i) JobsRun(decode);
}

txBitmap* TakePrefetchedImage(std::string_view path) {
  Prefetch& p = state();
  std::unique_lock lock(p.mutex);
  const auto job = std::find_if(p.jobs.begin(), p.jobs.end(), [&](const Job& j) { return j.path == path; });
  if (job == p.jobs.end() || job->state == JobState::Taken) return nullptr;
  if (job->state == JobState::Waiting) {
    job->state = JobState::Taken;  // the caller decodes it
    p.changed.notify_all();        // a decoder may have nothing left
    return nullptr;
  }
  p.changed.wait(lock, [&] { return job->state == JobState::Done; });
  job->state = JobState::Taken;
  --p.ahead;
  p.changed.notify_all();
  txBitmap* image = job->image;
  job->image = nullptr;
  return image;
}

void WaitForPrefetch() {
  Prefetch& p = state();
  std::unique_lock lock(p.mutex);
  p.changed.wait(lock, [&] {
    const bool busy = std::any_of(p.jobs.begin(), p.jobs.end(), is_decoding);
    const bool waiting = std::any_of(p.jobs.begin(), p.jobs.end(), is_waiting);
    return p.decoders == 0 || (!busy && (!waiting || p.ahead >= PREFETCH_AHEAD));
  });
}

void FinishPrefetch() {
  Prefetch& p = state();
  std::unique_lock lock(p.mutex);
  p.stop = true;
  p.changed.notify_all();
  p.changed.wait(lock, [&] { return p.decoders == 0; });
  for (Job& j : p.jobs)
    if (j.image) TXFREE(&j.image);
  p.jobs.clear();
  p.ahead = 0;
}

// Chunks prepared on a worker thread. See chunk_pipeline.h.
#include "chunk_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

struct Worker {
  std::mutex mutex;
  std::condition_variable changed;
  const std::function<void(size_t)>* prepare = nullptr;  // the job; null when idle
  size_t count = 0;       // chunks of the job
  size_t prepared = 1;    // chunks prepared so far (chunk 0 is the caller's)
  std::exception_ptr failed;
  std::thread thread;
};

// Never destroyed: the worker may still wait when the process exits.
Worker& worker() {
  static Worker* w = [] {
    auto* made = new Worker;
    made->thread = std::thread([made] {
      Worker& self = *made;
      std::unique_lock lock(self.mutex);
      for (;;) {
        self.changed.wait(lock, [&] { return self.prepare && self.prepared < self.count && !self.failed; });
        const size_t k = self.prepared;
        lock.unlock();
        std::exception_ptr failed;
        try {
          (*self.prepare)(k);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed)
          self.failed = failed;
        else
          ++self.prepared;
        self.changed.notify_all();
      }
    });
    made->thread.detach();
    return made;
  }();
  return *w;
}

}  // namespace

void PipelineChunks(size_t count, const std::function<void(size_t)>& prepare, const std::function<void(size_t)>& use) {
  if (count == 0) return;
  if (count == 1) {
    prepare(0);
    use(0);
    return;
  }
  Worker& w = worker();
  {
    std::lock_guard lock(w.mutex);
    w.prepare = &prepare;
    w.count = count;
    w.prepared = 1;
    w.failed = nullptr;
  }
  w.changed.notify_all();
  // The worker is stopped (its job taken away) on every way out.
  auto stop = [&] {
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return w.prepared >= w.count || w.failed; });
    w.prepare = nullptr;
    w.count = 0;
  };
  try {
    prepare(0);
    use(0);
    for (size_t k = 1; k < count; ++k) {
      {
        // A chunk prepared before a later one failed is still used.
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.prepared > k || w.failed; });
        if (w.prepared <= k) break;
      }
      use(k);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (w.failed) std::rethrow_exception(w.failed);
}

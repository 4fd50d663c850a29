// The engine's worker threads. See jobs.h.
#include "jobs.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct JobsState {
  std::mutex mutex;
  std::condition_variable work;      // a task given, or the stop
  std::condition_variable progress;  // a chunk prepared, a part run, a pipeline's worker done
  std::deque<std::function<void()>> tasks;  // given, not yet taken by a worker
  std::vector<std::thread> workers;
  size_t idle = 0;    // workers waiting for a task
  bool stop = false;  // set by ResetJobs: the workers end when no task is left
  pid_t owner = 0;    // the process that started the workers (not a forked child)
};

// Never destroyed, so that no thread is left unjoined in a destroyed record
// where the exit handler cannot join: in a forked child (which has the record
// but not the threads) and when a job itself ends the process.
JobsState& Jobs = *new JobsState;

void reset_at_exit() {
  if (Jobs.owner == getpid()) ResetJobs();
}

// Registered while the program starts, so the owners of long tasks, who
// register their own stops later, run theirs first.
const bool kResetAtExit = std::atexit(reset_at_exit) == 0;

void work() {
  std::unique_lock lock(Jobs.mutex);
  for (;;) {
    ++Jobs.idle;
    Jobs.work.wait(lock, [] { return Jobs.stop || !Jobs.tasks.empty(); });
    --Jobs.idle;
    if (Jobs.tasks.empty()) return;
    std::function<void()> task = std::move(Jobs.tasks.front());
    Jobs.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

bool on_worker() {
  std::lock_guard lock(Jobs.mutex);
  const std::thread::id self = std::this_thread::get_id();
  const auto is_self = [&](const std::thread& t) { return t.get_id() == self; };
  return std::any_of(Jobs.workers.begin(), Jobs.workers.end(), is_self);
}

// f(i), and what it threw.
std::exception_ptr run_caught(const std::function<void(size_t)>& f, size_t i) {
  try {
    f(i);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// One pipeline's progress, guarded by Jobs.mutex.
struct Chunks {
  size_t count = 0;
  size_t prepared = 1;    // chunks prepared so far (chunk 0 is the caller's)
  bool preparing = true;  // the worker may still touch this record
  bool cancel = false;    // the caller stopped: prepare no more
  std::exception_ptr failed;
};

void prepare_chunks(Chunks& c, const std::function<void(size_t)>& prepare) {
  std::unique_lock lock(Jobs.mutex);
  for (size_t k = 1; k < c.count && !c.failed && !c.cancel; ++k) {
    lock.unlock();
    const std::exception_ptr failed = run_caught(prepare, k);
    lock.lock();
    if (failed)
      c.failed = failed;
    else
      c.prepared = k + 1;
    lock.unlock();
    Jobs.progress.notify_all();
    lock.lock();
  }
  // The last touch of `c`: the caller may return as soon as it sees it.
  c.preparing = false;
  lock.unlock();
  Jobs.progress.notify_all();
}

// One parallel-for's indices, guarded by Jobs.mutex; shared with the worker,
// which may come to it after the caller has returned.
struct Parts {
  size_t count = 0;
  size_t next = 0;     // the next index to run
  size_t running = 0;  // indices taken and not yet run
  std::exception_ptr failed;
};

// Runs index `i`, taken under the lock, which is held again afterwards.
void run_part(Parts& p, const std::function<void(size_t)>& body, size_t i, std::unique_lock<std::mutex>& lock) {
  ++p.running;
  lock.unlock();
  const std::exception_ptr failed = run_caught(body, i);
  lock.lock();
  if (failed && !p.failed) p.failed = failed;
  --p.running;
}

void run_parts(Parts& p, const std::function<void(size_t)>& body) {
  std::unique_lock lock(Jobs.mutex);
  while (p.next < p.count && !p.failed) run_part(p, body, p.next++, lock);
  lock.unlock();
  Jobs.progress.notify_all();
}

}  // namespace

void JobsRun(std::function<void()> task) {
  {
    std::lock_guard lock(Jobs.mutex);
    Jobs.tasks.push_back(std::move(task));
    if (Jobs.tasks.size() > Jobs.idle) {
      Jobs.workers.emplace_back(work);
      Jobs.owner = getpid();
    }
  }
  Jobs.work.notify_one();
}

void JobsPipeline(size_t count, const std::function<void(size_t)>& prepare, const std::function<void(size_t)>& use) {
  if (count == 0) return;
  if (count == 1) {
    prepare(0);
    use(0);
    return;
  }
  Chunks c;
  c.count = count;
  JobsRun([&c, &prepare] { prepare_chunks(c, prepare); });
  // The worker is stopped (and done with `c`) on every way out.
  auto stop = [&] {
    std::unique_lock lock(Jobs.mutex);
    c.cancel = true;
    Jobs.progress.wait(lock, [&] { return !c.preparing; });
  };
  try {
    prepare(0);
    use(0);
    for (size_t k = 1; k < count; ++k) {
      {
        std::unique_lock lock(Jobs.mutex);
        Jobs.progress.wait(lock, [&] { return c.prepared > k || c.failed; });
        if (c.prepared <= k) break;
      }
      use(k);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (c.failed) std::rethrow_exception(c.failed);
}

void JobsParallelFor(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  auto p = std::make_shared<Parts>();
  p->count = count;
  p->next = 1;  // index 0 is the caller's
  if (count > 1) JobsRun([p, &body] { run_parts(*p, body); });
  {
    std::unique_lock lock(Jobs.mutex);
    run_part(*p, body, 0, lock);
  }
  run_parts(*p, body);
  std::unique_lock lock(Jobs.mutex);
  // Every index is taken once run_parts returns; wait for those still running.
  Jobs.progress.wait(lock, [&] { return p->running == 0; });
  if (p->failed) std::rethrow_exception(p->failed);
}

void ResetJobs() {
  if (on_worker()) return;  // a worker cannot join itself
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(Jobs.mutex);
    Jobs.stop = true;
    workers.swap(Jobs.workers);
  }
  Jobs.work.notify_all();
  for (std::thread& t : workers) t.join();
  std::lock_guard lock(Jobs.mutex);
  Jobs.stop = false;
  Jobs.owner = 0;
}

// The engine's workers: chunks prepared on a worker and used in order on the
// caller's thread, a parallel-for shared with a worker, and the workers
// joined by the reset and at exit.
#include "jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Set when a thread that touched its mark has ended (its thread-local
// objects are destroyed before the thread ends, so before a join returns).
std::atomic<int> MarkedThreadsEnded{0};

struct EndMark {
  bool touched = false;
  ~EndMark() {
    if (!touched) return;
    ++MarkedThreadsEnded;
    std::fputs("a worker ended\n", stderr);
  }
};
thread_local EndMark Mark;

// Chunk 1 of a pipeline runs on a worker: mark that worker.
void mark_a_worker() {
  JobsPipeline(2, [](size_t k) { Mark.touched = k == 1; }, [](size_t) {});
}

// A latch with a generous time-out, to wait for another thread.
struct Latch {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
  }
};

}  // namespace

TEST(ChunkPipeline, EveryChunkIsUsedInOrderAfterItsPreparation) {
  for (size_t count : {0u, 1u, 2u, 7u, 64u}) {
    std::vector<size_t> prepared(count, 0);
    std::vector<size_t> used;
    std::atomic<int> off_thread{0};
    const std::thread::id caller = std::this_thread::get_id();
    JobsPipeline(
        count,
        [&](size_t k) {
          prepared[k] = k * k + 1;
          if (std::this_thread::get_id() != caller) ++off_thread;
        },
        [&](size_t k) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(prepared[k], k * k + 1) << "chunk " << k << " of " << count;
          used.push_back(k);
        });
    ASSERT_EQ(used.size(), count);
    for (size_t k = 0; k < count; ++k) EXPECT_EQ(used[k], k);
    EXPECT_EQ(off_thread.load(), count > 1 ? static_cast<int>(count) - 1 : 0) << "chunk 0 is the caller's";
  }
}

TEST(ChunkPipeline, AFailedPreparationIsThrownToTheCallerAndTheWorkerGoesOn) {
  for (size_t failing : {0u, 3u}) {
    std::vector<size_t> used;
    EXPECT_THROW(JobsPipeline(
                     6,
                     [&](size_t k) {
                       if (k == failing) throw std::runtime_error("chunk");
                     },
                     [&](size_t k) {
                       // Slower than the worker: it reaches the failing chunk
                       // while chunks before it still wait to be used.
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                       used.push_back(k);
                     }),
                 std::runtime_error);
    EXPECT_EQ(used.size(), failing) << "only the chunks before the failed one are used";
  }
  size_t uses = 0;
  JobsPipeline(5, [](size_t) {}, [&](size_t) { ++uses; });
  EXPECT_EQ(uses, 5u);
}

// Every index runs once, all have run when the call returns, and a worker
// runs some of them at the same time as the caller: index 0, the caller's,
// waits until an index has run on another thread.
TEST(JobsParallelFor, EveryIndexRunsOnceSharedWithAWorker) {
  for (size_t count : {0u, 1u, 2u, 7u, 300u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    const std::thread::id caller = std::this_thread::get_id();
    Latch off_thread;
    bool waited = true;
    JobsParallelFor(count, [&](size_t i) {
      ++runs[i];
      if (std::this_thread::get_id() != caller) off_thread.release();
      if (i == 0 && count > 1) waited = off_thread.wait();
      if (i == 0) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
      }
    });
    EXPECT_TRUE(waited) << "no index ran on a worker";
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
  }
}

TEST(JobsParallelFor, AFailedIndexIsThrownAfterTheOthersStopped) {
  std::atomic<int> running{0};
  EXPECT_THROW(JobsParallelFor(64,
                               [&](size_t i) {
                                 ++running;
                                 if (i == 5) {
                                   --running;
                                   throw std::runtime_error("index");
                                 }
                                 std::this_thread::yield();
                                 --running;
                               }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0) << "an index still ran after the call";
  std::atomic<int> runs{0};
  JobsParallelFor(10, [&](size_t) { ++runs; });
  EXPECT_EQ(runs.load(), 10);
}

// The reset waits for the tasks given, ends and joins the workers, and the
// next job starts a worker again.
TEST(Jobs, TheResetJoinsTheWorkersAndJobsGoOnAfterIt) {
  ResetJobs();  // no workers: nothing to do
  mark_a_worker();
  Latch go;
  std::atomic<bool> task_done{false};
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> task_off_thread{false};
  JobsRun([&] {
    task_off_thread = std::this_thread::get_id() != caller;
    if (!go.wait()) return;
    Mark.touched = true;
    task_done = true;
  });
  const int ended_before = MarkedThreadsEnded.load();
  go.release();
  ResetJobs();
  EXPECT_TRUE(task_done.load()) << "the reset waits for the tasks given";
  EXPECT_TRUE(task_off_thread.load());
  EXPECT_GT(MarkedThreadsEnded.load(), ended_before) << "the workers have ended";

  std::atomic<int> off_thread{0};
  JobsPipeline(
      4, [&](size_t) { off_thread += std::this_thread::get_id() != caller; }, [](size_t) {});
  EXPECT_EQ(off_thread.load(), 3) << "a new worker after the reset";
  const int ended = MarkedThreadsEnded.load();
  mark_a_worker();
  ResetJobs();
  ResetJobs();  // twice is the same as once
  EXPECT_EQ(MarkedThreadsEnded.load(), ended + 1);
}

// Leaving the process (here through std::exit, as every failure path
// does) joins the workers: the worker's thread-local mark is destroyed, which
// a thread still running when the process ends never does.
TEST(Jobs, TheWorkersAreJoinedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        mark_a_worker();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "a worker ended");
}

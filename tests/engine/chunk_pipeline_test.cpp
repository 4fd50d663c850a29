// Chunks prepared on the worker thread and used in order on the caller's.
#include "chunk_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ChunkPipeline, EveryChunkIsUsedInOrderAfterItsPreparation) {
  for (size_t count : {0u, 1u, 2u, 7u, 64u}) {
    std::vector<size_t> prepared(count, 0);
    std::vector<size_t> used;
    // Atomic because the preparation callback may run on the worker while this thread owns the
    // counter.
    std::atomic<int> off_thread{0};
    const std::thread::id caller = std::this_thread::get_id();
    PipelineChunks(
        count,
        [&](size_t k) {
          // k * k + 1 is never 0, the initial value, so a chunk used before its preparation fails
          // the check in the use callback: chunk 0 gives 1, chunk 3 gives 10.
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
    // Counts 0 and 1 both expect 0 here, without the -1 that plain subtraction gives for 0; count
    // 7 expects 6.
    EXPECT_EQ(off_thread.load(), count > 1 ? static_cast<int>(count) - 1 : 0) << "chunk 0 is the caller's";
  }
}

TEST(ChunkPipeline, AFailedPreparationIsThrownToTheCallerAndTheWorkerGoesOn) {
  // Chunk 0 fails on the caller's own thread, chunk 3 on the worker, so both routes of the
  // exception are covered.
  for (size_t failing : {0u, 3u}) {
    std::vector<size_t> used;
    EXPECT_THROW(PipelineChunks(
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
  // A full run after both failures shows that neither left an error or a stopped worker behind.
  size_t uses = 0;
  PipelineChunks(5, [](size_t) {}, [&](size_t) { ++uses; });
  EXPECT_EQ(uses, 5u);
}

// Preparing chunks of work on a second thread while the calling thread uses
// the chunks already prepared.
//
//   PipelineChunks(4, prepare, use);
//
// runs prepare(0) on the calling thread and prepare(1), prepare(2), ... in
// order on one worker thread; the calling thread runs use(0), use(1), ... in
// order, each as soon as its chunk is prepared, so that preparing chunk k+1
// overlaps using chunk k. `prepare` must not touch what `use` touches but
// through its own chunk, and must make no GL call (the worker has no
// context); `use` runs on the calling thread only. An exception thrown by a
// `prepare` is thrown again from PipelineChunks once the worker has stopped
// on it (the chunks after it are not prepared, none is used after it).
//
// The worker is one thread for the whole process, started on first use, and
// PipelineChunks is for one calling thread at a time.
#pragma once

#include <cstddef>
#include <functional>

void PipelineChunks(size_t count, const std::function<void(size_t)>& prepare, const std::function<void(size_t)>& use);

// Work on worker threads beside the calling thread: the engine's one thread
// pool, for work that needs no GL context.
//
//   JobsPipeline(4, prepare, use);  // prepare(k + 1) on a worker while use(k) runs here
//   JobsParallelFor(2, part);       // part(0), part(1) shared with a worker; back when all ran
//   JobsRun(task);                  // task() on a worker; the caller does not wait
//   ResetJobs();                    // waits for every task, joins the workers
//
// The one rule, for every job (a pipeline's `prepare`, a parallel-for's
// `body`, a task of JobsRun): it makes no GL call (the workers have no
// context) and calls none of the functions of this header (nor what calls
// them: DrawObjectCopies, CopiesThatShow, PrefetchTextures, FinishPrefetch);
// it touches what the calling thread touches meanwhile only through its own
// index.
//
// JobsPipeline(count, prepare, use) runs prepare(0) on the calling thread and
// prepare(1), prepare(2), ... in order on one worker; the calling thread runs
// use(0), use(1), ... in order, each as soon as its chunk is prepared, so that
// preparing chunk k+1 overlaps using chunk k. `use` runs on the calling
// thread only. An exception thrown by a `prepare` is thrown again once the
// worker has stopped on it (the chunks after it are not prepared, none is
// used after it; the chunks prepared before it are used).
//
// JobsParallelFor(count, body) runs body(0) ... body(count - 1), each once,
// shared between the calling thread (body(0) is its own) and one worker, and
// returns when all have run; the first exception thrown by a `body` is thrown
// again then (the indices not yet started are left out).
//
// JobsRun(task) runs `task` on a worker that has nothing else to do, starting
// one when none has. A task must not throw, and must end by itself: its owner
// stops it before ResetJobs (as FinishPrefetch stops the image decoding).
//
// The workers are started on first use and kept for the next jobs. Any
// thread may give jobs; each call waits only for its own work. ResetJobs is
// the reset and the shut-down, for when no other thread gives jobs: it waits
// for the tasks given, stops and joins the workers and leaves the pool as at
// the start (the next job starts a worker again). The show's end and the
// tools run it, and it runs at exit on every other way out of the process.
#pragma once

#include <cstddef>
#include <functional>

void JobsPipeline(size_t count, const std::function<void(size_t)>& prepare, const std::function<void(size_t)>& use);
void JobsParallelFor(size_t count, const std::function<void(size_t)>& body);
void JobsRun(std::function<void()> task);
void ResetJobs();

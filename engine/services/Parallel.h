// Loops over independent items run side by side on the processor's cores.
// Each item must write only its own results, so that nothing computed
// depends on how many threads share the work or in which order they finish.
#pragma once

#include "numerics/ParallelLoop.h"

#include <functional>
#include <memory>
#include <thread>

namespace yol {

// The threads a loop may take: the processors this process may run on (so
// that a run confined to two cores, as by taskset, takes two), and no more
// than LimitWorkers allows.
int Workers();

// Holds Workers() to at most limit (at least 1); 0 lifts the limit, as does
// the process-state reset. A run sets it from its estimate of the address
// space each thread takes, before its loops start.
void LimitWorkers(int limit);

// The number of threads ParallelFor(count, body, threads) runs on: Workers()
// when threads is 0 or less, never more than count (0 when count is 0).
int ThreadsFor(int count, int threads = 0);

// body(i) for every i in [0, count), on ThreadsFor(count, threads) threads,
// items handed out in turn. Returns when every item is done; an exception
// from an item is thrown on here once all have stopped. Where the system
// cannot start a thread (the user's process limit, no address space for its
// stack), the loop goes on with those it has, down to the calling thread
// alone.
void ParallelFor(int count, const std::function<void(int)>& body, int threads = 0);

// The same, body(i, worker) also told which thread runs the item: worker is
// in [0, ThreadsFor(count, threads)), and one worker's items run one after
// another, so that each worker may keep scratch storage of its own.
void ParallelForWorkers(int count, const std::function<void(int, int)>& body, int threads = 0);

// Threads kept for a sequence of short loops (the steps of a factorisation,
// the rows of a matrix, for every evaluation of a search), so that a loop
// costs a wake-up rather than the start of its threads. The caller's thread
// takes items too; the others start with the first loop of more than one
// item and end with the pool (those the system gives: the calling thread
// alone, if need be). Items are handed out in turn. One loop at a time: Run
// is not called from two threads at once, nor from within an item. Every
// loop of this file runs on such a pool: ParallelForWorkers on one of its
// own, ServedParallelFor on one whose threads leave the caller to serve.
class WorkerPool : public ParallelLoop {
 public:
  // Workers() threads when threads is 0 or less.
  explicit WorkerPool(int threads = 0);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return threads_; }
  // body(i) for every i in [0, count) on at most Threads() threads. Returns
  // when every item is done; an exception from an item is thrown on here
  // once all have stopped (the items not yet begun are skipped).
  void Run(int count, const std::function<void(int)>& body) override;
  // The same, body(i, worker) told which thread runs the item: worker is in
  // [0, Threads()), 0 the calling thread, and one worker's items run one
  // after another.
  void RunWorkers(int count, const std::function<void(int, int)>& body);
  // body(i, worker) on the pool's threads but the caller's (worker in
  // [0, Threads() - 1)), while the calling thread calls serve at once and
  // then after each wait of wait_seconds until every item is done. Once
  // serve returns true no further item starts (those in hand finish) and
  // the result is false. Where no thread could be started the items run on
  // the calling thread, serve after each. An item's exception is thrown on
  // here once the others have stopped.
  bool RunServed(int count, const std::function<void(int, int)>& body,
                 const std::function<bool()>& serve, double wait_seconds);

 private:
  struct State;
  // Starts the threads at the first loop; false when there are none beside
  // the caller's.
  bool Start();
  // Publishes the loop to the threads.
  void Publish(int count, const std::function<void(int, int)>& body);
  int threads_;
  std::unique_ptr<State> state_;
};

// Starts thread on body; false, with thread left empty, when the system
// cannot create a thread (std::thread's std::system_error). Every thread
// of the loops and pipelines starts here, so that each can go on with fewer.
bool StartThread(std::thread& thread, std::function<void()> body);

// For tests: the next allowed threads start, then every one fails as at the
// user's process limit; negative (the default, and after the process-state
// reset): as the system allows.
void SetThreadStarts(int allowed);

}  // namespace yol

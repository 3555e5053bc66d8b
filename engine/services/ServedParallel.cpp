/*
 * Chooses between the plain worker loop, when there is no serve, and a pool whose calling thread
 * serves; the item count caps the workers.
 */
#include "engine/services/ServedParallel.h"

#include "engine/services/Parallel.h"

namespace yol {

bool ServedParallelFor(int count, const std::function<void(int, int)>& body,
                       const ServeCaller& serve, double wait_seconds, int threads) {
  if (!serve) {
    ParallelForWorkers(count, body, threads);
    return true;
  }
  threads = ThreadsFor(count, threads);
  // With count 0 ThreadsFor gives 0, so serve is never called and the loop reports it ran to the
  // end.
  if (threads == 0) return true;
  // The threads workers beside the caller's, which serves.
  WorkerPool pool(threads + 1);
  return pool.RunServed(count, body, serve, wait_seconds);
}

}  // namespace yol

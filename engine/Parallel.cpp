/*
 * Runs body(i) for every index on a pool of threads that each take the next index from one shared
 * atomic counter. The calling thread works as one of the pool. The first exception is kept, and it
 * is rethrown once every thread has joined.
 */
#include "engine/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace yol {

int Workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only the CPUs in this process's affinity mask are counted. If that call fails, the hardware
  // thread count is used, raised to 1 because it can report 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelFor(int count, const std::function<void(int)>& body, int threads) {
  if (count <= 0) return;
  if (threads <= 0) threads = Workers();
  threads = std::min(threads, count);
  if (threads == 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<int> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        // Setting the counter to count makes each thread's next fetch_add exceed the range, so no
        // new items start; items already running finish.
        next = count;  // the others stop at their next item
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace yol

#include "engine/services/Parallel.h"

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
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int ThreadsFor(int count, int threads) {
  if (count <= 0) return 0;
  if (threads <= 0) threads = Workers();
  return std::min(threads, count);
}

void ParallelForWorkers(int count, const std::function<void(int, int)>& body, int threads) {
  threads = ThreadsFor(count, threads);
  if (threads == 0) return;
  if (threads == 1) {
    for (int i = 0; i < count; ++i) body(i, 0);
    return;
  }
  std::atomic<int> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&](int worker) {
    for (int i; (i = next.fetch_add(1)) < count;) {
      try {
        body(i, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        next = count;  // the others stop at their next item
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

void ParallelFor(int count, const std::function<void(int)>& body, int threads) {
  ParallelForWorkers(
      count, [&body](int i, int) { body(i); }, threads);
}

}  // namespace yol

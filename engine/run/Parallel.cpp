/*
 * Spreads numbered items over worker threads. Workers counts the processors in the thread's
 * affinity mask, capped by LimitWorkers. ThreadsFor clamps a request to that and to count.
 * ParallelForWorkers hands items through a shared atomic counter to the calling thread (worker 0)
 * and to whatever threads StartThread manages to start. Both limits are process state that the
 * reset registration restores.
 */
#include "engine/run/Parallel.h"

#include "seam/ProcessState.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace yol {
namespace {

// Zero means Workers is not capped.
std::atomic<int> workerLimit{0};
// -1 lets every start through; n >= 0 allows n more starts, then refuses each one.
std::atomic<int> threadStarts{-1};
StateResetRegistration resetThreads([] {
  workerLimit = 0;
  threadStarts = -1;
});

}  // namespace

int Workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    processors = std::max(1, CPU_COUNT(&set));
  else
    processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int limit = workerLimit;
  return limit > 0 ? std::min(processors, limit) : processors;
}

void LimitWorkers(int limit) { workerLimit = std::max(limit, 0); }

int ThreadsFor(int count, int threads) {
  if (count <= 0) return 0;
  if (threads <= 0) threads = Workers();
  return std::min(threads, count);
}

bool StartThread(std::thread& thread, std::function<void()> body) {
  // A start refused by the test's count is refused before the system is asked.
  for (int left = threadStarts; left >= 0;) {
    if (left == 0) return false;
    // A failed exchange reloads left with the current count, so concurrent starts each take one
    // unit.
    if (threadStarts.compare_exchange_weak(left, left - 1)) break;
  }
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SetThreadStarts(int allowed) { threadStarts = allowed < 0 ? -1 : allowed; }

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
    // fetch_add gives each index to exactly one worker, so an item runs once and a free worker
    // takes the next.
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
  // The threads the system gives, up to threads - 1 beside this one; the
  // items go to whichever is free, so fewer only take longer.
  std::vector<std::thread> pool(threads - 1);
  int started = 0;
  // Stops at the first refused start, so worker numbers stay 1..started; with none started, worker
  // 0 runs every item.
  while (started < threads - 1 &&
         StartThread(pool[started], [&work, started] { work(started + 1); }))
    ++started;
  work(0);
  // The joins must come before the rethrow, since the threads still use this frame's next, error
  // and work.
  for (int t = 0; t < started; ++t) pool[t].join();
  if (error) std::rethrow_exception(error);
}

void ParallelFor(int count, const std::function<void(int)>& body, int threads) {
  ParallelForWorkers(
      count, [&body](int i, int) { body(i); }, threads);
}

}  // namespace yol

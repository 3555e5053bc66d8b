#include "engine/services/Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// ---------------------------------------------------------------- WorkerPool
namespace yol {
namespace {

// How long a waiting thread looks for work before it sleeps: longer than the
// gap between the loops of one factorisation, short beside a time slice.
constexpr auto kSpin = std::chrono::microseconds(50);

// Spins until ready() or kSpin has passed; true when ready.
template <class Ready>
bool SpinFor(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpin;
  for (int tries = 0;; ++tries) {
    if (ready()) return true;
    if ((tries & 63) == 63 && std::chrono::steady_clock::now() > end) return false;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

// One loop is published as a generation: its body, count and the next item
// to hand out. A thread joins a generation under the mutex (inside counts
// those still in it), so that the next loop is set up only when no thread
// can still reach for an item of the last one.
struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;  // a new generation, or the end
  std::condition_variable idle;  // a generation's items are done and no thread is inside
  std::atomic<std::uint64_t> generation{0};
  bool stop = false;
  const std::function<void(int)>* body = nullptr;
  int count = 0;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<int> inside{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::vector<std::thread> threads;

  // Takes items of the current generation until none is left.
  void Work(const std::function<void(int)>& f, int n) {
    for (int i; (i = next.fetch_add(1)) < n;) {
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          f(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          failed = true;
        }
      }
      done.fetch_add(1);
    }
  }

  void Serve() {
    std::uint64_t seen = 0;
    for (;;) {
      SpinFor([&] { return generation.load() != seen; });
      const std::function<void(int)>* f;
      int n;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stop || generation.load() != seen; });
        if (stop) return;
        seen = generation.load();
        f = body;
        n = count;
        inside.fetch_add(1);
      }
      Work(*f, n);
      if (inside.fetch_sub(1) == 1) {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.notify_all();
      }
    }
  }
};

WorkerPool::WorkerPool(int threads)
    : threads_(threads > 0 ? threads : Workers()), state_(std::make_unique<State>()) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

void WorkerPool::Run(int count, const std::function<void(int)>& body) {
  if (count <= 0) return;
  State& s = *state_;
  if (threads_ == 1 || count == 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  if (s.threads.empty())
    for (int t = 1; t < threads_; ++t) s.threads.emplace_back([&s] { s.Serve(); });
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // A thread late for the last loop finds no item there: let it leave.
    s.idle.wait(lock, [&] { return s.inside.load() == 0; });
    s.body = &body;
    s.count = count;
    s.next = 0;
    s.done = 0;
    s.failed = false;
    s.error = nullptr;
    s.generation.fetch_add(1);
  }
  s.wake.notify_all();
  s.Work(body, count);
  if (!SpinFor([&] { return s.done.load() == count; })) {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&] { return s.done.load() == count; });
  }
  if (s.failed) {
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::rethrow_exception(s.error);
  }
}

}  // namespace yol

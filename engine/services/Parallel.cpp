#include "engine/services/Parallel.h"

#include "seam/ProcessState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <limits>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace yol {
namespace {

std::atomic<int> workerLimit{0};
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
  WorkerPool pool(threads);
  pool.RunWorkers(count, body);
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
// can still reach for an item of the last one. Every item handed out counts
// in done, also one skipped after a failure or a stop, so that the loop ends
// when done reaches its count.
struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;  // a new generation, or the end
  std::condition_variable idle;  // a generation's items are done and no thread is inside
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> stop{false};  // the pool ends: a spinning thread leaves at once
  const std::function<void(int, int)>* body = nullptr;
  int count = 0;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<int> inside{0};
  std::atomic<bool> skip{false};  // an item failed, or the loop was stopped
  std::exception_ptr error;
  std::vector<std::thread> threads;
  bool started = false;  // the threads were started (those the system gave)

  // Takes items of the current generation until none is left.
  void Work(const std::function<void(int, int)>& f, int n, int worker) {
    for (int i; (i = next.fetch_add(1)) < n;) {
      if (!skip.load(std::memory_order_relaxed)) {
        try {
          f(i, worker);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          skip = true;
        }
      }
      done.fetch_add(1);
    }
  }

  void Serve(int worker) {
    std::uint64_t seen = 0;
    for (;;) {
      SpinFor([&] { return stop.load() || generation.load() != seen; });
      const std::function<void(int, int)>* f;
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
      Work(*f, n, worker);
      if (inside.fetch_sub(1) == 1) {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.notify_all();
      }
    }
  }

  // Waits until every item of the loop of count items is done, at most the
  // seconds when they are finite; true when done.
  bool WaitDone(int n, double seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    auto ready = [&] { return done.load() == n; };
    if (!std::isfinite(seconds)) {
      idle.wait(lock, ready);
      return true;
    }
    return idle.wait_for(lock, std::chrono::duration<double>(seconds), ready);
  }

  void Rethrow() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (error) std::rethrow_exception(error);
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

bool WorkerPool::Start() {
  State& s = *state_;
  if (!s.started) {
    // A thread the system refuses leaves its share to the others and to the
    // calling thread.
    s.started = true;
    for (int t = 1; t < threads_; ++t) {
      std::thread thread;
      if (!StartThread(thread, [&s, t] { s.Serve(t); })) break;
      s.threads.push_back(std::move(thread));
    }
  }
  return !s.threads.empty();
}

void WorkerPool::Publish(int count, const std::function<void(int, int)>& body) {
  State& s = *state_;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // A thread late for the last loop finds no item there: let it leave.
    s.idle.wait(lock, [&] { return s.inside.load() == 0; });
    s.body = &body;
    s.count = count;
    s.next = 0;
    s.done = 0;
    s.skip = false;
    s.error = nullptr;
    s.generation.fetch_add(1);
  }
  s.wake.notify_all();
}

void WorkerPool::Run(int count, const std::function<void(int)>& body) {
  RunWorkers(count, [&body](int i, int) { body(i); });
}

void WorkerPool::RunWorkers(int count, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  State& s = *state_;
  if (threads_ == 1 || count == 1 || !Start()) {
    for (int i = 0; i < count; ++i) body(i, 0);
    return;
  }
  Publish(count, body);
  s.Work(body, count, 0);
  if (!SpinFor([&] { return s.done.load() == count; }))
    s.WaitDone(count, std::numeric_limits<double>::infinity());
  s.Rethrow();
}

bool WorkerPool::RunServed(int count, const std::function<void(int, int)>& body,
                           const std::function<bool()>& serve, double wait_seconds) {
  if (count <= 0) return true;
  State& s = *state_;
  if (threads_ == 1 || !Start()) {
    for (int i = 0; i < count; ++i) {
      body(i, 0);
      if (serve()) return false;
    }
    return true;
  }
  // The pool's threads are workers 1, 2, ...: the body sees them from 0.
  const std::function<void(int, int)> shifted = [&body](int i, int worker) { body(i, worker - 1); };
  Publish(count, shifted);
  bool stopped = false;
  // The caller is served while the items in hand finish after a stop too.
  do {
    if (serve() && !stopped) {
      stopped = true;
      s.skip = true;
    }
  } while (!s.WaitDone(count, wait_seconds));
  s.Rethrow();
  return !stopped;
}

}  // namespace yol

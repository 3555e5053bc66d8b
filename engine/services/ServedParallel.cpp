#include "engine/services/ServedParallel.h"

#include "engine/services/Parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace yol {
namespace {

// The items handed out in turn to the workers, the workers still running,
// and the first exception of an item.
class Items {
 public:
  Items(int count, const std::function<void(int, int)>& body) : count_(count), body_(body) {}

  void Work(int worker) {
    for (int i; (i = next_.fetch_add(1)) < count_;) {
      try {
        body_(i, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        Drop();
      }
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --running_;
    }
    finished_.notify_one();
  }
  // No further item is handed out.
  void Drop() { next_ = count_; }
  // A worker is about to start (by one) or could not (by minus one).
  void Count(int change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_ += change;
  }
  // True once every worker has ended, waiting at most the seconds.
  bool WaitFor(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [this] { return running_ == 0; });
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const int count_;
  const std::function<void(int, int)>& body_;
  std::atomic<int> next_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;
  std::exception_ptr error_;
};

}  // namespace

bool ServedParallelFor(int count, const std::function<void(int, int)>& body,
                       const ServeCaller& serve, double wait_seconds, int threads) {
  if (!serve) {
    ParallelForWorkers(count, body, threads);
    return true;
  }
  threads = ThreadsFor(count, threads);
  if (threads == 0) return true;
  Items items(count, body);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    items.Count(1);
    try {
      pool.emplace_back([&items, t] { items.Work(t); });
    } catch (const std::system_error&) {
      items.Count(-1);  // fewer workers: the same results, only later
      break;
    }
  }
  if (pool.empty()) {
    for (int i = 0; i < count; ++i) {
      body(i, 0);
      if (serve()) return false;
    }
    return true;
  }
  // The workers are joined whatever serve does.
  struct Join {
    Items& items;
    std::vector<std::thread>& pool;
    ~Join() {
      items.Drop();
      for (std::thread& t : pool) t.join();
    }
  } join{items, pool};
  bool stopped = false;
  do {
    if (serve() && !stopped) {
      stopped = true;
      items.Drop();
    }
  } while (!items.WaitFor(wait_seconds));
  items.Rethrow();
  return !stopped;
}

}  // namespace yol

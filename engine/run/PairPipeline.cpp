#include "engine/run/PairPipeline.h"

#include "engine/services/Parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace yol {
namespace {

// The workers, and the drawer where the draws go apart: item k is taken
// once it is handed out (in item order), by the next free worker, and
// marked done. An exception of the work or of a draw is kept and thrown on
// by Finish.
class Pool {
 public:
  // Starts up to nworkers workers: as many as the system gives (Started()).
  Pool(int count, int nworkers, int nrecords, const PairPipelineSteps& steps)
      : steps_(steps), nrecords_(nrecords), done_(count, 0) {
    pool_.reserve(nworkers);
    for (int t = 0; t < nworkers; ++t) {
      std::thread worker;
      if (!StartThread(worker, [this, t] { Serve(t); })) break;
      pool_.push_back(std::move(worker));
    }
  }
  ~Pool() {
    if (!pool_.empty()) Stop();
  }
  int Started() const { return static_cast<int>(pool_.size()); }

  // Draws items 0 .. count-1 in order on a thread of its own, each once its
  // record is free, and hands them out; false when no thread can be started.
  bool StartDrawer(int count) {
    return StartThread(drawer_, [this, count] { Draw(count); });
  }
  // Item k is written: its record is free.
  void Written(int item) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      written_ = item + 1;
    }
    record_free_.notify_one();
  }

  void HandOut(int item) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      handed_ = item + 1;
    }
    work_ready_.notify_one();
  }
  // The items handed out that no worker has taken yet.
  int Untaken() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return handed_ - taken_;
  }
  // True once the item is done or some work has failed (failed says which),
  // waiting at most the seconds.
  bool WaitFor(int item, double seconds, bool& failed) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] { return done_[item] != 0 || error_ != nullptr; };
    if (seconds <= 0 ? !ready()
                     : !item_done_.wait_for(lock, std::chrono::duration<double>(seconds), ready))
      return false;
    failed = error_ != nullptr;
    return true;
  }
  // Ends the workers once their items in hand are done (those not yet taken
  // are dropped) and throws on the first exception of the work.
  void Finish() {
    Stop();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Serve(int worker) {
    for (;;) {
      int k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return closing_ || taken_ < handed_; });
        if (closing_) return;
        k = taken_++;
      }
      try {
        steps_.work(k, k % nrecords_, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[k] = 1;
      }
      item_done_.notify_all();
    }
  }
  void Draw(int count) {
    for (int k = 0; k < count; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        record_free_.wait(lock, [&] { return closing_ || k < written_ + nrecords_; });
        if (closing_) return;
      }
      try {
        steps_.draw(k, k % nrecords_);
      } catch (...) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (!error_) error_ = std::current_exception();
        }
        item_done_.notify_all();
        return;
      }
      HandOut(k);
    }
  }
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    work_ready_.notify_all();
    record_free_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }

  const PairPipelineSteps& steps_;
  const int nrecords_;
  std::mutex mutex_;
  std::condition_variable work_ready_, item_done_, record_free_;
  int handed_ = 0, taken_ = 0;  // items handed out, and taken by a worker
  int written_ = 0;             // items written
  std::vector<char> done_;
  bool closing_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> pool_;
  std::thread drawer_;
};

// Every step on the calling thread, item by item, where no worker can be
// started: the same draws, lines and writes, only with no overlap.
bool RunHere(int count, int nrecords, const PairPipelineSteps& steps) {
  for (int k = 0; k < count; ++k) {
    const int r = k % nrecords;
    steps.draw(k, r);
    steps.work(k, r, 0);
    if (steps.write(k, r) || steps.serve()) return false;
  }
  return true;
}

}  // namespace

bool RunPairPipeline(int count, int nworkers, int nrecords, double wait_seconds,
                     const PairPipelineSteps& steps) {
  if (count <= 0) return true;
  nworkers = std::max(1, std::min(nworkers, count));
  nrecords = std::max(1, std::min(nrecords, count));
  Pool workers(count, nworkers, nrecords, steps);
  // The workers the system gave: fewer take longer, none leaves it all to
  // this thread.
  nworkers = workers.Started();
  if (nworkers == 0) return RunHere(count, nrecords, steps);
  // With more than one worker the draws go on a thread of their own, beside
  // the writes (where one can be started); else on this thread between them.
  const bool apart = nworkers > 1 && workers.StartDrawer(count);
  int next_draw = 0;
  for (int k = 0; k < count; ++k) {
    // Until item k is done: draw here the items ahead whose records are
    // free (those of items k + nrecords on wait for k to be written), first
    // while a worker may be waiting for one, else wait for k a while; the
    // caller is served after each.
    bool failed = false, stopped = false;
    for (;;) {
      const bool room = !apart && next_draw < count && next_draw < k + nrecords;
      if (!(room && workers.Untaken() < nworkers) && workers.WaitFor(k, 0, failed)) break;
      if (room) {
        steps.draw(next_draw, next_draw % nrecords);
        workers.HandOut(next_draw++);
      } else if (workers.WaitFor(k, wait_seconds, failed)) {
        break;
      }
      if ((stopped = steps.serve())) break;
    }
    if (stopped) {
      workers.Finish();
      return false;
    }
    if (failed) break;  // Finish throws it on
    if (steps.write(k, k % nrecords)) {
      workers.Finish();
      return false;
    }
    workers.Written(k);
  }
  workers.Finish();
  return true;
}

}  // namespace yol

#include "engine/services/Parallel.h"
#include "tests/support/CoreTest.h"
#include "tests/support/OneProcessor.h"

#include <sys/resource.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace yol::test {
namespace {

using ParallelTest = CoreTest;

TEST_F(ParallelTest, EveryItemRunsOnceWhateverTheThreads) {
  for (int threads : {0, 1, 2, 7, 50}) {
    for (int count : {0, 1, 5, 200}) {
      std::vector<std::atomic<int>> hits(count);
      for (auto& h : hits) h = 0;
      ParallelFor(
          count, [&](int i) { ++hits[i]; }, threads);
      for (int i = 0; i < count; ++i) EXPECT_EQ(hits[i], 1) << threads << " " << count << " " << i;
    }
  }
}

TEST_F(ParallelTest, EachWorkerRunsItsItemsOneAfterAnother) {
  // Every item once; the worker numbers lie below ThreadsFor, and no worker
  // is ever inside two items at once (its scratch storage is its own).
  for (int threads : {0, 1, 3, 50}) {
    for (int count : {0, 1, 7, 300}) {
      const int workers = ThreadsFor(count, threads);
      EXPECT_LE(workers, count);
      if (count > 0) {
        EXPECT_GE(workers, 1);
      }
      std::vector<std::atomic<int>> hits(count), busy(std::max(workers, 1));
      for (auto& h : hits) h = 0;
      for (auto& b : busy) b = 0;
      std::atomic<int> clashes{0}, outside{0};
      ParallelForWorkers(
          count,
          [&](int i, int w) {
            if (w < 0 || w >= workers) {
              ++outside;
              return;
            }
            if (busy[w].exchange(1) != 0) ++clashes;
            ++hits[i];
            busy[w] = 0;
          },
          threads);
      EXPECT_EQ(outside, 0) << threads << " " << count;
      EXPECT_EQ(clashes, 0) << threads << " " << count;
      for (int i = 0; i < count; ++i) EXPECT_EQ(hits[i], 1) << threads << " " << count << " " << i;
    }
  }
}

TEST_F(ParallelTest, AnItemsExceptionReachesTheCallerAfterTheOthersStop) {
  for (int threads : {1, 4}) {
    std::atomic<int> running{0};
    EXPECT_THROW(ParallelFor(
                     100,
                     [&](int i) {
                       ++running;
                       if (i == 3) throw std::runtime_error("item 3");
                       --running;
                     },
                     threads),
                 std::runtime_error);
    EXPECT_EQ(running, 1) << threads;  // only the failed item never finished
  }
}

// The pool over many loops in a row, short and long, as a factorisation
// runs them: every item of every loop once, none after its loop returned;
// an item's exception reaches the caller and the pool serves the next loop.
TEST_F(ParallelTest, APoolRunsEveryItemOfEveryLoopOnce) {
  for (int threads : {0, 1, 3, 8}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(pool.Threads(), threads > 0 ? threads : Workers());
    for (int loop = 0; loop < 300; ++loop) {
      const int count = loop % 7 == 0 ? 0 : (loop * 37) % 50 + 1;
      std::vector<std::atomic<int>> hits(count);
      for (auto& h : hits) h = 0;
      pool.Run(count, [&](int i) { ++hits[i]; });
      for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << loop << " " << i;
    }
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.Run(40,
                          [&](int i) {
                            ++ran;
                            if (i == 2) throw std::runtime_error("item 2");
                          }),
                 std::runtime_error);
    EXPECT_LE(ran.load(), 40);
    std::atomic<int> after{0};
    pool.Run(25, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 25);
  }
}

// Threads the system will not start (the user's process limit): the loop
// goes on with those it has, down to the calling thread alone, and every
// item's result is the one it has on any number of threads.
TEST_F(ParallelTest, AThreadThatCannotStartLeavesItsItemsToTheOthers) {
  constexpr int kCount = 500;
  std::vector<double> direct(kCount);
  for (int i = 0; i < kCount; ++i) direct[i] = 1.0 / (i + 1) + i * 0.5;
  for (const int allowed : {0, 1, 2, 6}) {
    SCOPED_TRACE(::testing::Message() << allowed << " threads start");
    const int threads = 8;
    SetThreadStarts(allowed);
    std::vector<double> out(kCount, -1);
    std::vector<std::atomic<int>> busy(threads);
    for (auto& b : busy) b = 0;
    std::atomic<int> clashes{0}, outside{0};
    ParallelForWorkers(
        kCount,
        [&](int i, int w) {
          if (w < 0 || w > allowed) ++outside;  // only the started ones and this thread
          if (w < 0 || w >= threads) return;
          if (busy[w].exchange(1) != 0) ++clashes;
          out[i] = 1.0 / (i + 1) + i * 0.5;
          busy[w] = 0;
        },
        threads);
    // The pool of the fit's evaluations, over loops in a row.
    std::vector<double> pooled(kCount, -1);
    {
      WorkerPool pool(threads);
      for (int loop = 0; loop < 3; ++loop)
        pool.Run(kCount, [&](int i) { pooled[i] = 1.0 / (i + 1) + i * 0.5 + loop; });
    }
    SetThreadStarts(-1);
    EXPECT_EQ(out, direct);
    EXPECT_EQ(clashes, 0);
    EXPECT_EQ(outside, 0);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(pooled[i], direct[i] + 2) << i;
  }
  // The same at the system's own limit: one process for the user, as a user
  // without privileges (whose limit the system keeps), in a child process.
  const int status = AsUnprivilegedUser([&] {
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) return 3;
    std::vector<double> out(kCount, -1);
    ParallelFor(
        kCount, [&](int i) { out[i] = 1.0 / (i + 1) + i * 0.5; }, 8);
    return out == direct ? 0 : 4;
  });
  if (status != -1) {
    EXPECT_EQ(status, 0) << "128 + signal: ended by that signal";
  }
}

TEST_F(ParallelTest, WorkersFollowTheProcessorsTheProcessMayUse) {
  int all = 0;
  {
    OneProcessor one;
    all = one.All();
    EXPECT_EQ(Workers(), 1);
  }
  EXPECT_EQ(Workers(), all);
  // A limit set by the run holds them lower, never below one.
  LimitWorkers(2);
  EXPECT_EQ(Workers(), std::min(all, 2));
  LimitWorkers(1);
  EXPECT_EQ(Workers(), 1);
  LimitWorkers(0);
  EXPECT_EQ(Workers(), all);
}

}  // namespace
}  // namespace yol::test

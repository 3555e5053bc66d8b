#include "engine/services/ServedParallel.h"
#include "engine/services/Parallel.h"
#include "tests/support/CoreTest.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace yol::test {
namespace {

using ServedParallelTest = CoreTest;

// Waits (at most a generous while, so that a fault fails rather than hangs)
// until the condition holds; true when it did.
template <class F>
bool WaitUntil(F&& holds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST_F(ServedParallelTest, EveryItemRunsOnceOnWorkersOfItsOwn) {
  const auto caller = std::this_thread::get_id();
  for (int threads : {1, 3}) {
    for (int count : {0, 1, 200}) {
      std::vector<std::atomic<int>> hits(count);
      for (auto& h : hits) h = 0;
      std::atomic<int> onCaller{0}, outside{0}, serves{0};
      const bool done = ServedParallelFor(
          count,
          [&](int i, int w) {
            if (std::this_thread::get_id() == caller) ++onCaller;
            if (w < 0 || w >= ThreadsFor(count, threads)) ++outside;
            ++hits[i];
          },
          [&] {
            ++serves;
            return false;
          },
          0.001, threads);
      EXPECT_TRUE(done);
      EXPECT_EQ(onCaller, 0) << threads << " " << count;
      EXPECT_EQ(outside, 0) << threads << " " << count;
      if (count > 0) {
        EXPECT_GE(serves, 1) << threads << " " << count;  // at once, before any wait
      }
      for (int i = 0; i < count; ++i) EXPECT_EQ(hits[i], 1) << threads << " " << count << " " << i;
    }
  }
}

TEST_F(ServedParallelTest, TheCallerIsServedWhileAnItemRunsOnOneWorkerToo) {
  // The item ends only once the caller was served three times: a loop that
  // ran it on the caller's thread, or served only between items, would
  // never see them.
  for (int threads : {1, 2}) {
    std::atomic<int> serves{0};
    std::atomic<bool> sawThem{false};
    const bool done = ServedParallelFor(
        1, [&](int, int) { sawThem = WaitUntil([&] { return serves >= 3; }); },
        [&] {
          ++serves;
          return false;
        },
        0.001, threads);
    EXPECT_TRUE(done);
    EXPECT_TRUE(sawThem) << threads;
  }
}

TEST_F(ServedParallelTest, AStopStartsNoFurtherItemAndFinishesThoseInHand) {
  // The caller asks for the stop at once; each item waits until the caller
  // is served again, after the stop: at most one item a worker ran, each to
  // its end, and the loop says it was stopped.
  for (int threads : {1, 4}) {
    std::atomic<int> serves{0}, started{0}, finished{0};
    const bool done = ServedParallelFor(
        1000,
        [&](int, int) {
          ++started;
          WaitUntil([&] { return serves >= 2; });
          ++finished;
        },
        [&] {
          ++serves;
          return true;
        },
        0.001, threads);
    EXPECT_FALSE(done);
    EXPECT_LE(started, threads);
    EXPECT_EQ(finished, started.load()) << threads;
  }
}

TEST_F(ServedParallelTest, AnItemsExceptionReachesTheCallerAfterTheOthersStop) {
  for (int threads : {1, 4}) {
    std::atomic<int> running{0};
    EXPECT_THROW(ServedParallelFor(
                     100,
                     [&](int i, int) {
                       ++running;
                       if (i == 3) throw std::runtime_error("item 3");
                       --running;
                     },
                     [] { return false; }, 0.001, threads),
                 std::runtime_error);
    EXPECT_EQ(running, 1) << threads;  // only the failed item never finished
  }
}

}  // namespace
}  // namespace yol::test

#include "engine/run/PairPipeline.h"
#include "engine/services/Parallel.h"
#include "tests/support/CoreTest.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace yol::test {
namespace {

using PairPipelineTest = CoreTest;

// A sequential stream standing in for the random one: each draw takes the
// next values, so any draw out of order or twice changes every later item.
struct Stream {
  std::uint64_t state = 12345;
  double Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

// The steps of a small pipeline: draw kDraws values into the record, a
// worker makes the item's line from them (some items far slower than the
// others, so that they finish out of order), and the lines are written in
// order. The fixture checks that a record is never drawn into while its
// item is unwritten, and that no worker is inside two items at once.
struct Fake {
  static constexpr int kDraws = 5;
  struct Record {
    std::vector<double> z = std::vector<double>(kDraws);
    std::string line;
    int item = -1;  // the item it holds, -1 when free
  };
  Stream stream;
  std::vector<Record> records;
  std::vector<std::atomic<int>> busy;
  std::atomic<int> clashes{0}, reused{0}, drawnOutOfOrder{0};
  int drawn = 0;
  std::vector<std::string> written;
  int failAt = -1;

  Fake(int nrecords, int nworkers) : records(nrecords), busy(nworkers) {
    for (auto& b : busy) b = 0;
  }
  PairPipelineSteps Steps() {
    PairPipelineSteps s;
    s.draw = [this](int k, int r) {
      if (k != drawn++) ++drawnOutOfOrder;
      if (records[r].item != -1) ++reused;
      records[r].item = k;
      for (double& v : records[r].z) v = stream.Next();
    };
    s.work = [this](int k, int r, int w) {
      if (busy[w].exchange(1) != 0) ++clashes;
      if (k == failAt) {
        busy[w] = 0;
        throw std::runtime_error("item " + std::to_string(k));
      }
      // Slow items: every fourth item spins far longer than the others.
      const int rounds = k % 4 == 1 ? 200000 : 2000;
      double acc = 0;
      for (int i = 0; i < rounds; ++i) acc += records[r].z[i % kDraws] * 1e-9;
      std::string line = std::to_string(k);
      for (double v : records[r].z) line += " " + std::to_string(v + k);
      records[r].line = line + (acc > 1e9 ? "!" : "");
      busy[w] = 0;
    };
    s.write = [this](int k, int r) {
      written.push_back(records[r].line);
      if (records[r].item != k) ++reused;
      records[r].item = -1;
      return false;
    };
    s.serve = [] { return false; };
    return s;
  }
};

std::vector<std::string> Direct(int count) {
  Fake one(1, 1);
  const PairPipelineSteps s = one.Steps();
  for (int k = 0; k < count; ++k) {
    s.draw(k, 0);
    s.work(k, 0, 0);
    s.write(k, 0);
  }
  return one.written;
}

TEST_F(PairPipelineTest, TheSameDrawsAndLinesWhateverTheWorkersAndRecords) {
  for (const int count : {0, 1, 2, 37}) {
    const std::vector<std::string> direct = Direct(count);
    ASSERT_EQ(direct.size(), static_cast<size_t>(count));
    for (const int workers : {1, 2, 3, 8})
      for (const int records : {1, 2, 3, 8, 16, 100}) {
        SCOPED_TRACE(::testing::Message()
                     << count << " items, " << workers << " workers, " << records << " records");
        Fake fake(records, workers);
        EXPECT_TRUE(RunPairPipeline(count, workers, records, 0.001, fake.Steps()));
        EXPECT_EQ(fake.written, direct);
        EXPECT_EQ(fake.drawn, count);
        EXPECT_EQ(fake.drawnOutOfOrder, 0);
        EXPECT_EQ(fake.reused, 0);
        EXPECT_EQ(fake.clashes, 0);
      }
  }
}

// Threads the system will not start: the pipeline goes on with the workers
// it has (and the draws on this thread where the drawer cannot start),
// down to none, and draws, works on and writes the same.
TEST_F(PairPipelineTest, TheSameLinesWhenThreadsCannotStart) {
  const std::vector<std::string> direct = Direct(23);
  struct Case {
    int workers, records, allowed;
  };
  // 3 workers with 3 starts: the drawer is refused.
  for (const Case c : {Case{1, 2, 0}, Case{4, 8, 0}, Case{4, 8, 1}, Case{4, 8, 2}, Case{3, 6, 3}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.workers << " workers, " << c.allowed << " threads start");
    Fake fake(c.records, c.workers);
    int served = 0;
    PairPipelineSteps s = fake.Steps();
    s.serve = [&served] { return ++served < 0; };
    SetThreadStarts(c.allowed);
    const bool done = RunPairPipeline(23, c.workers, c.records, 0.001, s);
    SetThreadStarts(-1);
    EXPECT_TRUE(done);
    EXPECT_EQ(fake.written, direct);
    EXPECT_EQ(fake.drawnOutOfOrder, 0);
    EXPECT_EQ(fake.reused, 0);
    EXPECT_EQ(fake.clashes, 0);
    // With every step here, the caller is still served between the items.
    if (c.allowed == 0) {
      EXPECT_GE(served, 22);
    }
  }
  // An end asked for with every step here: nothing after that item.
  {
    Fake fake(2, 2);
    PairPipelineSteps s = fake.Steps();
    const auto write = s.write;
    s.write = [&](int k, int r) { return write(k, r) || k == 3; };
    SetThreadStarts(0);
    const bool done = RunPairPipeline(20, 2, 2, 0.001, s);
    SetThreadStarts(-1);
    EXPECT_FALSE(done);
    EXPECT_EQ(fake.written.size(), 4u);
  }
  // The system's own limits, as a user without privileges in a child
  // process: one process (no thread starts) and three (two start).
  for (const rlim_t nproc : {1, 3}) {
    const int status = AsUnprivilegedUser([&] {
      const rlimit limit{nproc, nproc};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 3;
      Fake fake(8, 4);
      if (!RunPairPipeline(23, 4, 8, 0.001, fake.Steps())) return 4;
      return fake.written == direct ? 0 : 5;
    });
    if (status != -1) {
      EXPECT_EQ(status, 0) << nproc << " processes; 128 + signal: ended by that signal";
    }
  }
}

// A failed item is thrown on once the workers have stopped; nothing from
// the failed item on is written, and what is written is in order.
TEST_F(PairPipelineTest, AFailedItemIsThrownOnAndNothingFromItIsWritten) {
  const std::vector<std::string> direct = Direct(30);
  for (const int workers : {1, 3, 8})
    for (const int failAt : {0, 6, 29}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, item " << failAt << " fails");
      Fake fake(2 * workers, workers);
      fake.failAt = failAt;
      try {
        RunPairPipeline(30, workers, 2 * workers, 0.001, fake.Steps());
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "item " + std::to_string(failAt));
      }
      ASSERT_LE(fake.written.size(), static_cast<size_t>(failAt));
      for (size_t k = 0; k < fake.written.size(); ++k) EXPECT_EQ(fake.written[k], direct[k]);
    }
  // A failed draw likewise.
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers, a draw fails");
    Fake fake(2 * workers, workers);
    PairPipelineSteps s = fake.Steps();
    const auto draw = s.draw;
    s.draw = [&](int k, int r) {
      if (k == 9) throw std::runtime_error("draw 9");
      draw(k, r);
    };
    EXPECT_THROW(RunPairPipeline(30, workers, 2 * workers, 0.001, s), std::runtime_error);
    EXPECT_LE(fake.written.size(), 9u);
  }
}

// The end asked for by a write or by the serving of the caller while it
// waits: the pipeline returns false after the items in hand are finished.
TEST_F(PairPipelineTest, AnEndAskedForByTheWriteOrTheWaitStopsIt) {
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Fake fake(2 * workers, workers);
    PairPipelineSteps s = fake.Steps();
    const auto write = s.write;
    s.write = [&](int k, int r) { return write(k, r) || k == 3; };
    EXPECT_FALSE(RunPairPipeline(20, workers, 2 * workers, 0.001, s));
    EXPECT_EQ(fake.written.size(), 4u);
    EXPECT_LE(fake.drawn, 4 + 2 * workers);
  }
  // The first item is held until the caller has been served a few times,
  // and the last of those asks for the end: nothing is written.
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Fake fake(2, workers);
    PairPipelineSteps s = fake.Steps();
    std::atomic<bool> released{false};
    int served = 0;
    const auto work = s.work;
    s.work = [&](int k, int r, int w) {
      while (k == 0 && !released) std::this_thread::yield();
      work(k, r, w);
    };
    s.serve = [&] {
      if (++served < 5) return false;
      released = true;
      return true;
    };
    EXPECT_FALSE(RunPairPipeline(20, workers, 2, 0.001, s));
    EXPECT_EQ(served, 5);
    EXPECT_TRUE(fake.written.empty());
  }
}

}  // namespace
}  // namespace yol::test

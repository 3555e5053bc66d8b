// The variance shares' step of the sensitivity phase as the window sees it:
// its tables and sets go on worker threads while the run's thread serves
// the windows, a Cancel stops it at its first yield, and its results do not
// depend on the yields or on the threads.
#include "engine/run/McmcChain.h"
#include "engine/results/ModelReport.h"
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"
#include "tests/support/OneProcessor.h"
#include "tests/support/YieldClock.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using O = NorvoOptions;

const char kMeanLine[] = "Estimate of mean output is";
const char kVarianceLine[] = "Estimate of total output variance";

class RunSensitivityTest : public RunProjectTest {
 protected:
  // A project whose sensitivity phase is the shares step alone: between
  // the log lines of the overall mean and of the total variance the run
  // does nothing else.
  void SharesProject() {
    CodeProject(40);
    O::ua = true;
  }
  // The whole run; its shares in percent (main, then total effects).
  std::vector<double> Run() {
    RunData d;
    EXPECT_TRUE(PrepareRunData(d));
    ModelReport report;
    RunAnalysis(d, report);
    std::vector<double> shares = d.mainpercent;
    shares.insert(shares.end(), d.totalpercent.begin(), d.totalpercent.end());
    return shares;
  }
  // The index of the first recorded log line that begins with the text
  // (the number of calls when there is none).
  size_t LogAt(const std::string& text) const {
    const auto& c = recorder.calls;
    return std::find_if(
               c.begin(), c.end(),
               [&](const Call& k) { return k.kind == "log" && k.text.rfind(text, 0) == 0; }) -
           c.begin();
  }
  // body on one processor, then on every processor: each time on a fresh
  // shares project whose paced yields all fall due, as on a machine where
  // each loop takes long, the processors held while body runs.
  template <typename Body>
  void OnOneProcessorAndAll(Body body) {
    for (bool one : {true, false}) {
      SCOPED_TRACE(one ? "one processor" : "every processor");
      ResetProcessState();
      SharesProject();
      MakeEveryYieldDue();
      recorder.Clear();
      std::unique_ptr<OneProcessor> pinned(one ? new OneProcessor : nullptr);
      body();
    }
  }
  int YieldsBetween(size_t first, size_t last) const {
    return static_cast<int>(std::count_if(recorder.calls.begin() + first,
                                          recorder.calls.begin() + last,
                                          [](const Call& k) { return k.kind == "yield"; }));
  }
};

TEST_F(RunSensitivityTest, TheSharesStepYieldsAtEachOfItsLoops) {
  // Each of the step's loops (the tables with the solves and the inverse's
  // columns, the inverse's rows, the sums over the inputs, the sets) yields
  // at least once while its workers run.
  OnOneProcessorAndAll([&] {
    Run();
    const size_t mean = LogAt(kMeanLine), variance = LogAt(kVarianceLine);
    ASSERT_LT(mean, variance);
    ASSERT_LT(variance, recorder.calls.size());
    EXPECT_GE(YieldsBetween(mean, variance), 4);
  });
}

// The display of a Cancel pressed at the first yield of the shares step.
class CancelInShares : public DisplayOverlay {
 public:
  explicit CancelInShares(Recorder& recorder) : recorder_(recorder) {}
  void SafeYield() override {
    DisplayOverlay::SafeYield();
    if (recorder_.HasSubstring("log", kMeanLine)) pressed = true;
  }
  bool CancelRequested() override { return pressed; }
  bool pressed = false;

 private:
  Recorder& recorder_;
};

TEST_F(RunSensitivityTest, ACancelInTheSharesStepStopsTheRunAtItsFirstYield) {
  OnOneProcessorAndAll([&] {
    {
      CancelInShares cancel(recorder);
      Run();
      EXPECT_TRUE(cancel.pressed);
    }
    const size_t mean = LogAt(kMeanLine), stopped = LogAt("The run was stopped");
    ASSERT_LT(mean, stopped);
    ASSERT_LT(stopped, recorder.calls.size());
    EXPECT_EQ(LogAt(kVarianceLine), recorder.calls.size());  // the shares were not estimated
    EXPECT_FALSE(Exists("uncertainty_totaleffects_out.dat"));
  });
}

TEST_F(RunSensitivityTest, TheSharesDoNotDependOnTheYieldsOrTheThreads) {
  ResetProcessState();
  SharesProject();
  const std::vector<double> plain = Run();
  const std::string file = ReadText("uncertainty_totaleffects_out.dat");
  ASSERT_FALSE(file.empty());
  OnOneProcessorAndAll([&] {
    EXPECT_EQ(Run(), plain);
    EXPECT_EQ(ReadText("uncertainty_totaleffects_out.dat"), file);
  });
}

}  // namespace
}  // namespace yol::test

#include "design/Mmlh.h"

#include "engine/services/Progress.h"
#include "numerics/random.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace yol::test {
namespace {

using MmlhTest = CoreTest;

// The search step by step as it is defined: the initial permutations, then
// per trial a copy of the current design, the three draws, the exchange and
// the whole criterion of the trial design recomputed.
struct DirectResult {
  std::vector<int> levels;  // point-major
  int smallest = 0;
  mmlh_detail::SearchTrace trace;
};

int SmallestPairDistance(const std::vector<int>& x, int n, int d) {
  int best = -1;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      int s = 0;
      for (int j = 0; j < d; ++j)
        s += (x[a * d + j] - x[b * d + j]) * (x[a * d + j] - x[b * d + j]);
      if (best < 0 || s < best) best = s;
    }
  return best;
}

DirectResult DirectSearch(int n, int d, int stopcount) {
  Random rnd;
  DirectResult out;
  std::vector<int> current(n * d);
  for (int j = 0; j < d; ++j) {
    std::vector<int> list;
    for (int i = 0; i < n; ++i) list.push_back(i);
    for (int i = 0; i < n; ++i) {
      const int r = rnd.runii(0, n - 1 - i);
      current[i * d + j] = list[r];
      list.erase(list.begin() + r);
    }
  }
  int criterion = -SmallestPairDistance(current, n, d);
  long long trials = 0;
  std::vector<int> trial;
  for (int counter = 1; counter < stopcount;) {
    trial = current;
    const int c = rnd.runii(0, d - 1);
    const int r1 = rnd.runii(0, n - 1);
    int r2 = rnd.runii(0, n - 1);
    while (r2 == r1) r2 = rnd.runii(0, n - 1);
    std::swap(trial[r1 * d + c], trial[r2 * d + c]);
    ++trials;
    const int trialcriterion = -SmallestPairDistance(trial, n, d);
    if (trialcriterion < criterion) {
      current = trial;
      criterion = trialcriterion;
      counter = 1;
      out.trace.accepted.push_back(trials);
    } else {
      ++counter;
    }
  }
  out.trace.trials = trials;
  out.levels = current;
  out.smallest = -criterion;
  return out;
}

void ExpectColumnsArePermutations(const std::vector<double>& points, int n, int d,
                                  const std::vector<double>& mins,
                                  const std::vector<double>& maxs) {
  for (int j = 0; j < d; ++j) {
    std::vector<double> levels;
    for (int i = 0; i < n; ++i)
      levels.push_back((points[i * d + j] - mins[j]) / (maxs[j] - mins[j]) * (n - 1));
    std::sort(levels.begin(), levels.end());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(levels[k], k, 1e-9) << "input " << j;
  }
}

std::vector<double> ReadValues(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  std::string token;
  while (in >> token) values.push_back(std::strtod(token.c_str(), nullptr));
  return values;
}

struct SearchCase {
  int n, d, stopcount;
};

// What a failure and the test list show of a case.
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.n << " points, " << c.d << " inputs, stop after " << c.stopcount;
}

class MmlhSearchTest : public CoreTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(MmlhSearchTest, IncrementalSearchMatchesDirectSearch) {
  const SearchCase c = GetParam();
  Random rnd;
  rnd.setseed(4000);
  DirectResult direct = DirectSearch(c.n, c.d, c.stopcount);
  const double after_direct = rnd.runi();

  rnd.setseed(4000);
  std::vector<int> levels;
  mmlh_detail::SearchTrace trace;
  int smallest;
  {
    Progress progress("caption", {"a", "b"});
    smallest = mmlh_detail::SearchLevels(c.n, c.d, c.stopcount, progress, levels, &trace);
  }
  EXPECT_EQ(rnd.runi(), after_direct) << "the two searches drew differently";
  EXPECT_EQ(levels, direct.levels);
  EXPECT_EQ(trace.accepted, direct.trace.accepted);
  EXPECT_EQ(trace.trials, direct.trace.trials);
  EXPECT_EQ(smallest, direct.smallest);
  EXPECT_EQ(smallest, SmallestPairDistance(levels, c.n, c.d));
  if (c.n > 4) {
    EXPECT_GE(trace.accepted.size(), 1u) << "no improvement to compare";
  }
}

// Small designs under the real stop rule, medium ones with a shorter stop.
INSTANTIATE_TEST_SUITE_P(Sizes, MmlhSearchTest,
                         testing::Values(SearchCase{2, 1, 1000000}, SearchCase{3, 2, 1000000},
                                         SearchCase{6, 2, 1000000}, SearchCase{8, 3, 200000},
                                         SearchCase{10, 4, 20000}, SearchCase{16, 3, 10000},
                                         SearchCase{30, 5, 3000}, SearchCase{50, 8, 600},
                                         SearchCase{100, 10, 200}),
                         [](const testing::TestParamInfo<SearchCase>& tested) {
                           return std::to_string(tested.param.n) + "x" +
                                  std::to_string(tested.param.d) + "stop" +
                                  std::to_string(tested.param.stopcount);
                         });

TEST_F(MmlhTest, MaximinDesignIsALatinHypercubeWithTheLoggedDistance) {
  const int n = 7, d = 3;
  const std::vector<double> mins = {0, -5, 100}, maxs = {1, 5, 250};
  Mmlh first(n, d, mins.data(), maxs.data(), MMLH_DESIGN);
  ASSERT_TRUE(first.Generated());
  ExpectColumnsArePermutations(first.points, n, d, mins, maxs);
  // The ends of each range are taken exactly.
  for (int j = 0; j < d; ++j) {
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < n; ++i) {
      lo = std::min(lo, first.points[i * d + j]);
      hi = std::max(hi, first.points[i * d + j]);
    }
    EXPECT_EQ(lo, mins[j]);
    EXPECT_EQ(hi, maxs[j]);
  }

  ASSERT_TRUE(first.Write("design.txt", n, d));
  std::vector<double> file = ReadValues("design.txt");
  ASSERT_EQ(file.size(), static_cast<size_t>(n * d));
  double smallest = 1e300;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      double s = 0;
      for (int j = 0; j < d; ++j) {
        const double u = (file[a * d + j] - mins[j]) / (maxs[j] - mins[j]);
        const double v = (file[b * d + j] - mins[j]) / (maxs[j] - mins[j]);
        s += (u - v) * (u - v);
      }
      smallest = std::min(smallest, s);
    }
  const std::vector<std::string> logs = recorder.Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "minimum euclidean distance " +
                         std::string(wxString::Format("%g", std::sqrt(smallest)).utf8_str()));
  EXPECT_EQ(logs[1], "written design points to design.txt");

  // The same request again: the stream is reseeded, so the design is the same.
  Random rnd;
  rnd.runi();
  Mmlh second(n, d, mins.data(), maxs.data(), MMLH_DESIGN);
  EXPECT_EQ(second.points, first.points);
}

TEST_F(MmlhTest, TwoPointsKeepTheInitialDesignAndTakeEachEndOnce) {
  const std::vector<double> mins = {0, 10, -1}, maxs = {1, 20, 1};
  Random rnd;
  rnd.setseed(4000);
  // The initial permutations draw one integer per point and input.
  std::vector<int> initial(6);
  for (int j = 0; j < 3; ++j) {
    const int first = rnd.runii(0, 1);
    rnd.runii(0, 0);
    initial[j] = first;
    initial[3 + j] = 1 - first;
  }
  Mmlh design(2, 3, mins.data(), maxs.data(), MMLH_DESIGN);
  ASSERT_TRUE(design.Generated());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(design.points[i * 3 + j], initial[i * 3 + j] ? maxs[j] : mins[j]);
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"minimum euclidean distance 1.73205"});

  // The progress window: its rows, the initial criterion, then (no
  // improvement) only the share of the 1,000,000 trials before each yield;
  // then closed.
  EXPECT_TRUE(recorder.Has("progress-open",
                           "Generating design points\nminimising\n"
                           "searching for improvement (% complete)"));
  std::vector<std::string> texts = recorder.Texts("progress-text");
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0], "-3");
  EXPECT_EQ(texts.size(), 1u + static_cast<size_t>(recorder.Count("yield")));
  EXPECT_EQ(recorder.calls.back().kind, "log");
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].kind, "progress-close");
}

// The search yields when kPacedYieldInterval seconds have passed since its last
// yield, however many trials that took: a clock that stands still gives no
// yield at all, one that moves by more than the interval at every reading a
// yield at each reading (every 64 trials), each after the share of the trials.
TEST_F(MmlhTest, YieldsArePacedByTheClockNotByTheTrials) {
  struct Case {
    const char* name;
    double step;  // seconds added at every reading of the clock
  };
  for (const Case& c : {Case{"still", 0.0}, Case{"a little", 0.001}, Case{"two intervals", 0.1}}) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    double now = 0;
    long long readings = 0;
    const mmlh_detail::SecondsClock clock = [&] {
      ++readings;
      return now += c.step;
    };
    Random rnd;
    rnd.setseed(4000);
    std::vector<int> levels;
    mmlh_detail::SearchTrace trace;
    {
      Progress progress("Generating design points", {"minimising", "share"});
      mmlh_detail::SearchLevels(2, 2, 1000000, progress, levels, &trace, clock);
    }
    ASSERT_EQ(trace.trials, 999999);
    const int yields = recorder.Count("yield");
    if (c.step == 0.0) {
      EXPECT_EQ(yields, 0);
    }
    if (c.step >= kPacedYieldInterval) {
      EXPECT_EQ(yields, trace.trials / 64);
    }
    // Time passes by c.step per reading; the yields are at least an interval apart.
    const double elapsed = c.step * readings;
    EXPECT_LE(yields, elapsed / kPacedYieldInterval + 1e-9);
    for (size_t k = 0; k + 1 < recorder.calls.size(); ++k) {
      if (recorder.calls[k + 1].kind == "yield") {
        EXPECT_EQ(recorder.calls[k].kind, "progress-text");
      }
    }
  }
}

TEST_F(MmlhTest, ImprovementsAreShownAsTheyAreFound) {
  const std::vector<double> mins = {0, 0}, maxs = {1, 1};
  Mmlh design(6, 2, mins.data(), maxs.data(), MMLH_DESIGN);
  ASSERT_TRUE(design.Generated());
  // The "minimising" values shown (at the start, at yields and at the end)
  // only improve, and the last is the design's criterion.
  std::vector<int> shown;
  for (const Call& call : recorder.calls)
    if (call.kind == "progress-text" && call.ints[0] == 0)
      shown.push_back(std::atoi(call.text.c_str()));
  ASSERT_FALSE(shown.empty());
  for (size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k], shown[k - 1]);
  std::vector<int> levels;
  for (double u : design.points) levels.push_back(static_cast<int>(std::lround(u * 5)));
  EXPECT_EQ(shown.back(), -SmallestPairDistance(levels, 6, 2));
  EXPECT_GT(shown.size(), 1u) << "no improvement was shown";
}

TEST_F(MmlhTest, MaximinWithoutAPairOfPointsIsRefused) {
  const std::vector<double> mins = {0, 0}, maxs = {1, 1};
  struct Case {
    int n, d;
  };
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{-3, 2}, Case{5, 0}}) {
    recorder.Clear();
    Random rnd;
    rnd.setseed(77);
    Mmlh design(c.n, c.d, mins.data(), maxs.data(), MMLH_DESIGN);
    EXPECT_FALSE(design.Generated());
    EXPECT_EQ(recorder.Boxes(),
              std::vector<std::string>{"Error: a maximin Latin hypercube needs at least 2 points "
                                       "and 1 input; no design was generated"});
    EXPECT_EQ(recorder.Count("progress-open"), 0);
    EXPECT_FALSE(design.Write("refused.txt", c.n, c.d));
    EXPECT_NE(access("refused.txt", F_OK), 0) << "a refused design was written";
    EXPECT_TRUE(recorder.Logs().empty());
    // The stream was not reseeded.
    const double next = rnd.runi();
    rnd.setseed(77);
    EXPECT_EQ(next, rnd.runi());
  }
}

TEST_F(MmlhTest, LptauDesignsScaleTheSequenceAndDoNotDraw) {
  struct Case {
    int n;
    std::vector<double> mins, maxs, points;
  };
  const Case cases[] = {
      {4, {0, 100}, {10, 200}, {0, 100, 5, 150, 2.5, 175, 7.5, 125}},
      {5, {0, 0}, {1, 1}, {0, 0, 0.5, 0.5, 0.25, 0.75, 0.75, 0.25, 0.125, 0.625}},
      {1, {-2, 3, 7}, {2, 4, 8}, {-2, 3, 7}},
  };
  for (const Case& c : cases) {
    Random rnd;
    rnd.setseed(5);
    const int d = static_cast<int>(c.mins.size());
    Mmlh design(c.n, d, c.mins.data(), c.maxs.data(), LPTAU_DESIGN);
    EXPECT_TRUE(design.Generated());
    EXPECT_EQ(design.points, c.points);
    const double next = rnd.runi();
    rnd.setseed(5);
    EXPECT_EQ(next, rnd.runi());
  }
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(recorder.Count("progress-open"), 0);
}

TEST_F(MmlhTest, UnknownDesignTypeIsRefused) {
  const double mins[] = {0}, maxs[] = {1};
  Mmlh design(3, 1, mins, maxs, static_cast<DesignType>(2));
  EXPECT_FALSE(design.Generated());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error: Bad design type passed to Mmlh"});
  EXPECT_FALSE(design.Write("bad.txt", 3, 1));
  EXPECT_NE(access("bad.txt", F_OK), 0);
}

TEST_F(MmlhTest, DesignFileLayout) {
  // Point 0 is the lower bounds, point 1 the middle of each range; the third
  // input's range is too narrow for six decimals, so its middle is written in
  // the shortest form that reads back.
  const double mins[] = {0.25, 10, 1}, maxs[] = {1, 12, 1 + 1e-9};
  Mmlh design(2, 3, mins, maxs, LPTAU_DESIGN);
  ASSERT_TRUE(design.Write("out.txt", 2, 3));
  EXPECT_EQ(ReadText("out.txt"),
            " 0.250000 10.000000 1.000000\n"
            " 0.625000 11.000000 1.0000000005\n");
  std::vector<double> back = ReadValues("out.txt");
  EXPECT_EQ(back, design.points);
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"written design points to out.txt"});
}

TEST_F(MmlhTest, WriteToAFolderThatDoesNotExistFails) {
  const double mins[] = {0}, maxs[] = {1};
  Mmlh design(2, 1, mins, maxs, LPTAU_DESIGN);
  EXPECT_FALSE(design.Write("no/such/folder/design.txt", 2, 1));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file no/such/folder/design.txt"});
  EXPECT_TRUE(recorder.Logs().empty());
}

}  // namespace
}  // namespace yol::test

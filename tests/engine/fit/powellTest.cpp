#include "engine/fit/powell.h"
#include "seam/Display.h"
#include "tests/support/CoreTest.h"
#include "tests/support/YieldClock.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using PowellTest = CoreTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> Identity(int n) {
  std::vector<double> xi(n * n, 0.0);
  for (int i = 0; i < n; ++i) xi[i * n + i] = 1.0;
  return xi;
}

struct SearchResult {
  std::vector<double> p;
  double fret = 0.0;
  int iter = 0;
  long evaluations = 0;
};

SearchResult Minimise(std::function<double(const double*)> f, std::vector<double> start,
                      double ftol = 0.001) {
  const int n = static_cast<int>(start.size());
  std::vector<double> xi = Identity(n);
  SearchObjective objective(std::move(f));
  SearchResult result;
  powell(start.data(), xi.data(), n, ftol, &result.iter, &result.fret, objective);
  result.p = start;
  result.evaluations = objective.Evaluations();
  return result;
}

// A flat objective: every line search takes one step of 1, one golden step to
// 2.618034 and one Brent step, which gains nothing and ends it at once at
// 1 + 0.381966 x 1.618034 = 1.618034; the first sweep converges.
TEST_F(PowellTest, FlatObjectiveConvergesInOneSweepWithGoldenSteps) {
  for (int n : {1, 3, 5}) {
    SCOPED_TRACE(n);
    recorder.Clear();
    std::vector<double> start(n);
    for (int j = 0; j < n; ++j) start[j] = 0.25 * j;
    SearchResult r = Minimise([](const double*) { return 7.5; }, start);
    EXPECT_EQ(r.iter, 1);
    EXPECT_EQ(r.fret, 7.5);
    EXPECT_EQ(r.evaluations, 1 + 3 * n);  // g(0) and g(bx) are never evaluated again
    for (int j = 0; j < n; ++j) EXPECT_NEAR(r.p[j] - start[j], 1.618034, 1e-6);
    EXPECT_EQ(recorder.Count("log"), 0);
    EXPECT_TRUE(recorder.Has("progress-open",
                             "Estimating emulator parameters\nminimisation criteria      :   "));
    EXPECT_EQ(recorder.Count("progress-text"), n);
    EXPECT_EQ(recorder.Count("progress-close"), 1);
  }
}

// Functions with known minima.
struct KnownMinimum {
  const char* name;
  std::function<double(const double*)> f;
  std::vector<double> start;
  std::vector<double> minimum;
  double ftol;
  double tolerance;
};

double Bowl(const double* x, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += (k + 1) * (x[k] - 0.1 * k) * (x[k] - 0.1 * k);
  return sum;
}

TEST_F(PowellTest, FindsKnownMinima) {
  std::vector<double> bowl32(32, 0.0), bowl32min(32);
  for (int k = 0; k < 32; ++k) bowl32min[k] = 0.1 * k;
  const KnownMinimum cases[] = {
      {"separable quadratic",
       [](const double* x) { return Bowl(x, 3) + 2.0; },
       {2.0, -1.0, 5.0},
       {0.0, 0.1, 0.2},
       0.001,
       1e-3},
      // More parameters than 30: the work vectors follow n.
      {"32-parameter bowl", [](const double* x) { return Bowl(x, 32) + 1.0; }, bowl32, bowl32min,
       0.001, 1e-3},
      {"rotated quadratic",
       [](const double* x) {
         const double u = x[0] + x[1] - 1.0, v = x[0] - x[1];
         return 10.0 * u * u + 0.1 * v * v;
       },
       {3.0, -2.0},
       {0.5, 0.5},
       1e-10,
       1e-3},
      // The tolerance is absolute: values near 1e4 (a log density of a few
      // hundred runs) take the search to the same minimum as values near 0,
      // where a stop relative to |f| would end it while sweeps still gain
      // several units.
      {"rotated quadratic about 1e4",
       [](const double* x) {
         const double u = x[0] + x[1] - 1.0, v = x[0] - x[1];
         return 1e4 + 100.0 * u * u + 2.0 * v * v;
       },
       {3.0, -2.0},
       {0.5, 0.5},
       1e-4,
       1e-2},
      {"Rosenbrock",
       [](const double* x) {
         return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
       },
       {-1.2, 1.0},
       {1.0, 1.0},
       1e-12,
       1e-3},
      // Not finite beyond x0 = 1.5: the searches stay on the finite side.
      {"NaN beyond a wall",
       [](const double* x) {
         return x[0] > 1.5 ? kNaN : std::pow(x[0] - 1.0, 2) + std::pow(x[1] + 0.5, 2);
       },
       {0.0, 0.0},
       {1.0, -0.5},
       0.001,
       1e-3},
      // Not finite at the start: any finite value is better.
      {"infinite at the start",
       [](const double* x) {
         return x[0] < 0.5 ? std::numeric_limits<double>::infinity()
                           : std::pow(x[0] - 2.0, 2) + 1.0;
       },
       {0.0},
       {2.0},
       0.001,
       1e-3},
      {"minus infinity counts as worst",
       [](const double* x) {
         return x[0] < -0.5 ? -std::numeric_limits<double>::infinity() : std::pow(x[0] - 0.3, 2);
       },
       {1.0},
       {0.3},
       1e-10,
       1e-3},
  };
  for (const KnownMinimum& c : cases) {
    SCOPED_TRACE(c.name);
    SearchResult r = Minimise(c.f, c.start, c.ftol);
    ASSERT_EQ(r.p.size(), c.minimum.size());
    for (size_t k = 0; k < r.p.size(); ++k) EXPECT_NEAR(r.p[k], c.minimum[k], c.tolerance) << k;
    EXPECT_TRUE(std::isfinite(r.fret));
    EXPECT_EQ(r.fret, c.f(r.p.data()));
    EXPECT_LT(r.iter, 200);
  }
}

// An objective that is nowhere finite ends the search at once.
TEST_F(PowellTest, NowhereFiniteObjectiveEndsAtOnce) {
  SearchResult r = Minimise([](const double*) { return kNaN; }, {0.0, 0.0});
  EXPECT_EQ(r.iter, 1);
  EXPECT_TRUE(std::isinf(r.fret));
  EXPECT_EQ(r.evaluations, 1 + 3 * 2);
}

// A search that never meets the convergence test warns once, in sweep 199,
// and stops after sweep 200.
TEST_F(PowellTest, WarnsInSweep199AndStopsAfter200) {
  long calls = 0;
  // Each evaluation lowers the objective a little, so every sweep gains, and
  // with ftol below 0 only a sweep without any gain would converge.
  auto drifting = [&calls](const double* x) {
    ++calls;
    return std::pow(x[0] - 1.0, 2) - 1e-9 * calls;
  };
  SearchResult r = Minimise(drifting, {0.0}, -1.0);
  EXPECT_EQ(r.iter, 200);
  EXPECT_EQ(recorder.Count("log"), 1);
  EXPECT_TRUE(recorder.Has("log", "WARNING: powell exceeding max iterations."));
  // The warning comes after the sweep-199 progress value and before those of sweep 200.
  int texts_after = 0;
  bool seen = false;
  for (const Call& call : recorder.calls) {
    if (call.kind == "log") seen = true;
    if (seen && call.kind == "progress-text") ++texts_after;
  }
  EXPECT_GE(texts_after, 1);
  EXPECT_LE(texts_after, 3);
}

// Bracketing a function that falls without end stops after its cap.
TEST_F(PowellTest, BracketingIsCappedWithAWarning) {
  const double p = 0.0, xi = 1.0;
  SearchObjective objective([](const double* x) { return -x[0]; });
  SearchLine g(&p, &xi, 1, objective);
  double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
  mnbrak(&ax, &bx, &cx, &fa, &fb, &fc, g);
  EXPECT_TRUE(recorder.Has("log", "WARNING: mnbrak exceeded maximum iterations"));
  EXPECT_LE(objective.Evaluations(), 3 + 2 * kMnbrakMaxIterations);
  EXPECT_GT(cx, bx);
}

// Brackets of known functions: a < b < c (or reversed) with fb below both ends.
TEST_F(PowellTest, BracketsAMinimum) {
  struct Case {
    const char* name;
    double (*f)(double);
  } cases[] = {
      {"parabola far right", [](double t) { return (t - 40.0) * (t - 40.0); }},
      {"parabola left", [](double t) { return (t + 3.0) * (t + 3.0); }},
      {"quartic", [](double t) { return std::pow(t - 0.2, 4) + 1.0; }},
      {"cosine", [](double t) { return -std::cos(t - 2.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double p = 0.0, xi = 1.0;
    SearchObjective objective([&c](const double* x) { return c.f(x[0]); });
    SearchLine g(&p, &xi, 1, objective);
    double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
    mnbrak(&ax, &bx, &cx, &fa, &fb, &fc, g);
    EXPECT_GT((bx - ax) * (cx - bx), 0.0);
    EXPECT_LE(fb, fa);
    EXPECT_LE(fb, fc);
    EXPECT_EQ(fa, c.f(ax));
    EXPECT_EQ(fb, c.f(bx));
    EXPECT_EQ(fc, c.f(cx));
    double xmin;
    const double fmin = brent(ax, bx, cx, 0.0001, &xmin, g);
    EXPECT_EQ(fmin, c.f(xmin));
    EXPECT_LE(fmin, fb);
  }
}

// A Brent step that gains less than tol ends the line search at once there.
TEST_F(PowellTest, BrentStopsAtANegligibleGain) {
  MakeEveryYieldDue();
  const double p = 0.0, xi = 1.0;
  SearchObjective objective([](const double* x) { return 1.0 - 1e-6 * x[0]; });
  SearchLine g(&p, &xi, 1, objective);
  double xmin;
  const double f = brent(0.0, 1.0, 3.0, 0.0001, &xmin, g);
  EXPECT_EQ(objective.Evaluations(), 2);  // g(bx), then one golden step
  EXPECT_NEAR(xmin, 1.0 + 0.381966 * 2.0, 1e-12);
  EXPECT_EQ(f, 1.0 - 1e-6 * xmin);
  EXPECT_EQ(recorder.Count("yield"), 1);
}

// Brent's iteration cap: a bracket far wider than the tolerance, with a
// kink that defeats the parabolic steps.
TEST_F(PowellTest, BrentIsCappedWithAWarning) {
  MakeEveryYieldDue();
  const double p = 0.0, xi = 1.0;
  SearchObjective objective([](const double* x) { return std::sqrt(std::fabs(x[0] - 0.3)); });
  SearchLine g(&p, &xi, 1, objective);
  double xmin;
  brent(-1e60, 1.0, 1e60, 0.0, &xmin, g);
  EXPECT_TRUE(recorder.Has("log", "WARNING: Brent exceeded maximum iterations"));
  EXPECT_EQ(recorder.Count("yield"), kBrentMaxIterations);
}

// The search's yields go by elapsed time: each evaluation here takes 10 ms
// of a test clock. The first sweep yields at once, so that the progress
// window shows before any line search; after it, no two yields are closer
// than the interval, and no stretch of the search longer than the interval
// plus one line search's evaluations goes without one.
TEST_F(PowellTest, YieldsArePacedByElapsedTime) {
  double now = 0.0;
  SetYieldClock([&now] { return now; });
  struct YieldTimes : DisplayOverlay {
    explicit YieldTimes(const double& clock) : clock_(clock) {}
    void SafeYield() override {
      at.push_back(clock_);
      Next().SafeYield();
    }
    const double& clock_;
    std::vector<double> at;
  } yields(now);
  long evaluations = 0;
  long longest_line = 0, line_start = 0;
  auto rosenbrock = [&](const double* x) {
    now += 0.01;
    ++evaluations;
    return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
  };
  std::vector<double> p = {-1.2, 1.0}, xi = Identity(2);
  SearchObjective objective(rosenbrock);
  int iter = 0;
  double fret = 0.0;
  struct LineWatch : DisplayOverlay {
    explicit LineWatch(std::function<void()> on) : on_(std::move(on)) {}
    std::unique_ptr<ProgressView> OpenProgress(const wxString& caption,
                                               const std::vector<wxString>& labels) override {
      struct Watched : ProgressView {
        Watched(std::unique_ptr<ProgressView> v, std::function<void()>& on)
            : view(std::move(v)), on_(on) {}
        void SetText(int row, const wxString& text) override {
          on_();
          view->SetText(row, text);
        }
        std::unique_ptr<ProgressView> view;
        std::function<void()>& on_;
      };
      return std::make_unique<Watched>(Next().OpenProgress(caption, labels), on_);
    }
    std::function<void()> on_;
  } lines([&] {
    longest_line = std::max(longest_line, evaluations - line_start);
    line_start = evaluations;
  });
  powell(p.data(), xi.data(), 2, 1e-12, &iter, &fret, objective);
  SetYieldClock(nullptr);
  EXPECT_GT(iter, 3);
  ASSERT_FALSE(yields.at.empty());
  EXPECT_EQ(yields.at.front(), 0.01);  // after g(0) only
  for (size_t k = 1; k < yields.at.size(); ++k) {
    EXPECT_GE(yields.at[k] - yields.at[k - 1], kPacedYieldInterval - 1e-12) << k;
    EXPECT_LE(yields.at[k] - yields.at[k - 1], kPacedYieldInterval + 0.01 * longest_line + 1e-12)
        << k;
  }
  // Far fewer yields than the steps of the search, and yet one in every
  // stretch of it that the bound above allows.
  const double elapsed = 0.01 * evaluations, widest = kPacedYieldInterval + 0.01 * longest_line;
  EXPECT_LT(static_cast<long>(yields.at.size()), evaluations / 3);
  EXPECT_GE(static_cast<double>(yields.at.size()), elapsed / widest - 1.0);
}

// With no time passing, a whole search yields once, at its first sweep (a
// bowl whose axes are not the coordinates, so that the search is long).
TEST_F(PowellTest, AQuickSearchYieldsOnce) {
  SetYieldClock([] { return 5.0; });
  const SearchResult r =
      Minimise([](const double* x) { return Bowl(x, 4) + std::pow(x[0] + x[1] + x[2] + x[3], 2); },
               {1.0, -1.0, 2.0, 0.5}, 1e-10);
  SetYieldClock(nullptr);
  EXPECT_GT(r.evaluations, 50);
  EXPECT_EQ(recorder.Count("yield"), 1);
  // The yield follows the progress window's opening.
  ASSERT_GE(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].kind, "progress-open");
  EXPECT_EQ(recorder.calls[1].kind, "yield");
}

}  // namespace
}  // namespace yol::test

#include "engine/chain/McmcSampler.h"

#include "engine/services/RunStop.h"

#include "numerics/random.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <wx/filefn.h>

#include <cmath>
#include <ios>
#include <string>
#include <vector>

namespace yol::test {
namespace {

// A target whose posterior is flat: every candidate inside the box is accepted.
class FlatTarget : public ChainTarget {
 public:
  double Evaluate(int) override {
    ++evaluations;
    return 0.0;
  }
  void Accept(int) override { ++accepts; }
  void Reject(int) override { ++rejects; }
  double Restart() override {
    ++restarts;
    return 0.0;
  }
  void Realise(int index) override { points.push_back(index); }

  int evaluations = 0, accepts = 0, rejects = 0, restarts = 0;
  std::vector<int> points;
};

// Accepts exactly quota[round] candidates per tuning round (the last quota
// repeats), rejecting the rest: a log posterior 1000 above the current one
// always passes the test (log u > -34), 1000 below never does.
class QuotaTarget : public FlatTarget {
 public:
  explicit QuotaTarget(std::vector<int> quotas) : quotas_(std::move(quotas)) {}
  double Evaluate(int k) override {
    FlatTarget::Evaluate(k);
    const int quota = quotas_[round_ < quotas_.size() ? round_ : quotas_.size() - 1];
    pending_ = taken_ < quota ? current_ + 1000 : current_ - 1000;
    return pending_;
  }
  void Accept(int k) override {
    FlatTarget::Accept(k);
    ++taken_;
    current_ = pending_;
  }
  double Restart() override {
    FlatTarget::Restart();
    ++round_;
    taken_ = 0;
    return current_;
  }

 private:
  std::vector<int> quotas_;
  size_t round_ = 0;
  int taken_ = 0;
  double current_ = 0, pending_ = 0;
};

class McmcSamplerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    NorvoOptions::Reset();
    NorvoOptions::Initialise();
    Random().setseed(100);
  }

  // One calibration parameter at 0.5 in [0, 1] with a tiny proposal sd, so
  // that no candidate leaves the box.
  ChainSettings OneParameter(int iter, int burn, int thin, int nsamp) {
    ChainSettings s;
    s.iter = iter;
    s.burn = burn;
    s.thin = thin;
    s.nstore = thin >= 1 ? (iter - burn) / thin : 0;
    s.nsamp = nsamp;
    s.ntheta = 1;
    s.lo = lo;
    s.hi = hi;
    s.realise = true;
    s.mhfile = "mhinfo.txt";
    return s;
  }

  MhInfo Record(double sd = 1e-6) {
    MhInfo mh(1, 0);
    mh.theta_propsd[0] = sd;
    return mh;
  }

  // A chain of the given lengths without calibration parameters (its check
  // passes at once) on the flat target.
  struct FlatRun {
    MhInfo mh{1, 1};
    FlatTarget target;
    ChainResult r;
  };
  void RunWithoutParameters(int iter, int burn, int thin, int nsamp, FlatRun& run) {
    ChainSettings s = OneParameter(iter, burn, thin, nsamp);
    s.ntheta = 0;
    SampleTheta(s, run.mh, theta, lpost, run.target, run.r);
  }

  static int StoredRows(const ChainResult& r) {
    int n = 0;
    for (char c : r.stored) n += c;
    return n;
  }

  double lo[2] = {0, 0}, hi[2] = {1, 1};
  double theta[2] = {0.5, 0.5};
  double lpost = 0;
};

TEST(McmcSchedule, StorageRowsFollowBurnAndThin) {
  struct Case {
    int j;
    bool tuned;
    int burn, thin, nstore, row;
  } cases[] = {
      {1000, true, 1000, 10, 4000, 0},
      {1010, true, 1000, 10, 4000, 1},
      {1005, true, 1000, 10, 4000, -1},
      {999, true, 1000, 10, 4000, -1},
      {40990, true, 1000, 10, 4000, 3999},
      {41000, true, 1000, 10, 4000, -1},
      {1000, false, 1000, 10, 4000, -1},
      {10, true, 0, 10, 100, 1},
      {5, true, 0, 0, 0, -1},
      {5, true, 0, -3, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StorageRow(c.j, c.tuned, c.burn, c.thin, c.nstore), c.row) << c.j;
}

TEST(McmcSchedule, RealisationIntervalNeverZeroDivides) {
  EXPECT_EQ(RealisationInterval(41000, 1000, 200), 200);
  EXPECT_EQ(RealisationInterval(1500, 500, 300), 3);
  EXPECT_EQ(RealisationInterval(1000, 0, 0), 0);      // nsamp 0
  EXPECT_EQ(RealisationInterval(1000, 900, 200), 0);  // iter - burn below nsamp
  EXPECT_EQ(RealisationInterval(500, 1000, 10), 0);   // burn beyond iter
  EXPECT_FALSE(IsRealisationPoint(1000, true, 0, 0));
  EXPECT_TRUE(IsRealisationPoint(1200, true, 1000, 200));
  EXPECT_FALSE(IsRealisationPoint(1000, true, 1000, 200));  // j must exceed burn
  EXPECT_FALSE(IsRealisationPoint(1200, false, 1000, 200));
}

TEST_F(McmcSamplerTest, DefaultLengthsStore4000RowsAnd200Points) {
  // Without calibration parameters the check passes at once; burn >= 500
  // means no restart.
  FlatRun run;
  RunWithoutParameters(41000, 1000, 10, 200, run);
  EXPECT_EQ(run.r.nrounds, 0);
  EXPECT_EQ(run.target.restarts, 0);
  EXPECT_EQ(StoredRows(run.r), 4000);
  ASSERT_EQ(run.target.points.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(run.target.points[i], i);
  EXPECT_TRUE(run.mh.IsTuned());
  EXPECT_TRUE(recorder.Has("status", "McMC for inputs..."));
  EXPECT_TRUE(wxFileExists("mhinfo.txt"));
}

TEST_F(McmcSamplerTest, PassingFirstCheckWithOneParameterKeepsTheDefaultCounts) {
  ChainSettings s = OneParameter(41000, 1000, 10, 200);
  MhInfo mh = Record();
  QuotaTarget target({200});
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_EQ(r.nrounds, 0);
  EXPECT_EQ(StoredRows(r), 4000);
  EXPECT_EQ(target.points.size(), 200u);
  EXPECT_EQ(target.evaluations, 41000);  // the box never rejects here
}

// A proposal width that is not a number gives candidates that are not
// numbers: each is outside the box and never reaches the model.
TEST_F(McmcSamplerTest, CandidateThatIsNotANumberIsNeverEvaluated) {
  ChainSettings s = OneParameter(600, 100, 1, 10);
  MhInfo mh = Record(std::nan(""));
  FlatTarget target;
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_EQ(target.evaluations, 0);
  EXPECT_EQ(theta[0], 0.5);
}

TEST_F(McmcSamplerTest, ShortChainGivesInterval3And333Points) {
  FlatRun run;
  RunWithoutParameters(1500, 500, 1, 300, run);
  EXPECT_EQ(run.target.points.size(), 333u);
  EXPECT_EQ(run.target.points.back(), 332);
}

TEST_F(McmcSamplerTest, BurnZeroRestartsOnceAndNeverFillsRowZero) {
  FlatRun run;
  RunWithoutParameters(1000, 0, 10, 10, run);
  EXPECT_EQ(run.target.restarts, 1);  // burn < 500: the passed check restarts
  EXPECT_EQ(run.r.nrounds, 1);
  ASSERT_EQ(run.r.stored.size(), 100u);
  EXPECT_EQ(run.r.stored[0], 0);
  EXPECT_EQ(StoredRows(run.r), 99);
  EXPECT_EQ(run.target.points.size(), 10u);
}

// ---- Yields and the gauge, paced by the clock the test moves

// The chain's yields, each after a gauge step, with time advancing by step
// seconds per iteration: a yield once the chain's interval (0.1 s) has passed
// since the last one, and at the first iteration and the last. Steps of 1/64 s
// are exact in binary, so that the expected iterations are exact too.
TEST_F(McmcSamplerTest, YieldsAndGaugeStepsGoByElapsedTime) {
  static_assert(kChainYieldInterval == 0.1, "the cases below are laid out for this interval");
  struct Case {
    double step;
    std::vector<int> yieldsAt;  // the iterations that yield, first ones and count
    int count;
  } cases[] = {
      {0.0, {1, 2000}, 2},          // time stands still: the first and the last
      {6.0 / 64, {1, 3, 5}, 1001},  // 0.094 s per iteration: every second one
      {2.0 / 64, {1, 5, 9}, 501},   // every fourth
      {1.0 / 8, {1, 2, 3}, 2000},   // an iteration longer than the interval: every one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    recorder.Clear();
    double now = 0;
    SetYieldClock([&now] { return now; });
    ChainSettings s = OneParameter(2000, 1000, 10, 0);
    s.ntheta = 0;
    s.onIteration = [&](int, int, bool) { now += c.step; };
    FlatRun run;
    SampleTheta(s, run.mh, theta, lpost, run.target, run.r);
    SetYieldClock(nullptr);
    EXPECT_FALSE(run.r.failed);
    // Every yield comes right after the gauge shows the iteration.
    std::vector<int> shown;
    for (size_t k = 0; k < recorder.calls.size(); ++k) {
      if (recorder.calls[k].kind != "yield") continue;
      ASSERT_GT(k, 0u);
      ASSERT_EQ(recorder.calls[k - 1].kind, "gauge-value");
      shown.push_back(recorder.calls[k - 1].ints[0]);
    }
    ASSERT_EQ(static_cast<int>(shown.size()), c.count);
    EXPECT_EQ(recorder.Count("gauge-value"), c.count);
    for (size_t k = 0; k < c.yieldsAt.size() && k < shown.size(); ++k)
      EXPECT_EQ(shown[k], c.yieldsAt[k]) << k;
    EXPECT_EQ(shown.back(), 2000);  // the end is always shown
  }
}

// A stop asked for between yields (a result file that failed, Cancel seen by
// an earlier yield) ends the chain at the iteration that asked, without
// waiting for the next yield.
TEST_F(McmcSamplerTest, StopIsHonouredAtTheNextIteration) {
  double now = 0;
  SetYieldClock([&now] { return now; });  // no yield falls due after the first
  ChainSettings s = OneParameter(2000, 1000, 10, 10);
  s.ntheta = 0;
  int last = 0;
  s.onIteration = [&](int j, int, bool) {
    last = j;
    if (j == 700) StopRun();
  };
  FlatRun run;
  SampleTheta(s, run.mh, theta, lpost, run.target, run.r);
  SetYieldClock(nullptr);
  EXPECT_TRUE(run.r.failed);
  EXPECT_EQ(last, 700);
  EXPECT_EQ(recorder.Count("yield"), 1);  // the first iteration's
  EXPECT_TRUE(run.target.points.empty());
}

// Cancel pressed during a yield stops the chain right after that yield.
TEST_F(McmcSamplerTest, CancelSeenAtAYieldStopsTheChainThere) {
  double now = 0;
  SetYieldClock([&now] { return now; });
  recorder.cancelAfterYields = 3;
  ChainSettings s = OneParameter(2000, 1000, 10, 10);
  s.ntheta = 0;
  int last = 0;
  s.onIteration = [&](int j, int, bool) {
    last = j;
    now += 2.0 / 64;  // a yield at the first iteration, then every fourth
  };
  FlatRun run;
  SampleTheta(s, run.mh, theta, lpost, run.target, run.r);
  SetYieldClock(nullptr);
  EXPECT_TRUE(run.r.failed);
  EXPECT_TRUE(RunStopped());
  EXPECT_EQ(recorder.Count("yield"), 3);
  EXPECT_EQ(last, 9);
}

TEST_F(McmcSamplerTest, UnusableLengthsStoreAndRealiseNothing) {
  struct Case {
    int iter, burn, thin, nsamp;
  } cases[] = {{2000, 600, 1, 0}, {2000, 1950, 1, 100}, {2000, 600, 0, 10}, {2000, 600, -2, 10}};
  for (const Case& c : cases) {
    FlatRun run;
    RunWithoutParameters(c.iter, c.burn, c.thin, c.nsamp, run);
    if (c.thin < 1) {
      EXPECT_EQ(StoredRows(run.r), 0);
    }
    if (c.nsamp == 0 || c.iter - c.burn < c.nsamp) {
      EXPECT_TRUE(run.target.points.empty());
    }
  }
}

TEST_F(McmcSamplerTest, ShortChainNeverChecksAndStaysUntuned) {
  ChainSettings s = OneParameter(400, 0, 1, 10);
  MhInfo mh = Record();
  QuotaTarget target({200});
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_FALSE(mh.IsTuned());
  EXPECT_EQ(StoredRows(r), 0);
  EXPECT_TRUE(target.points.empty());
  EXPECT_FALSE(wxFileExists("mhinfo.txt"));
}

// Acceptances in the first round of 499: 115 and 219 pass, 114 and 220 fail.
TEST_F(McmcSamplerTest, TuningWindowAndWidthScaling) {
  struct Case {
    int accepts;
    bool passes;
  } cases[] = {{115, true}, {219, true}, {114, false}, {220, false}};
  for (const Case& c : cases) {
    Random().setseed(100);
    theta[0] = 0.5;
    lpost = 0;
    ChainSettings s = OneParameter(2000, 600, 1, 10);
    MhInfo mh = Record(1e-6);
    QuotaTarget target({c.accepts, 200});
    ChainResult r;
    SampleTheta(s, mh, theta, lpost, target, r);
    const double x = c.accepts / 499.0 - 0.335;
    if (c.passes) {
      EXPECT_EQ(r.nrounds, 0) << c.accepts;
      EXPECT_DOUBLE_EQ(mh.GetThetaPropSd(0), 1e-6);
    } else {
      EXPECT_EQ(r.nrounds, 1) << c.accepts;
      EXPECT_DOUBLE_EQ(mh.GetThetaPropSd(0), 1e-6 * (2 * x + 1));
    }
    EXPECT_TRUE(mh.IsTuned());
    EXPECT_EQ(StoredRows(r), 2000 - 600);
  }
}

TEST_F(McmcSamplerTest, BurnBelow500RestartsAfterTheFailedAndThePassedRound) {
  ChainSettings s = OneParameter(1000, 100, 1, 10);
  MhInfo mh = Record();
  QuotaTarget target({50, 200});
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_EQ(r.nrounds, 2);
  EXPECT_EQ(target.restarts, 2);
  EXPECT_EQ(StoredRows(r), 900);
  EXPECT_EQ(mh.theta_accepts[0], 200);  // counts since the last restart
}

TEST_F(McmcSamplerTest, TuningFailsAfter200Restarts) {
  ChainSettings s = OneParameter(1000, 100, 1, 10);
  MhInfo mh = Record();
  QuotaTarget target({0});
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.nrounds, 201);
  EXPECT_EQ(target.restarts, 200);
  EXPECT_EQ(target.evaluations, 201 * 499);
  EXPECT_EQ(StoredRows(r), 0);
  EXPECT_TRUE(target.points.empty());
  EXPECT_FALSE(mh.IsTuned());
  EXPECT_FALSE(wxFileExists("mhinfo.txt"));
  // The box names the parameter, its rate, its last width and its range.
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  const std::string box = recorder.Boxes()[0];
  const std::string head =
      "Failed to tune the Metropolis-Hastings algorithm in 200 iterations: calibration parameter "
      "1 accepted 0 of the last 499 proposals (the rate must lie between 0.23 and 0.44) with the "
      "proposal width ";
  const std::string tail = ", within 0 to 1 on the code design's [0, 1] scale";
  EXPECT_EQ(box.rfind(head, 0), 0u) << box;
  ASSERT_GT(box.size(), head.size() + tail.size()) << box;
  EXPECT_EQ(box.substr(box.size() - tail.size()), tail) << box;
  // The width of the last round: the start width shrunk by 0.33 in each of 200 rounds.
  const double last = std::stod(box.substr(head.size()));
  const double expected = 1e-6 * std::pow(0.33, 200);
  EXPECT_NEAR(last / expected, 1.0, 1e-5) << box;
  ASSERT_FALSE(recorder.Logs().empty());
  EXPECT_EQ(recorder.Logs().back().rfind("Final acceptance rates: precision p=", 0), 0u);
}

// Widths read from the tuning file are named with the file: a width of
// 1e-320 has every proposal accepted, and 200 rounds of widening leave it far
// too narrow still.
TEST_F(McmcSamplerTest, AFailedTuningNamesTheWidthReadFromTheTuningFile) {
  ChainSettings s = OneParameter(1000, 100, 1, 10);
  s.names = {"temp"};
  s.widthsFrom = "mh.txt";
  s.startWidths = {1e-320};
  MhInfo mh = Record();
  mh.ScaleThetaPropSd(0, 1e-320 / mh.GetThetaPropSd(0));
  QuotaTarget target({499});
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  const std::string box = recorder.Boxes()[0];
  EXPECT_NE(box.find(": calibration parameter temp accepted 499 of the last 499 proposals"),
            std::string::npos)
      << box;
  EXPECT_NE(box.find(", tuned from the width " + wxString::Format("%g", 1e-320).ToStdString() +
                     " read from the MH tuning file mh.txt, within 0 to 1"),
            std::string::npos)
      << box;
}

// One normal draw per parameter whatever the box says, one uniform per
// evaluated candidate: the known answer of a chain from seed 100 whose box
// rejects many candidates of parameter 0 unevaluated. Any change in the
// number or order of the draws changes these values. The uniform after the
// chain is the stream's own integer state scaled by 2^-48, exact on every
// machine; the parameters are sums of up to 400 normal steps whose logarithm
// the C library may round differently by processor (about 1 ulp of each
// step, 0.2 x 4 x 2 eps ~ 2e-16, and one rounding of the sum, ~1e-16), so
// they are held to 1e-11: 400 steps x 3e-16 with more than 50x margin, while
// one draw more, less or out of order moves them by a step (~1e-2).
TEST_F(McmcSamplerTest, DrawsGiveTheKnownAnswerOfTheStream) {
  ChainSettings s = OneParameter(400, 0, 1, 10);
  s.ntheta = 2;
  lo[0] = 0.45;
  hi[0] = 0.55;
  MhInfo mh(2, 0);
  mh.theta_propsd = {0.05, 0.2};
  FlatTarget target;
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  const double after = Random().runi();  // the stream's next value after the chain
  EXPECT_EQ(target.evaluations, 596);
  EXPECT_NEAR(theta[0], 0x1.138f6fb5d2e49p-1, 1e-11) << std::hexfloat << theta[0];
  EXPECT_NEAR(theta[1], 0x1.0dd778ed6c5e1p-1, 1e-11) << std::hexfloat << theta[1];
  EXPECT_EQ(after, 0x1.02256825197p-4) << std::hexfloat << after;
}

// A normal log posterior, exp(-(theta - m)^2 / (2 s^2)), for parameter 0.
class NormalTarget : public FlatTarget {
 public:
  NormalTarget(const double* theta, double m, double s) : theta_(theta), m_(m), s_(s) {}
  double Evaluate(int k) override {
    FlatTarget::Evaluate(k);
    return LogDensity();
  }
  double Restart() override {
    FlatTarget::Restart();
    return LogDensity();
  }

 private:
  double LogDensity() const {
    const double z = (theta_[0] - m_) / s_;
    return -0.5 * z * z;
  }
  const double* theta_;
  double m_, s_;
};

// The acceptance rule against a closed form: the samples of a normal
// posterior N(0.5, 0.1^2) cut by the box [0.45, 1] follow the truncated
// normal, mean m + s (phi(a) - phi(b)) / Z and variance
// s^2 (1 + (a phi(a) - b phi(b)) / Z - ((phi(a) - phi(b)) / Z)^2), with
// a = (0.45 - m) / s, b = (1 - m) / s, Z = Phi(b) - Phi(a).
TEST_F(McmcSamplerTest, NormalPosteriorCutByTheBoxGivesTheTruncatedNormal) {
  ChainSettings s = OneParameter(41000, 1000, 10, 0);
  lo[0] = 0.45;
  const double m = 0.5, sd = 0.1;
  theta[0] = 0.6;
  MhInfo mh = Record(0.1);
  NormalTarget target(theta, m, sd);
  lpost = -0.5 * std::pow((theta[0] - m) / sd, 2);
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  ASSERT_TRUE(mh.IsTuned());
  ASSERT_EQ(StoredRows(r), 4000);
  auto phi = [](double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI); };
  auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const double a = (0.45 - m) / sd, b = (1.0 - m) / sd, Z = Phi(b) - Phi(a);
  const double shift = (phi(a) - phi(b)) / Z;
  const double mean_expected = m + sd * shift;
  const double var_expected = sd * sd * (1.0 + (a * phi(a) - b * phi(b)) / Z - shift * shift);
  double mean = 0, var = 0;
  for (double v : r.samples) mean += v;
  mean /= r.samples.size();
  for (double v : r.samples) var += (v - mean) * (v - mean);
  var /= r.samples.size() - 1;
  for (double v : r.samples) {
    EXPECT_GE(v, 0.45);
    EXPECT_LE(v, 1.0);
  }
  // Standard errors of about 0.002 and 0.0003 for 4000 correlated samples.
  EXPECT_NEAR(mean, mean_expected, 0.01);
  EXPECT_NEAR(var, var_expected, 0.0015);
  // lpost belongs to the current theta.
  EXPECT_DOUBLE_EQ(lpost, -0.5 * std::pow((theta[0] - m) / sd, 2));
}

// A flat posterior over a box: the tuned chain's samples are uniform there.
TEST_F(McmcSamplerTest, FlatPosteriorGivesUniformSamplesOverTheBox) {
  ChainSettings s = OneParameter(41000, 1000, 10, 0);
  lo[0] = 0.2;
  hi[0] = 0.7;
  theta[0] = 0.45;
  MhInfo mh = Record(0.2);
  FlatTarget target;
  ChainResult r;
  SampleTheta(s, mh, theta, lpost, target, r);
  ASSERT_TRUE(mh.IsTuned());
  ASSERT_EQ(StoredRows(r), 4000);
  double mean = 0, var = 0;
  for (double v : r.samples) mean += v;
  mean /= r.samples.size();
  for (double v : r.samples) var += (v - mean) * (v - mean);
  var /= r.samples.size() - 1;
  for (double v : r.samples) {
    EXPECT_GE(v, 0.2);
    EXPECT_LE(v, 0.7);
  }
  // Uniform on [0.2, 0.7]: mean 0.45, variance 0.25 / 12; the tolerances
  // allow for the autocorrelation of a random-walk chain.
  EXPECT_NEAR(mean, 0.45, 0.03);
  EXPECT_NEAR(var, 0.25 / 12, 0.004);
}

}  // namespace
}  // namespace yol::test

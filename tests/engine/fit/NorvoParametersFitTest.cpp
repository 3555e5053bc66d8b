// The two-stage maximisation: the objectives against direct formulas, whole
// fits on data from known functions, the clamps, the messages, the fit cache
// and the path without field data.
#include "engine/fit/NorvoParameters.h"

#include "engine/fit/FitWorkSetUp.h"

#include "project/NorvoOptions.h"
#include "tests/engine/FitFixtures.h"
#include "tests/engine/Stage1Fixture.h"
#include "tests/support/CoreTest.h"

#include <utime.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using NorvoParametersFitTest = CoreTest;

double Smooth(const double* x) { return std::sin(3.0 * x[0]) + 0.5 * x[1] * x[1]; }
double Smooth1(const double* x) { return std::sin(3.0 * x[0]); }
// Smooth, but rough enough for the correlation matrix of 20 runs to stay
// well conditioned when the third input's roughness goes to 0.
double Wavy(const double* x) { return std::sin(8.0 * x[0]) + std::cos(6.0 * x[1]); }

// The stage-1 objectives are minus the log posterior at exp(x), computed here
// by elimination, and evaluate their trial point without writing it, or the
// coefficients there, into the parameter set.
TEST_F(NorvoParametersFitTest, StageOneObjectiveIsMinusTheLogPosterior) {
  for (bool nugget : {false, true}) {
    SCOPED_TRACE(nugget);
    Stage1Data data(9, 2, 3, Smooth, 4);
    HyperParams hp(2);
    FitWork w = data.Work(hp, nugget);
    const std::vector<double> x = {std::log(4.0), std::log(9000.0), std::log(300.0), std::log(1.5)};
    const double value =
        nugget ? data.p->FullNuggetObjective(x.data(), w) : data.p->ObjectiveFn2(x.data(), w);
    // The set keeps its start values.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(data.p->roughness[k], 3.0);
    EXPECT_EQ(data.p->precision, 1.0);
    EXPECT_EQ(data.p->nprecision, 1.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(data.p->muparams[k], 0.0);
    // The roughness above 100 counts as 100, the reported bound.
    const double r[] = {4.0, 100.0};
    const double diag = nugget ? 1.0 + 1.5 / 300.0 : 1.0;
    Dense A(data.n, std::vector<double>(data.n));
    for (int i = 0; i < data.n; ++i)
      for (int j = 0; j < data.n; ++j)
        A[i][j] = i == j ? diag : Gauss(&data.x[i * 2], &data.x[j * 2], r, 2);
    const Dense Ai = Inverse(A);
    const Dense Hd = Basis(data.x, data.n, 2, 3);
    const Dense HAH = Product(Transposed(Hd), Product(Ai, Hd));
    const std::vector<double> mu = Apply(Inverse(HAH), Apply(Transposed(Hd), Apply(Ai, data.y)));
    std::vector<double> e(data.n);
    const std::vector<double> fit = Apply(Hd, mu);
    for (int i = 0; i < data.n; ++i) e[i] = data.y[i] - fit[i];
    const double Q = Dot(e, Apply(Ai, e));
    const double Pr = -0.01 * (4.0 + 100.0);
    double expect;
    if (nugget) {
      // The density over the logarithms of tau and tau_n (scale-free
      // priors): no Jacobian terms.
      const double tau = 1.5;
      expect =
          -(Pr + 0.5 * (-LogAbsDet(A) + (data.n - 3) * std::log(tau) - tau * Q - LogAbsDet(HAH)));
    } else {
      const double tau = (data.n - 3 - 2) / Q;
      expect = -(Pr + 0.5 * (-LogAbsDet(A) + (data.n - 3) * std::log(tau) - LogAbsDet(HAH)));
    }
    EXPECT_NEAR(value, expect, 1e-8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.mu[k], mu[k], 1e-8);
    if (nugget) {
      // The profiled objective at the same roughnesses and ratio g = tau / tau_n
      // leaves the set alone too.
      const std::vector<double> y = {x[0], x[1], x[3] - x[2]};
      EXPECT_TRUE(std::isfinite(data.p->ObjectiveFnNugget(y.data(), w)));
      for (int k = 0; k < 2; ++k) EXPECT_EQ(data.p->roughness[k], 3.0);
      EXPECT_EQ(data.p->precision, 1.0);
      EXPECT_EQ(data.p->nprecision, 1.0);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(data.p->muparams[k], 0.0);
    }
  }
}

// A fit to a smooth function of the first two of three inputs: the third
// input's roughness goes to its floor, the faster-varying first input gets
// the larger roughness, and the emulator interpolates the design.
TEST_F(NorvoParametersFitTest, StageOneRecoversSensibleRoughnesses) {
  for (int nreg : {1, 4}) {
    SCOPED_TRACE(nreg);
    recorder.Clear();
    Stage1Data data(20, 3, nreg, Wavy, 7);
    HyperParams hp(3);
    data.Fit(hp, false);
    EXPECT_EQ(data.p->roughness[2], 0.0001);
    EXPECT_GT(data.p->roughness[0], data.p->roughness[1]);
    for (int k = 0; k < 2; ++k) {
      EXPECT_GT(data.p->roughness[k], 1.0) << k;
      EXPECT_LT(data.p->roughness[k], 30.0) << k;
    }
    EXPECT_GT(data.p->precision, 0.0);
    EXPECT_EQ(data.p->sigma[0], 1.0 / data.p->precision);
    for (int i = 0; i < data.n; ++i)
      EXPECT_NEAR(data.Predict(&data.x[i * 3]), data.y[i], 1e-6) << i;
    // A point off the design is predicted well too.
    const double w[] = {0.33, 0.61, 0.9};
    EXPECT_NEAR(data.Predict(w), Wavy(w), 0.1);
    EXPECT_EQ(recorder.Count("log"), 0);
    EXPECT_EQ(recorder.Count("box"), 0);
    // One progress window a start: the code fit without the nugget has one.
    EXPECT_EQ(recorder.Count("progress-open"), 1);
    EXPECT_EQ(recorder.Count("progress-close"), 1);
    // The code part of the fit cache holds the result.
    EXPECT_TRUE(NorvoParameters::_gotglobalmax);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(NorvoParameters::_globalmaxroughness[k], data.p->roughness[k]);
    for (int k = 0; k < nreg; ++k) EXPECT_EQ(NorvoParameters::_globalmaxmu[k], data.p->muparams[k]);
    EXPECT_EQ(NorvoParameters::_globalmaxprecision, data.p->precision);
  }
}

TEST_F(NorvoParametersFitTest, StageOneRecordsTheCodeFileStamps) {
  WriteText("in.txt", "0\n");
  WriteText("out.txt", "0\n");
  struct utimbuf t1 = {1500000000, 1500000000}, t2 = {1500000100, 1500000100};
  utime("in.txt", &t1);
  utime("out.txt", &t2);
  NorvoOptions::InputDataFile = "in.txt";
  NorvoOptions::OutputDataFile = "out.txt";
  Stage1Data data(10, 1, 1, Smooth1, 1);
  data.Fit(HyperParams(1), false);
  EXPECT_EQ(NorvoParameters::_fittimeinputs.GetValue(), wxLongLong(1500000000) * 1000);
  EXPECT_EQ(NorvoParameters::_fittimeoutputs.GetValue(), wxLongLong(1500000100) * 1000);
  EXPECT_FALSE(NorvoParameters::_fittimefieldinputs.IsValid());  // stage 2 records those
}

// A roughness that wants to grow without bound is held at 100 inside the
// objective and ends there.
TEST_F(NorvoParametersFitTest, RoughnessesEndWithinTheirLimits) {
  Stage1Data data(10, 2, 1, Smooth, 3);
  HyperParams hp(2);
  hp.rough_rate[0] = -1.0;  // a prior that grows with r_0
  data.Fit(hp, false);
  EXPECT_EQ(data.p->roughness[0], 100.0);
  EXPECT_GE(data.p->roughness[1], 0.0001);
  EXPECT_LE(data.p->roughness[1], 100.0);
}

// With the nugget the search has c + 2 parameters, here 32.
TEST_F(NorvoParametersFitTest, NuggetFitWithThirtyInputs) {
  NorvoOptions::ninputs = 30;
  Stage1Data data(
      14, 30, 1, [](const double* x) { return x[0] + 0.5 * x[29] * x[29]; }, 2);
  for (int k = 0; k < 30; ++k) data.p->roughness[k] = 0.5;
  data.p->nprecision = 100.0;
  data.Fit(HyperParams(30), true);
  for (int k = 0; k < 30; ++k) {
    EXPECT_GE(data.p->roughness[k], 0.0001);
    EXPECT_LE(data.p->roughness[k], 100.0);
  }
  EXPECT_TRUE(std::isfinite(data.p->precision));
  EXPECT_TRUE(std::isfinite(data.p->nprecision));
  EXPECT_EQ(NorvoParameters::_globalmaxnprecision, data.p->nprecision);
  EXPECT_EQ(NorvoParameters::_globalmaxroughness[29], data.p->roughness[29]);
  EXPECT_EQ(recorder.Count("box"), 0);
}

// Precisions at the edge of overflow: steps of the search that overflow
// count as worst, and the search ends with finite values.
TEST_F(NorvoParametersFitTest, OverflowingNuggetSearchEnds) {
  Stage1Data data(10, 2, 1, Smooth, 5);
  data.p->nprecision = 1e307;
  data.p->precision = 1e307;
  data.Fit(HyperParams(2), true);
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(data.p->roughness[k], 0.0001);
    EXPECT_LE(data.p->roughness[k], 100.0);
  }
  EXPECT_TRUE(std::isfinite(data.p->precision));
  EXPECT_TRUE(std::isfinite(data.p->nprecision));
}

TEST_F(NorvoParametersFitTest, NuggetPrecisionOfZeroIsReported) {
  Stage1Data data(8, 1, 1, Smooth1, 1);
  data.p->nprecision = 0.0;
  data.Fit(HyperParams(1), true);
  EXPECT_EQ(recorder.Boxes().at(0), "ERROR: nprecision == 0  !!!");
}

// Exactly nreg + 2 runs: the profile precision is 0, every objective value is
// not finite, the search ends at once and the driver reports the precision.
TEST_F(NorvoParametersFitTest, TooFewRunsGiveZeroPrecisionAndNoHang) {
  Stage1Data data(3, 1, 1, Smooth1, 1);
  data.Fit(HyperParams(1), false);
  ASSERT_EQ(recorder.Count("box"), 1);
  const std::string box = recorder.Boxes()[0];
  EXPECT_EQ(box.rfind("zero or negative precision in maximise = 0/", 0), 0u) << box;
  EXPECT_EQ(data.p->precision, 0.0);
}

// A constant output column: every quadratic form is 0. The box comes once in
// the search, the later occurrences are log lines, and the search ends.
TEST_F(NorvoParametersFitTest, NotPositiveDefiniteIsOneBoxPerSearch) {
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    recorder.Clear();
    Stage1Data data(
        8, 2, 1, [](const double*) { return 0.0; }, 1);
    data.Fit(HyperParams(2), false);
    const std::string box =
        "correlation matrix is not positive-definite: the code outputs' residuals from the "
        "regression mean give the quadratic form 0 (the mean fits the outputs exactly, as it "
        "does a constant output column), so the emulator's precision cannot be estimated";
    EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>{box}));
    int logs = 0;
    for (const std::string& line : recorder.Logs()) logs += line == box;
    EXPECT_GE(logs, 1);
  }
}

// --- Stage 2.

struct Stage2Data {
  int nf, d, sumnreps = 0;
  std::vector<int> nreps;  // replicates behind each mean; none given: one each
  std::vector<double> z, y, resid, r, s;
  ColumnDesign Z;
  std::unique_ptr<Matrix> B, Vinv, Hb, Hbt, HbVHb, HbVHbinv;
  std::unique_ptr<NorvoParameters> p;

  Stage2Data(int nf_, int d_, double ssq) : nf(nf_), d(d_) {
    NorvoOptions::nfieldinputs = d;
    NorvoOptions::nfieldreg = 1;
    z = LatinPoints(nf, d, 12);
    Z = ColumnDesign(z.data(), nf, d);
    y.assign(nf, 0.0);
    resid.resize(nf);
    r.resize(nf);
    s.resize(1);
    B = NewMatrix(nf, nf);
    Vinv = NewMatrix(nf, nf);
    Hb = ToMatrix(Dense(nf, std::vector<double>{1.0}));
    Hbt = NewMatrix(1, nf);
    Hb->transpose(*Hbt);
    HbVHb = NewMatrix(1, 1);
    HbVHbinv = NewMatrix(1, 1);
    p = std::make_unique<NorvoParameters>(d + 1, 1, nf, ssq, 1, 1);
    for (int i = 0; i < nf * nf; ++i) p->codeFieldCov.elements[i] = 0.0;
    for (int i = 0; i < nf; ++i) p->codeFieldMean[i] = 0.0;
    p->bias_precision = 10.0;
  }
  void Fit() {
    p->sumnreps = sumnreps;
    if (!nreps.empty()) p->nreps = nreps;
    p->Maximise_bias(nullptr, Z, *B, *Vinv, *Hb, *Hbt, *HbVHb, *HbVHbinv, HyperParams(d + 1), nf, d,
                     y.data(), resid.data(), r.data(), s.data(), false);
  }
};

// Outside the box the objective is exactly 1e6; the bounds themselves are in.
TEST_F(NorvoParametersFitTest, StageTwoObjectiveBox) {
  Stage2Data data(6, 1, 0.0);
  for (int i = 0; i < 6; ++i) data.y[i] = 0.1 * i;
  data.p->sumnreps = 6;
  HyperParams hp(2);
  bool failed = false;
  Matrix VinvHb(6, 1, failed);
  FitWork w = MakeFitWork(data.Z,
                          {data.B.get(), data.Vinv.get(), data.Hb.get(), data.Hbt.get(),
                           data.HbVHb.get(), data.HbVHbinv.get(), &VinvHb},
                          hp, 6, 1,
                          {data.y.data(), data.resid.data(), data.r.data(), data.s.data()}, false);
  struct Case {
    double beta, taub, taue;
    bool inside;
  } cases[] = {
      {0.0001, 0.001, 0.001, true}, {100.0, 100000.0, 100000.0, true}, {1.0, 10.0, 10.0, true},
      {0.99e-4, 10.0, 10.0, false}, {100.01, 10.0, 10.0, false},       {1.0, 0.00099, 10.0, false},
      {1.0, 100001.0, 10.0, false}, {1.0, 10.0, 0.00099, false},       {1.0, 10.0, 100001.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.beta << " " << c.taub << " " << c.taue);
    // Exact logarithms of the bounds: nudge inwards by the rounding of exp(log(v)).
    auto logv = [](double v, bool up) {
      double lv = std::log(v);
      while (up ? std::exp(lv) < v : std::exp(lv) > v) lv = std::nextafter(lv, up ? 1e9 : -1e9);
      return lv;
    };
    const double x[] = {logv(c.beta, c.beta < 1.0), logv(c.taub, c.taub < 1.0),
                        logv(c.taue, c.taue < 1.0)};
    const double value = data.p->ObjectiveFn_bias(x, w);
    if (c.inside) {
      EXPECT_NE(value, 1e6);
      EXPECT_TRUE(std::isfinite(value));
    } else {
      EXPECT_EQ(value, 1e6);
    }
    // The parameters are stored before any test.
    EXPECT_EQ(data.p->bias_roughness[0], std::exp(x[0]));
    EXPECT_EQ(data.p->error_precision, std::exp(x[2]));
  }
}

// Field data from a smooth bias and replicated observations: the error
// precision follows the within-replicate spread, and the cache holds the fit.
TEST_F(NorvoParametersFitTest, StageTwoRecoversTheErrorPrecision) {
  const int nf = 15, reps = 6;
  const double sigma_e = 0.1;
  std::mt19937 gen(99);
  std::normal_distribution<double> N01(0.0, 1.0);
  Stage2Data data(nf, 1, 0.0);
  double ssq = 0.0;
  for (int i = 0; i < nf; ++i) {
    const double truth = 0.4 * std::sin(4.0 * data.z[i]) + 0.2;
    std::vector<double> obs(reps);
    double sum = 0.0;
    for (double& o : obs) sum += (o = truth + sigma_e * N01(gen));
    const double m = sum / reps;
    for (double o : obs) ssq += (o - m) * (o - m);
    data.y[i] = m;
  }
  data.p->ssquared = ssq;
  data.sumnreps = nf * reps;
  data.nreps.assign(nf, reps);
  data.Fit();
  const double tau_true = 1.0 / (sigma_e * sigma_e);
  // Each mean of reps observations has the error variance 1 / (reps tau_e).
  for (int i = 0; i < nf; ++i)
    EXPECT_NEAR(data.p->fieldV.elements[i * nf + i] - 1.0 / data.p->bias_precision,
                1.0 / (reps * data.p->error_precision), 1e-12);
  EXPECT_GT(data.p->error_precision, tau_true / 1.5);
  EXPECT_LT(data.p->error_precision, tau_true * 1.5);
  EXPECT_GT(data.p->bias_roughness[0], 0.0001);
  EXPECT_LT(data.p->bias_roughness[0], 100.0);
  EXPECT_EQ(data.p->bias_sigma[0], 1.0 / data.p->bias_precision);
  EXPECT_TRUE(NorvoParameters::_gotglobalmax);
  EXPECT_EQ(NorvoParameters::_globalmaxbias_roughness[0], data.p->bias_roughness[0]);
  EXPECT_EQ(NorvoParameters::_globalmaxbias_precision, data.p->bias_precision);
  EXPECT_EQ(NorvoParameters::_globalmaxerror_precision, data.p->error_precision);
  EXPECT_EQ(NorvoParameters::_globalmaxbias_mu[0], data.p->bias_muparams[0]);
  // The bias coefficient is the generalised-least-squares one at the fit.
  const Dense Vi = Inverse(ToDense(data.p->fieldV));
  const std::vector<double> ones(nf, 1.0);
  EXPECT_NEAR(data.p->bias_muparams[0], Dot(ones, Apply(Vi, data.y)) / Dot(ones, Apply(Vi, ones)),
              1e-8);
  for (int i = 0; i < nf; ++i) EXPECT_EQ(data.p->fieldFit[i], data.p->bias_muparams[0]);
  // The residual store holds the field observations less the code mean.
  for (int i = 0; i < nf; ++i) EXPECT_EQ(data.resid[i], data.y[i]);
  EXPECT_EQ(recorder.Count("box"), 0);

  // Without the replicates' term the error precision is estimated from the
  // replicate means alone, far from the within-replicate spread.
  const double with_term = data.p->error_precision;
  Stage2Data again(nf, 1, ssq);
  again.y = data.y;
  again.sumnreps = nf;
  again.Fit();
  EXPECT_LT(again.p->error_precision, with_term / 1.5);
}

// The stage-2 density of replicate means against that of the unreduced
// observations, computed directly: each observation y_jl = mu_j + e_jl, the
// means mu a Gaussian process (bias plus code, mean Hb b + codeFieldMean, b
// integrated out under a flat prior), the errors independent with variance
// 1 / tau_e. The full data's log density is that of the means (error
// variance 1 / (tau_e n_j)) times the within-replicate factor tau_e^((N -
// nf) / 2) exp(-tau_e ssquared / 2) prod n_j^(-1/2), so the stage-2 density
// (which leaves out the constant prod n_j^(-1/2) and the powers of 2 pi) is
// the full data's plus 1/2 sum ln n_j, at every parameter point.
TEST_F(NorvoParametersFitTest, StageTwoDensityIsThatOfTheUnreducedObservations) {
  const int d = 1, nf = 5, m = 2;  // bias mean 1 + z
  NorvoOptions::nfieldinputs = d;
  NorvoOptions::nfieldreg = m;
  const std::vector<int> nreps = {3, 1, 2, 1, 4};
  const std::vector<double> z = LatinPoints(nf, d, 31);
  // The unreduced observations, their means and within-replicate sum of squares.
  std::mt19937 gen(17);
  std::normal_distribution<double> N01(0.0, 1.0);
  std::vector<int> point;  // the distinct point of each observation
  std::vector<double> yfull, ymean(nf, 0.0);
  for (int j = 0; j < nf; ++j)
    for (int l = 0; l < nreps[j]; ++l) {
      point.push_back(j);
      yfull.push_back(0.3 * std::sin(5.0 * z[j]) + 0.1 * N01(gen));
      ymean[j] += yfull.back() / nreps[j];
    }
  const int N = static_cast<int>(yfull.size());
  double ssq = 0.0;
  for (int i = 0; i < N; ++i) ssq += (yfull[i] - ymean[point[i]]) * (yfull[i] - ymean[point[i]]);
  // The code emulator's mean and covariance at the distinct points.
  const double rc = 3.0;
  std::vector<double> cmean(nf);
  Dense C(nf, std::vector<double>(nf));
  for (int i = 0; i < nf; ++i) {
    cmean[i] = 0.2 * z[i] - 0.05;
    for (int j = 0; j < nf; ++j) C[i][j] = 0.02 * Gauss(&z[i], &z[j], &rc, d);
  }
  Dense Hb(nf, std::vector<double>(m));
  for (int i = 0; i < nf; ++i) Hb[i] = {1.0, z[i]};

  NorvoParameters p(d + 1, 1, nf, ssq, 1, 1);
  for (int i = 0; i < nf; ++i) {
    p.codeFieldMean[i] = cmean[i];
    for (int j = 0; j < nf; ++j) p.codeFieldCov.elements[i * nf + j] = C[i][j];
  }
  HyperParams hp(d + 1);
  hp.bias_precision_shape = 2.0;
  hp.bias_precision_rate = 0.5;
  ColumnDesign Z(z.data(), nf, d);
  auto B = NewMatrix(nf, nf), Vinv = NewMatrix(nf, nf), Hbm = ToMatrix(Hb);
  auto Hbt = NewMatrix(m, nf), HbVHb = NewMatrix(m, m), HbVHbinv = NewMatrix(m, m);
  Hbm->transpose(*Hbt);
  bool failed = false;
  Matrix VinvHb(nf, m, failed);
  std::vector<double> resid(nf), r(nf), s(m);
  p.nreps = nreps;
  p.sumnreps = N;
  FitWork w = MakeFitWork(
      Z, {B.get(), Vinv.get(), Hbm.get(), Hbt.get(), HbVHb.get(), HbVHbinv.get(), &VinvHb}, hp, nf,
      d, {ymean.data(), resid.data(), r.data(), s.data()}, false);

  const double sumlogn = std::log(3.0) + std::log(2.0) + std::log(4.0);
  struct Case {
    double beta, taub, taue;
  } cases[] = {{2.0, 5.0, 50.0}, {0.5, 0.8, 3.0}, {12.0, 20.0, 900.0}, {1.0, 40.0, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.beta << " " << c.taub << " " << c.taue);
    const double x[] = {std::log(c.beta), std::log(c.taub), std::log(c.taue)};
    const double reduced = -p.ObjectiveFn_bias(x, w);
    // The unreduced observations: covariance of the means spread over their
    // replicates plus I / tau_e, design matrix Hb spread likewise.
    Dense V(N, std::vector<double>(N)), H(N);
    std::vector<double> e(N);
    for (int i = 0; i < N; ++i) {
      const int a = point[i];
      H[i] = Hb[a];
      e[i] = yfull[i] - cmean[a];
      for (int k = 0; k < N; ++k) {
        const int b = point[k];
        V[i][k] = Gauss(&z[a], &z[b], &c.beta, d) / c.taub + C[a][b] + (i == k ? 1.0 / c.taue : 0);
      }
    }
    const Dense Vi = Inverse(V), HVH = Product(Transposed(H), Product(Vi, H));
    const std::vector<double> g = Apply(Transposed(H), Apply(Vi, e));
    const double Q = Dot(e, Apply(Vi, e)) - Dot(g, Apply(Inverse(HVH), g));
    const double full = -0.5 * (LogAbsDet(V) + LogAbsDet(HVH) + Q);
    // Gamma(1, 0.01) on beta, Gamma(2, 0.5) on tau_b.
    const double priors = -0.01 * c.beta + std::log(c.taub) - 0.5 * c.taub;
    EXPECT_NEAR(reduced, priors + full + 0.5 * sumlogn, 1e-8 * (1.0 + std::fabs(full)));
  }
}

// Field data without replicates whose only departure from the code is
// independent noise of known variance, at two sizes, two noise levels and
// eight seeds each: the fitted error variance is that variance (within 35 %)
// and the draws' own mean square (within 15 %), not the edge of its range,
// and no bound is reported. (With a flat prior on tau_e the density rose without limit as
// tau_e grew and the fit could end at an error variance of 1e-5.)
TEST_F(NorvoParametersFitTest, StageTwoRecoversTheErrorVarianceWithoutReplicates) {
  struct Case {
    int nf;
    double sigma;
    unsigned seed;
  } cases[] = {{60, 0.05, 1u},  {60, 0.05, 2u},  {60, 0.05, 3u},  {60, 0.05, 5u},   {60, 0.05, 7u},
               {60, 0.05, 8u},  {60, 0.05, 9u},  {60, 0.05, 10u}, {60, 0.2, 1u},    {60, 0.2, 2u},
               {60, 0.2, 3u},   {60, 0.2, 5u},   {60, 0.2, 7u},   {60, 0.2, 8u},    {60, 0.2, 9u},
               {60, 0.2, 10u},  {100, 0.05, 1u}, {100, 0.05, 2u}, {100, 0.05, 3u},  {100, 0.05, 5u},
               {100, 0.05, 7u}, {100, 0.05, 8u}, {100, 0.05, 9u}, {100, 0.05, 10u}, {100, 0.2, 1u},
               {100, 0.2, 2u},  {100, 0.2, 3u},  {100, 0.2, 5u},  {100, 0.2, 7u},   {100, 0.2, 8u},
               {100, 0.2, 9u},  {100, 0.2, 10u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nf << " " << c.sigma << " " << c.seed);
    std::mt19937 gen(c.seed);
    std::normal_distribution<double> N01(0.0, 1.0);
    Stage2Data data(c.nf, 1, 0.0);
    double draws = 0.0;  // the noise's own mean square
    for (int i = 0; i < c.nf; ++i) {
      const double code = 0.4 * std::sin(4.0 * data.z[i]) + 0.2;
      data.p->codeFieldMean[i] = code;
      data.y[i] = code + c.sigma * N01(gen);
      draws += (data.y[i] - code) * (data.y[i] - code) / c.nf;
    }
    data.sumnreps = c.nf;
    data.Fit();
    const double fitted = 1.0 / data.p->error_precision, truth = c.sigma * c.sigma;
    // As close to the draws' own mean square as the search and the
    // discrepancy allow.
    EXPECT_GT(fitted, draws / 1.15);
    EXPECT_LT(fitted, draws * 1.15);
    EXPECT_GT(fitted, truth / 1.35);
    EXPECT_LT(fitted, truth * 1.35);
    EXPECT_EQ(data.p->ErrorBound(), 0);
    EXPECT_EQ(recorder.Count("box"), 0);
  }
}

// Where the data put the error variance past an end of its range, the fit
// says which end: a smooth discrepancy with no error ends at the lower end
// (1e-5; the search begins at a small error so that it does not stop in
// the mode that takes all of it for noise), with noise of variance 1e4 at
// the upper end (1000); with noise of variance 0.01 the fit is inside.
TEST_F(NorvoParametersFitTest, StageTwoSaysWhenTheErrorVarianceIsAtAnEnd) {
  struct Case {
    int nf;
    double sigma;
    int bound;
    double start;  // tau_e where the search begins
  } cases[] = {{8, 0.0, -1, 1e4}, {30, 100.0, 1, 1.0}, {30, 0.1, 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    std::mt19937 gen(5);
    std::normal_distribution<double> N01(0.0, 1.0);
    const int nf = c.nf;
    Stage2Data data(nf, 1, 0.0);
    for (int i = 0; i < nf; ++i) data.y[i] = 0.3 * std::sin(3.0 * data.z[i]) + c.sigma * N01(gen);
    data.sumnreps = nf;
    data.p->error_precision = c.start;
    data.Fit();
    EXPECT_EQ(data.p->ErrorBound(), c.bound) << 1.0 / data.p->error_precision;
  }
}

// Without field data stage 2 fits nothing: one log line, the start values in
// the cache with the no-time stamps of the absent field files.
TEST_F(NorvoParametersFitTest, NoFieldDataFitsNoDiscrepancy) {
  NorvoOptions::nfieldinputs = 1;
  NorvoOptions::FieldInputDataFile = "";
  NorvoOptions::FieldOutputDataFile = "";
  NorvoParameters p(2, 1, 0, 0.0, 1, 1);
  p.bias_precision = 10.0;
  bool failed = false;
  Matrix B(0, 0, failed), Vinv(0, 0, failed), Hb(0, 1, failed), Hbt(1, 0, failed),
      HbVHb(1, 1, failed), HbVHbinv(1, 1, failed);
  p.Maximise_bias(nullptr, ColumnDesign(), B, Vinv, Hb, Hbt, HbVHb, HbVHbinv, HyperParams(2), 0, 1,
                  nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(
      recorder.Logs(),
      (std::vector<std::string>{"The model discrepancy is not fitted: there are no field data"}));
  EXPECT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(p.bias_sigma[0], 0.1);
  EXPECT_TRUE(NorvoParameters::_gotglobalmax);
  EXPECT_EQ(NorvoParameters::_globalmaxbias_precision, 10.0);
  EXPECT_EQ(NorvoParameters::_globalmaxerror_precision, 1.0);
  EXPECT_EQ(NorvoParameters::_globalmaxbias_roughness[0], 1.0);
  EXPECT_EQ(NorvoParameters::_fittimefieldinputs, NorvoParameters::FileTime(""));
  EXPECT_EQ(NorvoParameters::_fittimefieldoutputs, NorvoParameters::FileTime(""));
}

// The fit does not depend on the order of the runs: the same design in
// another order gives the same roughnesses.
TEST_F(NorvoParametersFitTest, PermutedDesignGivesTheSameRoughnesses) {
  Stage1Data a(30, 2, 1, Wavy, 41);
  Stage1Data b(30, 2, 1, Wavy, 41);
  std::vector<int> order(30);
  for (int i = 0; i < 30; ++i) order[i] = (7 * i + 3) % 30;
  for (int i = 0; i < 30; ++i) {
    for (int k = 0; k < 2; ++k) b.x[i * 2 + k] = a.x[order[i] * 2 + k];
    b.y[i] = a.y[order[i]];
  }
  b.X = ColumnDesign(b.x.data(), 30, 2);
  a.Fit(HyperParams(2), false);
  b.Fit(HyperParams(2), false);
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(b.p->roughness[k], a.p->roughness[k], 1e-5 * a.p->roughness[k]) << k;
  EXPECT_NEAR(b.p->precision, a.p->precision, 1e-5 * a.p->precision);
}

}  // namespace
}  // namespace yol::test

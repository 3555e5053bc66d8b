/*
 * Tests the Sa sensitivity analysis against a reference Gaussian-process emulator built by the gp
 * helpers. A Fixture fits that emulator to a design and an output function, writes the global
 * NorvoOptions that Sa's constructor reads, and builds the Matrix copies, factors and half-solved
 * form that Sa's methods take, so each test sets options before constructing Sa. The analysis
 * tests call OverallMean first, which fills Sa's T vector through SetTmat. Their results are then
 * checked against quadrature over the input laws, element-by-element formulas, or second moments.
 * Realisations are checked against the seeded random stream, files by reading their text back, and
 * plots and errors through the test recorder.
 */
#include "engine/sensitivity/sa.h"
#include "engine/prediction/PivotedFactor.h"

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/services/RunStop.h"
#include "engine/integrals/expectations.h"
#include "numerics/SpdFactor.h"
#include "numerics/random.h"
#include "project/NorvoOptions.h"
#include "tests/engine/GpReference.h"
#include "tests/engine/TextLines.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace yol::test {
namespace {

using gp::Mat;
using gp::Vec;

// A fitted emulator of c inputs with everything Sa's methods take.
struct Fixture {
  // c inputs, nreg regression terms, ncode runs (the design's length divided by c) and u grid
  // points per input.
  int c, nreg, ncode, u;
  gp::Emulator em;
  // The design copied into Sa's input type, with input k ranging over [10k, 10k + 2]. The plot
  // tests map grid values through these ranges.
  std::unique_ptr<CodeInputData> design;
  std::unique_ptr<NorvoParameters> params;
  // Matrix copies of the emulator's A^-1, A^-1 H, W and H transposed.
  std::unique_ptr<Matrix> ainv, ainvh, W, Ht;
  // The emulator in half-solved form, from the factors of A and H' A^-1 H.
  std::unique_ptr<SpdFactor> afactor, wfactor;
  // Set from both factors and the residuals y - H beta, so it holds the fitted emulator in the
  // form Sa's effect and variance methods take.
  EmulatorHalves halves;
  // The input laws: means and variances for normal inputs, and bounds for uniform ones. Entries
  // the chosen law does not use are zero in the tests.
  Vec mu, v, lo, hi;
  // Regression indices 0 to 30, passed to Sa together with the count nreg.
  std::vector<int> reginds;
  bool uniform;

  // X: n x c design on [0, 1]; f the output function.
  Fixture(const Vec& X, int c_, int q_, const Vec& r, double tau,
          const std::function<double(const double*)>& f, bool uniform_, int gridsize,
          const Vec* beta = nullptr)
      : c(c_), nreg(q_), ncode(static_cast<int>(X.size()) / c_), u(gridsize), uniform(uniform_) {
    // Options are reset first, because earlier tests leave their overrides in these globals and
    // the Sa constructor reads them.
    NorvoOptions::Initialise();
    NorvoOptions::ninputs = c;
    NorvoOptions::gridsize = u;
    NorvoOptions::maineff = true;
    NorvoOptions::jointeff = true;
    NorvoOptions::sumeffects = true;
    // A single joint selection of 0 stands for every input, as the construction test's first case
    // shows (5 inputs give 10 pairs).
    NorvoOptions::_n_jointselections = 1;
    NorvoOptions::_jointselections[0] = 0;
    NorvoOptions::inputuncertchoice =
        uniform ? NorvoOptions::kAllUniform : NorvoOptions::kAllNormal;
    Vec y;
    // Run j's inputs start at X[j * c], since the design is row-major.
    for (int j = 0; j < ncode; ++j) y.push_back(f(&X[j * c]));
    em = gp::MakeEmulator(X, y, r, c, nreg, tau, beta);
    design = std::make_unique<CodeInputData>(ncode, c);
    for (int a = 0; a < ncode * c; ++a) design->points[a] = X[a];
    for (int k = 0; k < c; ++k) {
      // Input k's range is [10k, 10k + 2]. For example, input 2 spans 20 to 22, which is where the
      // plot tests expect its grid points 0, 0.5 and 1 to land.
      design->min[k] = 10.0 * k;
      design->max[k] = 10.0 * k + 2.0;
    }
    params = std::make_unique<NorvoParameters>(c, nreg, 1);
    for (int k = 0; k < c; ++k) params->roughness[k] = r[k];
    params->precision = tau;
    // The regression coefficients are those the emulator holds, whether fitted or passed in as
    // beta.
    for (int m = 0; m < nreg; ++m) params->muparams[m] = em.beta[m];
    ainv = gp::ToMatrix(em.Ainv);
    ainvh = gp::ToMatrix(em.AinvH);
    W = gp::ToMatrix(em.W);
    Ht = gp::ToMatrix(gp::Transpose(em.H));
    // 31 indices, more than any nreg the tests use.
    for (int m = 0; m < 31; ++m) reginds.push_back(m);
    afactor = std::make_unique<SpdFactor>();
    wfactor = std::make_unique<SpdFactor>();
    Vec a, hah, h, e(ncode);
    // Each matrix is flattened row by row for the factor routines.
    for (const auto& row : em.A) a.insert(a.end(), row.begin(), row.end());
    for (const auto& row : em.HAH) hah.insert(hah.end(), row.begin(), row.end());
    for (const auto& row : em.H) h.insert(h.end(), row.begin(), row.end());
    // The residual of run n after the regression mean H[n] . beta.
    for (int n = 0; n < ncode; ++n) e[n] = em.y[n] - gp::DotV(em.H[n], em.beta);
    afactor->Factor(a.data(), ncode);
    wfactor->Factor(hah.data(), nreg);
    // Both factors must exist before Set, which takes them by reference together with the
    // flattened residuals and H.
    halves.Set(*afactor, *wfactor, e.data(), h.data(), ncode, nreg);
  }
  void SetLaw(const Vec& mu_, const Vec& v_, const Vec& lo_, const Vec& hi_) {
    mu = mu_;
    v = v_;
    lo = lo_;
    hi = hi_;
  }
  // The same code as NorvoOptions::inputuncertchoice for these laws: 0 normal, 1 uniform, as the
  // distribution-code test confirms.
  int Choice() const { return uniform ? 1 : 0; }
  // The quadrature rule for input k: 20 nodes over [lo, hi] for uniform inputs, otherwise a normal
  // rule at mu and v.
  gp::Nodes Rule(int k) const {
    return uniform ? gp::UniformNodes(lo[k], hi[k], 20) : gp::NormalNodes(mu[k], v[k]);
  }
  double* X() { return &design->points[0]; }

  // SetTmat fills Sa's T vector, which the later effect and variance calls in these tests read.
  // var receives the posterior variance of the overall mean.
  double OverallMean(Sa& sa, double* var) {
    sa.SetTmat(*design, *params, mu.data(), v.data(), lo.data(), hi.data());
    return sa.overallmean_reg(halves, params.get(), ncode, reginds.data(), nreg, c, var, mu.data(),
                              v.data(), lo.data(), hi.data());
  }
  // A^-1 flattened row-major.
  Vec AinvElements() const {
    Vec a;
    for (const auto& row : em.Ainv) a.insert(a.end(), row.begin(), row.end());
    return a;
  }
};

// Two inputs, eight runs.
Vec Design2() {
  // Row-major: run j is (X[2j], X[2j + 1]).
  return {0.05, 0.6, 0.2, 0.1, 0.35, 0.85, 0.5, 0.4, 0.65, 0.95, 0.8, 0.25, 0.95, 0.7, 0.45, 0.05};
}
// Three inputs, ten runs.
Vec Design3() {
  return {0.1,  0.2,  0.9,  0.4,  0.8, 0.3, 0.7, 0.5,  0.6,  0.9,  0.1, 0.2,  0.3,  0.9,  0.5,
          0.55, 0.35, 0.75, 0.05, 0.6, 0.1, 0.6, 0.05, 0.95, 0.85, 0.7, 0.45, 0.25, 0.45, 0.35};
}
double F2(const double* x) { return std::sin(3 * x[0]) + x[0] * x[1] + 0.5 * x[1] * x[1]; }
double F3(const double* x) { return x[0] * x[1] + std::cos(2 * x[2]) + 0.3 * x[2] * x[0]; }

// The three-input emulator of the effect and share tests, its inputs normal
// or uniform.
Fixture Fixture3(bool uniform) {
  // Four regression terms: a constant and one per input, as DirectM2 and the h vectors of the
  // covariance test show. The grid has 3 points per input.
  Fixture fx(Design3(), 3, 4, {1.5, 2.5, 2.0}, 4.0, F3, uniform, 3);
  // The uniform variances are (hi - lo)^2 / 12 and the means are the midpoints. For input 1, [0.1,
  // 0.8] gives mean 0.45 and variance 0.49 / 12.
  if (uniform)
    fx.SetLaw({0.5, 0.45, 0.5}, {1.0 / 12, 0.49 / 12, 0.16 / 12}, {0.0, 0.1, 0.3}, {1.0, 0.8, 0.7});
  else
    fx.SetLaw({0.4, 0.5, 0.6}, {0.02, 0.04, 0.03}, {0, 0, 0}, {0, 0, 0});
  return fx;
}

using SaTest = CoreTest;

// --- Construction.

TEST_F(SaTest, StoresFollowTheResolvedSelectionAndTheGrid) {
  // nsel selections sels, with jointeff on or off, on c inputs, and the number of pairs Sa should
  // resolve.
  struct Case {
    int nsel;
    std::vector<int> sels;
    bool jointeff;
    int c;
    int npairs;
  } cases[] = {
      {1, {0}, true, 5, 10},     // "all inputs"
      {2, {2, 4}, true, 5, 1},   // two inputs
      {2, {0, 3}, true, 5, 10},  // "all inputs" first stands for every input
      {3, {0, 1, 2}, true, 4, 6}, {3, {1, 2, 3}, true, 4, 3}, {1, {0}, false, 5, 0},
  };
  // maineff is off throughout, so any main-effect store must come from the joint effects alone.
  for (const Case& cs : cases) {
    NorvoOptions::Initialise();
    NorvoOptions::gridsize = 11;
    NorvoOptions::jointeff = cs.jointeff;
    NorvoOptions::maineff = false;
    NorvoOptions::inputuncertchoice = NorvoOptions::kAllNormal;
    NorvoOptions::_n_jointselections = cs.nsel;
    for (int k = 0; k < cs.nsel; ++k) NorvoOptions::_jointselections[k] = cs.sels[k];
    CodeInputData design(4, cs.c);
    bool failed = false;
    Sa sa(1, design, failed);
    EXPECT_FALSE(failed);
    // The pairs counted: 5 inputs give 5 * 4 / 2 = 10, 4 inputs give 6, three chosen inputs give
    // 3, two give 1, and none when joint effects are off.
    EXPECT_EQ(sa.Getnpairs(), cs.npairs) << cs.nsel << " " << cs.sels[0];
    EXPECT_EQ(sa.Getjointeffects() != nullptr, cs.jointeff);
    // The main-effect store follows jointeff even though maineff is false.
    EXPECT_EQ(sa.Getmaineffects() != nullptr, cs.jointeff);
  }
}

// The grid has u points k / (u - 1) on [0, 1]: 11 give steps of 0.1, a single point sits at 0.5,
// and u = 0 gives an empty grid.
TEST_F(SaTest, GridSpansTheUnitInterval) {
  struct Case {
    int u;
    std::vector<double> grid;
  } cases[] = {
      {11, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
      {2, {0, 1}},
      {1, {0.5}},
      {0, {}},
  };
  for (const Case& cs : cases) {
    NorvoOptions::Initialise();
    NorvoOptions::gridsize = cs.u;
    NorvoOptions::maineff = true;
    CodeInputData design(3, 2);
    bool failed = false;
    Sa sa(1, design, failed);
    ASSERT_EQ(sa.Getgridsize(), cs.u);
    for (int k = 0; k < cs.u; ++k) EXPECT_NEAR(sa.Getgrid()[k], cs.grid[k], 1e-15) << cs.u;
  }
}

// Choices 0 to 4 map to the codes normal, uniform, known, normal, uniform, and every input
// receives the same code.
TEST_F(SaTest, DistributionCodesFollowTheChoice) {
  const int expected[] = {Sa::DIST_NORMAL, Sa::DIST_UNIFORM, Sa::DIST_KNOWN, Sa::DIST_NORMAL,
                          Sa::DIST_UNIFORM};
  for (int choice = 0; choice <= 4; ++choice) {
    NorvoOptions::Initialise();
    NorvoOptions::inputuncertchoice = choice;
    CodeInputData design(3, 2);
    bool failed = false;
    Sa sa(1, design, failed);
    EXPECT_EQ(sa.Getinputdist()[0], expected[choice]);
    EXPECT_EQ(sa.Getinputdist()[1], expected[choice]);
  }
  // The valid choices log nothing. Choice 7 logs its complaint but does not mark the construction
  // as failed.
  EXPECT_EQ(recorder.Count("log"), 0);
  NorvoOptions::inputuncertchoice = 7;
  CodeInputData design(3, 2);
  bool failed = false;
  Sa sa(1, design, failed);
  EXPECT_TRUE(recorder.Has("log", "Bad uncertainty type in Sa()"));
  EXPECT_FALSE(failed);
}

// A failed flag that is already true on entry makes the constructor exit with code 1 and its
// out-of-memory message.
TEST_F(SaTest, EarlierAllocationFailureEndsTheProgram) {
  CodeInputData design(3, 2);
  bool failed = true;
  EXPECT_EXIT(Sa(1, design, failed), ::testing::ExitedWithCode(1),
              "out of memory: cannot allocate sensitivity analysis memory");
}

// --- Overall mean, main and joint effects against quadrature.

TEST_F(SaTest, OverallMeanAndVarianceAreTheAveragesOfThePosterior) {
  // Both laws, with a constant-only regression and with three terms.
  for (bool uniform : {false, true}) {
    for (int nreg : {1, 3}) {
      Fixture fx(Design2(), 2, nreg, {2.0, 3.0}, 5.0, F2, uniform, 5);
      if (uniform)
        fx.SetLaw({0.45, 0.5}, {0.36 / 12, 1.0 / 12}, {0.15, 0.0}, {0.75, 1.0});
      else
        fx.SetLaw({0.4, 0.6}, {0.03, 0.01}, {0, 0}, {0, 0});
      bool failed = false;
      Sa sa(nreg, *fx.design, failed);
      double varm = 0;
      const double em = fx.OverallMean(sa, &varm);
      const gp::Nodes r0 = fx.Rule(0), r1 = fx.Rule(1);
      // Both inputs are integrated by their rules, so the fixed values are unused here.
      const gp::NodeSet all = gp::Tensor({&r0, &r1}, {0, 0});
      EXPECT_NEAR(em, gp::AverageMean(fx.em, all), 1e-7) << uniform << nreg;
      // VarM is the posterior covariance averaged over pairs of nodes from the same full product
      // rule.
      EXPECT_NEAR(varm, gp::AverageCov(fx.em, all, all), 1e-7) << uniform << nreg;
      // T is the expected correlation with each run.
      for (int n = 0; n < fx.ncode; ++n) {
        double t = 0;
        // T_n is the weighted sum over nodes of the correlation between the node and run n, using
        // the emulator's roughness.
        for (size_t a = 0; a < all.x.size(); ++a)
          t += all.w[a] * gp::Corr(all.x[a].data(), &fx.em.X[n * 2], fx.em.r.data(), 2);
        EXPECT_NEAR(sa.Gettmat()[n], t, 1e-8);
      }
    }
  }
}

// Main effects are computed on the grid of input i, with the other input averaged by its law.
TEST_F(SaTest, MainEffectIsTheConditionalMeanOverTheOtherInputs) {
  for (bool uniform : {false, true}) {
    Fixture fx(Design2(), 2, 3, {2.0, 3.0}, 5.0, F2, uniform, 5);
    if (uniform)
      fx.SetLaw({0.45, 0.5}, {0.36 / 12, 1.0 / 12}, {0.15, 0.0}, {0.75, 1.0});
    else
      fx.SetLaw({0.4, 0.6}, {0.03, 0.01}, {0, 0}, {0, 0});
    bool failed = false;
    Sa sa(3, *fx.design, failed);
    double varm = 0;
    const double EM = fx.OverallMean(sa, &varm);
    for (int i = 0; i < 2; ++i) {
      Vec mean(fx.u), cov(fx.u * fx.u), tminus(fx.ncode), tgrid(fx.u * fx.ncode);
      Vec ainv = fx.AinvElements();
      for (bool sum : {true, false}) {
        // With sum true the mean is the full conditional mean; with sum false EM is subtracted.
        // The covariance is the same either way.
        sa.meani_reg(fx.halves, fx.params.get(), fx.ncode, fx.X(), mean.data(), cov.data(), EM,
                     tminus.data(), tgrid.data(), i, sum, fx.reginds.data(), 3, 2, fx.mu.data(),
                     fx.v.data(), fx.lo.data(), fx.hi.data());
        const gp::Nodes other = fx.Rule(1 - i);
        std::vector<gp::NodeSet> sets;
        // Grid point k holds input i at grid[k], in the emulator's [0, 1] coordinates, and
        // integrates the other input by its rule.
        for (int k = 0; k < fx.u; ++k) {
          Vec fixed(2, 0.0);
          fixed[i] = sa.Getgrid()[k];
          std::vector<const gp::Nodes*> rules(2, nullptr);
          rules[1 - i] = &other;
          sets.push_back(gp::Tensor(rules, fixed));
        }
        for (int k = 0; k < fx.u; ++k) {
          EXPECT_NEAR(mean[k], gp::AverageMean(fx.em, sets[k]) - (sum ? 0 : EM), 1e-7);
          for (int l = 0; l < fx.u; ++l)
            EXPECT_NEAR(cov[k * fx.u + l], gp::AverageCov(fx.em, sets[k], sets[l]), 1e-7)
                << uniform << " " << i << " " << k << " " << l;
        }
      }
    }
  }
}

TEST_F(SaTest, JointEffectIsTheConditionalMeanOverTheThirdInput) {
  for (bool uniform : {false, true}) {
    Fixture fx = Fixture3(uniform);
    bool failed = false;
    Sa sa(4, *fx.design, failed);
    double varm = 0;
    const double EM = fx.OverallMean(sa, &varm);
    const int u = fx.u, u2 = u * u;
    Vec mean(u2), cov(u2 * u2), tminus(fx.ncode), tgrid(u2 * fx.ncode), ainv = fx.AinvElements();
    // Either order of the pair's inputs describes the same surface.
    for (auto [i, j] : {std::pair<int, int>{0, 2}, {2, 0}}) {
      sa.jointij_reg(fx.halves, fx.params.get(), fx.ncode, fx.X(), mean.data(), cov.data(), EM,
                     tminus.data(), tgrid.data(), i, j, true, fx.reginds.data(), 4, 3, fx.mu.data(),
                     fx.v.data(), fx.lo.data(), fx.hi.data());
      // Input 1 is the one not in the pair, so it is averaged.
      const gp::Nodes third = fx.Rule(1);
      std::vector<gp::NodeSet> sets;
      for (int k = 0; k < u; ++k)
        for (int l = 0; l < u; ++l) {
          Vec fixed(3, 0.0);
          fixed[i] = sa.Getgrid()[k];
          fixed[j] = sa.Getgrid()[l];
          sets.push_back(gp::Tensor({nullptr, &third, nullptr}, fixed));
        }
      for (int a = 0; a < u2; ++a) {
        EXPECT_NEAR(mean[a], gp::AverageMean(fx.em, sets[a]), 1e-7) << uniform << a;
        for (int b = 0; b < u2; ++b)
          EXPECT_NEAR(cov[a * u2 + b], gp::AverageCov(fx.em, sets[a], sets[b]), 1e-7)
              << uniform << " " << a << " " << b;
      }
    }
    // Centred: the conditional mean less the two centred main effects and EM.
    Vec centred(u2), mi(u), mj(u), mcov(u * u), mt(fx.ncode), mg(u * fx.ncode);
    // The uncentred surface is recomputed for (0, 2) so that mean is in the order the centred call
    // uses.
    sa.jointij_reg(fx.halves, fx.params.get(), fx.ncode, fx.X(), mean.data(), cov.data(), EM,
                   tminus.data(), tgrid.data(), 0, 2, true, fx.reginds.data(), 4, 3, fx.mu.data(),
                   fx.v.data(), fx.lo.data(), fx.hi.data());
    sa.jointij_reg(fx.halves, fx.params.get(), fx.ncode, fx.X(), centred.data(), cov.data(), EM,
                   tminus.data(), tgrid.data(), 0, 2, false, fx.reginds.data(), 4, 3, fx.mu.data(),
                   fx.v.data(), fx.lo.data(), fx.hi.data());
    // Centred main effects (sum false) of inputs 0 and 2, stored in mi and mj.
    for (int input : {0, 2})
      sa.meani_reg(fx.halves, fx.params.get(), fx.ncode, fx.X(), input == 0 ? mi.data() : mj.data(),
                   mcov.data(), EM, mt.data(), mg.data(), input, false, fx.reginds.data(), 4, 3,
                   fx.mu.data(), fx.v.data(), fx.lo.data(), fx.hi.data());
    for (int k = 0; k < u; ++k)
      for (int l = 0; l < u; ++l)
        EXPECT_NEAR(centred[k * u + l], mean[k * u + l] - mi[k] - mj[l] - EM, 1e-12);
  }
}

// The effect covariances written element by element as the definitions
// give them, on a small case, agree with the product forms to rounding.
TEST_F(SaTest, EffectCovariancesMatchTheirElementFormulas) {
  Fixture fx = Fixture3(false);
  bool failed = false;
  Sa sa(4, *fx.design, failed);
  double varm = 0;
  const double EM = fx.OverallMean(sa, &varm);
  const int u = fx.u, u2 = u * u, ncode = fx.ncode;
  // One normal correlation expectation per input, from its roughness, mean and variance.
  std::vector<CorrExpectation> laws;
  for (int k = 0; k < 3; ++k)
    laws.push_back(CorrExpectation::Normal(fx.em.r[k], fx.mu[k], fx.v[k]));
  Vec ainv = fx.AinvElements();
  // The posterior covariance of two conditional means: (prior - t_a' A^-1 t_b + r_a' W r_b) / tau,
  // where r = h - (A^-1 H)' t.
  auto form = [&](const Vec& ta, const Vec& tb, const Vec& ha, const Vec& hb, double prior) {
    double q1 = 0;
    for (int a = 0; a < ncode; ++a)
      for (int b = 0; b < ncode; ++b) q1 += ta[a] * fx.em.Ainv[a][b] * tb[b];
    Vec ra = ha, rb = hb;
    for (int m = 0; m < 4; ++m)
      for (int n = 0; n < ncode; ++n) {
        ra[m] -= fx.em.AinvH[n][m] * ta[n];
        rb[m] -= fx.em.AinvH[n][m] * tb[n];
      }
    double q2 = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) q2 += ra[a] * fx.em.W[a][b] * rb[b];
    return (prior - q1 + q2) / fx.em.tau;
  };
  // Main effect of input 1.
  Vec mean(u), cov(u * u), tminus(ncode), tgrid(u * ncode);
  sa.meani_reg(fx.halves, fx.params.get(), ncode, fx.X(), mean.data(), cov.data(), EM,
               tminus.data(), tgrid.data(), 1, true, fx.reginds.data(), 4, 3, fx.mu.data(),
               fx.v.data(), fx.lo.data(), fx.hi.data());
  // The prior's factor from the two inputs that are averaged out, 0 and 2.
  const double U1 = laws[0].U() * laws[2].U();
  std::vector<Vec> t(u, Vec(ncode)), h(u);
  for (int k = 0; k < u; ++k) {
    const double gk = sa.Getgrid()[k];
    for (int n = 0; n < ncode; ++n)
      t[k][n] = std::exp(-fx.em.r[1] * (fx.em.X[n * 3 + 1] - gk) * (fx.em.X[n * 3 + 1] - gk)) *
                laws[0].E(fx.em.X[n * 3]) * laws[2].E(fx.em.X[n * 3 + 2]);
    // The expected regressors with input 1 fixed: constant 1, mu0, gk and mu2.
    h[k] = {1.0, fx.mu[0], gk, fx.mu[2]};
    // Sa stores tgrid run-major, at index n * u + k.
    for (int n = 0; n < ncode; ++n) EXPECT_NEAR(tgrid[n * u + k], t[k][n], 1e-15);
  }
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      const double dx = sa.Getgrid()[k] - sa.Getgrid()[l];
      // The prior part is the correlation in input 1 between the two grid points times U1.
      EXPECT_NEAR(cov[k * u + l],
                  form(t[k], t[l], h[k], h[l], std::exp(-fx.em.r[1] * dx * dx) * U1), 1e-13);
    }
  // Joint effect of inputs 0 and 1.
  Vec jmean(u2), jcov(u2 * u2), jgrid(u2 * ncode);
  sa.jointij_reg(fx.halves, fx.params.get(), ncode, fx.X(), jmean.data(), jcov.data(), EM,
                 tminus.data(), jgrid.data(), 0, 1, true, fx.reginds.data(), 4, 3, fx.mu.data(),
                 fx.v.data(), fx.lo.data(), fx.hi.data());
  std::vector<Vec> jt(u2, Vec(ncode)), jh(u2);
  const double* grid = sa.Getgrid();
  for (int a = 0; a < u2; ++a) {
    // a / u picks input 0's grid point and a % u picks input 1's.
    const double gk = grid[a / u], gl = grid[a % u];
    for (int n = 0; n < ncode; ++n)
      jt[a][n] = std::exp(-fx.em.r[0] * (fx.em.X[n * 3] - gk) * (fx.em.X[n * 3] - gk)) *
                 laws[2].E(fx.em.X[n * 3 + 2]) *
                 std::exp(-fx.em.r[1] * (fx.em.X[n * 3 + 1] - gl) * (fx.em.X[n * 3 + 1] - gl));
    jh[a] = {1.0, gk, gl, fx.mu[2]};
  }
  for (int a = 0; a < u2; ++a)
    for (int b = 0; b < u2; ++b) {
      const double dk = grid[a / u] - grid[b / u], dl = grid[a % u] - grid[b % u];
      // Only input 2 is averaged, so its U multiplies the exact correlations of inputs 0 and 1.
      const double prior =
          std::exp(-fx.em.r[0] * dk * dk) * std::exp(-fx.em.r[1] * dl * dl) * laws[2].U();
      EXPECT_NEAR(jcov[a * u2 + b], form(jt[a], jt[b], jh[a], jh[b], prior), 1e-13);
    }
}

// --- Realisations, files and plots.

TEST_F(SaTest, MainEffectRealisationDrawsStudentDeviatesThroughTheFactor) {
  // Four grid points, so main-effect slot 1 lies at offsets 4 to 7.
  Fixture fx(Design2(), 2, 1, {2.0, 3.0}, 5.0, F2, false, 4);
  bool failed = false;
  Sa sa(1, *fx.design, failed);
  Vec mean = {1, 2, 3, 4}, L(16, 0.0);
  // A lower-triangular factor with L[a][b] = 0.1 (a + 1) + 0.05 b.
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b) L[a * 4 + b] = 0.1 * (a + 1) + 0.05 * b;
  // Seeding this Random object reproduces the draws Sa makes, because the test relies on both
  // using one stream.
  Random random;
  random.setseed(100);
  // Slot 1 receives mean + L z, with z four Student deviates on 3 degrees of freedom.
  sa.GenerateMRealisation(1, mean.data(), L.data(), 3.0);
  random.setseed(100);
  Vec z(4);
  for (double& x : z) x = random.rstudent(3.0);
  for (int a = 0; a < 4; ++a) {
    double x = mean[a];
    for (int b = 0; b < 4; ++b) x += L[a * 4 + b] * z[b];
    EXPECT_NEAR(sa.Getmaineffects()[4 + a], x, 1e-14);
  }
  Vec before(sa.Getmaineffects() + 4, sa.Getmaineffects() + 8);
  // With sumeffects on, scaling gives mu + sd * x. For example, 1 becomes 10 + 2 * 1 = 12.
  sa.ScaleMRealisation(1, 10.0, 2.0);
  for (int a = 0; a < 4; ++a) EXPECT_DOUBLE_EQ(sa.Getmaineffects()[4 + a], 10.0 + 2.0 * before[a]);
  // With sumeffects off, the stored value is only multiplied by sd, with no shift. Applied to 10 +
  // 2b, this gives 2 (10 + 2b).
  NorvoOptions::sumeffects = false;
  sa.ScaleMRealisation(1, 10.0, 2.0);
  for (int a = 0; a < 4; ++a)
    EXPECT_DOUBLE_EQ(sa.Getmaineffects()[4 + a], 2.0 * (10.0 + 2.0 * before[a]));
}

TEST_F(SaTest, EffectFilesHoldOneLinePerRealisation) {
  for (int u : {11, 2, 0}) {
    Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, u);
    bool failed = false;
    Sa sa(1, *fx.design, failed);
    // Mean 0.5 everywhere and a diagonal factor of 1e-3, sized for the joint grid of u * u points.
    Vec mean(u * u, 0.5), L(u * u * u * u, 0.0);
    for (int a = 0; a < u * u; ++a) L[a * u * u + a] = 1e-3;
    for (int h = 0; h < 3; ++h) {
      sa.GenerateMRealisation(0, mean.data(), L.data(), 4);
      // True on the first round starts the file. Later rounds, and the two of input 2 after them,
      // append, giving five lines.
      sa.dwriteM("main.out", 0, h == 0);
    }
    for (int h = 0; h < 2; ++h) {
      sa.GenerateMRealisation(2, mean.data(), L.data(), 4);
      sa.dwriteM("main.out", 2, false);
    }
    for (int h = 0; h < 2; ++h) {
      sa.GenerateJRealisation(mean.data(), L.data(), 1, 4);
      // Scaling by 1e-6 makes values near 5e-7, which the file must keep to six significant
      // digits.
      sa.ScaleJRealisation(1, 0, 1e-6);
      sa.dwriteJ("joint.out", 1, h == 0);
    }
    const auto main = Lines(ReadText("main.out")), joint = Lines(ReadText("joint.out"));
    ASSERT_EQ(main.size(), 5u) << u;
    ASSERT_EQ(joint.size(), 2u) << u;
    for (const auto& line : main) EXPECT_EQ(Numbers(line).size(), static_cast<size_t>(u));
    for (const auto& line : joint) EXPECT_EQ(Numbers(line).size(), static_cast<size_t>(u * u));
    if (u == 0) {
      // With an empty grid each line holds only its line end.
      EXPECT_EQ(ReadText("main.out"), "\n\n\n\n\n");
      continue;
    }
    // Each value "%lg " then a blank; the last line holds the last realisation.
    EXPECT_EQ(main.back().back(), ' ');
    const Vec last = Numbers(main.back());
    for (int k = 0; k < u; ++k)
      EXPECT_NEAR(last[k], sa.Getmaineffects()[2 * u + k], 1e-5 * std::fabs(last[k]));
    // Small scaled values keep six significant digits.
    const Vec jl = Numbers(joint.back());
    for (int a = 0; a < u * u; ++a) {
      const double v = sa.Getjointeffects()[u * u + a];
      EXPECT_NEAR(jl[a], v, 1e-5 * std::fabs(v));
    }
  }
}

TEST_F(SaTest, JointRealisationLinesAreTheRoundsOfOneRealisationEach) {
  // The batch form against count rounds of GenerateJRealisation,
  // ScaleJRealisation and dwriteJ from the same point of the stream: the same
  // values, lines and file, and the stream left at the same point.
  const int u = 3, u2 = u * u, count = 4;
  Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, u);
  bool failed = false;
  Sa sa(1, *fx.design, failed);
  // Three inputs with the default selection give three pairs, so pair 2 is the last one allowed.
  ASSERT_EQ(sa.Getnpairs(), 3);
  // A factor with permuted columns, as the pivoted factorisation leaves it.
  Vec mean(u2), L(u2 * u2, 0.0);
  // Row and column a of the triangular factor are placed at order[a].
  const int order[u2] = {4, 0, 8, 2, 6, 1, 3, 5, 7};
  for (int a = 0; a < u2; ++a) {
    mean[a] = 0.1 * a - 0.3;
    for (int s = 0; s < u2; ++s)
      if (s <= a) L[order[a] * u2 + order[s]] = 0.2 + 0.03 * a - 0.01 * s;
  }
  Random random;
  random.setseed(100);
  std::vector<Vec> rounds;
  for (int h = 0; h < count; ++h) {
    sa.GenerateJRealisation(mean.data(), L.data(), 2, 5.0);
    sa.ScaleJRealisation(2, 10.0, 2.0);
    sa.dwriteJ("rounds.out", 2, h == 0);
    rounds.emplace_back(sa.Getjointeffects() + 2 * u2, sa.Getjointeffects() + 3 * u2);
  }
  // The next uniform draw after the rounds, used to check that the batch leaves the stream at the
  // same point.
  const double next = random.runi();

  Sa batch(1, *fx.design, failed);
  random.setseed(100);
  Vec z(count * u2);
  // Draws count * u2 deviates in the order the rounds would use them.
  batch.DrawJointDeviates(5.0, count, z.data());
  EXPECT_EQ(random.runi(), next);
  const std::vector<std::string> lines =
      batch.JointRealisationLines(2, mean.data(), L.data(), z.data(), count, 10.0, 2.0);
  ASSERT_EQ(lines.size(), static_cast<size_t>(count));
  // The batch takes L z through the BLAS, the rounds by their own sum, in
  // other orders: each inner product errs by at most u2 eps (|mean| + sum |L|
  // |z|), so they differ by twice that, times sd_out = 2, and the shift by
  // mu_out = 10 rounds each once more. Ten times that.
  const double eps = std::numeric_limits<double>::epsilon();
  for (int a = 0; a < u2; ++a) {
    double size = std::fabs(mean[a]);
    for (int s = 0; s < u2; ++s)
      size += std::fabs(L[a * u2 + s]) * std::fabs(z[(count - 1) * u2 + s]);
    // The bound written in the comment above: BLAS and loop sums differ by 2 u2 eps size each,
    // times sd 2, plus one rounding of the shift of 10, all times ten.
    const double bound =
        10 * (2.0 * 2 * u2 * eps * size + 2 * eps * (10 + std::fabs(rounds.back()[a])));
    EXPECT_NEAR(batch.Getjointeffects()[2 * u2 + a], rounds.back()[a], bound) << a;
  }
  for (int h = 0; h < count; ++h) {
    const Vec values = Numbers(lines[h]);
    ASSERT_EQ(values.size(), static_cast<size_t>(u2));
    for (int a = 0; a < u2; ++a)
      EXPECT_NEAR(values[a], rounds[h][a], 1e-5 * std::fabs(rounds[h][a]));
    EXPECT_EQ(lines[h].back(), '\n');
  }
  std::vector<int> written;
  WriteText("batch.out", "old line\n");
  // True overwrites the old line. The callback receives each line's index in order.
  batch.WriteLines("batch.out", lines, true, [&](int h) { written.push_back(h); });
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Lines(ReadText("batch.out")), Lines(ReadText("rounds.out")));
  // False appends the same four lines, giving eight.
  batch.WriteLines("batch.out", lines, false, [](int) {});
  EXPECT_EQ(Lines(ReadText("batch.out")).size(), 2u * count);
  // A file that cannot be opened is a failure of the run, not an exit.
  ClearRunStop();
  batch.WriteLines("nodir/joint.out", lines, true, [](int) {});
  EXPECT_TRUE(recorder.Has("box", "cannot open file nodir/joint.out: No such file or directory"));
  EXPECT_TRUE(RunStopped());
  ClearRunStop();
  // Pair 3 is beyond the three pairs, so the batch exits with code 1.
  EXPECT_EXIT(batch.JointRealisationLines(3, mean.data(), L.data(), z.data(), count, 0, 1),
              ::testing::ExitedWithCode(1), "exceeded maximum number of joint effects");
}

TEST_F(SaTest, JointRealisationLinesFromThePivotColumnsAreThoseOfTheWholeFactor) {
  // A covariance of rank 4 on the 3 x 3 grid: its pivoted factor as pivot
  // columns gives the rounds of the whole factor, to rounding, and keeps the
  // last round in the store.
  const int u = 3, u2 = u * u, count = 5, k = 4;
  Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, u);
  bool failed = false;
  // A sum of k = 4 weighted products of cosine vectors, so the covariance has rank 4.
  Matrix cov(u2, u2, failed);
  for (int a = 0; a < u2; ++a)
    for (int b = 0; b < u2; ++b) {
      double s = 0;
      for (int c = 0; c < k; ++c)
        s += std::cos((0.9 + 0.4 * c) * a + c) * std::cos((0.9 + 0.4 * c) * b + c) * (c + 1);
      cov.elements[a * u2 + b] = s;
    }
  Vec mean(u2), L(u2 * u2), z(count * u2);
  std::vector<int> order(u2);
  int rank = 0;
  // The pivoted Cholesky with tolerance 1e-5 must find rank 4.
  cov.chol_pivot(L.data(), order.data(), &rank, 1e-5, u2);
  ASSERT_EQ(rank, k);
  PivotedFactor pf;
  pf.Factor(cov.elements.get(), u2, 1e-5);
  for (int a = 0; a < u2; ++a) mean[a] = 0.3 * a - 1;
  Random random;
  random.setseed(100);
  Sa whole(1, *fx.design, failed), cols(1, *fx.design, failed);
  // One set of deviates serves both forms, so they can differ only by rounding.
  whole.DrawJointDeviates(5.0, count, z.data());
  const auto ref = whole.JointRealisationLines(1, mean.data(), L.data(), z.data(), count, 2.0, 3.0);
  const auto got = cols.JointRealisationLines(1, mean.data(), pf, z.data(), count, 2.0, 3.0);
  ASSERT_EQ(got.size(), ref.size());
  for (int h = 0; h < count; ++h) {
    const Vec a = Numbers(got[h]), b = Numbers(ref[h]);
    ASSERT_EQ(a.size(), static_cast<size_t>(u2));
    for (int e = 0; e < u2; ++e) EXPECT_NEAR(a[e], b[e], 1e-5 * std::fabs(b[e]) + 1e-12) << h;
  }
  // Both keep their last round in joint slot 1.
  for (int a = 0; a < u2; ++a)
    EXPECT_NEAR(cols.Getjointeffects()[u2 + a], whole.Getjointeffects()[u2 + a], 1e-12);
  EXPECT_EXIT(cols.JointRealisationLines(3, mean.data(), pf, z.data(), count, 0, 1),
              ::testing::ExitedWithCode(1), "exceeded maximum number of joint effects");
}

TEST_F(SaTest, JointRealisationBeyondThePairsEndsTheProgram) {
  Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, 2);
  // Two selections, which this Sa resolves to one pair.
  NorvoOptions::_n_jointselections = 2;
  NorvoOptions::_jointselections[0] = 1;
  NorvoOptions::_jointselections[1] = 3;
  bool failed = false;
  Sa sa(1, *fx.design, failed);
  ASSERT_EQ(sa.Getnpairs(), 1);
  Vec mean(4, 0.0), L(16, 0.0);
  // Pair 0 is in range. Pair 1 exits with code 1.
  sa.GenerateJRealisation(mean.data(), L.data(), 0, 3);
  EXPECT_EXIT(sa.GenerateJRealisation(mean.data(), L.data(), 1, 3), ::testing::ExitedWithCode(1),
              "exceeded maximum number of joint effects");
  // A file that cannot be opened stops the run with its box.
  recorder.Clear();
  // The failed open shows exactly one box with the system's reason.
  sa.dwriteM("nodir/main.out", 0, true);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file nodir/main.out: No such file or directory"});
  // The run stop is cleared so that the joint file's failure is seen on its own.
  ClearRunStop();
  recorder.Clear();
  sa.dwriteJ("nodir/joint.out", 0, true);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "cannot open file nodir/joint.out: No such file or directory"});
  EXPECT_TRUE(RunStopped());
}

TEST_F(SaTest, PlotsGoThroughTheDisplay) {
  Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, 3);
  bool failed = false;
  Sa sa(1, *fx.design, failed);
  CodeOutputData outputs;
  // Two outputs; output 1's range is -3 to 7.
  outputs.N = 2;
  outputs.dim = 2;
  outputs.values = std::make_unique<double[]>(4);
  outputs.min = std::make_unique<double[]>(2);
  outputs.max = std::make_unique<double[]>(2);
  outputs.min[1] = -3;
  outputs.max[1] = 7;
  NorvoOptions::inputnames[0] = "speed";
  NorvoOptions::inputnames[2] = "";
  // The box for input 0 spans its design range, 0 to 2, on x and output 1's range on y. The text
  // is the input name, a newline, then the label.
  sa.PlotFirstMain(0, "Main effect", *fx.design, outputs, 2.0, 1);
  NorvoOptions::sumeffects = false;
  // With sumeffects off, input 2's y range is -5 to 5, a span of 10 like -3 to 7, centred on zero.
  // The empty name becomes X3 and the empty label becomes "output".
  sa.PlotFirstMain(2, "", *fx.design, outputs, 2.0, 1);
  NorvoOptions::ninputs = 10;
  // With ninputs at 10, the text for input 1 holds the default name and an empty second line.
  sa.PlotFirstMain(1, "Main effect", *fx.design, outputs, 2.0, 1);
  std::vector<Call> boxes;
  for (const Call& call : recorder.calls)
    if (call.kind == "plot-box") boxes.push_back(call);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].ints, std::vector<int>{0});
  EXPECT_EQ(boxes[0].reals, (std::vector<double>{0, 2, -3, 7}));
  EXPECT_EQ(boxes[0].text, "speed\nMain effect");
  EXPECT_EQ(boxes[1].reals, (std::vector<double>{20, 22, -5, 5}));
  EXPECT_EQ(boxes[1].text, "X3\noutput");
  EXPECT_EQ(boxes[2].text, "X2\n");
  EXPECT_EQ(recorder.Count("plot-draw"), 3);

  Vec mean = {1, 2, 3}, L(9, 0.0);
  // A zero factor makes the realisation equal the mean, 1, 2, 3.
  sa.GenerateMRealisation(2, mean.data(), L.data(), 3);
  recorder.Clear();
  sa.PlotMain(2, *fx.design);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].kind, "plot-points");
  EXPECT_EQ(recorder.calls[0].ints, (std::vector<int>{2, 3}));
  // Points are (grid mapped to input 2's range, value): 20, 21 and 22 against 1, 2 and 3.
  EXPECT_EQ(recorder.calls[0].reals, (std::vector<double>{20, 1, 21, 2, 22, 3}));
}

// --- Variance shares.

struct Shares {
  // EM and VarM from the overall mean; EV the expected variance of the output.
  double EM, VarM, EV;
  Vec main, total, joint;  // percentages; joint over the pairs (0,1), (0,2), (1,2)...
};

// Every input and every pair of c inputs.
std::vector<int> Inputs(int c) {
  std::vector<int> inputs(c);
  for (int i = 0; i < c; ++i) inputs[i] = i;
  return inputs;
}
std::vector<std::pair<int, int>> Pairs(int c) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < c; ++i)
    for (int j = i + 1; j < c; ++j) pairs.emplace_back(i, j);
  return pairs;
}

// The run's sets of every input and every pair, then every input but one.
std::vector<std::vector<bool>> ShareSets(int c) {
  // Sa's sets for every input and every pair, followed by one set per input that leaves only that
  // input out.
  std::vector<std::vector<bool>> sets = Sa::UncertaintySets(c, Inputs(c), Pairs(c));
  for (int i = 0; i < c; ++i) {
    sets.emplace_back(c, true);
    sets.back()[i] = false;
  }
  return sets;
}

Shares Analyse(Fixture& fx, bool first = true) {
  bool failed = false;
  Sa sa(fx.nreg, *fx.design, failed);
  Shares s;
  s.EM = fx.OverallMean(sa, &s.VarM);
  // As the run takes them: EV, V_i, V_ij, then the interactions D_i of
  // each input, V_-i = EV - V_i - D_i.
  const std::vector<int> inputs = Inputs(fx.c);
  const std::vector<std::pair<int, int>> pairs = Pairs(fx.c);
  // V comes back as EV, then V_i for each input, then V_ij for each pair in Pairs order, then D_i
  // for each input.
  const Vec V = sa.EstimateVarSets(Sa::UncertaintySets(fx.c, inputs, pairs), inputs, *fx.params,
                                   fx.halves, fx.ncode, fx.nreg, fx.c, fx.mu.data(), fx.v.data(),
                                   fx.lo.data(), fx.hi.data(), fx.X(), fx.Choice());
  s.EV = V[0];
  // The index where the D_i terms start: 1 + c + number of pairs.
  const size_t beyond = 1 + fx.c + pairs.size();
  for (int i = 0; i < fx.c; ++i) {
    const double Vi = V[1 + i], Vnoti = s.EV - Vi - V[beyond + i];
    s.main.push_back(100 * Vi / s.EV);
    // The first input of the first call starts the total-effect file; every other write appends.
    sa.WriteTotalEffect(Vnoti, s.EV, first && i == 0);
    // The total share is 100 (1 - V_-i / EV).
    s.total.push_back(100 * (1 - Vnoti / s.EV));
  }
  for (size_t k = 0; k < pairs.size(); ++k)
    s.joint.push_back(100 * V[1 + fx.c + k] / s.EV - s.main[pairs[k].first] -
                      s.main[pairs[k].second]);
  return s;
}

TEST_F(SaTest, AdditiveOutputSharesItsVarianceByTheInputs) {
  // f = x1 + 2 x2 is the emulator's regression mean exactly, with no
  // residual to interpolate and a negligible posterior variance.
  auto f = [](const double* x) { return x[0] + 2 * x[1]; };
  const Vec beta = {0, 1, 2};
  {
    // A precision of 1e12 with beta fixed makes the posterior variance negligible.
    Fixture fx(Design2(), 2, 3, {2.0, 3.0}, 1e12, f, true, 3, &beta);
    fx.SetLaw({0.5, 0.5}, {1.0 / 12, 1.0 / 12}, {0, 0}, {1, 1});
    const Shares s = Analyse(fx);
    EXPECT_NEAR(s.EM, 1.5, 1e-9);
    // Uniform on [0, 1]: Var = 1/12 + 4/12 = 5/12, so the mains are 20% and 80%, and EM = 0.5 + 1
    // = 1.5.
    EXPECT_NEAR(s.EV, 5.0 / 12, 1e-9);
    EXPECT_NEAR(s.main[0], 20, 1e-6);
    EXPECT_NEAR(s.main[1], 80, 1e-6);
    EXPECT_NEAR(s.total[0], 20, 1e-6);
    EXPECT_NEAR(s.total[1], 80, 1e-6);
    EXPECT_NEAR(s.joint[0], 0, 1e-6);
    // One line of two "%lf " values, no line end.
    const std::string text = ReadText("uncertainty_totaleffects_out.dat");
    // Two "%lf " values, in six-decimal format.
    EXPECT_EQ(text, "20.000000 80.000000 ");
  }
  {
    Fixture fx(Design2(), 2, 3, {2.0, 3.0}, 1e12, f, false, 3, &beta);
    fx.SetLaw({0.5, 0.4}, {0.01, 0.04}, {0, 0}, {0, 0});
    const Shares s = Analyse(fx);
    // Normal: Var = 0.01 + 4 * 0.04 = 0.17.
    EXPECT_NEAR(s.EV, 0.17, 1e-9);
    EXPECT_NEAR(s.main[0], 100 * 0.01 / 0.17, 1e-6);
    EXPECT_NEAR(s.main[1], 100 * 0.16 / 0.17, 1e-6);
    EXPECT_NEAR(s.total[1], 100 * 0.16 / 0.17, 1e-6);
    EXPECT_NEAR(s.joint[0], 0, 1e-6);
  }
}

TEST_F(SaTest, ProductOutputHasItsKnownMainAndJointShares) {
  // f = x1 x2 on uniform inputs: Var f = 7/144, each main effect 3/144 and
  // the interaction 1/144. The emulator interpolates f from an 8 x 8 grid.
  Vec X;
  // An 8 x 8 grid of runs on [0, 1]^2, with steps of 1/7.
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      X.push_back(a / 7.0);
      X.push_back(b / 7.0);
    }
  Fixture fx(
      X, 2, 3, {5.0, 5.0}, 1e10, [](const double* x) { return x[0] * x[1]; }, true, 3);
  fx.SetLaw({0.5, 0.5}, {1.0 / 12, 1.0 / 12}, {0, 0}, {1, 1});
  const Shares s = Analyse(fx);
  EXPECT_NEAR(s.EM, 0.25, 1e-4);
  EXPECT_NEAR(s.EV, 7.0 / 144, 1e-4);
  for (int i = 0; i < 2; ++i) {
    // Main share 3/7 of Var is 300/7%. Total share 4/7 is 400/7%. The joint share is 1/7, or
    // 100/7%.
    EXPECT_NEAR(s.main[i], 300.0 / 7, 0.05);  // the interpolation error is about 0.02
    EXPECT_NEAR(s.total[i], 400.0 / 7, 0.05);
  }
  EXPECT_NEAR(s.joint[0], 100.0 / 7, 0.05);
}

TEST_F(SaTest, SharesLieBetweenZeroAndAHundredAndMainNeverExceedsTotal) {
  for (bool uniform : {false, true}) {
    Fixture fx = Fixture3(uniform);
    const Shares s = Analyse(fx);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(s.main[i], 0);
      EXPECT_LE(s.main[i], s.total[i] + 1e-9);
      EXPECT_LE(s.total[i], 100 + 1e-9);
      sum += s.main[i];
    }
    for (double j : s.joint) sum += j;
    // The main and joint shares together cannot pass 100.
    EXPECT_LE(sum, 100 + 1e-9);
  }
}

TEST_F(SaTest, ConditionalVariancesAreTheirQuadratures) {
  // Two inputs with a posterior variance that matters: V_0 is the expected
  // variance over x0 of the conditional mean given x0, EV that of the output.
  for (bool uniform : {false, true}) {
    Fixture fx(Design2(), 2, 3, {2.0, 3.0}, 5.0, F2, uniform, 3);
    if (uniform)
      fx.SetLaw({0.45, 0.5}, {0.36 / 12, 1.0 / 12}, {0.15, 0.0}, {0.75, 1.0});
    else
      fx.SetLaw({0.4, 0.6}, {0.03, 0.01}, {0, 0}, {0, 0});
    const Shares s = Analyse(fx);
    const gp::Nodes r0 = fx.Rule(0), r1 = fx.Rule(1);
    // E over x of m(x)^2 + cov(x, x).
    double m2 = 0;
    const gp::NodeSet all = gp::Tensor({&r0, &r1}, {0, 0});
    for (size_t a = 0; a < all.x.size(); ++a) {
      const double m = fx.em.Mean(all.x[a].data());
      // A one-node set of weight 1, so AverageCov gives the posterior variance at that node.
      gp::NodeSet one{{all.x[a]}, {1.0}};
      m2 += all.w[a] * (m * m + gp::AverageCov(fx.em, one, one));
    }
    // EV = E[m^2 + var] - (EM^2 + VarM).
    EXPECT_NEAR(s.EV, m2 - s.VarM - s.EM * s.EM, 1e-7) << uniform;
    for (int i = 0; i < 2; ++i) {
      const gp::Nodes& held = i == 0 ? r0 : r1;
      const gp::Nodes& other = i == 0 ? r1 : r0;
      double m2i = 0;
      for (size_t a = 0; a < held.x.size(); ++a) {
        Vec fixed(2, 0.0);
        fixed[i] = held.x[a];
        std::vector<const gp::Nodes*> rules(2, nullptr);
        rules[1 - i] = &other;
        const gp::NodeSet cond = gp::Tensor(rules, fixed);
        const double m = gp::AverageMean(fx.em, cond);
        m2i += held.w[a] * (m * m + gp::AverageCov(fx.em, cond, cond));
      }
      // V_i is the second moment of the conditional mean less EM^2 + VarM.
      const double vi = m2i - s.VarM - s.EM * s.EM;
      EXPECT_NEAR(s.main[i], 100 * vi / s.EV, 1e-5) << uniform << " " << i;
      // With two inputs, every input but one is the other input.
      EXPECT_NEAR(s.total[1 - i], 100 - s.main[i], 1e-9);
    }
    // The pair of both inputs conditions on everything.
    EXPECT_NEAR(s.joint[0], 100 - s.main[0] - s.main[1], 1e-9);
  }
}

TEST_F(SaTest, VarianceSetsAreTheOneAtATimeEstimates) {
  // Every V_J of the side-by-side form equals its estimate alone.
  for (bool uniform : {false, true}) {
    Fixture fx = Fixture3(uniform);
    bool failed = false;
    Sa sa(fx.nreg, *fx.design, failed);
    double VarM = 0;
    fx.OverallMean(sa, &VarM);
    // This overload takes no input list, so it returns one value per set in the order given.
    auto estimate = [&](const std::vector<std::vector<bool>>& sets) {
      return sa.EstimateVarSets(sets, *fx.params, fx.halves, fx.ncode, fx.nreg, 3, fx.mu.data(),
                                fx.v.data(), fx.lo.data(), fx.hi.data(), fx.X(), fx.Choice());
    };
    const auto sets = ShareSets(3);
    const Vec V = estimate(sets);
    ASSERT_EQ(V.size(), sets.size());
    for (size_t k = 0; k < sets.size(); ++k)
      EXPECT_NEAR(V[k], estimate({sets[k]})[0], 1e-15 * V[0]) << uniform << k;
    // A set with nothing given has no variance.
    EXPECT_NEAR(estimate({{false, false, false}})[0], 0.0, 1e-15);
  }
}

TEST_F(SaTest, PosteriorPartOfAConditionalVarianceIsNeverNegative) {
  // V_J is the variance of the posterior mean plus sigma2 times the expected
  // posterior variance, which is never negative: V_J can only grow with
  // sigma2. On dense designs of a smooth emulator the posterior variance is
  // nearly 0 and is formed from nearly equal terms, so rounding takes it
  // below 0 for some sets; those count as 0. With precision infinite
  // (sigma2 = 0) only the posterior mean's part is left.
  struct Case {
    int c, side;
    double r;
  };
  for (const Case& k : {Case{1, 40, 0.5}, Case{1, 60, 2.0}, Case{2, 8, 0.5}, Case{2, 10, 1.0}}) {
    Vec X;
    // One input gives side runs; two inputs give side^2.
    const int ncode = k.c == 1 ? k.side : k.side * k.side;
    for (int p = 0; p < ncode; ++p) {
      // Cell centres (p % side + 0.5) / side on each axis.
      X.push_back((p % k.side + 0.5) / k.side);
      if (k.c == 2) X.push_back((p / k.side + 0.5) / k.side);
    }
    const Vec r(k.c, k.r);
    auto f = [&](const double* x) { return k.c == 1 ? std::sin(3 * x[0]) : F2(x); };
    for (bool uniform : {false, true}) {
      // A constant plus one linear term per input.
      Fixture fx(X, k.c, k.c + 1, r, 5.0, f, uniform, 3);
      if (uniform)
        fx.SetLaw(Vec(k.c, 0.5), Vec(k.c, 0.64 / 12), Vec(k.c, 0.1), Vec(k.c, 0.9));
      else
        fx.SetLaw(Vec(k.c, 0.45), Vec(k.c, 0.02), Vec(k.c, 0.0), Vec(k.c, 0.0));
      bool failed = false;
      Sa sa(fx.nreg, *fx.design, failed);
      double VarM = 0;
      fx.OverallMean(sa, &VarM);
      const auto sets = ShareSets(k.c);
      auto estimate = [&](double precision) {
        // Writes the precision into the shared params, so each call sees the one set here.
        fx.params->precision = precision;
        return sa.EstimateVarSets(sets, *fx.params, fx.halves, fx.ncode, fx.nreg, k.c, fx.mu.data(),
                                  fx.v.data(), fx.lo.data(), fx.hi.data(), fx.X(), fx.Choice());
      };
      // Infinite precision makes sigma2 zero, leaving only the posterior mean's part.
      const Vec meanpart = estimate(std::numeric_limits<double>::infinity());
      for (double precision : {5.0, 1e-3}) {
        const Vec V = estimate(precision);
        for (size_t j = 0; j < sets.size(); ++j) {
          EXPECT_GE(meanpart[j], 0.0);
          EXPECT_GE(V[j], meanpart[j]) << "c " << k.c << ", " << ncode << " runs, r " << k.r
                                       << (uniform ? ", uniform" : ", normal") << ", precision "
                                       << precision << ", set " << j;
        }
      }
    }
  }
}

TEST_F(SaTest, AFixedInputHasNoShare) {
  Fixture fx(Design3(), 3, 4, {1.5, 2.5, 2.0}, 4.0, F3, false, 3);
  // Input 1 has variance zero, so it is fixed at its mean.
  fx.SetLaw({0.4, 0.5, 0.6}, {0.02, 0.0, 0.03}, {0, 0, 0}, {0, 0, 0});
  const Shares s = Analyse(fx);
  EXPECT_NEAR(s.main[1], 0, 1e-9);
  EXPECT_NEAR(s.total[1], 0, 1e-9);
  Fixture ux(Design3(), 3, 4, {1.5, 2.5, 2.0}, 4.0, F3, true, 3);
  // Uniform bounds lo = hi = 0.3 also fix input 1.
  ux.SetLaw({0.5, 0.3, 0.5}, {1.0 / 12, 0, 0.16 / 12}, {0.0, 0.3, 0.3}, {1.0, 0.3, 0.7});
  const Shares su = Analyse(ux);
  EXPECT_NEAR(su.main[1], 0, 1e-9);
  EXPECT_NEAR(su.total[1], 0, 1e-9);
}

TEST_F(SaTest, SingleInputHasTheWholeVariance) {
  Vec X = {0.05, 0.3, 0.55, 0.8, 0.95};
  Fixture fx(
      X, 1, 2, {2.0}, 3.0, [](const double* x) { return std::sin(4 * x[0]); }, false, 3);
  fx.SetLaw({0.5}, {0.04}, {0}, {0});
  const Shares s = Analyse(fx);
  EXPECT_NEAR(s.main[0], 100, 1e-9);
  EXPECT_NEAR(s.total[0], 100, 1e-9);
}

TEST_F(SaTest, TotalEffectFileAppendsWithinARun) {
  Fixture fx(Design3(), 3, 1, {1.5, 2.5, 2.0}, 4.0, F3, false, 3);
  fx.SetLaw({0.4, 0.5, 0.6}, {0.02, 0.04, 0.03}, {0, 0, 0}, {0, 0, 0});
  // Analyse's first call starts the file, so the old contents are replaced.
  WriteText("uncertainty_totaleffects_out.dat", "old contents\n");
  const Shares s = Analyse(fx);
  const std::string text = ReadText("uncertainty_totaleffects_out.dat");
  // The values are written on one line with no line end.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const Vec values = Numbers(text);
  ASSERT_EQ(values.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], s.total[i], 1e-6);
  EXPECT_EQ(text,
            wxString::Format("%lf %lf %lf ", s.total[0], s.total[1], s.total[2]).ToStdString());
  // A later run starts the file again.
  Analyse(fx);
  EXPECT_EQ(Numbers(ReadText("uncertainty_totaleffects_out.dat")).size(), 3u);
  // A directory in the file's place cannot be opened for writing.
  std::remove("uncertainty_totaleffects_out.dat");
  // A directory under the file's name makes the open fail with "Is a directory", shown in a box
  // and stopping the run.
  ASSERT_EQ(std::system("mkdir uncertainty_totaleffects_out.dat"), 0);
  recorder.Clear();
  Analyse(fx);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{
                "cannot open file uncertainty_totaleffects_out.dat: Is a directory"});
  EXPECT_TRUE(RunStopped());
}

}  // namespace
}  // namespace yol::test

namespace yol::test {
namespace {

// The posterior second moments M2_J = E* E_XJ (E[f | X_J])^2 written with
// the conditional matrices of the definitions and the explicit inverse: P_J by entry from the
// expectation factors, A^-1 P_J as a full product, each trace from the products the definitions
// name.
double DirectM2(const Fixture& fx, const std::vector<bool>& inJ, const Vec& T) {
  // Regressors are a constant plus one linear term per input, so nreg is at most c + 1.
  const int ncode = fx.ncode, nreg = fx.nreg, c = fx.c;
  std::vector<CorrExpectation> laws;
  for (int k = 0; k < c; ++k)
    laws.push_back(fx.uniform ? CorrExpectation::Uniform(fx.em.r[k], fx.mu[k], fx.lo[k], fx.hi[k])
                              : CorrExpectation::Normal(fx.em.r[k], fx.mu[k], fx.v[k]));
  Mat Q = gp::Zeros(nreg, nreg), S = gp::Zeros(nreg, ncode), P = gp::Zeros(ncode, ncode);
  // Q is E[h h']: 1 for the constant, mu products elsewhere, plus the variance on the diagonal for
  // inputs in J.
  Q[0][0] = 1;
  for (int m = 1; m < nreg; ++m) {
    Q[0][m] = Q[m][0] = fx.mu[m - 1];
    for (int m2 = 1; m2 < nreg; ++m2)
      Q[m][m2] = fx.mu[m - 1] * fx.mu[m2 - 1] + (m == m2 && inJ[m - 1] ? fx.v[m - 1] : 0.0);
  }
  for (int n = 0; n < ncode; ++n) {
    S[0][n] = T[n];
    for (int m = 1; m < nreg; ++m)
      S[m][n] = T[n] * (inJ[m - 1] ? laws[m - 1].M(fx.em.X[n * c + m - 1]) : fx.mu[m - 1]);
    for (int n2 = 0; n2 < ncode; ++n2) {
      double p = 1;
      for (int k = 0; k < c; ++k) {
        const double a = fx.em.X[n * c + k], b = fx.em.X[n2 * c + k];
        // P's factor per input: D(a, b) for inputs in J, otherwise the product E(a) E(b).
        p *= inJ[k] ? laws[k].D(a, b) : laws[k].E(a) * laws[k].E(b);
      }
      P[n][n2] = p;
    }
  }
  double U = 1;
  // U multiplies only over the inputs not in J.
  for (int k = 0; k < c; ++k)
    if (!inJ[k]) U *= laws[k].U();
  const Vec& beta = fx.em.beta;
  const Vec& g = fx.em.g;
  const Mat& Ainv = fx.em.Ainv;
  const Mat Ht = gp::Transpose(fx.em.H);
  auto trace = [](const Mat& m) {
    double s = 0;
    for (size_t i = 0; i < m.size(); ++i) s += m[i][i];
    return s;
  };
  const Mat AP = gp::Times(Ainv, P);
  const Mat AH = fx.em.AinvH;
  // beta'Q beta + g'P g + 2 beta'S g, plus the posterior trace terms divided by tau.
  const double value =
      gp::DotV(beta, gp::Times(Q, beta)) + gp::DotV(g, gp::Times(P, g)) +
      2 * gp::DotV(beta, gp::Times(S, g)) +
      (U - trace(AP) + trace(gp::Times(fx.em.W, Q)) - trace(gp::Times(fx.em.W, gp::Times(S, AH))) -
       trace(gp::Times(fx.em.W, gp::Times(Ht, gp::Times(Ainv, gp::Transpose(S))))) +
       trace(gp::Times(fx.em.W, gp::Times(Ht, gp::Times(AP, AH))))) /
          fx.em.tau;
  return value;
}

// Four inputs, 24 runs (a Kronecker sequence), and an output with three
// interactions: with four or more inputs a set of two takes its covariance
// from the two inputs' expm1 tables, expm1(a + b) = expm1(a) + expm1(b) +
// expm1(a) expm1(b), and a set of three from the sum over every input less
// the fourth.
Fixture Fixture4(bool uniform) {
  const double step[4] = {0.6180339887498949, 0.4142135623730951, 0.7320508075688772,
                          0.2360679774997897};
  Vec X;
  for (int n = 0; n < 24; ++n)
    for (int k = 0; k < 4; ++k) X.push_back(std::fmod(0.5 * step[k] + n * step[k], 1.0));
  auto f = [](const double* x) {
    return x[0] * x[1] + std::cos(2 * x[2]) + 0.3 * x[3] * x[0] + 0.5 * x[1] * x[3];
  };
  // Five regression terms: a constant and one per input.
  Fixture fx(X, 4, 5, {1.5, 2.5, 2.0, 1.0}, 4.0, f, uniform, 3);
  if (uniform)
    fx.SetLaw({0.5, 0.45, 0.5, 0.55}, {1.0 / 12, 0.49 / 12, 0.16 / 12, 0.81 / 12},
              {0.0, 0.1, 0.3, 0.1}, {1.0, 0.8, 0.7, 1.0});
  else
    fx.SetLaw({0.4, 0.5, 0.6, 0.5}, {0.02, 0.04, 0.03, 0.05}, {0, 0, 0, 0}, {0, 0, 0, 0});
  return fx;
}

TEST_F(SaTest, ConditionalVariancesAreDifferencesOfTheirSecondMoments) {
  // On well-conditioned cases the covariance forms agree with the
  // differences of second moments, V_J = M2_J - M2_{} (M2 of nothing given
  // is EM^2 + VarM): every input, one, two and three of them.
  for (int c : {3, 4}) {
    for (bool uniform : {false, true}) {
      SCOPED_TRACE(std::to_string(c) + (uniform ? " uniform inputs" : " normal inputs"));
      Fixture fx = c == 3 ? Fixture3(uniform) : Fixture4(uniform);
      bool failed = false;
      Sa sa(fx.nreg, *fx.design, failed);
      double varm = 0;
      const double em = fx.OverallMean(sa, &varm);
      const Vec T(sa.Gettmat(), sa.Gettmat() + fx.ncode);
      const double none = DirectM2(fx, std::vector<bool>(c, false), T);
      // With nothing given, M2 is EM^2 + VarM.
      EXPECT_NEAR(none, em * em + varm, 1e-12);
      const std::vector<std::vector<bool>> sets =
          c == 3 ? std::vector<std::vector<bool>>{{true, true, true},
                                                  {false, true, false},
                                                  {true, false, true},
                                                  {true, true, false}}
                 : std::vector<std::vector<bool>>{
                       {true, true, true, true},   {false, true, false, false},
                       {true, true, false, false}, {true, false, false, true},
                       {false, true, false, true}, {false, false, true, true},
                       {true, true, false, true}};
      const Vec V =
          sa.EstimateVarSets(sets, *fx.params, fx.halves, fx.ncode, fx.nreg, c, fx.mu.data(),
                             fx.v.data(), fx.lo.data(), fx.hi.data(), fx.X(), fx.Choice());
      for (size_t k = 0; k < sets.size(); ++k) {
        // V_J is M2_J less M2 with nothing given, checked relative to V[0], the all-inputs set.
        const double direct = DirectM2(fx, sets[k], T) - none;
        EXPECT_NEAR(V[k], direct, 1e-9 * V[0]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace yol::test

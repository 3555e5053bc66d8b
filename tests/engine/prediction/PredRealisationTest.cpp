/*
 * Checks PredRealisation's moments, draws and files against reference values built independently
 * in dense algebra from the gp helpers. CodeFixture, BiasFixture and UncertainFixture each build a
 * small emulator or stacked model. They convert its matrices to the program's Matrix type and feed
 * them to the store's fill methods. The expected means and covariances come from solving kriging
 * systems or from quadrature. Realisation checks rebuild the store's pivoted factor with
 * chol_pivot and redraw the deviates after re-seeding Random; the tests expect that seeding a
 * local Random fixes the store's draws. BiasFixture writes to NorvoOptions static fields, and
 * those values stay set after it goes.
 */
#include "engine/prediction/PredRealisation.h"
#include "engine/services/RunStop.h"

#include "data/CodeInputData.h"
#include "data/FieldInputData.h"
#include "engine/fit/NorvoParameters.h"
#include "numerics/random.h"
#include "numerics/stats.h"
#include "project/NorvoOptions.h"
#include "tests/engine/GpReference.h"
#include "tests/engine/HalvesFixture.h"
#include "tests/engine/TextLines.h"
#include "tests/support/CoreTest.h"

#include <fstream>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace yol::test {
namespace {

using gp::Mat;
using gp::Vec;

// A 7-run design of two inputs and a smooth output.
Vec Design7() {
  // Fourteen values in row-major order, making seven runs of two inputs each; run 0 is (0.05,
  // 0.80).
  return {0.05, 0.80, 0.20, 0.15, 0.35, 0.55, 0.50, 0.95, 0.65, 0.30, 0.80, 0.70, 0.95, 0.10};
}
// c is the row stride, and only the first two columns of each row are read; for run 0, y =
// sin(0.15) + 0.64 ≈ 0.789.
Vec Outputs(const Vec& X, int c) {
  Vec y;
  for (size_t j = 0; j < X.size() / c; ++j)
    y.push_back(std::sin(3 * X[j * c]) + X[j * c + 1] * X[j * c + 1]);
  return y;
}
// Row-major, two inputs per point; CodeFixture fills only its first n points.
const Vec kPoints = {0.10, 0.10, 0.45, 0.60, 0.90, 0.40, 0.30, 0.85};  // 4 points

// Solves the universal-kriging system [[K, H], [H', 0]] [lambda; mu] = [k; h].
void KrigingWeights(const Mat& K, const Mat& H, const Vec& k, const Vec& h, Vec* lambda, Vec* mu) {
  // q is read from the first row of H, so H must hold at least one row of q regressors.
  const int n = static_cast<int>(K.size()), q = static_cast<int>(H[0].size());
  // The bordered system has size n + q; its lower-right q-by-q block stays zero.
  Mat M = gp::Zeros(n + q, n + q);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) M[i][j] = K[i][j];
    // The regressors are mirrored below the K block so that the bordered matrix is symmetric.
    for (int m = 0; m < q; ++m) M[i][n + m] = M[n + m][i] = H[i][m];
  }
  // The right side stacks the correlations k over the target's regressors h.
  Vec rhs = k;
  rhs.insert(rhs.end(), h.begin(), h.end());
  // Uses the explicit inverse of the bordered matrix; lambda takes the first n entries and mu the
  // last q. With q = 1 and a constant regressor, the last row forces the lambdas to sum to h = 1.
  const Vec sol = gp::Times(gp::Inverse(M), rhs);
  lambda->assign(sol.begin(), sol.begin() + n);
  mu->assign(sol.begin() + n, sol.end());
}

// A reference emulator on Design7 together with the same quantities in the program's Matrix type,
// so a fill and the reference share their inputs.
struct CodeFixture {
  gp::Emulator em;
  std::unique_ptr<NorvoParameters> params;
  // Hp holds the regressors at each of the four kPoints, one row per point.
  std::unique_ptr<Matrix> ainv, ainvh, W, Hp;
  // Lowering n before Fill restricts the fill to the first n points; Hp still holds all four rows.
  int n = 4;

  // A null beta leaves the coefficients to MakeEmulator; a given beta makes them differ from the
  // estimate.
  CodeFixture(int q, const Vec* beta = nullptr) {
    const Vec X = Design7();
    // Roughness 2.0 and 3.5 for the two inputs, q regressors, precision 4.0.
    em = gp::MakeEmulator(X, Outputs(X, 2), {2.0, 3.5}, 2, q, 4.0, beta);
    params = std::make_unique<NorvoParameters>(2, q, 1);
    params->roughness[0] = 2.0;
    params->roughness[1] = 3.5;
    params->precision = 4.0;
    // The store is given the emulator's coefficients, so the two mean formulas use the same beta.
    for (int m = 0; m < q; ++m) params->muparams[m] = em.beta[m];
    ainv = gp::ToMatrix(em.Ainv);
    ainvh = gp::ToMatrix(em.AinvH);
    W = gp::ToMatrix(em.W);
    Mat hp;
    for (int i = 0; i < n; ++i) hp.push_back(em.h(&kPoints[i * 2]));
    Hp = gp::ToMatrix(hp);
  }
  // t is scratch space of n by N for the correlation vectors; the design and points are passed as
  // copies.
  void Fill(PredRealisation& store, bool regcorr) {
    std::vector<double> t(n * em.N);
    Vec X = em.X, P = kPoints;
    store.CalculateMeanCov(*params, em.g.data(), ainv.get(), *Hp, t.data(), em.N, 2, em.q, X.data(),
                           P.data(), *ainvh, *W, regcorr);
  }
};

using PredRealisationTest = CoreTest;

// For q of 1 and 3, the mean must be lambda'y and the covariance must be the universal-kriging
// covariance built from each point's own kriging weights.
TEST_F(PredRealisationTest, CodeOnlyFillIsUniversalKriging) {
  for (int q : {1, 3}) {
    CodeFixture fx(q);
    bool failed = false;
    PredRealisation store(fx.n, failed);
    ASSERT_FALSE(failed);
    fx.Fill(store, true);
    for (int i = 0; i < fx.n; ++i) {
      Vec li, mi;
      KrigingWeights(fx.em.A, fx.em.H, fx.em.t(&kPoints[i * 2]), fx.em.h(&kPoints[i * 2]), &li,
                     &mi);
      EXPECT_NEAR(store.Getmean(i), gp::DotV(li, fx.em.y), 1e-10) << q << " " << i;
      for (int j = 0; j < fx.n; ++j) {
        Vec lj, mj;
        KrigingWeights(fx.em.A, fx.em.H, fx.em.t(&kPoints[j * 2]), fx.em.h(&kPoints[j * 2]), &lj,
                       &mj);
        const double kij = gp::Corr(&kPoints[i * 2], &kPoints[j * 2], fx.em.r.data(), 2);
        // Prior correlation, minus the correlations weighted by point j's lambda, minus the
        // regressors at point i weighted by point j's mu; the result is divided by the precision
        // tau.
        const double uk = (kij - gp::DotV(lj, fx.em.t(&kPoints[i * 2])) -
                           gp::DotV(fx.em.h(&kPoints[i * 2]), mj)) /
                          fx.em.tau;
        EXPECT_NEAR(store.Getcovariance(i, j), uk, 1e-10) << q << " " << i << " " << j;
      }
      // The variance getter must return exactly the diagonal of the covariance.
      EXPECT_EQ(store.Getvariance(i), store.Getcovariance(i, i));
    }
  }
}

// With coefficients fixed away from the estimate, the mean must still follow em.Mean. Without the
// regression term, the covariance must drop to the simple-kriging form.
TEST_F(PredRealisationTest, CodeOnlyFillMatchesItsElementFormulas) {
  // Coefficients other than the estimate, with and without the regression term.
  const Vec beta = {0.3, -0.2, 0.7};
  CodeFixture fx(3, &beta);
  for (bool regcorr : {true, false}) {
    bool failed = false;
    PredRealisation store(fx.n, failed);
    fx.Fill(store, regcorr);
    for (int i = 0; i < fx.n; ++i) {
      EXPECT_NEAR(store.Getmean(i), fx.em.Mean(&kPoints[i * 2]), 1e-12);
      for (int j = 0; j < fx.n; ++j) {
        double expected = fx.em.Cov(&kPoints[i * 2], &kPoints[j * 2]);
        // Without the regression term the covariance is (c - t_i' A^{-1} t_j) / tau, with no W
        // term.
        if (!regcorr) {
          const Vec ti = fx.em.t(&kPoints[i * 2]), tj = fx.em.t(&kPoints[j * 2]);
          expected = (gp::Corr(&kPoints[i * 2], &kPoints[j * 2], fx.em.r.data(), 2) -
                      gp::DotV(ti, gp::Times(fx.em.Ainv, tj))) /
                     fx.em.tau;
        }
        EXPECT_NEAR(store.Getcovariance(i, j), expected, 1e-12) << regcorr;
      }
    }
  }
}

// Each point's own mean and variance are those of universal kriging at the
// point (with the regression term) and the element formulas without it.
TEST_F(PredRealisationTest, PointMomentsAreEachPointsKrigingMoments) {
  const Vec beta = {0.3, -0.2, 0.7};
  for (int q : {1, 3}) {
    CodeFixture fx(q, q == 3 ? &beta : nullptr);
    // PointMoments takes a factor of A rather than its inverse; Factor returns whether A factored.
    SpdFactor factor;
    ASSERT_TRUE(factor.Factor(gp::ToMatrix(fx.em.A)->elements.get(), fx.em.N));
    // Identity indices, so every one of the q regressors is taken from the point in order.
    std::vector<int> reginds(q);
    for (int m = 0; m < q; ++m) reginds[m] = m;
    for (bool regcorr : {true, false}) {
      std::vector<double> means(fx.n), vars(fx.n);
      // Fields in order: parameters, g, design, run count N, two inputs, q, regressor indices,
      // A^{-1}H, W and the factor of A.
      const PredRealisation::PointEmulator em{
          *fx.params, fx.em.g.data(), fx.em.X.data(), fx.em.N, 2,
          q,          reginds.data(), *fx.ainvh,      *fx.W,   factor};
      // The point block lists data, count and row stride; here there are n points of two values
      // each.
      PredRealisation::PointMoments(em, {kPoints.data(), fx.n, 2}, regcorr, means.data(),
                                    vars.data());
      for (int i = 0; i < fx.n; ++i) {
        const double* x = &kPoints[i * 2];
        EXPECT_NEAR(means[i], fx.em.Mean(x), 1e-12) << q << " " << i;
        const Vec ti = fx.em.t(x);
        // With the regression term the variance equals em.Cov(x, x); without it, it is (1 -
        // t'A^{-1}t) / tau, since the prior correlation of a point with itself is 1.
        const double expected =
            regcorr ? fx.em.Cov(x, x) : (1.0 - gp::DotV(ti, gp::Times(fx.em.Ainv, ti))) / fx.em.tau;
        EXPECT_NEAR(vars[i], expected, 1e-12) << q << " " << regcorr << " " << i;
      }
    }
  }
}

// Many points, in several blocks of the half-solve, give what a one-point
// store gives at each point, to rounding. Also with a singular correlation matrix (two runs at one
// point: the eigendecomposition's factor) and rows longer than the inputs read.
TEST_F(PredRealisationTest, PointMomentsEqualOnePointStoresAcrossBlocks) {
  // 600 points are enough to span several blocks of the half-solve; the four regressors are a
  // constant plus the three inputs.
  const int N = 40, c = 3, q = 4, n = 600;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (bool singular : {false, true}) {
    // A stride of c + 2 leaves two trailing values in each point row that must not be read.
    for (int stride : {c, c + 2}) {
      SCOPED_TRACE(std::to_string(singular) + " " + std::to_string(stride));
      Vec X(N * c), P(static_cast<size_t>(n) * stride), g(N);
      for (double& v : X) v = uniform(gen);
      // The last run copies the first run's inputs, so A has two equal rows and its factor must
      // report itself as pseudo.
      if (singular)
        for (int k = 0; k < c; ++k) X[(N - 1) * c + k] = X[k];
      for (double& v : P) v = uniform(gen);
      for (double& v : g) v = uniform(gen) - 0.5;
      NorvoParameters params(c, q, 1);
      for (int k = 0; k < c; ++k) params.roughness[k] = 1.5 + k;
      params.precision = 2.5;
      for (int m = 0; m < q; ++m) params.muparams[m] = 0.2 * m - 0.3;
      bool failed = false;
      Matrix A(N, N, failed), H(N, q, failed), ainvh(N, q, failed), hah(q, q, failed),
          W(q, q, failed);
      for (int a = 0; a < N; ++a) {
        for (int b = 0; b < N; ++b)
          A.elements[a * N + b] = gp::Corr(&X[a * c], &X[b * c], params.roughness.get(), c);
        // Each row of H is 1 followed by the run's inputs, matching hp below.
        H.elements[a * q] = 1.0;
        for (int k = 0; k < c; ++k) H.elements[a * q + k + 1] = X[a * c + k];
      }
      SpdFactor factor;
      // Pseudo() must be true exactly in the singular case, which is checked on the next line.
      factor.Factor(A);
      ASSERT_EQ(factor.Pseudo(), singular);
      // ainvh starts as a copy of H and is solved in place through the factor, giving A^{-1}H.
      ainvh = H;
      factor.Solve(ainvh.elements.get(), q);
      // hah takes the cross form of H through the factor, and W is then formed as the inverse of
      // hah.
      factor.CrossForm(H, hah);
      SpdFactor w;
      w.Factor(hah);
      w.Inverse(W);
      std::vector<int> reginds = {0, 1, 2, 3};
      std::vector<double> means(n), vars(n);
      const PredRealisation::PointEmulator em{params, g.data(),       X.data(), N, c,
                                              q,      reginds.data(), ainvh,    W, factor};
      PredRealisation::PointMoments(em, {P.data(), n, stride}, true, means.data(), vars.data());
      // A single-point store is refilled for every point, with hp rewritten to that point's
      // regressors.
      PredRealisation one(1, failed);
      Matrix hp(1, q, failed);
      std::vector<double> t(N);
      for (int i = 0; i < n; ++i) {
        double* point = &P[static_cast<size_t>(i) * stride];
        for (int m = 0; m < q; ++m) hp.elements[m] = m == 0 ? 1.0 : point[m - 1];
        // A null inverse with the factor passed makes the one-point fill go through the same
        // factor as PointMoments.
        one.CalculateMeanCov(params, g.data(), nullptr, hp, t.data(), N, c, q, X.data(), point,
                             ainvh, W, true, &factor);
        // Blocks of the half-solve and one point round their sums of N
        // terms apart (measured across BLAS kernels: means alike, variances
        // up to 1e-14 sigma2 apart).
        ASSERT_NEAR(means[i], one.Getmean(0), 1e-13 * (1 + std::fabs(one.Getmean(0)))) << i;
        // Variances are in units of 1/precision, so the tolerance is scaled by it.
        ASSERT_NEAR(vars[i], one.Getvariance(0), 2e-13 / params.precision) << i;
      }
    }
  }
}

// A one-point store: indices outside 0..0 return 0. Each such call raises one error box, in call
// order.
TEST_F(PredRealisationTest, GettersRefuseIndicesOutsideTheStore) {
  CodeFixture fx(1);
  fx.n = 1;
  bool failed = false;
  PredRealisation store(1, failed);
  fx.Fill(store, true);
  EXPECT_NEAR(store.Getmean(0), fx.em.Mean(&kPoints[0]), 1e-12);
  EXPECT_NEAR(store.Getvariance(0), fx.em.Cov(&kPoints[0], &kPoints[0]), 1e-12);
  // No box before the out-of-range calls, so every box listed below comes from them.
  EXPECT_EQ(recorder.Count("box"), 0);
  EXPECT_EQ(store.Getmean(1), 0);
  EXPECT_EQ(store.Getmean(-1), 0);
  EXPECT_EQ(store.Getvariance(1), 0);
  EXPECT_EQ(store.Getcovariance(0, 1), 0);
  EXPECT_EQ(store.Getcovariance(-1, 0), 0);
  // The mean getter's message spells its name GetMean, unlike the other two getters.
  EXPECT_EQ(recorder.Boxes(),
            (std::vector<std::string>{"Error: invalid index in PredRealisation::GetMean",
                                      "Error: invalid index in PredRealisation::GetMean",
                                      "Error: invalid index in PredRealisation::Getvariance",
                                      "Error: invalid index in PredRealisation::Getcovariance",
                                      "Error: invalid index in PredRealisation::Getcovariance"}));
}

// --- The combined model.

struct BiasFixture {
  // Two inputs: theta (calibration parameter) then one field input.
  int ncode = 6, nfield = 4, n = 3, nreg = 3, nfreg = 2;
  // taue enters only through the field nugget tau / (taue * nreps).
  double theta = 0.4, tau = 2.0, taub = 5.0, taue = 40.0;
  // r holds the code roughness for theta and for the field input; b holds the bias roughness for
  // the field input.
  Vec r = {1.5, 2.5}, b = {4.0};
  // Six code runs, each given as a (theta, field input) pair.
  Vec X = {0.1, 0.2, 0.3, 0.9, 0.5, 0.5, 0.7, 0.1, 0.9, 0.6, 0.35, 0.75};
  Vec F = {0.15, 0.45, 0.7, 0.95};
  // Replicate counts per field point; each shrinks that point's nugget, for example tau / (40 * 3)
  // = 1/60 for the last point.
  std::vector<int> nreps = {1, 2, 1, 3};
  // Three prediction points of the field input, all taken at the fixture's theta.
  Vec P = {0.05, 0.5, 0.8};
  Vec y;  // code outputs then field observations

  // V is the covariance of the stacked data in units of 1/tau. Hfull has three code-regressor
  // columns and then two bias-regressor columns.
  Mat V, Hfull, vinv, vinvh, invd;
  Vec beta, g;
  std::unique_ptr<NorvoParameters> params;

  // Gaussian correlation in one input; for a = 0.1, b2 = 0.3 and w = 1.5 it gives exp(-0.06) ≈
  // 0.942.
  static double C1(double a, double b2, double w) { return std::exp(-w * (a - b2) * (a - b2)); }
  double CodeCorr(double t1, double x1, double t2, double x2) const {
    return C1(t1, t2, r[0]) * C1(x1, x2, r[1]);
  }
  Vec Hcode(double t1, double x1) const { return {1.0, t1, x1}; }

  BiasFixture() {
    // These static options are shared and stay set after the fixture is gone; later checks change
    // nfieldinputs again.
    NorvoOptions::nfieldinputs = 1;
    NorvoOptions::nfieldreg = nfreg;
    const int f = ncode + nfield;
    for (int j = 0; j < ncode; ++j) y.push_back(std::sin(2 * X[2 * j]) + X[2 * j + 1]);
    // The field observations follow the code outputs in y.
    for (int j = 0; j < nfield; ++j) y.push_back(std::sin(2 * theta) + 1.3 * F[j] + 0.1);
    V = gp::Zeros(f, f);
    Hfull = gp::Zeros(f, nreg + nfreg);
    for (int a = 0; a < f; ++a) {
      for (int c = 0; c < f; ++c) {
        double v;
        // Code-code pairs use the full correlation. Code-field pairs place the field point at
        // theta. Field-field pairs add the bias term scaled by tau / taub and a diagonal nugget.
        // For field point 1 (two reps) the diagonal is 1 + 0.4 + 2 / 80 = 1.425.
        if (a < ncode && c < ncode)
          v = CodeCorr(X[2 * a], X[2 * a + 1], X[2 * c], X[2 * c + 1]);
        else if (a < ncode)
          v = CodeCorr(X[2 * a], X[2 * a + 1], theta, F[c - ncode]);
        else if (c < ncode)
          v = CodeCorr(theta, F[a - ncode], X[2 * c], X[2 * c + 1]);
        else
          v = C1(F[a - ncode], F[c - ncode], r[1]) +
              (tau / taub) * C1(F[a - ncode], F[c - ncode], b[0]) +
              (a == c ? tau / (taue * nreps[a - ncode]) : 0.0);
        V[a][c] = v;
      }
      // Field rows take the code regressors at theta, because their code part is the simulator run
      // at theta.
      Vec h = a < ncode ? Hcode(X[2 * a], X[2 * a + 1]) : Hcode(theta, F[a - ncode]);
      for (int m = 0; m < nreg; ++m) Hfull[a][m] = h[m];
      // Only field rows carry the bias regressors 1 and F; code rows keep zeros there.
      if (a >= ncode) {
        Hfull[a][nreg] = 1;
        Hfull[a][nreg + 1] = F[a - ncode];
      }
    }
    // Generalised least squares: beta = (H'V^{-1}H)^{-1} H'V^{-1} y, and g = V^{-1}(y - H beta) is
    // the weight vector passed to the fill.
    vinv = gp::Inverse(V);
    vinvh = gp::Times(vinv, Hfull);
    invd = gp::Inverse(gp::Times(gp::Transpose(Hfull), vinvh));
    beta = gp::Times(invd, gp::Times(gp::Transpose(vinvh), y));
    Vec resid = y;
    for (int a = 0; a < f; ++a) resid[a] -= gp::DotV(Hfull[a], beta);
    g = gp::Times(vinv, resid);

    params = std::make_unique<NorvoParameters>(2, nreg, nfield, 0.0, 1, 1);
    params->roughness[0] = r[0];
    params->roughness[1] = r[1];
    params->bias_roughness[0] = b[0];
    params->precision = tau;
    params->bias_precision = taub;
    params->rho = 1.0;
    // The store gets all five coefficients, code ones first, in the same column order as Hfull.
    for (int m = 0; m < nreg + nfreg; ++m) params->data_muparams[m] = beta[m];
  }

  // Prior covariance (units 1 / tau) of target a with data point c and with
  // target a2; targets 0..n-1 the code at the points, n..2n-1 the bias.
  double TargetData(int a, int c) const {
    // A code target sits at (theta, P[a]) and correlates with code runs directly and with field
    // data placed at theta.
    if (a < n)
      return c < ncode ? CodeCorr(theta, P[a], X[2 * c], X[2 * c + 1])
                       : CodeCorr(theta, P[a], theta, F[c - ncode]);
    // A bias target correlates only with field data, scaled by tau / taub like the bias block of
    // V.
    return c < ncode ? 0.0 : (tau / taub) * C1(P[a - n], F[c - ncode], b[0]);
  }
  double TargetTarget(int a, int a2) const {
    if (a < n && a2 < n) return C1(P[a], P[a2], r[1]);
    if (a >= n && a2 >= n) return (tau / taub) * C1(P[a - n], P[a2 - n], b[0]);
    // Code and bias targets are uncorrelated a priori.
    return 0.0;
  }
  // Code targets take only the code regressors and bias targets only the bias regressors; the rest
  // stay zero.
  Vec TargetRegressors(int a) const {
    Vec h(nreg + nfreg, 0.0);
    if (a < n) {
      const Vec hc = Hcode(theta, P[a]);
      for (int m = 0; m < nreg; ++m) h[m] = hc[m];
    } else {
      h[nreg] = 1;
      h[nreg + 1] = P[a - n];
    }
    return h;
  }
};

// Sets every input range to [0, 1].
std::unique_ptr<CodeInputData> MakeCodeInputs(const Vec& X, int N, int dim) {
  auto d = std::make_unique<CodeInputData>(N, dim);
  for (int i = 0; i < N * dim; ++i) d->points[i] = X[i];
  for (int k = 0; k < dim; ++k) {
    d->min[k] = 0;
    d->max[k] = 1;
  }
  return d;
}

// Builds field input data from N points of dim values each.
std::unique_ptr<FieldInputData> MakeField(const double* F, int N, int dim) {
  auto d = std::make_unique<FieldInputData>(dim);
  d->points = std::make_unique<double[]>(N * dim);
  for (int i = 0; i < N * dim; ++i) d->points[i] = F[i];
  d->N = N;
  return d;
}

// The code-and-bias fill of the fixture's prediction points at its theta:
// the store's distances set up (ndata: what that returned), then its mean and
// covariance, with the correlation vectors in tcode and tbias. The design
// points are passed to the fill only when points is set.
struct BiasFill {
  std::unique_ptr<CodeInputData> code;
  std::unique_ptr<FieldInputData> field;
  std::unique_ptr<PredRealisation> store;
  std::vector<double> tcode, tbias;
  int ndata = 0;
};

// The store's distances are set first, because the fill reads them; the returned count is kept in
// ndata.
BiasFill FillCodeAndBias(BiasFixture& fx, bool regcorr, bool points = false) {
  BiasFill fill;
  const int f = fx.ncode + fx.nfield;
  fill.code = MakeCodeInputs(fx.X, fx.ncode, 2);
  fill.field = MakeField(fx.F.data(), fx.nfield, 1);
  bool failed = false;
  fill.store = std::make_unique<PredRealisation>(fx.n, failed);
  // The returned count is what DistancesFollowThetaAndTheFieldDesign compares with the number of
  // data points.
  fill.ndata = fill.store->Setpred_data_distances(&fx.theta, fx.P.data(), *fill.code, *fill.field);
  Mat hp, hpb;
  for (int i = 0; i < fx.n; ++i) {
    hp.push_back(fx.Hcode(fx.theta, fx.P[i]));
    hpb.push_back({1.0, fx.P[i]});
  }
  auto Hp = gp::ToMatrix(hp), Hpb = gp::ToMatrix(hpb);
  auto vinv = gp::ToMatrix(fx.vinv), vinvh = gp::ToMatrix(fx.vinvh), invd = gp::ToMatrix(fx.invd);
  fill.tcode.resize(fx.n * f);
  fill.tbias.resize(fx.n * f);
  fill.store->CalculateMeanCovCodeBias(
      *fx.params, fx.g.data(), vinv.get(), *Hp, *Hpb, fill.tcode.data(), fill.tbias.data(),
      fx.ncode, fx.nfield, 2, 1, 5, fx.nreg, fx.nfreg, points ? fx.X.data() : nullptr,
      points ? fx.F.data() : nullptr, fx.P.data(), *vinvh, *invd, regcorr);
  return fill;
}

// Targets 0..n-1 are the code at the prediction points and n..2n-1 the bias. Their covariance must
// be universal kriging on the stacked data plus 1e-5 added on the diagonal.
TEST_F(PredRealisationTest, CodeAndBiasFillIsGaussianConditioningOfTheStackedModel) {
  BiasFixture fx;
  const int f = fx.ncode + fx.nfield;
  BiasFill fill = FillCodeAndBias(fx, true, true);
  // The count covers all ten data points: six code runs and four field points.
  EXPECT_EQ(fill.ndata, f);
  PredRealisation& store = *fill.store;

  const Matrix& cov = store.Getcov();
  for (int a = 0; a < 2 * fx.n; ++a) {
    Vec ka(f);
    for (int c = 0; c < f; ++c) ka[c] = fx.TargetData(a, c);
    Vec la, ma;
    KrigingWeights(fx.V, fx.Hfull, ka, fx.TargetRegressors(a), &la, &ma);
    // The code part of the mean is the kriging mean (the bias part is read
    // back from a draw in the next test).
    if (a < fx.n) {
      // Only the code targets have their mean checked here.
      EXPECT_NEAR(store.Getmean(a), gp::DotV(la, fx.y), 1e-10) << a;
    }
    for (int a2 = 0; a2 < 2 * fx.n; ++a2) {
      Vec k2(f);
      for (int c = 0; c < f; ++c) k2[c] = fx.TargetData(a2, c);
      Vec l2, m2;
      KrigingWeights(fx.V, fx.Hfull, k2, fx.TargetRegressors(a2), &l2, &m2);
      const double expected =
          (fx.TargetTarget(a, a2) - gp::DotV(l2, ka) - gp::DotV(fx.TargetRegressors(a), m2)) /
              fx.tau +
          (a == a2 ? 1e-5 : 0.0);
      EXPECT_NEAR(cov.elements[a * 2 * fx.n + a2], expected, 1e-10) << a << " " << a2;
    }
  }
}

TEST_F(PredRealisationTest, BiasMeanIsTheKrigingMeanOfTheDiscrepancy) {
  BiasFixture fx;
  const int f = fx.ncode + fx.nfield;
  // The store's own covariance is refactored below, so the draw can be undone exactly.
  BiasFill fill = FillCodeAndBias(fx, true);
  PredRealisation& store = *fill.store;
  // The bias mean is read back from a normal draw: the realisation less the
  // factor times the deviates drawn here from the same seed.
  Random random;
  random.setseed(7);
  // Normal deviates (first argument false). The code values are shifted by 0.5 and every value is
  // scaled by 2.0; the test divides by 2.0 to undo the scale.
  store.GenerateRealisation(false, 0, 0.5, 2.0);
  random.setseed(7);
  std::vector<double> z(2 * fx.n);
  // Re-seeding with 7 reproduces the 2n normal deviates the store drew, in the same order.
  for (double& v : z) v = random.rnor(0, 1);
  // Rebuild the factor the store used.
  std::vector<double> L(4 * fx.n * fx.n);
  std::vector<int> order(2 * fx.n);
  int rank = 0;
  // The same pivoted factor, tolerance 1e-5, that the store is expected to use; its rank must
  // match Getrank.
  store.Getcov().chol_pivot(L.data(), order.data(), &rank, 1e-5, 2 * fx.n);
  EXPECT_EQ(rank, store.Getrank());
  for (int a = fx.n; a < 2 * fx.n; ++a) {
    double lz = 0;
    // Row a of the factor applied to the deviates gives the random part of target a.
    for (int c = 0; c < 2 * fx.n; ++c) lz += L[a * 2 * fx.n + c] * z[c];
    Vec ka(f);
    for (int c = 0; c < f; ++c) ka[c] = fx.TargetData(a, c);
    Vec la, ma;
    KrigingWeights(fx.V, fx.Hfull, ka, fx.TargetRegressors(a), &la, &ma);
    // Bias realisation / 2 - Lz gives the bias mean, which must equal the kriging mean of the
    // discrepancy.
    EXPECT_NEAR(store.Getbiasrealisation()[a - fx.n] / 2.0 - lz, gp::DotV(la, fx.y), 1e-10);
    // The full realisation lists code values then bias values, and its bias entries equal the bias
    // realisation exactly.
    EXPECT_EQ(store.Getrealisation()[a], store.Getbiasrealisation()[a - fx.n]);
  }
  for (int i = 0; i < fx.n; ++i) {
    double lz = 0;
    for (int c = 0; c < 2 * fx.n; ++c) lz += L[i * 2 * fx.n + c] * z[c];
    // Code values carry the 0.5 shift, which is removed before dividing by the 2.0 scale.
    EXPECT_NEAR((store.Getcoderealisation()[i] - 0.5) / 2.0 - lz, store.Getmean(i), 1e-10);
  }
}

TEST_F(PredRealisationTest, DistancesFollowThetaAndTheFieldDesign) {
  BiasFixture fx;
  auto code = MakeCodeInputs(fx.X, fx.ncode, 2);
  auto field_ = MakeField(fx.F.data(), fx.nfield, 1);
  FieldInputData& field = *field_;
  bool failed = false;
  PredRealisation moved(fx.n, failed), fresh(fx.n, failed);
  moved.Setpred_data_distances(&fx.theta, fx.P.data(), *code, field);
  double theta2 = 0.85;
  // Moving theta recomputes only the code-run part, so the update returns ncode.
  EXPECT_EQ(moved.Updatepred_data_distances(&theta2, 1, 2, fx.ncode, fx.ncode + fx.nfield, *code),
            fx.ncode);
  fresh.Setpred_data_distances(&theta2, fx.P.data(), *code, field);
  // The updated store and a store set up at the new theta give the same fill.
  auto vinv = gp::ToMatrix(fx.vinv), vinvh = gp::ToMatrix(fx.vinvh), invd = gp::ToMatrix(fx.invd);
  Mat hp, hpb;
  for (int i = 0; i < fx.n; ++i) {
    hp.push_back(fx.Hcode(theta2, fx.P[i]));
    hpb.push_back({1.0, fx.P[i]});
  }
  auto Hp = gp::ToMatrix(hp), Hpb = gp::ToMatrix(hpb);
  const int f = fx.ncode + fx.nfield;
  std::vector<double> t1(fx.n * f), b1(fx.n * f), t2(fx.n * f), b2(fx.n * f);
  // Both stores are filled from identical inputs; their correlation vectors must agree to the bit.
  for (auto* s : {&moved, &fresh}) {
    s->CalculateMeanCovCodeBias(
        *fx.params, fx.g.data(), vinv.get(), *Hp, *Hpb, s == &moved ? t1.data() : t2.data(),
        s == &moved ? b1.data() : b2.data(), fx.ncode, fx.nfield, 2, 1, 5, fx.nreg, fx.nfreg,
        nullptr, nullptr, fx.P.data(), *vinvh, *invd, true);
  }
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(b1, b2);
  // The code-run correlation is the full correlation at theta, a field
  // point's the field-input correlation.
  EXPECT_DOUBLE_EQ(t1[0], fx.CodeCorr(theta2, fx.P[0], fx.X[0], fx.X[1]));
  // For a field point, theta cancels because both sides sit at theta, leaving the field-input
  // factor.
  EXPECT_DOUBLE_EQ(t1[fx.ncode], fx.C1(fx.P[0], fx.F[0], fx.r[1]));
  // Bias correlations with code runs are zero.
  EXPECT_DOUBLE_EQ(b1[0], 0.0);
  EXPECT_DOUBLE_EQ(b1[fx.ncode + 1], (fx.tau / fx.taub) * fx.C1(fx.P[0], fx.F[1], fx.b[0]));

  // Without calibration parameters the distances are the plain ones.
  NorvoOptions::nfieldinputs = 2;
  Vec F2 = {0.2, 0.3};
  auto field2 = MakeField(F2.data(), 1, 2);
  PredRealisation plain(1, failed);
  Vec P2 = {0.6, 0.1};
  EXPECT_EQ(plain.Setpred_data_distances(nullptr, P2.data(), *code, *field2), fx.ncode + 1);
  EXPECT_EQ(plain.Updatepred_data_distances(nullptr, 0, 2, fx.ncode, fx.ncode + 1, *code),
            fx.ncode);
  PredRealisation none(0, failed);
  // A store of zero points reports no distances.
  EXPECT_EQ(none.Setpred_data_distances(&fx.theta, fx.P.data(), *code, field), 0);
}

// --- Realisations and their files.

TEST_F(PredRealisationTest, RealisationDrawsOneStudentDeviatePerValueInOrder) {
  // Student deviates with 5 degrees of freedom, shift 10 and scale 3. Two calls must use exactly
  // 2n deviates, so the next uniform after them matches the one taken after replaying them.
  CodeFixture fx(3);
  bool failed = false;
  PredRealisation store(fx.n, failed);
  fx.Fill(store, true);
  Random random;
  random.setseed(100);
  store.GenerateRealisation(true, 5.0, 10.0, 3.0);
  std::vector<double> first(store.Getrealisation(), store.Getrealisation() + fx.n);
  store.GenerateRealisation(true, 5.0, 10.0, 3.0);
  const double after = random.runi();

  // The same from the factor and deviates formed here.
  std::vector<double> L(fx.n * fx.n);
  std::vector<int> order(fx.n);
  int rank = 0;
  // The factor is recomputed from the store's covariance to replay each draw as mean + L z.
  store.Getcov().chol_pivot(L.data(), order.data(), &rank, 1e-5, fx.n);
  random.setseed(100);
  for (int draw = 0; draw < 2; ++draw) {
    std::vector<double> z(fx.n);
    for (double& v : z) v = random.rstudent(5.0);
    for (int i = 0; i < fx.n; ++i) {
      double x = store.Getmean(i);
      for (int j = 0; j < fx.n; ++j) x += L[i * fx.n + j] * z[j];
      // The shift and scale apply after the factor: 10 + 3 (mean + L z).
      const double expected = 10.0 + 3.0 * x;
      EXPECT_NEAR(draw == 0 ? first[i] : store.Getcoderealisation()[i], expected, 1e-12);
    }
  }
  // The replay consumed the same deviates, so the stream sits at the same place.
  EXPECT_EQ(random.runi(), after);
}

// Index 0 replaces the file and later indices append, so three draws give three lines; each line
// holds n values ending in a space.
TEST_F(PredRealisationTest, WriterReplacesOnTheFirstRealisationAndAppendsLater) {
  CodeFixture fx(1);
  bool failed = false;
  PredRealisation store(fx.n, failed);
  fx.Fill(store, true);
  for (int k = 0; k < 3; ++k) {
    store.GenerateRealisation(true, 4, 0, 1);
    store.Write("pred.out", k);
  }
  const std::string text = ReadText("pred.out");
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    std::istringstream in(line);
    int count = 0;
    double v;
    while (in >> v) ++count;
    EXPECT_EQ(count, fx.n);
    EXPECT_EQ(line.back(), ' ');
  }
  // Writing again with index 0 truncates back to one line.
  store.Write("pred.out", 0);
  EXPECT_EQ(Lines(ReadText("pred.out")).size(), 1u);
}

TEST_F(PredRealisationTest, WrittenValuesKeepSixSignificantDigits) {
  // Tiny output scale: "%lf " would print zeros.
  CodeFixture fx(1);
  bool failed = false;
  PredRealisation store(fx.n, failed);
  fx.Fill(store, true);
  // Scale 1e-7 makes every value tiny; each must still read back within a relative 1e-5.
  store.GenerateRealisation(true, 4, 0, 1e-7);
  store.Write("small.out", 0);
  std::istringstream in(ReadText("small.out"));
  for (int i = 0; i < fx.n; ++i) {
    double v;
    ASSERT_TRUE(in >> v);
    EXPECT_NEAR(v, store.Getrealisation()[i], 1e-5 * std::fabs(store.Getrealisation()[i]));
  }
  // Ordinary values keep the fixed format.
  store.GenerateRealisation(true, 4, 100, 1);
  store.Write("big.out", 0);
  // Values of ordinary size keep the "%lf" text of the first value.
  EXPECT_EQ(ReadText("big.out").substr(0, ReadText("big.out").find(' ')),
            wxString::Format("%lf", store.Getrealisation()[0]).ToStdString());
}

TEST_F(PredRealisationTest, UnopenableRealisationFileStopsTheRun) {
  CodeFixture fx(1);
  bool failed = false;
  PredRealisation store(fx.n, failed);
  fx.Fill(store, true);
  store.GenerateRealisation(true, 4, 0, 1);
  // The open fails: one box with the system's error text, and the run is marked stopped.
  store.Write("nodir/pred.out", 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file nodir/pred.out: No such file or directory"});
  EXPECT_TRUE(RunStopped());
  // After the stop nothing more is written and no further box comes.
  store.Write("pred.out", 1);
  // While stopped, Write neither creates the file nor raises a box.
  EXPECT_FALSE(std::ifstream("pred.out").good());
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  // Two files: the code file is written before the bias file fails.
  ClearRunStop();
  recorder.Clear();
  // Only the bias file fails; the code file has already been written.
  store.Write("code.out", "nodir/bias.out", 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file nodir/bias.out: No such file or directory"});
  EXPECT_FALSE(ReadText("code.out").empty());
}

TEST_F(PredRealisationTest, TwoFileWriterSplitsCodeAndBias) {
  BiasFixture fx;
  BiasFill fill = FillCodeAndBias(fx, true);
  PredRealisation& store = *fill.store;
  for (int k = 0; k < 2; ++k) {
    // Two draws give each file two lines; the second bias line must hold the latest bias values.
    store.GenerateRealisation(true, 6, 1.0, 2.0);
    store.Write("code.out", "bias.out", k);
  }
  const auto codelines = Lines(ReadText("code.out")), biaslines = Lines(ReadText("bias.out"));
  ASSERT_EQ(codelines.size(), 2u);
  ASSERT_EQ(biaslines.size(), 2u);
  std::istringstream in(biaslines[1]);
  for (int i = 0; i < fx.n; ++i) {
    double v;
    ASSERT_TRUE(in >> v);
    EXPECT_NEAR(v, store.Getbiasrealisation()[i], 1e-6 * std::max(1.0, std::fabs(v)));
  }
}

// --- Predictions over uncertain inputs.

struct UncertainFixture {
  // Three inputs, input 1 known; inputs 0 and 2 unknown.
  gp::Emulator em;
  std::unique_ptr<NorvoParameters> params;
  std::unique_ptr<Matrix> ainvh, W;
  int n = 3;
  // Values of the known input 1, one per prediction point.
  Vec P = {0.2, 0.55, 0.9};  // values of the known input 1
  std::vector<int> known = {1};
  // Means and variances per input; only entries 0 and 2, the unknown inputs, are averaged over.
  Vec mean = {0.4, 0.5, 0.6}, var = {0.02, 0.0, 0.05};
  // Uniform bounds per input, used by the uniform test and the quadrature rules.
  Vec lo = {0.1, 0.0, 0.3}, hi = {0.8, 1.0, 0.7};
  std::vector<int> reginds = {0, 1, 2, 3};

  explicit UncertainFixture(int q) {
    // Eight runs of three inputs in row-major order.
    Vec X = {0.1, 0.2, 0.9, 0.4,  0.8,  0.3,  0.7,  0.5, 0.6, 0.9, 0.1,  0.2,
             0.3, 0.9, 0.5, 0.55, 0.35, 0.75, 0.05, 0.6, 0.1, 0.6, 0.05, 0.95};
    Vec y;
    // y = x0 x1 + cos(2 x2).
    for (int j = 0; j < 8; ++j) y.push_back(X[3 * j] * X[3 * j + 1] + std::cos(2 * X[3 * j + 2]));
    // Roughness 1.2, 2.0 and 3.0, precision 3.0.
    em = gp::MakeEmulator(X, y, {1.2, 2.0, 3.0}, 3, q, 3.0);
    params = std::make_unique<NorvoParameters>(3, q, 1);
    for (int k = 0; k < 3; ++k) params->roughness[k] = em.r[k];
    params->precision = em.tau;
    for (int m = 0; m < q; ++m) params->muparams[m] = em.beta[m];
    ainvh = gp::ToMatrix(em.AinvH);
    W = gp::ToMatrix(em.W);
  }
  // Flattens A^{-1} row by row.
  Vec AinvElements() const {
    Vec a;
    for (const auto& row : em.Ainv) a.insert(a.end(), row.begin(), row.end());
    return a;
  }
};

// Mean and covariance of the output averaged over inputs 0 and 2 given the
// known input 1, by quadrature of the posterior mean and covariance against
// the unknown inputs' densities (independent copies at the two points).
void QuadratureAverages(const UncertainFixture& fx, const gp::Nodes& n0, const gp::Nodes& n2,
                        Vec* mean, Mat* cov) {
  const auto& em = fx.em;
  // Cached per node: weight, point, t, A^{-1}t, u = h - (A^{-1}H)'t and W u, so the double sum
  // below does no solves.
  struct Node {
    double w;
    Vec x, t, at, u, wu;
  };
  std::vector<std::vector<Node>> nodes(fx.n);
  mean->assign(fx.n, 0.0);
  for (int i = 0; i < fx.n; ++i)
    for (size_t a = 0; a < n0.x.size(); ++a)
      for (size_t c = 0; c < n2.x.size(); ++c) {
        Node nd;
        // A tensor rule: the weight is the product of the two one-dimensional weights.
        nd.w = n0.w[a] * n2.w[c];
        nd.x = {n0.x[a], fx.P[i], n2.x[c]};
        nd.t = em.t(nd.x.data());
        nd.at = gp::Times(em.Ainv, nd.t);
        nd.u = em.h(nd.x.data());
        for (int m = 0; m < em.q; ++m)
          for (int j = 0; j < em.N; ++j) nd.u[m] -= em.AinvH[j][m] * nd.t[j];
        nd.wu = gp::Times(em.W, nd.u);
        (*mean)[i] += nd.w * em.Mean(nd.x.data());
        nodes[i].push_back(nd);
      }
  *cov = gp::Zeros(fx.n, fx.n);
  // Only the upper triangle is summed, then mirrored.
  for (int i = 0; i < fx.n; ++i)
    for (int j = i; j < fx.n; ++j) {
      double s = 0;
      for (const Node& a : nodes[i])
        for (const Node& b : nodes[j])
          s += a.w * b.w *
               (gp::Corr(a.x.data(), b.x.data(), em.r.data(), 3) - gp::DotV(b.t, a.at) +
                gp::DotV(a.wu, b.u));
      (*cov)[i][j] = (*cov)[j][i] = s / em.tau;
    }
}

// For q of 1 and 4, the normal-input averages must match quadrature at the normal nodes to 1e-6.
TEST_F(PredRealisationTest, NormalUncertainInputsAverageThePrediction) {
  for (int q : {1, 4}) {
    UncertainFixture fx(q);
    bool failed = false;
    PredRealisation store(fx.n, failed);
    std::vector<double> work(fx.em.N), t(fx.n * fx.em.N);
    Vec ainv = fx.AinvElements(), X = fx.em.X;
    // The store reads the fitted emulator through halves.h.
    const FittedHalves halves(fx.em);
    store.uncert_norm_pred(halves.h, fx.params.get(), fx.em.N, X.data(), work.data(), t.data(), 1,
                           fx.known.data(), fx.P.data(), fx.mean.data(), fx.var.data(), true,
                           fx.reginds.data(), q, 3, true);
    Vec mean;
    Mat cov;
    QuadratureAverages(fx, gp::NormalNodes(fx.mean[0], fx.var[0]),
                       gp::NormalNodes(fx.mean[2], fx.var[2]), &mean, &cov);
    for (int i = 0; i < fx.n; ++i) {
      EXPECT_NEAR(store.Getmean(i), mean[i], 1e-6) << q << " " << i;
      for (int j = 0; j < fx.n; ++j)
        EXPECT_NEAR(store.Getcovariance(i, j), cov[i][j], 1e-6) << q << " " << i << " " << j;
    }
    // This path gives no log output here.
    EXPECT_EQ(recorder.Count("log"), 0);
  }
}

// 20-node uniform rules per unknown input, compared to 1e-6, plus a check of the logged lines.
TEST_F(PredRealisationTest, UniformUncertainInputsAverageThePredictionAndLogInBatches) {
  UncertainFixture fx(4);
  // The run gives a uniform input its mid-point as mean.
  fx.mean = {0.45, 0.5, 0.5};
  bool failed = false;
  PredRealisation store(fx.n, failed);
  std::vector<double> work(fx.em.N), t(fx.n * fx.em.N);
  Vec ainv = fx.AinvElements(), X = fx.em.X;
  const FittedHalves halves(fx.em);
  store.uncert_uniform_pred(halves.h, fx.params.get(), fx.em.N, X.data(), work.data(), t.data(), 1,
                            fx.known.data(), fx.P.data(), fx.mean.data(), nullptr, fx.lo.data(),
                            fx.hi.data(), fx.reginds.data(), 4, 3, true);
  Vec mean;
  Mat cov;
  QuadratureAverages(fx, gp::UniformNodes(fx.lo[0], fx.hi[0], 20),
                     gp::UniformNodes(fx.lo[2], fx.hi[2], 20), &mean, &cov);
  for (int i = 0; i < fx.n; ++i) {
    EXPECT_NEAR(store.Getmean(i), mean[i], 1e-6) << i;
    for (int j = 0; j < fx.n; ++j)
      EXPECT_NEAR(store.Getcovariance(i, j), cov[i][j], 1e-6) << i << " " << j;
  }
  const auto logs = recorder.Logs();
  std::vector<std::string> lines;
  for (const auto& block : logs)
    for (const auto& line : Lines(block)) lines.push_back(line);
  // With n = 3 and N = 8: 24 tmati lines, 3 mean lines and 12 further lines, 39 in all.
  const int expected = fx.n * fx.em.N + fx.n + fx.n * (fx.n + 1);
  ASSERT_EQ(static_cast<int>(lines.size()), expected);
  // Lines arrive in batches, so there are fewer log blocks than lines.
  EXPECT_LT(logs.size(), lines.size());
  EXPECT_EQ(lines[0], wxString::Format("got tmati[0]=%g", t[0]).ToStdString());
  EXPECT_EQ(lines[fx.n * fx.em.N],
            wxString::Format("got a mean element = %g", store.Getmean(0)).ToStdString());
  // After the mean lines comes an initial-u line with its t0; the last line is a cov element over
  // tau.
  EXPECT_EQ(lines[fx.n * fx.em.N + fx.n].rfind("got initial u = ", 0), 0u);
  EXPECT_NE(lines[fx.n * fx.em.N + fx.n].find(" and t0 ="), std::string::npos);
  EXPECT_EQ(lines.back().rfind("got a cov element = (", 0), 0u);
  EXPECT_NE(lines.back().find(wxString::Format(")/%g", fx.em.tau).ToStdString()),
            std::string::npos);
}

}  // namespace
}  // namespace yol::test

namespace yol::test {
namespace {

// With every input known there is nothing to average, so both uncertain-input paths must give the
// ordinary fill to 1e-13.
TEST_F(PredRealisationTest, EveryInputKnownGivesTheOrdinaryPrediction) {
  UncertainFixture fx(4);
  // Three points of all three inputs.
  Vec P = {0.2, 0.3, 0.4, 0.55, 0.6, 0.1, 0.9, 0.8, 0.7};  // 3 points, all inputs
  std::vector<int> known = {0, 1, 2};
  Vec ainv = fx.AinvElements(), X = fx.em.X;
  Mat hp;
  for (int i = 0; i < 3; ++i) hp.push_back(fx.em.h(&P[i * 3]));
  auto Hp = gp::ToMatrix(hp);
  auto ainvm = gp::ToMatrix(fx.em.Ainv);
  bool failed = false;
  PredRealisation plain(3, failed), norm(3, failed), unif(3, failed);
  std::vector<double> t(3 * fx.em.N), work(fx.em.N);
  plain.CalculateMeanCov(*fx.params, fx.em.g.data(), ainvm.get(), *Hp, t.data(), fx.em.N, 3, 4,
                         X.data(), P.data(), *fx.ainvh, *fx.W, true);
  const FittedHalves halves(fx.em);
  norm.uncert_norm_pred(halves.h, fx.params.get(), fx.em.N, X.data(), work.data(), t.data(), 3,
                        known.data(), P.data(), fx.mean.data(), fx.var.data(), false,
                        fx.reginds.data(), 4, 3, true);
  unif.uncert_uniform_pred(halves.h, fx.params.get(), fx.em.N, X.data(), work.data(), t.data(), 3,
                           known.data(), P.data(), fx.mean.data(), nullptr, fx.lo.data(),
                           fx.hi.data(), fx.reginds.data(), 4, 3, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(norm.Getmean(i), plain.Getmean(i), 1e-13);
    EXPECT_NEAR(unif.Getmean(i), plain.Getmean(i), 1e-13);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(norm.Getcovariance(i, j), plain.Getcovariance(i, j), 1e-13);
      EXPECT_NEAR(unif.Getcovariance(i, j), plain.Getcovariance(i, j), 1e-13);
    }
  }
}

// Without the regression term the stacked fill must be simple kriging: (prior - k_a'V^{-1}k_b) /
// tau, plus the 1e-5 diagonal.
TEST_F(PredRealisationTest, CodeAndBiasFillWithoutRegressionTermIsSimpleKriging) {
  BiasFixture fx;
  const int f = fx.ncode + fx.nfield;
  BiasFill fill = FillCodeAndBias(fx, false);
  PredRealisation& store = *fill.store;
  for (int a = 0; a < 2 * fx.n; ++a) {
    Vec ka(f);
    for (int c = 0; c < f; ++c) ka[c] = fx.TargetData(a, c);
    for (int a2 = 0; a2 < 2 * fx.n; ++a2) {
      Vec k2(f);
      for (int c = 0; c < f; ++c) k2[c] = fx.TargetData(a2, c);
      const double expected =
          (fx.TargetTarget(a, a2) - gp::DotV(ka, gp::Times(fx.vinv, k2))) / fx.tau +
          (a == a2 ? 1e-5 : 0.0);
      EXPECT_NEAR(store.Getcov().elements[a * 2 * fx.n + a2], expected, 1e-12) << a << " " << a2;
    }
  }
}

}  // namespace
}  // namespace yol::test

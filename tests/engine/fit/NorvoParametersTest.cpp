#include "engine/fit/NorvoParameters.h"
#include "engine/services/Parallel.h"
#include "engine/services/RunStop.h"

#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/FitFixtures.h"
#include "tests/support/CoreTest.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using NorvoParametersTest = CoreTest;

TEST_F(NorvoParametersTest, FullSetStartsWithItsDefaults) {
  NorvoOptions::nfieldinputs = 2;
  NorvoOptions::nfieldreg = 1;
  NorvoParameters p(5, 6, 4, 0.25, 2, 1);
  EXPECT_FALSE(p.Failed());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(p.roughness[k], 3.0);
  EXPECT_EQ(p.precision, 0.1);
  EXPECT_EQ(p.nprecision, 1.0);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(p.muparams[k], 0.0);
  EXPECT_EQ(std::vector<double>(p.sigma.get(), p.sigma.get() + 4),
            (std::vector<double>{10.0, 0.0, 0.0, 10.0}));
  EXPECT_EQ(p.rho, 1.0);
  EXPECT_EQ(p.bias_roughness[0], 1.0);
  EXPECT_EQ(p.bias_roughness[1], 1.0);
  EXPECT_EQ(p.bias_precision, 1.0);
  EXPECT_EQ(p.error_precision, 1.0);
  EXPECT_EQ(p.bias_sigma[0], 1.0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.theta[k], 0.0);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(p.data_muparams[k], 0.0);
  EXPECT_EQ(p.codeFieldCov.rows, 4);
  EXPECT_EQ(p.fieldV.cols, 4);
  EXPECT_EQ(p.nfield, 4);
  EXPECT_EQ(p.ssquared, 0.25);
  EXPECT_EQ(p.nfreg, 1);
  EXPECT_EQ(p.ninputs, 5);
  EXPECT_EQ(p.nreg, 6);
  EXPECT_EQ(p.dimoutput, 2);
}

TEST_F(NorvoParametersTest, CodeOnlySetHasNoFieldPart) {
  NorvoParameters p(3, 4, 1);
  EXPECT_EQ(p.roughness[2], 3.0);
  EXPECT_EQ(p.sigma[0], 10.0);
  EXPECT_EQ(p.bias_roughness, nullptr);
  EXPECT_EQ(p.theta, nullptr);
  EXPECT_EQ(p.codeFieldMean, nullptr);
  EXPECT_EQ(p.codeFieldCov.rows, 0);
  EXPECT_EQ(p.nfield, 0);
}

// --- Correlation and covariance builders.

struct CorrCase {
  const char* name;
  bool nugget;
  double precision, nprecision;
  double diagonal;
};

TEST_F(NorvoParametersTest, CodeCorrelationAndItsNugget) {
  const int n = 4, k = 2;
  const std::vector<double> x = RandomPoints(n, k, 3);
  const ColumnDesign X(x.data(), n, k);
  const CorrCase cases[] = {
      {"no nugget", false, 0.1, 1.0, 1.0},
      {"nugget 0.1 / 1.0", true, 0.1, 1.0, 1.1},
      {"nugget with zero nugget precision", true, 0.1, 0.0, 1.0},
  };
  for (const CorrCase& c : cases) {
    SCOPED_TRACE(c.name);
    NorvoParameters p(k, 1, 1);
    p.roughness[0] = 2.0;
    p.roughness[1] = 0.5;
    p.precision = c.precision;
    p.nprecision = c.nprecision;
    auto A = NewMatrix(n, n);
    p.GenerateCorrMat(*A, X, c.nugget);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double expect =
            i == j ? c.diagonal : Gauss(&x[i * k], &x[j * k], p.roughness.get(), k);
        EXPECT_DOUBLE_EQ(A->elements[i * n + j], expect) << i << "," << j;
      }
  }
}

// The correlations from the points one input at a time are those of the
// squared-difference table, summed in the same order: equal to the last bit,
// at every size the fit meets. GenerateCorrUpper writes the upper triangle
// only, also with its rows in pieces on a pool of threads.
TEST_F(NorvoParametersTest, CorrelationFromColumnsEqualsTheTableForm) {
  struct Case {
    int n, k;
  } cases[] = {{1, 1}, {7, 3}, {40, 5}, {65, 30}, {203, 7}};
  WorkerPool pool(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.k));
    const std::vector<double> x = RandomPoints(c.n, c.k, 17);
    const std::vector<double> D = SquaredDifferences(x, c.n, c.k);
    NorvoParameters p(c.k, 1, 1);
    for (int l = 0; l < c.k; ++l) p.roughness[l] = 0.01 + 3.7 * l / c.k;
    auto A = NewMatrix(c.n, c.n);
    auto U = NewMatrix(c.n, c.n);
    for (int t = 0; t < c.n * c.n; ++t) U->elements[t] = -5.0;
    const ColumnDesign X(x.data(), c.n, c.k);
    p.GenerateCorrMat(*A, X, false);
    p.GenerateCorrUpper(*U, X, false);
    auto P = NewMatrix(c.n, c.n);
    for (int t = 0; t < c.n * c.n; ++t) P->elements[t] = -5.0;
    p.GenerateCorrUpper(*P, X, false, &pool);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        double sum = 0.0;
        for (int l = 0; l < c.k; ++l)
          sum += p.roughness[l] * D[(static_cast<size_t>(i) * c.n + j) * c.k + l];
        ASSERT_EQ(A->elements[i * c.n + j], std::exp(-sum)) << i << "," << j;
        ASSERT_EQ(U->elements[i * c.n + j], j >= i ? std::exp(-sum) : -5.0) << i << "," << j;
        ASSERT_EQ(P->elements[i * c.n + j], U->elements[i * c.n + j]) << i << "," << j;
      }
  }
}

TEST_F(NorvoParametersTest, BiasCorrelationUsesBiasRoughness) {
  NorvoOptions::nfieldinputs = 2;
  const int nf = 3, d = 2;
  const std::vector<double> z = RandomPoints(nf, d, 5);
  const ColumnDesign Z(z.data(), nf, d);
  NorvoParameters p(3, 1, nf, 0.0, 1, 1);
  p.bias_roughness[0] = 0.7;
  p.bias_roughness[1] = 4.0;
  auto B = NewMatrix(nf, nf);
  p.GenerateBiasCorrMat(*B, Z);
  for (int i = 0; i < nf; ++i)
    for (int j = 0; j < nf; ++j)
      EXPECT_DOUBLE_EQ(B->elements[i * nf + j],
                       Gauss(&z[i * d], &z[j * d], p.bias_roughness.get(), d));
}

// The joint covariance, element by element against its definition: no
// nugget on the code block, rho on the code-field block, code and bias on
// the field block with tau / (tau_e nreps) on its diagonal.
TEST_F(NorvoParametersTest, JointCovarianceElementByElement) {
  NorvoOptions::nfieldinputs = 1;
  const int n = 4, nf = 2, N = n + nf, c = 2, q = 1;
  std::vector<double> joint = RandomPoints(N, c, 9);
  for (int i = n; i < N; ++i) joint[i * c + 0] = 0.0;  // field points carry 0 for theta
  const std::vector<double> D = SquaredDifferences(joint, N, c);
  const int nreps[] = {3, 1};
  NorvoParameters p(c, 1, nf, 0.0, 1, 1);
  p.nreps = {3, 1};
  p.roughness[0] = 1.5;
  p.roughness[1] = 0.8;
  p.bias_roughness[0] = 2.5;
  p.precision = 0.4;
  p.nprecision = 0.01;  // would change the diagonal if a nugget were added
  p.bias_precision = 2.0;
  p.error_precision = 5.0;
  p.rho = 1.3;
  auto V = NewMatrix(N, N);
  auto Vinv = NewMatrix(N, N);
  SpdFactor Vf;
  p.GenerateDataCovMat(*V, Vf, n, N, D.data(), c, q);
  Vf.Inverse(*Vinv);
  const double* r = p.roughness.get();
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const double* xi = &joint[i * c];
      const double* xj = &joint[j * c];
      double expect;
      if (i < n && j < n) {
        expect = Gauss(xi, xj, r, c);
      } else if (i < n || j < n) {
        expect = p.rho * Gauss(xi, xj, r, c);
      } else {
        expect = p.rho * p.rho * Gauss(xi + q, xj + q, r + q, c - q) +
                 p.precision / p.bias_precision * Gauss(xi + q, xj + q, p.bias_roughness.get(), 1);
        if (i == j) expect += p.precision / (p.error_precision * nreps[i - n]);
      }
      EXPECT_NEAR(V->elements[i * N + j], expect, 1e-14) << i << "," << j;
    }
  // The field point with 3 replicates gets tau / (3 tau_e).
  const double field_only = p.rho * p.rho + p.precision / p.bias_precision;
  EXPECT_NEAR(V->elements[n * N + n] - field_only, 0.4 / 15.0, 1e-14);
  // The factor is that of V with the code block's jitter (1e-10 times its
  // unit diagonal) on that block's diagonal.
  const auto Jittered = [n](Dense M) {
    for (int i = 0; i < n; ++i) M[i][i] += 1e-10;
    return M;
  };
  const Dense I = Product(Jittered(ToDense(*V)), ToDense(*Vinv));
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) EXPECT_NEAR(I[i][j], i == j ? 1.0 : 0.0, 1e-8);
  EXPECT_NEAR(Vf.LogDet(), LogAbsDet(Jittered(ToDense(*V))), 1e-8);
  EXPECT_EQ(recorder.Count("log"), 0);

  // A new theta changes only the code-field block.
  for (int i = n; i < N; ++i) joint[i * c + 0] = 0.6;
  const std::vector<double> D2 = SquaredDifferences(joint, N, c);
  const Dense before = ToDense(*V);
  p.UpdateDataCovMat12(*V, Vf, n, N, D2.data(), c);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const bool mixed = (i < n) != (j < n);
      const double expect =
          mixed ? p.rho * Gauss(&joint[i * c], &joint[j * c], r, c) : before[i][j];
      EXPECT_NEAR(V->elements[i * N + j], expect, 1e-14) << i << "," << j;
    }
  EXPECT_NEAR(Vf.LogDet(), LogAbsDet(Jittered(ToDense(*V))), 1e-8);
}

// The joint covariance from the points against the table form: the code and
// field blocks the same to the last bit, the code-field block to rounding
// (its exponent is split at the calibration columns), the factor's
// log-determinant and solves to 1e-10. Then a run of theta values as the
// chain proposes them (the block form of the update against a fresh table
// form each time), and new roughnesses, which the point form must take up.
TEST_F(NorvoParametersTest, JointCovarianceFromThePointsEqualsTheTableForm) {
  struct Case {
    int n, nf, c, q;
    double rough;
  };
  for (const Case& cs : {Case{4, 2, 2, 1, 1.0}, Case{12, 5, 4, 2, 3.0}, Case{30, 8, 5, 3, 8.0},
                         Case{20, 6, 3, 0, 2.0}}) {
    SCOPED_TRACE(cs.n);
    const int n = cs.n, nf = cs.nf, N = n + nf, c = cs.c, q = cs.q, d = c - q;
    NorvoOptions::nfieldinputs = d;
    std::vector<double> x = LatinPoints(n, c, 3);
    const std::vector<double> z = RandomPoints(nf, d, 4);
    ColumnDesign X(x.data(), n, c);
    const ColumnDesign Z(z.data(), nf, d);
    std::vector<int> nreps(nf);
    for (int f = 0; f < nf; ++f) nreps[f] = 1 + f % 3;
    NorvoParameters p(c, 1, nf, 0.0, 1, 1);
    p.nreps = nreps;
    const std::vector<double> r0 = RandomPoints(c, 1, 5);
    for (int l = 0; l < c; ++l) p.roughness[l] = cs.rough * (0.2 + r0[l]);
    for (int l = 0; l < d; ++l) p.bias_roughness[l] = 1.0 + l;
    p.precision = 0.4;
    p.bias_precision = 2.0;
    p.error_precision = 5.0;
    p.rho = 1.3;
    const std::vector<double> thetas = RandomPoints(6, q, 6);

    // The joint points and their table at theta.
    auto table = [&](const double* theta) {
      std::vector<double> joint(static_cast<size_t>(N) * c);
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < c; ++l) joint[i * c + l] = x[i * c + l];
      for (int f = 0; f < nf; ++f)
        for (int l = 0; l < c; ++l) joint[(n + f) * c + l] = l < q ? theta[l] : z[f * d + l - q];
      return SquaredDifferences(joint, N, c);
    };
    // Rounding of c terms of exponents up to 1.2 rough c.
    const double tol = 1e-15 * c * (1 + 1.2 * cs.rough * c);
    auto compare = [&](const Matrix& V, const SpdFactor& Vf, const Matrix& W, const SpdFactor& Wf) {
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
          const double a = V.elements[i * N + j], b = W.elements[i * N + j];
          if ((i < n) == (j < n))
            EXPECT_EQ(a, b) << i << "," << j;
          else
            EXPECT_NEAR(a, b, tol * b) << i << "," << j;
        }
      EXPECT_NEAR(Vf.LogDet(), Wf.LogDet(), 1e-10 * (1 + std::fabs(Wf.LogDet())));
      std::vector<double> u(N), w(N);
      for (int i = 0; i < N; ++i) u[i] = w[i] = std::sin(1.0 + i);
      Vf.Solve(u.data());
      Wf.Solve(w.data());
      for (int i = 0; i < N; ++i) EXPECT_NEAR(u[i], w[i], 1e-10 * (1 + std::fabs(w[i])));
    };

    for (int l = 0; l < q; ++l) p.theta[l] = thetas[l];
    auto V = NewMatrix(N, N), W = NewMatrix(N, N);
    SpdFactor Vf, Wf;
    p.GenerateDataCovMat(*V, Vf, X, Z);
    std::vector<double> D = table(p.theta.get());
    p.GenerateDataCovMat(*W, Wf, n, N, D.data(), c, q);
    compare(*V, Vf, *W, Wf);

    for (int t = 1; t < 6; ++t) {
      for (int l = 0; l < q; ++l) p.theta[l] = thetas[t * q + l];
      p.UpdateDataCovMat12(*V, Vf, X, Z);
      D = table(p.theta.get());
      p.GenerateDataCovMat(*W, Wf, n, N, D.data(), c, q);
      compare(*V, Vf, *W, Wf);
    }

    // New roughnesses for the field inputs, then for the parameters.
    for (int l : {c - 1, 0}) {
      p.roughness[l] *= 1.5;
      p.GenerateDataCovMat(*V, Vf, X, Z);
      p.GenerateDataCovMat(*W, Wf, n, N, D.data(), c, q);
      compare(*V, Vf, *W, Wf);
    }

    // The same design object holding other points.
    for (double& v : x) v = 1.0 - v * v;
    X = ColumnDesign(x.data(), n, c);
    p.GenerateDataCovMat(*V, Vf, X, Z);
    D = table(p.theta.get());
    p.GenerateDataCovMat(*W, Wf, n, N, D.data(), c, q);
    compare(*V, Vf, *W, Wf);
  }
  EXPECT_EQ(recorder.Count("log"), 0);
}

// Equal code runs: the jitter keeps the code block positive definite, so the
// factor is Cholesky's and nothing is logged. A matrix that is not positive
// definite (here a negative error precision) takes the fallback and its line.
TEST_F(NorvoParametersTest, OnlyTheFallbackLogsTheJointCovariance) {
  NorvoOptions::nfieldinputs = 1;
  {
    const int n = 3, nf = 0, N = 3, c = 1;
    const std::vector<double> joint = {0.5, 0.5, 0.5};  // three equal runs
    const std::vector<double> D = SquaredDifferences(joint, N, c);
    NorvoParameters p(c, 1, nf, 0.0, 1, 1);
    auto V = NewMatrix(N, N);
    SpdFactor Vf;
    p.GenerateDataCovMat(*V, Vf, n, N, D.data(), c, 0);
    EXPECT_FALSE(Vf.Pseudo());
    // |J + 1e-10 I| for the 3 x 3 matrix of ones J: (3 + 1e-10) 1e-20.
    EXPECT_NEAR(Vf.LogDet(), std::log(3.0) + 20.0 * std::log(1e-1), 1e-5);
    EXPECT_EQ(recorder.Count("log"), 0);
  }
  {
    const int n = 2, nf = 1, N = 3, c = 2;
    const std::vector<double> joint = {0.1, 0.2, 0.7, 0.9, 0.0, 0.5};
    const std::vector<double> D = SquaredDifferences(joint, N, c);
    NorvoParameters p(c, 1, nf, 0.0, 1, 1);
    p.precision = 1.0;
    p.bias_precision = 10.0;
    p.error_precision = -0.5;
    auto V = NewMatrix(N, N);
    SpdFactor Vf;
    p.GenerateDataCovMat(*V, Vf, n, N, D.data(), c, 1);
    EXPECT_TRUE(Vf.Pseudo());
    EXPECT_TRUE(recorder.Has("log", "WARNING: small condition number for data covariance matrix"));
    p.UpdateDataCovMat12(*V, Vf, n, N, D.data(), c);
    EXPECT_TRUE(
        recorder.Has("log", "WARNING: small condition number for updated data covariance matrix"));
  }
}

// --- Posteriors against direct formulas.

// A small code fixture: n points in c inputs, a linear basis, outputs y.
struct CodeFixture {
  int n, c, nreg;
  std::vector<double> x, y;
  ColumnDesign X;
  Dense H;
  CodeFixture(int n_, int c_, int nreg_, unsigned seed) : n(n_), c(c_), nreg(nreg_) {
    x = RandomPoints(n, c, seed);
    X = ColumnDesign(x.data(), n, c);
    H = Basis(x, n, c, nreg);
    for (int i = 0; i < n; ++i)
      y.push_back(std::sin(3.0 * x[i * c]) + 0.5 * x[i * c + c - 1] + 0.1 * i);
  }
  Dense Corr(const double* r, double diag) const {
    Dense A(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A[i][j] = i == j ? diag : Gauss(&x[i * c], &x[j * c], r, c);
    return A;
  }
};

struct Gls {
  std::vector<double> mu, e;
  double Q = 0.0, logdetA = 0.0, logdetHAH = 0.0;
};

// Generalised least squares by elimination: mu = (H'A^-1H)^-1 H'A^-1 y.
Gls DirectGls(const Dense& A, const Dense& H, const std::vector<double>& y) {
  Gls g;
  const Dense Ai = Inverse(A);
  const Dense Ht = Transposed(H);
  const Dense HAH = Product(Ht, Product(Ai, H));
  g.mu = Apply(Inverse(HAH), Apply(Ht, Apply(Ai, y)));
  const std::vector<double> fit = Apply(H, g.mu);
  for (size_t i = 0; i < y.size(); ++i) g.e.push_back(y[i] - fit[i]);
  g.Q = Dot(g.e, Apply(Ai, g.e));
  g.logdetA = LogAbsDet(A);
  g.logdetHAH = LogAbsDet(HAH);
  return g;
}

struct Stage1Inputs {
  std::unique_ptr<Matrix> A, HAH;
  SpdFactor Af, HAHf;
};

Stage1Inputs Stage1(NorvoParameters& p, const CodeFixture& f, bool nugget) {
  Stage1Inputs s;
  s.A = NewMatrix(f.n, f.n);
  p.GenerateCorrMat(*s.A, f.X, nugget);
  EXPECT_TRUE(s.Af.Factor(*s.A));
  const Dense HAH = Product(Transposed(f.H), Product(Inverse(ToDense(*s.A)), f.H));
  s.HAH = ToMatrix(HAH);
  EXPECT_TRUE(s.HAHf.Factor(*s.HAH));
  return s;
}

TEST_F(NorvoParametersTest, StageOnePosteriorsMatchDirectFormulas) {
  struct Case {
    const char* name;
    int n, c, nreg;
    double r0, r1, shape, rate;
  } cases[] = {
      {"constant mean", 6, 2, 1, 1.2, 0.4, 1.0, 0.01},
      {"linear mean", 7, 2, 3, 2.5, 0.9, 1.0, 0.01},
      {"other prior", 6, 2, 1, 0.3, 5.0, 2.5, 0.7},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const CodeFixture f(cs.n, cs.c, cs.nreg, 11);
    HyperParams hp(f.c);
    for (int k = 0; k < f.c; ++k) {
      hp.rough_shape[k] = cs.shape;
      hp.rough_rate[k] = cs.rate;
    }
    NorvoParameters p(f.c, f.nreg, 1);
    p.roughness[0] = cs.r0;
    p.roughness[1] = cs.r1;
    double Pr = 0.0;
    for (int k = 0; k < f.c; ++k)
      Pr += (cs.shape - 1.0) * std::log(p.roughness[k]) - cs.rate * p.roughness[k];

    // With the nugget and a given tau.
    p.precision = 2.0;
    p.nprecision = 50.0;
    {
      Stage1Inputs s = Stage1(p, f, true);
      const Gls g = DirectGls(f.Corr(p.roughness.get(), 1.0 + 2.0 / 50.0), f.H, f.y);
      // The density over ln tau and ln tau_n: no Jacobian terms in tau or
      // tau_n, whose values enter only through tau Q, ln tau and A.
      const double expect =
          Pr + 0.5 * (-g.logdetA + (f.n - f.nreg) * std::log(2.0) - 2.0 * g.Q - g.logdetHAH);
      EXPECT_NEAR(p.LogIntBetaPosterior(s.Af, hp, f.n, f.c, g.e.data(), true, s.HAHf), expect,
                  1e-8);
      // The flag adds nothing of its own.
      EXPECT_NEAR(p.LogIntBetaPosterior(s.Af, hp, f.n, f.c, g.e.data(), false, s.HAHf), expect,
                  1e-8);
    }
    // With tau at its profile value.
    {
      Stage1Inputs s = Stage1(p, f, false);
      const Gls g = DirectGls(f.Corr(p.roughness.get(), 1.0), f.H, f.y);
      p.precision = (f.n - f.nreg - 2) / g.Q;
      const double expect =
          Pr + 0.5 * (-g.logdetA + (f.n - f.nreg) * std::log(p.precision) - g.logdetHAH);
      EXPECT_NEAR(p.LogIntBetaSigmaPosterior(s.Af, hp, f.n, f.c, s.HAHf), expect, 1e-8);
    }
  }
  EXPECT_EQ(recorder.Count("log"), 0);
  EXPECT_EQ(recorder.Count("box"), 0);
}

// The profile posterior differs between two roughness settings by the
// difference of the restricted log-likelihoods with the variance profiled
// out, -1/2 (ln|A| + ln|H'A^-1H| + (n - nreg) ln Q), plus that of the priors.
TEST_F(NorvoParametersTest, ProfilePosteriorDifferencesAreRestrictedLikelihoodDifferences) {
  const CodeFixture f(8, 2, 3, 21);
  HyperParams hp(f.c);
  auto profile = [&](double r0, double r1) {
    NorvoParameters p(f.c, f.nreg, 1);
    p.roughness[0] = r0;
    p.roughness[1] = r1;
    Stage1Inputs s = Stage1(p, f, false);
    const Gls g = DirectGls(f.Corr(p.roughness.get(), 1.0), f.H, f.y);
    p.precision = (f.n - f.nreg - 2) / g.Q;
    const double post = p.LogIntBetaSigmaPosterior(s.Af, hp, f.n, f.c, s.HAHf);
    const double reml = -0.5 * (g.logdetA + g.logdetHAH + (f.n - f.nreg) * std::log(g.Q));
    const double prior = -0.01 * (r0 + r1);
    EXPECT_EQ(recorder.Count("log"), 0);
    return std::make_pair(post, reml + prior);
  };
  // Roughnesses that keep A well conditioned (no singular value dropped).
  const auto base = profile(20.0, 20.0);
  for (auto [r0, r1] : {std::pair{10.0, 40.0}, std::pair{50.0, 15.0}, std::pair{30.0, 30.0}}) {
    const auto other = profile(r0, r1);
    EXPECT_NEAR(other.first - base.first, other.second - base.second, 1e-8) << r0 << "," << r1;
  }
}

TEST_F(NorvoParametersTest, BiasPosteriorMatchesDirectFormula) {
  NorvoOptions::nfieldinputs = 2;
  const int nf = 5, d = 2;
  for (int sumnreps : {5, 9}) {
    SCOPED_TRACE(sumnreps);
    NorvoParameters p(3, 1, nf, 0.37, 1, 1);
    p.sumnreps = sumnreps;
    p.bias_roughness[0] = 0.8;
    p.bias_roughness[1] = 3.0;
    p.bias_precision = 4.0;
    p.error_precision = 12.0;
    HyperParams hp(3);
    hp.bias_precision_shape = 2.0;
    hp.bias_precision_rate = 0.5;
    hp.bias_rough_shape[1] = 3.0;
    const std::vector<double> z = RandomPoints(nf, d, 4);
    Dense V(nf, std::vector<double>(nf));
    for (int i = 0; i < nf; ++i)
      for (int j = 0; j < nf; ++j)
        V[i][j] = Gauss(&z[i * d], &z[j * d], p.bias_roughness.get(), d) / 4.0 +
                  (i == j ? 1.0 / 12.0 + 0.05 : 0.01);
    SpdFactor Vf, HbVHbf;
    ASSERT_TRUE(Vf.Factor(*ToMatrix(V)));
    const Dense Hb = Dense(nf, std::vector<double>{1.0});
    auto HbVHb = ToMatrix(Product(Transposed(Hb), Product(Inverse(V), Hb)));
    ASSERT_TRUE(HbVHbf.Factor(*HbVHb));
    const std::vector<double> resid = {0.3, -0.1, 0.25, -0.4, 0.05};
    const double Q = Dot(resid, Apply(Inverse(V), resid));
    const double Pbeta = -0.01 * 0.8 + (2.0 * std::log(3.0) - 0.01 * 3.0);
    // The density over ln tau_e (scale-free prior on tau_e): no ln tau_e of
    // its own; tau_b's Gamma(2, 0.5) prior as ln 4 - 0.5 * 4.
    const double expect = std::log(4.0) - 0.5 * 4.0 + Pbeta +
                          0.5 * (-LogAbsDet(V) - LogAbsDet(ToDense(*HbVHb)) - Q - 12.0 * 0.37) +
                          0.5 * (sumnreps - nf) * std::log(12.0);
    EXPECT_NEAR(p.LogPosterior_bias(Vf, hp, d, resid.data(), HbVHbf), expect, 1e-9);
  }
}

// The stage-2 posterior along the ray of the error precision tau_e, with and
// without replicates, against the closed-form limits. As tau_e grows, V tends
// to V0 = B / tau_b + C (no error term) and the posterior, less its
// replicate terms (sumnreps - nf) / 2 ln tau_e - tau_e ssquared / 2, tends
// to the posterior of the model without the error term. As tau_e goes to 0,
// V ~ I / tau_e: the posterior less (sumnreps - 1) / 2 ln tau_e tends to the
// priors less 1/2 ln nf (Hb a column of ones). A flat prior on tau_e would
// add ln tau_e: 20.7 and -27.6 at the two ends of this ray.
TEST_F(NorvoParametersTest, BiasPosteriorTendsToFiniteLimitsAlongTheErrorRay) {
  NorvoOptions::nfieldinputs = 1;
  const int nf = 6, d = 1;
  const std::vector<double> z = RandomPoints(nf, d, 21);
  const double beta = 6.0, taub = 3.0, rc = 2.0;
  Dense V0(nf, std::vector<double>(nf));
  for (int i = 0; i < nf; ++i)
    for (int j = 0; j < nf; ++j)
      V0[i][j] = Gauss(&z[i], &z[j], &beta, d) / taub + 0.2 * Gauss(&z[i], &z[j], &rc, d) +
                 (i == j ? 0.05 : 0.0);
  const Dense Hb = Dense(nf, std::vector<double>{1.0});
  const std::vector<double> resid = {0.3, -0.1, 0.25, -0.4, 0.05, 0.2};
  HyperParams hp(2);
  hp.bias_precision_shape = 2.0;
  hp.bias_precision_rate = 0.5;
  // Gamma(2, 0.5) on tau_b and the default Gamma(1, 0.01) on beta.
  const double priors = std::log(taub) - 0.5 * taub - 0.01 * beta;
  const Dense V0i = Inverse(V0);
  const double upper =
      priors + 0.5 * (-LogAbsDet(V0) - LogAbsDet(Product(Transposed(Hb), Product(V0i, Hb))) -
                      Dot(resid, Apply(V0i, resid)));
  const double lower = priors - 0.5 * std::log(double(nf));
  struct Case {
    int sumnreps;
    double ssquared;
  } cases[] = {{nf, 0.0}, {nf + 5, 0.37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sumnreps);
    NorvoParameters p(3, 1, nf, c.ssquared, 1, 1);
    p.sumnreps = c.sumnreps;
    p.bias_roughness[0] = beta;
    p.bias_precision = taub;
    auto posterior = [&](double taue) {
      p.error_precision = taue;
      Dense V = V0;
      for (int i = 0; i < nf; ++i) V[i][i] += 1.0 / taue;
      SpdFactor Vf, HbVHbf;
      EXPECT_TRUE(Vf.Factor(*ToMatrix(V)));
      EXPECT_TRUE(HbVHbf.Factor(*ToMatrix(Product(Transposed(Hb), Product(Inverse(V), Hb)))));
      return p.LogPosterior_bias(Vf, hp, d, resid.data(), HbVHbf);
    };
    const double taue_hi = 1e9, taue_lo = 1e-12;
    const double hi = posterior(taue_hi) + 0.5 * taue_hi * c.ssquared -
                      0.5 * (c.sumnreps - nf) * std::log(taue_hi);
    EXPECT_NEAR(hi, upper, 1e-6);
    const double lo = posterior(taue_lo) - 0.5 * (c.sumnreps - 1) * std::log(taue_lo);
    EXPECT_NEAR(lo, lower, 1e-6);
    // Bounded above along the whole ray: no value exceeds the largest on a
    // grid of decades by more than the grid could miss, and the ends fall.
    double top = -1e300;
    for (int k = -12; k <= 12; ++k) top = std::max(top, posterior(std::pow(10.0, k)));
    EXPECT_LT(posterior(1e30), top);
    EXPECT_LT(posterior(1e-30), top);
    if (c.sumnreps == nf) {
      EXPECT_NEAR(posterior(1e30), upper, 1e-6);
    } else {
      EXPECT_LT(posterior(1e30), -1e29);
    }
  }
}

TEST_F(NorvoParametersTest, ThetaPosteriorMatchesDirectFormula) {
  NorvoOptions::nfieldinputs = 1;
  const int nf = 2, N = 5, q = 2;
  NorvoParameters p(3, 1, nf, 0.2, 1, 1);
  p.precision = 1.7;
  p.error_precision = 6.0;
  p.theta[0] = 0.3;
  p.theta[1] = 0.8;
  const std::vector<double> pts = RandomPoints(N, 2, 8);
  Dense V(N, std::vector<double>(N));
  const double r[] = {1.0, 2.0};
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) V[i][j] = Gauss(&pts[i * 2], &pts[j * 2], r, 2) + (i == j) * 0.1;
  SpdFactor Vinv, B;  // the factors of V and of HVH = Bd^-1
  ASSERT_TRUE(Vinv.Factor(*ToMatrix(V)));
  const Dense Bd = {{0.5, 0.1}, {0.1, 0.3}};
  ASSERT_TRUE(B.Factor(*ToMatrix(Inverse(Bd))));
  const std::vector<double> resid = {0.1, -0.2, 0.3, 0.05, -0.15};
  const double mean[] = {0.5, 0.6, 0.5}, var[] = {0.04, 0.09, 1.0};
  const double Q = Dot(resid, Apply(Inverse(V), resid));
  const int sumnreps = 4;
  p.sumnreps = sumnreps;
  const double common = 0.5 * (LogAbsDet(Bd) + (N - 1) * std::log(1.7) - LogAbsDet(V) - 1.7 * Q -
                               6.0 * 0.2 + (sumnreps - nf) * std::log(6.0));
  double normal = 0.0;
  for (int k = 0; k < q; ++k)
    normal -= 0.5 * (std::log(var[k]) + std::pow(p.theta[k] - mean[k], 2) / var[k]);
  for (int type : {0, 3}) {
    EXPECT_NEAR(p.LogFullPosterior(Vinv, nf, N, q, resid.data(), mean, var, type, B),
                common + normal, 1e-9);
    EXPECT_NEAR(p.LogFullPosterior(Q, Vinv, nf, N, q, mean, var, type, B), common + normal, 1e-9);
  }
  for (int type : {1, 4}) {
    const double a = p.LogFullPosterior(Vinv, nf, N, q, resid.data(), mean, var, type, B);
    p.theta[0] = 0.95;  // the uniform prior does not see theta
    const double b = p.LogFullPosterior(Vinv, nf, N, q, resid.data(), mean, var, type, B);
    p.theta[0] = 0.3;
    EXPECT_NEAR(a, common, 1e-9);
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(recorder.Count("box"), 0);
  for (int call = 0; call < 2; ++call)
    EXPECT_NEAR(p.LogFullPosterior(Vinv, nf, N, q, resid.data(), mean, var, 2, B), common, 1e-9);
  EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>(
                                  2, "Called LogFullPosterior with invalid input distributions")));
}

// The regression step of the chain by one half-solve of y and H together,
// against the dense inverse: mu = W^-1 H' V^-1 y, resid = y - H mu and
// resid' V^-1 resid; W here is not H' V^-1 H (the chain keeps the refresh's
// one between refreshes). For a singular V (the fallback factor) against
// the factor's own solve and form.
TEST_F(NorvoParametersTest, HalfSolvedRegressionStepMatchesTheDirectForm) {
  struct Case {
    int N, p;
    bool singular;
  };
  for (const Case& c : {Case{1, 1, false}, Case{6, 1, false}, Case{9, 3, false}, Case{40, 4, false},
                        Case{8, 2, true}}) {
    SCOPED_TRACE(c.N * 10 + c.p);
    const int N = c.N, p = c.p;
    const std::vector<double> pts = RandomPoints(N, 2, 21);
    const double r[] = {2.0, 0.5};
    Dense V(N, std::vector<double>(N));
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j)
        V[i][j] = c.singular ? (1.0 + pts[i * 2]) * (1.0 + pts[j * 2]) + (i % 2) * (j % 2)
                             : Gauss(&pts[i * 2], &pts[j * 2], r, 2) + (i == j) * 0.05;
    SpdFactor Vf;
    EXPECT_EQ(Vf.Factor(*ToMatrix(V)), !c.singular);
    auto H = NewMatrix(N, p);
    std::vector<double> y(N);
    for (int i = 0; i < N; ++i) {
      y[i] = std::sin(3.0 * pts[i * 2]) + pts[i * 2 + 1];
      for (int k = 0; k < p; ++k) H->elements[i * p + k] = k == 0 ? 1.0 : std::pow(pts[i * 2], k);
    }
    Dense Wd(p, std::vector<double>(p));
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) Wd[a][b] = (a == b ? 2.0 : 0.3) * (1 + a + b);
    SpdFactor Wf;
    ASSERT_TRUE(Wf.Factor(*ToMatrix(Wd)));

    std::vector<double> mu(p), resid(N);
    const double Q = NorvoParameters::HalfSolvedGls(Vf, y.data(), *H, Wf, mu.data(), resid.data());

    // The expectation: dense inverses, or the factor's solve and form.
    std::vector<double> vy = y, expmu(p, 0.0), expresid(N);
    if (c.singular) {
      Vf.Solve(vy.data());
    } else {
      vy = Apply(Inverse(V), y);
    }
    for (int k = 0; k < p; ++k)
      for (int i = 0; i < N; ++i) expmu[k] += H->elements[i * p + k] * vy[i];
    expmu = Apply(Inverse(Wd), expmu);
    for (int i = 0; i < N; ++i) {
      expresid[i] = y[i];
      for (int k = 0; k < p; ++k) expresid[i] -= H->elements[i * p + k] * expmu[k];
    }
    const double expQ =
        c.singular ? Vf.QuadForm(expresid.data()) : Dot(expresid, Apply(Inverse(V), expresid));
    for (int k = 0; k < p; ++k) EXPECT_NEAR(mu[k], expmu[k], 1e-9 * (1 + std::fabs(expmu[k])));
    for (int i = 0; i < N; ++i) EXPECT_NEAR(resid[i], expresid[i], 1e-9);
    EXPECT_NEAR(Q, expQ, 1e-9 * (1 + expQ));
  }
}

// --- The fit cache.

TEST_F(NorvoParametersTest, GetglobalLoadsTheCache) {
  NorvoOptions::ninputs = 3;
  NorvoOptions::nfieldinputs = 1;
  NorvoParameters::_globalmaxprecision = 4.0;
  NorvoParameters::_globalmaxnprecision = 200.0;
  NorvoParameters::_globalmaxbias_precision = 8.0;
  NorvoParameters::_globalmaxerror_precision = 50.0;
  for (int k = 0; k < 3; ++k) NorvoParameters::_globalmaxroughness[k] = 0.5 + k;
  for (int k = 0; k < 4; ++k) NorvoParameters::_globalmaxmu[k] = -1.0 - k;
  NorvoParameters::_globalmaxbias_roughness[0] = 7.0;
  NorvoParameters::_globalmaxbias_mu[0] = 0.125;
  for (bool nugget : {false, true}) {
    SCOPED_TRACE(nugget);
    NorvoOptions::addnugget = nugget;
    NorvoParameters p(3, 4, 2, 0.0, 1, 1);
    p.nprecision = 33.0;
    p.Getglobal();
    EXPECT_EQ(p.precision, 4.0);
    EXPECT_EQ(p.sigma[0], 0.25);
    EXPECT_EQ(p.nprecision, nugget ? 200.0 : 33.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.roughness[k], 0.5 + k);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.muparams[k], -1.0 - k);
    EXPECT_EQ(p.bias_precision, 8.0);
    EXPECT_EQ(p.bias_sigma[0], 0.125);
    EXPECT_EQ(p.error_precision, 50.0);
    EXPECT_EQ(p.bias_roughness[0], 7.0);
    EXPECT_EQ(p.bias_muparams[0], 0.125);
  }
}

void SetModificationTime(const std::string& path, time_t when) {
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST_F(NorvoParametersTest, FileStampsAreWholeSecondsOrTheOneNoTime) {
  WriteText("a.txt", "1\n");
  SetModificationTime("a.txt", 1700000000);
  const wxDateTime stamp = NorvoParameters::FileTime("a.txt");
  ASSERT_TRUE(stamp.IsValid());
  EXPECT_EQ(stamp.GetValue(), wxLongLong(1700000000) * 1000);
  // An empty name and a missing file both give the no-time stamp, which
  // equals itself and the cache's start value.
  EXPECT_EQ(NorvoParameters::FileTime(""), NorvoParameters::FileTime("missing.txt"));
  EXPECT_EQ(NorvoParameters::FileTime(""), NorvoParameters::_fittimefieldinputs);
  EXPECT_FALSE(NorvoParameters::FileTime("").IsValid());
  EXPECT_NE(NorvoParameters::FileTime(""), stamp);
  EXPECT_EQ(recorder.calls.size(), 0u);
}

// Reuse needs a fit in the cache and all four stamps equal.
TEST_F(NorvoParametersTest, CacheIsCurrentOnlyWithAllFourStampsEqual) {
  const char* names[] = {"in.txt", "out.txt", "fin.txt", "fout.txt"};
  for (const char* name : names) {
    WriteText(name, "1\n");
    SetModificationTime(name, 1600000000);
  }
  auto record = [&]() {
    NorvoOptions::InputDataFile = "in.txt";
    NorvoOptions::OutputDataFile = "out.txt";
    NorvoOptions::FieldInputDataFile = "fin.txt";
    NorvoOptions::FieldOutputDataFile = "fout.txt";
    NorvoParameters::_fittimeinputs = NorvoParameters::FileTime("in.txt");
    NorvoParameters::_fittimeoutputs = NorvoParameters::FileTime("out.txt");
    NorvoParameters::_fittimefieldinputs = NorvoParameters::FileTime("fin.txt");
    NorvoParameters::_fittimefieldoutputs = NorvoParameters::FileTime("fout.txt");
  };
  record();
  EXPECT_FALSE(NorvoParameters::FitCacheCurrent());  // no fit yet
  NorvoParameters::_gotglobalmax = true;
  EXPECT_TRUE(NorvoParameters::FitCacheCurrent());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SetModificationTime(name, 1600000001);  // same content, a new time
    EXPECT_FALSE(NorvoParameters::FitCacheCurrent());
    SetModificationTime(name, 1600000000);
    EXPECT_TRUE(NorvoParameters::FitCacheCurrent());
  }
  // A removed file has no time and no longer matches.
  std::remove("fout.txt");
  EXPECT_FALSE(NorvoParameters::FitCacheCurrent());
  // Without field data both field stamps are the no-time value.
  NorvoOptions::FieldInputDataFile = "";
  NorvoOptions::FieldOutputDataFile = "";
  NorvoParameters::_fittimefieldinputs = NorvoParameters::FileTime("");
  NorvoParameters::_fittimefieldoutputs = NorvoParameters::FileTime("");
  EXPECT_TRUE(NorvoParameters::FitCacheCurrent());
  // Clearing the flag (start-up, New, Open, an option change, the hold-out
  // refit) ends reuse; so does the process-state reset.
  NorvoParameters::_gotglobalmax = false;
  EXPECT_FALSE(NorvoParameters::FitCacheCurrent());
  NorvoParameters::_gotglobalmax = true;
  NorvoParameters::_globalmaxroughness[3] = 2.0;
  ResetProcessState();
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
  EXPECT_EQ(NorvoParameters::_globalmaxroughness[3], 0.0);
  EXPECT_FALSE(NorvoParameters::_fittimeinputs.IsValid());
}

// --- The vector writer.

TEST_F(NorvoParametersTest, VectorWriterFormatsAndAppends) {
  const double row[] = {1.0, 2.5, -3.0};
  NorvoParameters::dwritevec("v.txt", row, 1, 3, false);
  EXPECT_EQ(ReadText("v.txt"), "1.000000 2.500000 -3.000000 \n");
  const double two[] = {0.125, 1.23e-5, 7.0, 8.0};
  NorvoParameters::dwritevec("v.txt", two, 2, 2, true);
  EXPECT_EQ(ReadText("v.txt"),
            "1.000000 2.500000 -3.000000 \n0.125000 1.23000e-05 \n"
            "7.000000 8.000000 \n");
  NorvoParameters::dwritevec("v.txt", row, 1, 1, false);
  EXPECT_EQ(ReadText("v.txt"), "1.000000 \n");
}

TEST_F(NorvoParametersTest, VectorWriterStopsTheRunOnAnUnopenableFile) {
  const double v[] = {1.0};
  EXPECT_FALSE(NorvoParameters::dwritevec("no/such/dir/v.txt", v, 1, 1, false));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "cannot open file no/such/dir/v.txt: No such file or directory"});
  EXPECT_TRUE(RunStopped());
}

}  // namespace
}  // namespace yol::test

/*
 * Checks that the leave-one-out means and variances computed from one factorisation of the full
 * correlation matrix equal literal refits with each run removed. The full fit supplies the inverse
 * B, K = A^-1 H, the cross form M of H, the solved residual g = A^-1 (y - H beta) and the jittered
 * diagonal; each refit rebuilds and refactors the eleven-run matrix, then forms the mean and
 * variance directly.
 */
#include "engine/prediction/LeaveOneOut.h"

#include "numerics/SpdFactor.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <vector>

namespace yol::test {
namespace {

using LeaveOneOutTest = CoreTest;

// Copies v into the elements in order; the constructor's failure flag is not checked.
std::unique_ptr<Matrix> Make(int rows, int cols, const std::vector<double>& v) {
  bool failed = false;
  auto m = std::make_unique<Matrix>(rows, cols, failed);
  for (size_t a = 0; a < v.size(); ++a) m->elements[a] = v[a];
  return m;
}

TEST_F(LeaveOneOutTest, IdentitiesEqualTheLiteralRefits) {
  // Twelve runs of two inputs, a mean linear in both, the correlation matrix
  // jittered as the fit factorises it: every left-out mean and variance
  // against a refit on the other eleven runs at the same parameters.
  const int n = 12, c = 2, q = 3;
  const double r[c] = {2.5, 1.2}, tau = 3.0, beta[q] = {0.3, -0.5, 0.8};
  std::vector<double> x(n * c), y(n), H(n * q), A(n * n);
  for (int i = 0; i < n; ++i) {
    x[i * c] = std::fmod(0.37 * i + 0.05, 1.0);
    x[i * c + 1] = std::fmod(0.71 * i + 0.4, 1.0);
    y[i] = std::sin(3 * x[i * c]) + x[i * c] * x[i * c + 1];
    H[i * q] = 1;
    H[i * q + 1] = x[i * c];
    H[i * q + 2] = x[i * c + 1];
  }
  auto corr = [&](int i, int j) {
    double d = 0;
    for (int k = 0; k < c; ++k) d += r[k] * std::pow(x[i * c + k] - x[j * c + k], 2);
    return std::exp(-d);
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A[i * n + j] = corr(i, j);
  // The jitter is added to the diagonal when factoring, and aii carries the same jitter so the
  // identities see the matrix that was actually factorised.
  const double jitter = SpdFactor::CorrelationJitter(A.data(), n);

  SpdFactor full;
  ASSERT_TRUE(full.Factor(A.data(), n, jitter));
  bool failed = false;
  Matrix B(n, n, failed), M(q, q, failed);
  full.Inverse(B);
  auto K = Make(n, q, H);
  full.Solve(K->elements.get(), q);
  auto Hm = Make(n, q, H);
  full.CrossForm(*Hm, M);
  std::vector<double> g(n), aii(n);
  for (int i = 0; i < n; ++i) {
    g[i] = y[i] - (H[i * q] * beta[0] + H[i * q + 1] * beta[1] + H[i * q + 2] * beta[2]);
    aii[i] = A[i * n + i] + jitter;
  }
  full.Solve(g.data());
  std::vector<double> mean, var;
  // A return of 0 is expected, and both outputs are resized to n.
  EXPECT_EQ(LeaveOneOutByIdentities(B, *K, M, y.data(), g.data(), aii.data(), tau, mean, var), 0);
  ASSERT_EQ(mean.size(), static_cast<size_t>(n));

  for (int i = 0; i < n; ++i) {
    const int m = n - 1;
    std::vector<double> Ai, Hi, e, t;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      for (int k = 0; k < n; ++k)
        if (k != i) Ai.push_back(A[j * n + k]);
      for (int l = 0; l < q; ++l) Hi.push_back(H[j * q + l]);
      e.push_back(y[j] - (H[j * q] * beta[0] + H[j * q + 1] * beta[1] + H[j * q + 2] * beta[2]));
      t.push_back(corr(i, j));
    }
    SpdFactor f;
    // Each refit computes its own jitter for the reduced matrix, which is why agreement is tested
    // to a relative 1e-8 rather than exactly.
    ASSERT_TRUE(f.Factor(Ai.data(), m, SpdFactor::CorrelationJitter(Ai.data(), m)));
    std::vector<double> w = t, ge = e;
    f.Solve(w.data());
    f.Solve(ge.data());
    double m_i = H[i * q] * beta[0] + H[i * q + 1] * beta[1] + H[i * q + 2] * beta[2];
    double tat = 0;
    for (int j = 0; j < m; ++j) {
      m_i += t[j] * ge[j];
      tat += t[j] * w[j];
    }
    auto Hmat = Make(m, q, Hi);
    Matrix Mi(q, q, failed);
    f.CrossForm(*Hmat, Mi);
    std::vector<double> v(q);
    for (int l = 0; l < q; ++l) {
      v[l] = H[i * q + l];
      // v = h_i - H_(-i)' A_(-i)^-1 t, the part of the left-out run's regressors not explained
      // through its correlations with the others.
      for (int j = 0; j < m; ++j) v[l] -= Hi[j * q + l] * w[j];
    }
    SpdFactor mf;
    ASSERT_TRUE(mf.Factor(Mi));
    // Variance is (1 - t' A^-1 t + v' M^-1 v) / tau, with M^-1 applied through its own
    // factorisation.
    const double v_i = (1 - tat + mf.QuadForm(v.data())) / tau;
    EXPECT_NEAR(mean[i], m_i, 1e-8 * std::fabs(m_i)) << i;
    EXPECT_NEAR(var[i], v_i, 1e-8 * v_i) << i;
    EXPECT_GT(var[i], 0.0);
  }
}

}  // namespace
}  // namespace yol::test

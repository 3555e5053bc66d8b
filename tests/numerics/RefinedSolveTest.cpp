#include "numerics/RefinedSolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace yol {
namespace {

using Quad = __float128;

// (A + jitter I) X = B in quadruple precision (113-bit significand) by
// Gaussian elimination without pivoting, which is stable for a symmetric
// positive definite matrix: the reference, whose own error (about cond 1e-34)
// is far below what is checked.
std::vector<Quad> SolveQuad(const std::vector<double>& a, double jitter, int n,
                            const std::vector<long double>& b, int p) {
  std::vector<Quad> m(a.begin(), a.end()), x(b.begin(), b.end());
  for (int i = 0; i < n; ++i) m[i * n + i] += jitter;
  for (int k = 0; k < n; ++k)
    for (int i = k + 1; i < n; ++i) {
      const Quad f = m[i * n + k] / m[k * n + k];
      for (int c = k; c < n; ++c) m[i * n + c] -= f * m[k * n + c];
      for (int c = 0; c < p; ++c) x[i * p + c] -= f * x[k * p + c];
    }
  for (int k = n - 1; k >= 0; --k)
    for (int c = 0; c < p; ++c) {
      Quad s = x[k * p + c];
      for (int l = k + 1; l < n; ++l) s -= m[k * n + l] * x[l * p + c];
      x[k * p + c] = s / m[k * n + k];
    }
  return x;
}

Quad Abs(Quad v) { return v < 0 ? -v : v; }

// The 1-norm condition number of A + jitter I, its inverse in quadruple
// precision.
double Condition1(const std::vector<double>& a, double jitter, int n) {
  std::vector<long double> eye(static_cast<size_t>(n) * n, 0.0L);
  for (int i = 0; i < n; ++i) eye[i * n + i] = 1.0L;
  const std::vector<Quad> inv = SolveQuad(a, jitter, n, eye, n);
  Quad na = 0, ni = 0;
  for (int j = 0; j < n; ++j) {
    Quad ca = 0, ci = 0;
    for (int i = 0; i < n; ++i) {
      ca += Abs(a[i * n + j] + (i == j ? jitter : 0.0));
      ci += Abs(inv[i * n + j]);
    }
    na = std::max(na, ca);
    ni = std::max(ni, ci);
  }
  return static_cast<double>(na * ni);
}

// The Gaussian correlation matrix exp(-r (x_i - x_j)^2) of n equally spaced
// points on [0, 1]: smooth and numerically singular, so that its jitter
// sets its smallest eigenvalues.
std::vector<double> Correlation(int n, double r) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double d = (i - j) / (n - 1.0);
      a[i * n + j] = std::exp(-r * d * d);
    }
  return a;
}

// The largest over the columns of max_i |x_ic - ref_ic| / max_i |ref_ic|.
double ForwardError(const std::vector<long double>& x, const std::vector<Quad>& ref, int n, int p) {
  double worst = 0;
  for (int c = 0; c < p; ++c) {
    Quad err = 0, big = 0;
    for (int i = 0; i < n; ++i) {
      err = std::max(err, Abs(static_cast<Quad>(x[i * p + c]) - ref[i * p + c]));
      big = std::max(big, Abs(ref[i * p + c]));
    }
    worst = std::max(worst, static_cast<double>(err / big));
  }
  return worst;
}

// At a condition number near 1e11 the solve on the double factor is good to
// about cond eps_double / 10 (1e-6) only. Refined against A with the jitter
// in its residuals, it reaches the limit of residuals in long double, whose
// rounding errors cond amplifies: an error below sqrt(n) cond
// eps_long_double (2e-8 here; 3e-10 is usual), the bound of the rounding
// errors' probabilistic analysis. Six right-hand sides: a whole piece and a
// part of one.
TEST(RefinedSolveTest, ReachesTheLongDoubleLimitAtConditionNearE11) {
  const int n = 10, p = 6;
  const std::vector<double> a = Correlation(n, 1.0);
  const double jitter = SpdFactor::CorrelationJitter(a.data(), n);
  ASSERT_GT(jitter, 0.0);
  const double cond = Condition1(a, jitter, n);
  ASSERT_GT(cond, 3e10);
  ASSERT_LT(cond, 3e11);
  std::vector<long double> b(static_cast<size_t>(n) * p);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < p; ++c)
      b[i * p + c] =
          std::sin(1.0L + 0.7L * i + 1.3L * c) + (c == 0 ? 0.0L : std::pow(i / 10.0L, c));
  SpdFactor factor;
  ASSERT_TRUE(factor.Factor(a.data(), n, jitter));
  const std::vector<Quad> ref = SolveQuad(a, jitter, n, b, p);
  const double limit = std::sqrt(n) * cond * 0.5L * std::pow(2.0L, -63);

  struct Case {
    std::string name;
    bool refine;
    double residualJitter;  // the jitter that the residuals take
    bool withinLimit;
  };
  const Case cases[] = {
      {"refined", true, jitter, true},
      // Without refinement the error is that of the double factor, far
      // above the limit.
      {"not refined", false, jitter, false},
      // Residuals without the jitter refine towards A^-1 B, a different
      // solution of a numerically singular A.
      {"residuals without the jitter", true, 0.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<long double> x(b.size(), 0.0L);
    RefinedSolve solve(factor, p, b.data(), x.data());
    if (k.refine) solve.RefineAgainst(a.data(), k.residualJitter);
    solve.Run();
    const double err = ForwardError(x, ref, n, p);
    if (k.withinLimit) {
      EXPECT_LT(err, limit);
      EXPECT_GE(solve.Rounds(), 1);
      EXPECT_LE(solve.Rounds(), RefinedSolve::kRounds);
    } else {
      EXPECT_GT(err, 5 * limit);
    }
  }
}

// The pieces in the order the sensitivity tables take them (every solve
// piece, then the first round's pieces, then FinishRounds) give the whole
// Run: each column's arithmetic is its own, whatever the pieces' order.
TEST(RefinedSolveTest, PiecesGiveTheWhole) {
  const int n = 9, p = 7;
  const std::vector<double> a = Correlation(n, 3.0);
  const double jitter = SpdFactor::CorrelationJitter(a.data(), n);
  std::vector<long double> b(static_cast<size_t>(n) * p);
  for (size_t k = 0; k < b.size(); ++k) b[k] = std::cos(0.37L * k);
  SpdFactor factor;
  ASSERT_TRUE(factor.Factor(a.data(), n, jitter));
  std::vector<long double> whole(b.size()), pieces(b.size());
  RefinedSolve all(factor, p, b.data(), whole.data());
  all.RefineAgainst(a.data(), jitter);
  all.Run();
  RefinedSolve parts(factor, p, b.data(), pieces.data());
  parts.RefineAgainst(a.data(), jitter);
  ASSERT_EQ(parts.Pieces(), 2);
  // Reversed, as workers may finish them.
  for (int k = parts.Pieces() - 1; k >= 0; --k) parts.SolvePiece(k);
  for (int k = parts.Pieces() - 1; k >= 0; --k) parts.RoundPiece(k);
  ASSERT_TRUE(parts.FinishRounds([](int count, const std::function<void(int)>& body) {
    for (int i = count - 1; i >= 0; --i) body(i);
    return true;
  }));
  EXPECT_EQ(parts.Rounds(), all.Rounds());
  long double big = 0;
  for (long double v : whole) big = std::max(big, std::fabs(v));
  for (size_t k = 0; k < b.size(); ++k)
    EXPECT_NEAR(static_cast<double>(pieces[k]), static_cast<double>(whole[k]),
                1e-15 * static_cast<double>(big))
        << k;
}

}  // namespace
}  // namespace yol

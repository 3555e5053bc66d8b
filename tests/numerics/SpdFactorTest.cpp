#include "numerics/SpdFactor.h"

#include "engine/services/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" int openblas_get_num_threads();

namespace yol {
namespace {

std::unique_ptr<Matrix> Make(int rows, int cols, const std::vector<double>& values) {
  bool failed = false;
  auto m = std::make_unique<Matrix>(rows, cols, failed);
  EXPECT_FALSE(failed);
  for (std::size_t i = 0; i < values.size(); ++i) m->elements[i] = values[i];
  return m;
}

// The Gaussian correlation matrix exp(-r (x_i - x_j)^2) of n equally spaced
// points on [0, 1].
std::vector<double> Correlation(int n, double r) {
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double d = (i - j) / (n - 1.0);
      a[i * n + j] = std::exp(-r * d * d);
    }
  return a;
}

// ln|A| by a Cholesky factorisation in extended precision: the reference.
long double LogDetExtended(const std::vector<double>& a, int n) {
  std::vector<long double> l(a.begin(), a.end());
  long double logdet = 0.0L;
  for (int j = 0; j < n; ++j) {
    long double d = l[j * n + j];
    for (int k = 0; k < j; ++k) d -= l[j * n + k] * l[j * n + k];
    const long double ljj = std::sqrt(d);
    logdet += 2.0L * std::log(ljj);
    l[j * n + j] = ljj;
    for (int i = j + 1; i < n; ++i) {
      long double s = l[i * n + j];
      for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      l[i * n + j] = s / ljj;
    }
  }
  return logdet;
}

// The 1-norm condition number ||A||_1 ||A^-1||_1.
double Condition1(const std::vector<double>& a, const Matrix& inv, int n) {
  double na = 0.0, ni = 0.0;
  for (int j = 0; j < n; ++j) {
    double sa = 0.0, si = 0.0;
    for (int i = 0; i < n; ++i) {
      sa += std::fabs(a[i * n + j]);
      si += std::fabs(inv.elements[i * n + j]);
    }
    na = std::max(na, sa);
    ni = std::max(ni, si);
  }
  return na * ni;
}

TEST(SpdFactorTest, LogDeterminantOfIllConditionedCorrelationMatrices) {
  // Roughnesses that put the condition of 12 points between 1e6 and 1e10,
  // the range where a drop rule at 1e-4 of the largest singular value bites.
  // The factor is that of A + dA with |dA| about n eps |A|, which moves
  // ln|A| by tr(A^-1 dA), at most n eps times the condition (measured
  // across BLAS kernels: below 1e-2 of that).
  struct Case {
    double r, cond_lo, cond_hi;
  } cases[] = {{14.0, 1e6, 1e7}, {8.0, 1e8, 1e10}, {6.5, 1e9, 1e11}};
  const int n = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    const std::vector<double> a = Correlation(n, c.r);
    SpdFactor f;
    ASSERT_TRUE(f.Factor(a.data(), n));
    EXPECT_FALSE(f.Pseudo());
    bool failed = false;
    Matrix inv(n, n, failed);
    f.Inverse(inv);
    const double cond = Condition1(a, inv, n);
    EXPECT_GT(cond, c.cond_lo);
    EXPECT_LT(cond, c.cond_hi);
    const double ref = static_cast<double>(LogDetExtended(a, n));
    // ln|A^-1| = -ln|A|.
    EXPECT_NEAR(-f.LogDet(), -ref, n * std::numeric_limits<double>::epsilon() * cond);
  }
}

// A = I + u u' has the closed forms A^-1 = I - u u' / (1 + u'u) and
// |A| = 1 + u'u.
TEST(SpdFactorTest, ProductsAgreeWithTheClosedFormInverse) {
  const std::vector<double> u = {0.5, -1.0, 2.0, 0.25};
  const int n = 4;
  double uu = 0.0;
  for (double v : u) uu += v * v;
  std::vector<double> a(n * n), ainv(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      a[i * n + j] = (i == j) + u[i] * u[j];
      ainv[i * n + j] = (i == j) - u[i] * u[j] / (1.0 + uu);
    }
  SpdFactor f;
  ASSERT_TRUE(f.Factor(a.data(), n));
  EXPECT_EQ(f.Rank(), n);
  EXPECT_NEAR(f.LogDet(), std::log(1.0 + uu), 1e-14);

  bool failed = false;
  Matrix inv(n, n, failed);
  f.Inverse(inv);
  for (int i = 0; i < n * n; ++i) EXPECT_NEAR(inv.elements[i], ainv[i], 1e-14) << i;

  // Two right-hand sides at once, row-major.
  const std::vector<double> b = {1.0, 0.0, -2.0, 3.0, 0.5, 1.0, 4.0, -1.0};
  std::vector<double> x = b;
  f.Solve(x.data(), 2);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      double expect = 0.0;
      for (int j = 0; j < n; ++j) expect += ainv[i * n + j] * b[j * 2 + k];
      EXPECT_NEAR(x[i * 2 + k], expect, 1e-14);
    }

  auto B = Make(n, 2, b);
  Matrix C(2, 2, failed);
  f.CrossForm(*B, C);
  for (int k = 0; k < 2; ++k)
    for (int l = 0; l < 2; ++l) {
      double expect = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) expect += b[i * 2 + k] * ainv[i * n + j] * b[j * 2 + l];
      EXPECT_NEAR(C.elements[k * 2 + l], expect, 1e-13);
    }
  const std::vector<double> x0 = {1.0, -2.0, 0.5, 3.0}, y0 = {0.0, 1.0, 1.0, -1.0};
  double qx = 0.0, fxy = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      qx += x0[i] * ainv[i * n + j] * x0[j];
      fxy += x0[i] * ainv[i * n + j] * y0[j];
    }
  EXPECT_NEAR(f.QuadForm(x0.data()), qx, 1e-13);
  EXPECT_NEAR(f.Form(x0.data(), y0.data()), fxy, 1e-13);
}

TEST(SpdFactorTest, JitterJoinsTheChosenDiagonalElements) {
  // diag(1, 4) with 0.5 on the first element only, then on both.
  // 2 (ln L11 + ln L22) rounds each square root, logarithm and sum once, and
  // the reference its logarithm: about 6e-16 at a log-determinant near 2; ten
  // times that.
  const std::vector<double> a = {1.0, 0.0, 0.0, 4.0};
  SpdFactor f;
  ASSERT_TRUE(f.Factor(a.data(), 2, 0.5, 1));
  EXPECT_NEAR(f.LogDet(), std::log(1.5 * 4.0), 6e-15);
  ASSERT_TRUE(f.Factor(a.data(), 2, 0.5));
  EXPECT_NEAR(f.LogDet(), std::log(1.5 * 4.5), 6e-15);
  EXPECT_DOUBLE_EQ(SpdFactor::CorrelationJitter(a.data(), 2), 1e-10 * 2.5);
  EXPECT_DOUBLE_EQ(SpdFactor::CorrelationJitter(a.data(), 2, 1), 1e-10);
}

// Rows 2 and 3 equal: rank 2, and in the basis e1, (e2 + e3)/sqrt 2 the
// matrix is [[2, sqrt 2], [sqrt 2, 2]] with eigenvalues 2 +- sqrt 2 (product 2).
TEST(SpdFactorTest, FallbackOnTwoEqualRowsIsThePseudoInverse) {
  const std::vector<double> a = {2, 1, 1, 1, 1, 1, 1, 1, 1};
  const int n = 3;
  SpdFactor f;
  EXPECT_FALSE(f.Factor(a.data(), n));
  EXPECT_TRUE(f.Ok());
  EXPECT_TRUE(f.Pseudo());
  EXPECT_EQ(f.Rank(), 2);
  EXPECT_NEAR(f.LogDet(), std::log(2.0), 1e-13);

  // The Moore-Penrose conditions A X A = A, X A X = X, X symmetric.
  bool failed = false;
  Matrix X(n, n, failed);
  f.Inverse(X);
  auto A = Make(n, n, a);
  Matrix AX(n, n, failed), AXA(n, n, failed), XA(n, n, failed), XAX(n, n, failed);
  A->multiply(X, AX);
  AX.multiply(*A, AXA);
  X.multiply(*A, XA);
  XA.multiply(X, XAX);
  for (int i = 0; i < n * n; ++i) {
    EXPECT_NEAR(AXA.elements[i], a[i], 1e-12);
    EXPECT_NEAR(XAX.elements[i], X.elements[i], 1e-12);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(X.elements[i * n + j], X.elements[j * n + i]);

  // A solve in the range is the minimum-norm solution: b = A (1, 1, 1)'
  // = (4, 3, 3)' gives (1, 1, 1), the range component of (1, 1, 1).
  std::vector<double> b = {4, 3, 3};
  f.Solve(b.data());
  for (double v : b) EXPECT_NEAR(v, 1.0, 1e-12);
  const double q = f.QuadForm(std::vector<double>{4, 3, 3}.data());
  EXPECT_NEAR(q, 4 + 3 + 3, 1e-12);  // b' A+ b = (1,1,1) . b
}

// The fallback keeps the eigenvalues above n eps lambda_max, n the order:
// one eigenvalue at half that cut is dropped, one at twice it is kept. The
// matrix is block diagonal, so that both come out of the decomposition
// exactly: [[0.75, 0.25], [0.25, 0.75]] s (eigenvalues s and s / 2), -0.1 s
// (which fails the Cholesky factorisation), the two small ones, and `more`
// eigenvalues s / 4. The scale s moves the cut with the largest eigenvalue.
TEST(SpdFactorTest, FallbackCutIsTheOrderTimesEpsilonTimesTheLargest) {
  struct Case {
    int more;
    double s;
  };
  for (const Case& c : {Case{0, 1.0}, Case{3, 1.0}, Case{3, 1e6}, Case{10, 1e-3}}) {
    const int n = 5 + c.more;
    const double cut = n * std::numeric_limits<double>::epsilon() * c.s;
    const double dropped = 0.5 * cut, kept = 2.0 * cut;
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
    at(0, 0) = dropped;
    at(1, 1) = at(2, 2) = 0.75 * c.s;
    at(1, 2) = at(2, 1) = 0.25 * c.s;
    at(3, 3) = -0.1 * c.s;
    at(4, 4) = kept;
    for (int k = 5; k < n; ++k) at(k, k) = 0.25 * c.s;
    const std::string label = "n " + std::to_string(n) + ", s " + std::to_string(c.s);

    SpdFactor f;
    EXPECT_FALSE(f.Factor(a.data(), n)) << label;
    ASSERT_TRUE(f.Pseudo()) << label;
    EXPECT_EQ(f.Rank(), 3 + c.more) << label;
    const double logdet =
        std::log(c.s) + std::log(0.5 * c.s) + std::log(kept) + c.more * std::log(0.25 * c.s);
    EXPECT_NEAR(f.LogDet(), logdet, 1e-12 * std::fabs(logdet)) << label;
    // The pseudo-inverse sees the kept direction and not the dropped one.
    std::vector<double> e(n, 0.0);
    e[4] = 1.0;
    EXPECT_NEAR(f.QuadForm(e.data()) * kept, 1.0, 1e-12) << label;
    e[4] = 0.0;
    e[0] = 1.0;
    EXPECT_EQ(f.QuadForm(e.data()), 0.0) << label;

    // The Gram factor takes the same cut: F F' holds the kept eigenvalues.
    std::vector<double> F;
    const int r = SpdFactor::GramFactor(a.data(), n, F);
    EXPECT_EQ(r, 3 + c.more) << label;
    auto gram = [&](int i, int j) {
      double sum = 0.0;
      for (int k = 0; k < r; ++k) sum += F[static_cast<std::size_t>(i) * r + k] * F[j * r + k];
      return sum;
    };
    EXPECT_NEAR(gram(4, 4), kept, 1e-12 * kept) << label;
    EXPECT_EQ(gram(0, 0), 0.0) << label;
    EXPECT_NEAR(gram(1, 2), 0.25 * c.s, 1e-12 * c.s) << label;
  }
}

TEST(SpdFactorTest, NonFiniteValuesAreNotFactorised) {
  const std::vector<double> a = {1.0, NAN, NAN, 1.0};
  SpdFactor f;
  EXPECT_FALSE(f.Factor(a.data(), 2));
  EXPECT_FALSE(f.Ok());
  EXPECT_TRUE(std::isnan(f.LogDet()));
}

TEST(SpdFactorTest, NegativeDefiniteKeepsNothing) {
  const std::vector<double> a = {-1.0, 0.0, 0.0, -2.0};
  SpdFactor f;
  EXPECT_FALSE(f.Factor(a.data(), 2));
  EXPECT_TRUE(f.Pseudo());
  EXPECT_EQ(f.Rank(), 0);
  std::vector<double> b = {1.0, 1.0};
  f.Solve(b.data());
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 0.0);
}

// Only the triangle j >= i of the row-major matrix is read: the other may
// hold anything, not finite values included.
TEST(SpdFactorTest, OnlyTheUpperTriangleIsRead) {
  const int n = 12;
  const std::vector<double> a = Correlation(n, 3.0);
  std::vector<double> half = a;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) half[i * n + j] = NAN;
  SpdFactor full, upper;
  ASSERT_TRUE(full.Factor(a.data(), n, 1e-10));
  ASSERT_TRUE(upper.Factor(half.data(), n, 1e-10));
  EXPECT_EQ(upper.LogDet(), full.LogDet());
  std::vector<double> b(n), c(n);
  for (int i = 0; i < n; ++i) b[i] = c[i] = std::sin(i + 1.0);
  full.Solve(b.data());
  upper.Solve(c.data());
  for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], c[i]) << i;
}

// A joint covariance of lead code points and m field points at two values of
// the field block's offset: the code block (with its jitter) is the same.
std::vector<double> Joint(int lead, int m, double shift) {
  const int n = lead + m;
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  auto x = [&](int i) { return i < lead ? i / (lead - 1.0) : (i - lead + shift) / m; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double d = x(i) - x(j);
      double v = std::exp(-4.0 * d * d);
      if (i >= lead && j >= lead)
        v = 1.3 * v + (i == j ? 0.05 : 0.0);
      else if (i >= lead || j >= lead)
        v *= 0.9;
      a[i * n + j] = v;
    }
  return a;
}

// The factor by blocks equals the full factorisation: log-determinant,
// solves, quadratic forms and the inverse, to 1e-10 relative.
TEST(SpdFactorTest, FactorByBlocksEqualsTheFullFactor) {
  struct Case {
    int lead, m;
  } cases[] = {{5, 2}, {30, 1}, {60, 12}, {200, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + " + " + std::to_string(c.m));
    const int n = c.lead + c.m;
    const std::vector<double> before = Joint(c.lead, c.m, 0.25), after = Joint(c.lead, c.m, 0.6);
    const double jitter = SpdFactor::CorrelationJitter(before.data(), n, c.lead);
    EXPECT_EQ(jitter, SpdFactor::CorrelationJitter(after.data(), n, c.lead));
    SpdFactor blocks, full;
    ASSERT_TRUE(blocks.Factor(before.data(), n, jitter, c.lead));
    ASSERT_FALSE(blocks.Pseudo());
    ASSERT_TRUE(blocks.FactorTrailing(after.data(), n, c.lead, jitter));
    ASSERT_TRUE(full.Factor(after.data(), n, jitter, c.lead));
    // Two factorisations of one matrix differ by their rounding (measured
    // across BLAS kernels: up to 3e-11 of the solution's scale).
    EXPECT_NEAR(blocks.LogDet(), full.LogDet(), 1e-9 * std::fabs(full.LogDet()));
    std::vector<double> b(n), d(n);
    for (int i = 0; i < n; ++i) b[i] = d[i] = std::cos(0.7 * i);
    const double qb = blocks.QuadForm(b.data()), qf = full.QuadForm(b.data());
    EXPECT_NEAR(qb, qf, 1e-9 * qf);
    blocks.Solve(b.data());
    full.Solve(d.data());
    double scale = 0.0;
    for (double v : d) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], d[i], 1e-9 * scale) << i;
    auto ib = Make(n, n, std::vector<double>(static_cast<std::size_t>(n) * n));
    auto in = Make(n, n, std::vector<double>(static_cast<std::size_t>(n) * n));
    blocks.Inverse(*ib);
    full.Inverse(*in);
    double iscale = 0.0;
    for (int k = 0; k < n * n; ++k) iscale = std::max(iscale, std::fabs(in->elements[k]));
    for (int k = 0; k < n * n; ++k)
      ASSERT_NEAR(ib->elements[k], in->elements[k], 1e-10 * iscale) << k;
    // Back to the first matrix: its own factor again.
    SpdFactor first;
    first.Factor(before.data(), n, jitter, c.lead);
    ASSERT_TRUE(blocks.FactorTrailing(before.data(), n, c.lead, jitter));
    EXPECT_NEAR(blocks.LogDet(), first.LogDet(), 1e-10 * std::fabs(first.LogDet()));
  }
}

// Where the blocks cannot serve, the full factorisation (with its fallback)
// is done: no earlier factor, another order, a fallback factor, and a Schur
// complement that is not positive definite.
TEST(SpdFactorTest, FactorByBlocksFallsBackToTheFullFactor) {
  const int lead = 6, m = 3, n = lead + m;
  const std::vector<double> a = Joint(lead, m, 0.3);
  SpdFactor fresh;
  EXPECT_TRUE(fresh.FactorTrailing(a.data(), n, lead, 0.0));
  SpdFactor full;
  full.Factor(a.data(), n, 0.0, lead);
  EXPECT_EQ(fresh.LogDet(), full.LogDet());

  SpdFactor other;
  other.Factor(Joint(lead, m + 1, 0.3).data(), n + 1, 0.0, lead);
  EXPECT_TRUE(other.FactorTrailing(a.data(), n, lead, 0.0));
  EXPECT_EQ(other.LogDet(), full.LogDet());

  // The field block made indefinite: the fallback, as Factor gives it.
  std::vector<double> bad = a;
  for (int i = lead; i < n; ++i) bad[i * n + i] = -1.0;
  SpdFactor blocks, direct;
  blocks.Factor(a.data(), n, 0.0, lead);
  EXPECT_FALSE(blocks.FactorTrailing(bad.data(), n, lead, 0.0));
  EXPECT_FALSE(direct.Factor(bad.data(), n, 0.0, lead));
  EXPECT_TRUE(blocks.Pseudo());
  EXPECT_EQ(blocks.Rank(), direct.Rank());
  EXPECT_NEAR(blocks.LogDet(), direct.LogDet(), 1e-12 * std::fabs(direct.LogDet()));
  // After the fallback the next call is a full factorisation again.
  EXPECT_TRUE(blocks.FactorTrailing(a.data(), n, lead, 0.0));
  EXPECT_EQ(blocks.LogDet(), full.LogDet());
  // A value that is not finite in the new rows: nothing is factorised.
  std::vector<double> nan = a;
  nan[(lead - 1) * n + lead] = NAN;
  EXPECT_FALSE(blocks.FactorTrailing(nan.data(), n, lead, 0.0));
  EXPECT_FALSE(blocks.Ok());
}

// The log-determinant by blocks carries the leading block's part over only
// from a factor of that same leading block: after a full factor of another
// matrix, or for a shorter leading block, it is summed anew.
TEST(SpdFactorTest, FactorByBlocksLogDetFollowsTheLeadingBlock) {
  const int lead = 8, m = 3, n = lead + m;
  const std::vector<double> a = Joint(lead, m, 0.3), b = Joint(lead, m, 0.7);
  std::vector<double> other = a;  // another leading block
  for (int i = 0; i < n; ++i) other[i * n + i] += 0.5;
  auto full = [&](const std::vector<double>& x) {
    SpdFactor f;
    f.Factor(x.data(), n, 0.0, lead);
    return f.LogDet();
  };
  // The same ln|A| to rounding (measured across BLAS kernels: up to 4e-13
  // relative).
  const double expect = full(b);
  SpdFactor f;
  ASSERT_TRUE(f.Factor(other.data(), n, 0.0, lead));
  // A full factor recorded no leading part (jittered is all of it).
  ASSERT_TRUE(f.Factor(a.data(), n, 0.0, -1));
  ASSERT_TRUE(f.FactorTrailing(b.data(), n, lead, 0.0));
  EXPECT_NEAR(f.LogDet(), expect, 1e-11 * std::fabs(expect));
  // From there on the leading part is carried: the same value again.
  ASSERT_TRUE(f.FactorTrailing(a.data(), n, lead, 0.0));
  ASSERT_TRUE(f.FactorTrailing(b.data(), n, lead, 0.0));
  EXPECT_NEAR(f.LogDet(), expect, 1e-11 * std::fabs(expect));
  // A shorter leading block of the same matrix.
  ASSERT_TRUE(f.FactorTrailing(b.data(), n, lead - 3, 0.0));
  EXPECT_NEAR(f.LogDet(), expect, 1e-11 * std::fabs(expect));
  // After a full factor of another leading block.
  ASSERT_TRUE(f.Factor(other.data(), n, 0.0, lead));
  std::vector<double> b2 = b;
  for (int i = 0; i < lead; ++i) b2[i * n + i] += 0.5;
  ASSERT_TRUE(f.FactorTrailing(b2.data(), n, lead, 0.0));
  EXPECT_NEAR(f.LogDet(), full(b2), 1e-12 * std::fabs(full(b2)));
  ASSERT_TRUE(f.Factor(a.data(), n, 0.0, lead));
  ASSERT_TRUE(f.FactorTrailing(b.data(), n, lead, 0.0));
  EXPECT_NEAR(f.LogDet(), expect, 1e-11 * std::fabs(expect));
}

// The rows of the half-solve below a kept leading block, from the rows
// above it solved with the factor before: the full half-solve to rounding,
// for one and for several right-hand sides.
TEST(SpdFactorTest, TrailingHalfSolveIsTheFullHalfSolve) {
  struct Case {
    int lead, m, nrhs;
  } cases[] = {{5, 2, 1}, {30, 1, 3}, {60, 12, 4}, {200, 30, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + " + " + std::to_string(c.m));
    const int n = c.lead + c.m, w = c.nrhs;
    const std::vector<double> before = Joint(c.lead, c.m, 0.25), after = Joint(c.lead, c.m, 0.6);
    const double jitter = SpdFactor::CorrelationJitter(before.data(), n, c.lead);
    std::vector<double> b(static_cast<std::size_t>(n) * w);
    for (std::size_t t = 0; t < b.size(); ++t) b[t] = std::cos(0.37 * t) + 0.1 * (t % 7);
    SpdFactor f;
    ASSERT_TRUE(f.Factor(before.data(), n, jitter, c.lead));
    EXPECT_EQ(f.KeptLead(), 0);
    std::vector<double> head(static_cast<std::size_t>(n) * w);
    f.HalfSolve(b.data(), w, head.data());
    head.resize(static_cast<std::size_t>(c.lead) * w);
    ASSERT_TRUE(f.FactorTrailing(after.data(), n, c.lead, jitter));
    EXPECT_EQ(f.KeptLead(), c.lead);
    std::vector<double> full(static_cast<std::size_t>(n) * w),
        tail(static_cast<std::size_t>(c.m) * w);
    f.HalfSolve(b.data(), w, full.data());
    f.HalfSolveTrailing(head.data(), b.data() + static_cast<std::size_t>(c.lead) * w, w, c.lead,
                        tail.data());
    double scale = 0.0;
    for (double v : full) scale = std::max(scale, std::fabs(v));
    for (int t = 0; t < c.m * w; ++t)
      EXPECT_NEAR(tail[t], full[static_cast<std::size_t>(c.lead) * w + t], 1e-11 * scale) << t;
  }
}

// A Gaussian correlation matrix of n scattered points in four inputs, with
// 0.1 on its diagonal: condition number below 10 n.
std::vector<double> Scattered(int n) {
  std::vector<double> x(static_cast<std::size_t>(n) * 4), a(static_cast<std::size_t>(n) * n);
  for (std::size_t t = 0; t < x.size(); ++t)
    x[t] = std::fmod(0.618033988749895 * (t + 1) * (t % 5 + 1), 1.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < 4; ++l) {
        const double d = x[i * 4 + l] - x[j * 4 + l];
        s += 2.0 * d * d;
      }
      a[static_cast<std::size_t>(i) * n + j] = std::exp(-s) + (i == j ? 0.1 : 0.0);
    }
  return a;
}

// The factor by blocks on a pool of threads: that of the unblocked form to
// rounding (solves, log-determinant, the half-solve in pieces), and the
// same bits on one, two or eight threads, on both sides of the order from
// which the blocks are used and at orders that leave a short last block.
// A matrix whose Cholesky factorisation fails takes the same fallback.
TEST(SpdFactorTest, FactorOnAPoolIsTheFactorAndTheSameOnAnyThreads) {
  const int kB = SpdFactor::kBlock;
  for (int n : {1, 60, 2 * kB - 1, 2 * kB, 2 * kB + 1, 3 * kB + 7, 333}) {
    SCOPED_TRACE(n);
    const std::vector<double> a = Scattered(n);
    const double jitter = SpdFactor::CorrelationJitter(a.data(), n);
    SpdFactor serial;
    ASSERT_TRUE(serial.Factor(a.data(), n, jitter));
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(1.3 * i) + 0.5;
    std::vector<double> xs = b;
    serial.Solve(xs.data());
    double scale = 0.0;
    for (double v : xs) scale = std::max(scale, std::fabs(v));
    for (int w : {1, 4, 5, 31}) {
      SCOPED_TRACE(w);
      std::vector<double> many(static_cast<std::size_t>(n) * w), hs(many.size());
      for (std::size_t t = 0; t < many.size(); ++t) many[t] = std::cos(0.11 * t) * (1 + t % 3);
      serial.HalfSolve(many.data(), w, hs.data());
      double hscale = 0.0;
      for (double v : hs) hscale = std::max(hscale, std::fabs(v));
      std::vector<double> first;
      double firstlogdet = 0.0;
      for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        SpdFactor f;
        ASSERT_TRUE(f.Factor(a.data(), n, jitter, -1, &pool));
        EXPECT_NEAR(f.LogDet(), serial.LogDet(), 1e-11 * (1 + std::fabs(serial.LogDet())));
        std::vector<double> x = b;
        f.Solve(x.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], xs[i], 1e-10 * scale) << i;
        std::vector<double> h(many.size());
        f.HalfSolve(many.data(), w, h.data(), &pool);
        for (std::size_t t = 0; t < h.size(); ++t) ASSERT_NEAR(h[t], hs[t], 1e-10 * hscale) << t;
        h.insert(h.end(), x.begin(), x.end());
        if (threads == 1) {
          first = h;
          firstlogdet = f.LogDet();
        } else {
          EXPECT_EQ(f.LogDet(), firstlogdet);
          EXPECT_TRUE(h == first);
        }
      }
    }
  }
  // Not positive definite in its last block: the eigendecomposition stands
  // in, as without the pool.
  const int n = 3 * kB;
  std::vector<double> a = Scattered(n);
  a[static_cast<std::size_t>(n) * n - 1] = -1.0;
  SpdFactor serial, pooled;
  WorkerPool pool(4);
  EXPECT_FALSE(serial.Factor(a.data(), n, 0.0));
  EXPECT_FALSE(pooled.Factor(a.data(), n, 0.0, -1, &pool));
  EXPECT_TRUE(pooled.Pseudo());
  EXPECT_EQ(pooled.Rank(), serial.Rank());
  EXPECT_EQ(pooled.LogDet(), serial.LogDet());
}

// The long double products formed in pieces (blocks of columns of the
// half-solves, of columns of Z' and of rows of the inverse, in any order)
// give the bits of the whole products, for the Cholesky factor and for the
// fallback; the inverse is that of A (A X = I to the factor's rounding, and
// the pseudo-inverse's X A X = X).
TEST(SpdFactorTest, LongDoubleProductsInPiecesAreTheWholeProducts) {
  std::vector<double> fallback(36, 1.0);  // rank 3: rows 0-1, 2-3 and 4-5 equal
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) fallback[i * 6 + j] = i / 2 == j / 2 ? 2.0 : 0.5;
  struct Case {
    const char* what;
    std::vector<double> a;
    int n;
    bool pseudo;
  } cases[] = {{"Cholesky", Correlation(13, 60.0), 13, false}, {"fallback", fallback, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = c.n, nrhs = 7;
    const std::size_t N = n;
    SpdFactor f;
    f.Factor(c.a.data(), n);
    ASSERT_EQ(f.Pseudo(), c.pseudo);
    std::vector<long double> b(N * nrhs);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::sin(1.0L + i) / 3;
    std::vector<long double> half(f.Rank() * nrhs), x(N * nrhs), inv(N * N);
    f.HalfSolve(b.data(), nrhs, half.data());
    f.HalfApply(half.data(), nrhs, x.data());
    f.Inverse(inv.data());
    for (const int block : {1, 3, 100}) {
      SCOPED_TRACE(block);
      std::vector<long double> half2(half.size(), 7.0L), x2(x.size(), 7.0L), inv2(inv.size(), 7.0L);
      for (int first = (nrhs - 1) / block * block; first >= 0; first -= block) {
        f.HalfSolveColumns(b.data(), nrhs, half2.data(), first, std::min(nrhs, first + block));
        f.HalfApplyColumns(half2.data(), nrhs, x2.data(), first, std::min(nrhs, first + block));
      }
      SpdFactor::InverseWork work = f.StartInverse();
      for (int first = (n - 1) / block * block; first >= 0; first -= block)
        f.InverseColumns(work, first, std::min(n, first + block));
      for (int first = (n - 1) / block * block; first >= 0; first -= block)
        f.InverseRows(work, inv2.data(), first, std::min(n, first + block));
      f.FinishInverse(inv2.data());
      for (std::size_t i = 0; i < half.size(); ++i) EXPECT_EQ(half2[i], half[i]) << i;
      for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x2[i], x[i]) << i;
      for (std::size_t i = 0; i < inv.size(); ++i) EXPECT_EQ(inv2[i], inv[i]) << i;
    }
    // X A (X the inverse): the identity, or for the fallback the projection
    // P with P X = X.
    std::vector<long double> xa(N * N, 0.0L);
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t k = 0; k < N; ++k)
        for (std::size_t j = 0; j < N; ++j) xa[i * N + j] += inv[i * N + k] * c.a[k * N + j];
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) {
        if (!c.pseudo) {
          EXPECT_NEAR(static_cast<double>(xa[i * N + j]), i == j ? 1.0 : 0.0, 1e-9) << i << j;
          continue;
        }
        long double pxij = 0;
        for (std::size_t k = 0; k < N; ++k) pxij += xa[i * N + k] * inv[k * N + j];
        EXPECT_NEAR(static_cast<double>(pxij), static_cast<double>(inv[i * N + j]), 1e-12);
      }
  }
}

// The library runs on one thread, and was told so by the program itself
// before it was initialised (the environment it read then), so that it
// started no threads of its own.
TEST(SpdFactorTest, LibraryRunsOnOneThread) {
  EXPECT_EQ(openblas_get_num_threads(), 1);
  const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
  ASSERT_NE(threads, nullptr);
  EXPECT_STREQ(threads, "1");
}

}  // namespace
// Z' P Z: its trace is tr(A^-1 P) and its form with z is (Z z)' P (Z z), for
// the Cholesky factor and for the eigen fallback of a singular matrix; the
// products come from the inverse (well conditioned) or from the directions
// kept (singular).
TEST(SpdFactorSandwich, IsTheFormOfPWithTheHalfSolvedDirections) {
  const int n = 6;
  std::vector<double> p(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) p[i * n + j] = std::exp(-0.3 * (i - j) * (i - j)) + 0.1 * (i + j);
  // Well conditioned: tr(out) = tr(A^-1 P), out symmetric.
  const std::vector<double> a = Correlation(n, 3.0);
  SpdFactor f;
  ASSERT_TRUE(f.Factor(a.data(), n));
  std::vector<double> out(n * n);
  f.Sandwich(p.data(), out.data());
  auto ainv = Make(n, n, std::vector<double>(n * n));
  f.Inverse(*ainv);
  double tr = 0, ref = 0;
  for (int i = 0; i < n; ++i) {
    tr += out[i * n + i];
    for (int k = 0; k < n; ++k) ref += ainv->elements[i * n + k] * p[k * n + i];
    for (int j = 0; j < n; ++j) EXPECT_EQ(out[i * n + j], out[j * n + i]);
  }
  EXPECT_NEAR(tr, ref, 1e-10 * std::fabs(ref));
  // The form with z: (Z z)' P (Z z) where Z z = L^-T z; with z = Z' x
  // (HalfSolve), Z z = A^-1 x.
  std::vector<double> x = {0.3, -1.0, 0.5, 2.0, 0.1, -0.4}, z(n), ax(x);
  f.HalfSolve(x.data(), 1, z.data());
  f.Solve(ax.data());
  double form = 0, direct = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      form += z[i] * out[i * n + j] * z[j];
      direct += ax[i] * p[i * n + j] * ax[j];
    }
  EXPECT_NEAR(form, direct, 1e-10 * std::fabs(direct));
  // Singular (two equal rows): the eigen fallback, rank below n.
  std::vector<double> s = Correlation(n, 3.0);
  for (int j = 0; j < n; ++j) s[1 * n + j] = s[0 * n + j];
  for (int i = 0; i < n; ++i) s[i * n + 1] = s[i * n + 0];
  SpdFactor g;
  EXPECT_FALSE(g.Factor(s.data(), n));
  ASSERT_TRUE(g.Pseudo());
  const int r = g.Rank();
  ASSERT_LT(r, n);
  std::vector<double> po(r * r);
  g.Sandwich(p.data(), po.data());
  auto pinv = Make(n, n, std::vector<double>(n * n));
  g.Inverse(*pinv);
  double trp = 0, refp = 0;
  for (int i = 0; i < r; ++i) trp += po[i * r + i];
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) refp += pinv->elements[i * n + k] * p[k * n + i];
  EXPECT_NEAR(trp, refp, 1e-8 * std::fabs(refp));
}

// The in-place form on one triangle is the two-sided sandwich: for the
// Cholesky factor of an ill-conditioned matrix and for the eigen fallback of
// a singular one, every entry of the triangle j >= i of the leading
// Rank() x Rank() block, with the other triangle of the input spoilt.
TEST(SpdFactorSandwich, OnOneTriangleInPlaceIsTheSandwich) {
  const int n = 7;
  std::vector<double> p(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      p[i * n + j] = std::exp(-0.2 * (i - j) * (i - j)) * (1 + 0.1 * i) * (1 + 0.1 * j) - 0.3;
  std::vector<double> singular = Correlation(n, 3.0);
  for (int j = 0; j < n; ++j) singular[2 * n + j] = singular[4 * n + j];
  for (int i = 0; i < n; ++i) singular[i * n + 2] = singular[i * n + 4];
  for (const std::vector<double>& a : {Correlation(n, 3.0), Correlation(n, 0.05), singular}) {
    SpdFactor f;
    f.Factor(a.data(), n);
    ASSERT_TRUE(f.Ok());
    const int r = f.Rank();
    std::vector<double> ref(r * r), in = p;
    f.Sandwich(p.data(), ref.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) in[i * n + j] = 1e30;
    f.SandwichTriangle(in.data());
    double scale = 0;
    for (double v : ref) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < r; ++i)
      for (int j = i; j < r; ++j)
        EXPECT_NEAR(in[i * n + j], ref[i * r + j], 1e-12 * scale)
            << f.Pseudo() << " " << i << " " << j;
  }
}

// In place, the half-solves fill the first Rank() rows of the right-hand
// sides: for the Cholesky factor and for the eigen fallback (rank below n).
TEST(SpdFactorSandwich, HalfSolveInPlaceIsTheHalfSolve) {
  const int n = 6, nrhs = 3;
  std::vector<double> b(n * nrhs);
  for (int i = 0; i < n * nrhs; ++i) b[i] = std::sin(1.0 + i);
  std::vector<double> singular = Correlation(n, 3.0);
  for (int j = 0; j < n; ++j) singular[1 * n + j] = singular[0 * n + j];
  for (int i = 0; i < n; ++i) singular[i * n + 1] = singular[i * n + 0];
  for (const std::vector<double>& a : {Correlation(n, 3.0), singular}) {
    SpdFactor f;
    f.Factor(a.data(), n);
    ASSERT_TRUE(f.Ok());
    const int r = f.Rank();
    std::vector<double> ref(r * nrhs), in = b;
    f.HalfSolve(b.data(), nrhs, ref.data());
    f.HalfSolveInPlace(in.data(), nrhs);
    for (int i = 0; i < r * nrhs; ++i) EXPECT_NEAR(in[i], ref[i], 1e-14 * (1 + std::fabs(ref[i])));
  }
}

}  // namespace yol

namespace yol {
namespace {

// One right-hand side against several at once and against the closed forms
// of A = I + u u' (A^-1 = I - u u' / (1 + u'u)), at orders where the library
// blocks its triangular solves differently.
TEST(SpdFactorOneVector, AgreesWithManyAndWithTheClosedForm) {
  for (int n : {1, 2, 7, 64, 230}) {
    SCOPED_TRACE(n);
    std::vector<double> u(n), a(static_cast<size_t>(n) * n);
    double uu = 0.0;
    for (int i = 0; i < n; ++i) {
      u[i] = std::cos(0.7 * i) / std::sqrt(1.0 + i);
      uu += u[i] * u[i];
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[static_cast<size_t>(i) * n + j] = (i == j) + u[i] * u[j];
    SpdFactor f;
    ASSERT_TRUE(f.Factor(a.data(), n));
    const int m = 3;
    std::vector<double> many(static_cast<size_t>(n) * m), x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = std::sin(1.0 + i);
      y[i] = 1.0 / (2.0 + i);
      for (int k = 0; k < m; ++k) many[static_cast<size_t>(i) * m + k] = k == 1 ? x[i] : y[i] + k;
    }
    double ux = 0.0, uy = 0.0, xx = 0.0, xy = 0.0;
    for (int i = 0; i < n; ++i) {
      ux += u[i] * x[i];
      uy += u[i] * y[i];
      xx += x[i] * x[i];
      xy += x[i] * y[i];
    }
    // Solve.
    std::vector<double> sx = x;
    f.Solve(sx.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(sx[i], x[i] - u[i] * ux / (1.0 + uu), 1e-13) << i;
    std::vector<double> smany = many;
    f.Solve(smany.data(), m);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(sx[i], smany[static_cast<size_t>(i) * m + 1], 1e-14);
    // HalfSolve: one column of the many.
    std::vector<double> hx(n), hmany(static_cast<size_t>(n) * m);
    f.HalfSolve(x.data(), 1, hx.data());
    f.HalfSolve(many.data(), m, hmany.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(hx[i], hmany[static_cast<size_t>(i) * m + 1], 1e-14);
    // The forms.
    EXPECT_NEAR(f.QuadForm(x.data()), xx - ux * ux / (1.0 + uu), 1e-12 * (1 + xx));
    EXPECT_NEAR(f.Form(x.data(), y.data()), xy - ux * uy / (1.0 + uu), 1e-12 * (1 + xx));
  }
}

}  // namespace
}  // namespace yol

/*
 * Checks the dense product routines against plain loop sums over row-major arrays: the general
 * product with either factor transposed and scaled accumulation into C, the plain and
 * right-transposed products, the dot product, a symmetric factor read from one triangle, and the
 * Gram update. Each test fills its inputs by fixed formulas, runs the routine, and compares every
 * output element within 1e-13 or 1e-14.
 */
#include "engine/integrals/products.h"
#include "tests/support/CoreTest.h"

#include <vector>

namespace yol::test {
namespace {

using ProductsTest = CoreTest;

// Element (i, j) of op(X) for X stored row-major with `cols` columns.
double Op(const std::vector<double>& x, bool trans, int cols, int i, int j) {
  // With trans set, X is stored as the transpose of op(X), so op(X)(i, j) is stored at (j, i); for
  // example trans with cols 3 reads (0, 2) from x[6].
  return trans ? x[j * cols + i] : x[i * cols + j];
}

TEST_F(ProductsTest, GemmMatchesTheDoubleSumForEveryTransposeAndScaling) {
  const int m = 3, n = 5, p = 4;
  struct Case {
    bool ta, tb;
    double alpha, beta;
  };
  const Case cases[] = {{false, false, 1.0, 0.0},
                        {true, false, 1.0, 0.0},
                        {false, true, -2.0, 1.0},
                        {true, true, 0.5, -3.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "transA " << k.ta << " transB " << k.tb);
    std::vector<double> a(m * n), b(n * p), c(m * p);
    for (int i = 0; i < m * n; ++i) a[i] = 0.1 * i - 0.7 + (i % 3) * 0.37;
    for (int i = 0; i < n * p; ++i) b[i] = 0.05 * i * i - 0.2 * i + 0.3;
    // When beta is zero C starts at 1e300, so any use of the old C would show as a huge error; the
    // expected value below then drops the beta term entirely.
    for (int i = 0; i < m * p; ++i) c[i] = k.beta == 0 ? 1e300 : 0.25 * i - 1;
    const std::vector<double> c0 = c;
    Gemm(k.ta, k.tb, m, p, n, k.alpha, a.data(), b.data(), k.beta, c.data());
    // Stored column counts: A is n x m when transposed, else m x n; B is p x n when transposed,
    // else n x p.
    const int acols = k.ta ? m : n, bcols = k.tb ? n : p;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        double s = 0;
        for (int l = 0; l < n; ++l) s += Op(a, k.ta, acols, i, l) * Op(b, k.tb, bcols, l, j);
        const double want = k.alpha * s + (k.beta == 0 ? 0.0 : k.beta * c0[i * p + j]);
        EXPECT_NEAR(c[i * p + j], want, 1e-13) << i << "," << j;
      }
  }
}

TEST_F(ProductsTest, ProductsMatchTheirDefinitions) {
  const int m = 3, n = 5, p = 4;
  std::vector<double> a(m * n), b(n * p), bt(p * n);
  for (int i = 0; i < m * n; ++i) a[i] = 0.1 * i - 0.7 + (i % 3) * 0.37;
  for (int i = 0; i < n * p; ++i) b[i] = 0.05 * i * i - 0.2 * i + 0.3;
  // bt holds b transposed (p x n), the layout the transposed product takes for its right factor;
  // ct starts at -99 so every entry must be written.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) bt[j * n + i] = b[i * p + j];
  std::vector<double> c(m * p), ct(m * p, -99.0);
  MatMul(a.data(), m, n, b.data(), p, c.data());
  MatMulTransposed(a.data(), m, n, bt.data(), p, ct.data());
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * p + j];
      EXPECT_NEAR(c[i * p + j], s, 1e-13);
      EXPECT_NEAR(ct[i * p + j], s, 1e-13);
    }
  // An empty inner dimension is an empty sum; empty outputs are left alone.
  std::vector<double> z(m * p, 7.0);
  // With an inner dimension of zero every entry must become 0, overwriting the 7.0 fill.
  MatMul(a.data(), m, 0, b.data(), p, z.data());
  for (double v : z) EXPECT_EQ(v, 0.0);
  // Zero rows with a null output: the call must return without touching C.
  Gemm(false, false, 0, p, n, 1.0, a.data(), b.data(), 0.0, nullptr);
  // Odd lengths take the remainder loop.
  const double x[] = {1, 2, 3, 4, 5, 6, 7}, y[] = {7, 6, 5, 4, 3, 2, 1};
  // 1*7 + 2*6 + 3*5 + 4*4 + 5*3 + 6*2 + 7*1 = 84, exact in double.
  EXPECT_EQ(Dot(x, y, 7), 84.0);
  EXPECT_EQ(Dot(x, y, 0), 0.0);
}

}  // namespace
TEST_F(ProductsTest, SymmetricTimesReadsOneTriangleOfTheSymmetricFactor) {
  // A (4 x 4, row stride 6) symmetric, held in its triangle j >= i; the
  // other triangle and the padding hold values that must not be read.
  const int m = 4, lda = 6;
  const std::vector<double> sym = {2, 1, -1, 0.5, 1, 3, 0.25, 2, -1, 0.25, 4, 1, 0.5, 2, 1, 5};
  // The 1e6 fill stays in the padding columns and the lower triangle, so reading either gives an
  // error far beyond the tolerance.
  std::vector<double> a(m * lda, 1e6);
  for (int i = 0; i < m; ++i)
    for (int j = i; j < m; ++j) a[i * lda + j] = sym[i * m + j];
  // One column and three columns of the right factor.
  for (int p : {1, 3}) {
    std::vector<double> b(m * p), c(m * p, 99.0);
    for (int i = 0; i < m * p; ++i) b[i] = 0.5 * i - 1.25;
    SymmetricTimes(m, p, a.data(), lda, b.data(), c.data());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        double s = 0;
        for (int k = 0; k < m; ++k) s += sym[i * m + k] * b[k * p + j];
        EXPECT_NEAR(c[i * p + j], s, 1e-13) << p << " " << i << " " << j;
      }
  }
}

TEST_F(ProductsTest, GramUpdateIsTheSymmetricProduct) {
  // C = alpha A' A + beta C for A of 3 x 4, both triangles, from a symmetric C.
  const int k = 3, m = 4;
  // a is k x m row-major, so entry (i, j) of A'A is the sum over l of a[l][i] a[l][j].
  std::vector<double> a = {1, 2, 0, -1, 0.5, 3, 1, 2, -2, 1, 0.25, 4};
  std::vector<double> c(m * m), ref(m * m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) c[i * m + j] = 1.0 / (1 + i + j);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      double s = 0;
      for (int l = 0; l < k; ++l) s += a[l * m + i] * a[l * m + j];
      ref[i * m + j] = -0.5 * s + 2 * c[i * m + j];
    }
  GramUpdate(m, k, -0.5, a.data(), 2.0, c.data());
  for (int i = 0; i < m * m; ++i) EXPECT_NEAR(c[i], ref[i], 1e-14) << i;
}

}  // namespace yol::test

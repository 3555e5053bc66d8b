/*
 * Checks MatMul and MatMulTransposed against a triple-loop product, the upper-triangle form of
 * MatMulTransposed, and Dot at an odd length and at length zero.
 */
#include "engine/products.h"
#include "tests/support/CoreTest.h"

#include <vector>

namespace yol::test {
namespace {

using ProductsTest = CoreTest;

TEST_F(ProductsTest, ProductsMatchTheirDefinitions) {
  const int m = 3, n = 5, p = 4;
  std::vector<double> a(m * n), b(n * p), bt(p * n);
  for (int i = 0; i < m * n; ++i) a[i] = 0.1 * i - 0.7 + (i % 3) * 0.37;
  for (int i = 0; i < n * p; ++i) b[i] = 0.05 * i * i - 0.2 * i + 0.3;
  // bt is b laid out as p rows of n, so MatMulTransposed is handed the same product with its
  // second operand transposed.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) bt[j * n + i] = b[i * p + j];
  // ct starts at -99 so that any entry MatMulTransposed fails to write shows up as a mismatch.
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
  // The upper form leaves the lower triangle untouched.
  std::vector<double> u(m * m, -99.0);
  // a with itself gives the m×m product a·aᵀ; the trailing true asks for the upper form only.
  MatMulTransposed(a.data(), m, n, a.data(), m, u.data(), true);
  EXPECT_EQ(u[1 * m + 0], -99.0);
  // Entry (0,1) is exactly the dot product of rows 0 and 1 of a, hence the zero tolerance.
  EXPECT_NEAR(u[0 * m + 1], Dot(&a[0], &a[n], n), 0);
  // Odd lengths take the remainder loop.
  const double x[] = {1, 2, 3, 4, 5, 6, 7}, y[] = {7, 6, 5, 4, 3, 2, 1};
  // 1·7+2·6+3·5+4·4+5·3+6·2+7·1 = 7+12+15+16+15+12+7 = 84.
  EXPECT_EQ(Dot(x, y, 7), 84.0);
  EXPECT_EQ(Dot(x, y, 0), 0.0);
}

}  // namespace
}  // namespace yol::test

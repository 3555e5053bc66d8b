#include "numerics/ColumnDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace yol {
namespace {

std::vector<double> Uniform(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = U(gen);
  return v;
}

// The correlation of code point x with the field point (theta, z) summed
// in long double, the exponent taken whole.
long double Direct(const double* x, const double* theta, const double* z, const double* r, int k,
                   int q) {
  long double s = 0.0L;
  for (int l = 0; l < k; ++l) {
    const long double d = static_cast<long double>(x[l]) - (l < q ? theta[l] : z[l - q]);
    s += r[l] * d * d;
  }
  return std::exp(-s);
}

struct Case {
  int n, nf, k, q;
  double rscale;  // roughnesses on [0, rscale]: large ones take the exponents near underflow
};

// What a failure and the test list show of a case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "n " << c.n << ", nf " << c.nf << ", k " << c.k << ", q " << c.q << ", roughness up to "
      << c.rscale;
}
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return "n" + std::to_string(c.n) + "_nf" + std::to_string(c.nf) + "_k" + std::to_string(c.k) +
         "_q" + std::to_string(c.q) + "_r" + std::to_string(static_cast<int>(c.rscale));
}

class CrossKernelTest : public ::testing::TestWithParam<Case> {};

// Every entry against the whole exponent in extended precision, for several
// theta in turn (the first at the box's corner), with a row stride wider
// than the block and the entries outside the block untouched.
TEST_P(CrossKernelTest, AgreesWithTheWholeExponent) {
  const Case c = GetParam();
  const int d = c.k - c.q;
  const std::vector<double> x = Uniform(static_cast<size_t>(c.n) * c.k, 7);
  const std::vector<double> z = Uniform(static_cast<size_t>(c.nf) * d, 8);
  std::vector<double> r = Uniform(c.k, 9);
  for (double& v : r) v *= c.rscale;
  const ColumnDesign X(x.data(), c.n, c.k), Z(z.data(), c.nf, d);
  CrossKernel K;
  K.Set(X, Z, r.data());
  EXPECT_EQ(K.q, c.q);
  const size_t ld = c.nf + 3;
  std::vector<double> thetas = Uniform(static_cast<size_t>(4) * c.q, 10);
  for (int l = 0; l < c.q; ++l) thetas[l] = l % 2 == 0 ? 0.0 : 1.0;
  const double scale = 1.7;
  for (int t = 0; t < 4; ++t) {
    const double* theta = thetas.data() + t * c.q;
    std::vector<double> out(c.n * ld, -1.0);
    // Every other theta also into a transposed block, which must hold the
    // same values.
    const size_t ldt = c.n + 2;
    std::vector<double> outt(c.nf * ldt, -1.0);
    if (t % 2 == 0)
      K.Fill(theta, scale, out.data(), ld);
    else
      K.Fill(theta, scale, out.data(), ld, outt.data(), ldt);
    for (int f = 0; f < c.nf; ++f)
      for (size_t i = 0; i < ldt; ++i)
        if (t % 2 == 0 || i >= static_cast<size_t>(c.n))
          EXPECT_EQ(outt[f * ldt + i], -1.0);
        else
          EXPECT_EQ(outt[f * ldt + i], out[i * ld + f]);
    for (int i = 0; i < c.n; ++i) {
      for (int f = 0; f < c.nf; ++f) {
        const long double e =
            scale * Direct(x.data() + i * c.k, theta, z.data() + f * d, r.data(), c.k, c.q);
        const double got = out[i * ld + f];
        // Rounding of k terms of exponents up to rscale k, relative; below
        // the normal range only absolute.
        const double tol = 1e-15 * c.k * (1 + c.rscale * c.k);
        EXPECT_NEAR(got, static_cast<double>(e), tol * static_cast<double>(e) + 1e-300)
            << t << " " << i << " " << f;
      }
      for (size_t f = c.nf; f < ld; ++f) EXPECT_EQ(out[i * ld + f], -1.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrossKernelTest,
                         ::testing::Values(Case{1, 1, 2, 1, 1.0}, Case{5, 3, 3, 2, 2.0},
                                           Case{20, 7, 6, 1, 10.0}, Case{12, 4, 4, 4, 3.0},
                                           Case{9, 5, 3, 0, 3.0}, Case{30, 6, 8, 3, 60.0}),
                         CaseName);

// A kernel answers only for the designs and roughness values it was set from.
TEST(CrossKernel, MatchesOnlyItsOwnSetting) {
  const std::vector<double> x = Uniform(8, 1), z = Uniform(3, 2);
  std::vector<double> r = {1.0, 2.0};
  const ColumnDesign X(x.data(), 4, 2), Z(z.data(), 3, 1), Xother(x.data(), 4, 2);
  CrossKernel K;
  EXPECT_FALSE(K.Matches(X, Z, r.data()));
  K.Set(X, Z, r.data());
  EXPECT_TRUE(K.Matches(X, Z, r.data()));
  EXPECT_FALSE(K.Matches(Xother, Z, r.data()));
  EXPECT_FALSE(K.Matches(Z, X, r.data()));
  r[1] = std::nextafter(2.0, 3.0);
  EXPECT_FALSE(K.Matches(X, Z, r.data()));
  r[1] = 2.0;
  r[0] = 0.5;
  EXPECT_FALSE(K.Matches(X, Z, r.data()));
}

}  // namespace
}  // namespace yol

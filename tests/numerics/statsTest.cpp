#include "numerics/stats.h"

#include "numerics/random.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <limits>
#include <vector>

namespace yol::test {
namespace {

using StatsTest = CoreTest;

// ---------------------------------------------------------------- meanvar

TEST_F(StatsTest, MeanAndUnbiasedVariance) {
  struct Case {
    std::vector<double> x;
    double mean, var;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 2.5, 5.0 / 3.0},
      {{-3, 3}, 0.0, 18.0},
      {{2.5, 2.5, 2.5}, 2.5, 0.0},
      // a large common offset: the two-pass form keeps the spread exact
      {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1.0},
      {{1e15 + 2, 1e15 + 4, 1e15 + 6, 1e15 + 8}, 1e15 + 5, 20.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x.size());
    double mean = -1, var = -1;
    Stats().meanvar(c.x.data(), static_cast<int>(c.x.size()), &mean, &var);
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_NEAR(var, c.var, 1e-14 * std::max(1.0, c.var));
  }
}

TEST_F(StatsTest, MeanVarMatchesTheDirectFormulaOnARandomSample) {
  Random r;
  r.setseed(71);
  std::vector<double> x(1001);
  for (double& v : x) v = r.rnor(-4.0, 0.3);
  long double s = 0;
  for (double v : x) s += v;
  const long double m = s / x.size();
  long double ss = 0;
  for (double v : x) ss += (v - m) * (v - m);
  double mean, var;
  Stats().meanvar(x.data(), static_cast<int>(x.size()), &mean, &var);
  // Recursive summation of n values near -4 errs by at most (n - 1) eps
  // sum |x| ~ 4.4e-10, 4.4e-13 on the mean; the squares of the deviations
  // (about 0.09 each) by n eps sum d^2 ~ 1e-14 on the variance. Ten times
  // those; n - 1 in place of n moves the mean by 4e-3.
  EXPECT_NEAR(mean, static_cast<double>(m), 5e-12);
  EXPECT_NEAR(var, static_cast<double>(ss / (x.size() - 1)), 1e-13);
}

TEST_F(StatsTest, SingleValueHasVarianceZeroAndNoValuesGiveZeros) {
  const double one[] = {7.25};
  double mean = -1, var = -1;
  Stats().meanvar(one, 1, &mean, &var);
  EXPECT_EQ(mean, 7.25);
  EXPECT_EQ(var, 0.0);
  mean = var = -1;
  Stats().meanvar(nullptr, 0, &mean, &var);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(var, 0.0);
}

// ---------------------------------------------------------------- draws

TEST_F(StatsTest, RandomWalkProposalIsOneNormalAndLogRatioZero) {
  Random().setseed(100);
  const double expected = 2.0 + 0.5 * -0.78475878928640;
  double candidate = 0, logratio = 99;
  Stats().mhnorm(2.0, 0.5, &candidate, &logratio);
  EXPECT_NEAR(candidate, expected, 1e-12);
  EXPECT_EQ(logratio, 0.0);
  // The second proposal takes the cached partner deviate.
  logratio = -3;
  Stats().mhnorm(-1.0, 2.0, &candidate, &logratio);
  EXPECT_NEAR(candidate, -1.0 + 2.0 * -0.67121677875861, 1e-12);
  EXPECT_EQ(logratio, 0.0);
}

// A full, non-symmetric 3 x 3 matrix: every entry and its position matter.
const double kL[9] = {1.0, 0.5,  -0.25,  //
                      2.0, -1.0, 3.0,    //
                      0.1, 0.0,  4.0};
const double kMean[3] = {10.0, -20.0, 0.5};

// Replays the draws with fresh state: the expected z, then out = mean + L z.
void ExpectVector(const std::vector<double>& z_expected, const double* z, const double* out) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(z[i], z_expected[i]) << "z " << i;
    double e = kMean[i];
    for (int j = 0; j < 3; ++j) e += kL[3 * i + j] * z_expected[j];
    EXPECT_NEAR(out[i], e, 1e-13 * std::max(1.0, std::fabs(e))) << "out " << i;
  }
}

TEST_F(StatsTest, MultivariateNormalDrawsAllDeviatesFirstThenMultipliesTheWholeMatrix) {
  for (long seed : {1L, 100L, 4000L}) {
    SCOPED_TRACE(seed);
    ResetProcessState();
    Random r;
    r.setseed(seed);
    std::vector<double> z_expected(3);
    for (double& v : z_expected) v = r.rnor(0, 1);
    const double after = r.runi();
    ResetProcessState();
    r.setseed(seed);
    double out[3], z[3];
    Stats().rmultnor(kMean, kL, 3, out, z);
    ExpectVector(z_expected, z, out);
    // Three normals: a pair, its cached partner, then a new pair whose partner stays cached.
    EXPECT_EQ(ixxx1, 1);
    EXPECT_EQ(r.runi(), after);
  }
}

TEST_F(StatsTest, MultivariateStudentDrawsEachComponentWithItsOwnChiSquare) {
  const double df = 6.0;
  for (long seed : {1L, 100L, 4000L}) {
    SCOPED_TRACE(seed);
    ResetProcessState();
    Random r;
    r.setseed(seed);
    std::vector<double> z_expected(3);
    for (double& v : z_expected) {
      const double normal = r.rnor(0, 1);
      v = normal / std::sqrt(r.rchisq(df) / df);
    }
    const double after = r.runi();
    ResetProcessState();
    r.setseed(seed);
    double out[3], z[3];
    Stats().rmultt(kMean, kL, 3, out, z, df);
    ExpectVector(z_expected, z, out);
    EXPECT_EQ(r.runi(), after);
  }
}

// Sample covariance of out over many draws against scale L L^T.
void ExpectCovariance(bool student, double df, double scale) {
  const double L[4] = {0.0, 2.0,  // columns in permuted positions
                       1.5, -0.5};
  const double mean[2] = {1.0, -2.0};
  const int n = 100000;
  long double s[2] = {}, sxx[3] = {};
  std::vector<double> a(n), b(n);
  for (int k = 0; k < n; ++k) {
    double out[2], z[2];
    if (student)
      Stats().rmultt(mean, L, 2, out, z, df);
    else
      Stats().rmultnor(mean, L, 2, out, z);
    a[k] = out[0];
    b[k] = out[1];
    s[0] += out[0];
    s[1] += out[1];
  }
  const long double m0 = s[0] / n, m1 = s[1] / n;
  for (int k = 0; k < n; ++k) {
    sxx[0] += (a[k] - m0) * (a[k] - m0);
    sxx[1] += (a[k] - m0) * (b[k] - m1);
    sxx[2] += (b[k] - m1) * (b[k] - m1);
  }
  // L L^T = [[4, -1], [-1, 2.5]]
  const double cov[3] = {4.0 * scale, -1.0 * scale, 2.5 * scale};
  EXPECT_NEAR(static_cast<double>(m0), 1.0, 4 * std::sqrt(cov[0] / n));
  EXPECT_NEAR(static_cast<double>(m1), -2.0, 4 * std::sqrt(cov[2] / n));
  // Standard error of a sample covariance: sqrt((s_ii s_jj + s_ij^2) / n), wider for t tails.
  const double se[3] = {std::sqrt(2 * cov[0] * cov[0] / n),
                        std::sqrt((cov[0] * cov[2] + cov[1] * cov[1]) / n),
                        std::sqrt(2 * cov[2] * cov[2] / n)};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(static_cast<double>(sxx[i] / (n - 1)), cov[i], (student ? 6 : 4) * se[i]) << i;
}

TEST_F(StatsTest, MultivariateNormalHasCovarianceLLt) {
  Random().setseed(13);
  ExpectCovariance(false, 0, 1.0);
}

TEST_F(StatsTest, MultivariateStudentHasCovarianceScaledLLt) {
  Random().setseed(14);
  const double df = 12;
  ExpectCovariance(true, df, df / (df - 2));
}

// ---------------------------------------------------------------- normp

double UpperTail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

TEST_F(StatsTest, NormalIntegralAgreesWithErfcOverTheWholeLine) {
  Stats s;
  for (int i = -8000; i <= 8000; ++i) {
    const double x = i * 0.005;
    const double upper = UpperTail(x);
    const double lower = UpperTail(-x);
    ASSERT_NEAR(s.normp(x, false), upper, 1e-9) << x;
    ASSERT_NEAR(s.normp(x, true), lower, 1e-9) << x;
    // Where the tail is computed it holds its relative accuracy too.
    if (x > 0 && x <= 37.32 && upper > std::numeric_limits<double>::min()) {
      ASSERT_NEAR(s.normp(x, false) / upper, 1.0, 1e-9) << x;
    }
    if (x < 0 && x >= -37.32 && lower > std::numeric_limits<double>::min()) {
      ASSERT_NEAR(s.normp(x, true) / lower, 1.0, 1e-9) << x;
    }
  }
  for (double x : {1.28, std::nextafter(1.28, 2.0), 8.0, std::nextafter(8.0, 9.0), 37.32}) {
    EXPECT_NEAR(s.normp(x, false) / UpperTail(x), 1.0, 1e-9) << x;
    EXPECT_NEAR(s.normp(x, true), 1 - UpperTail(x), 1e-9) << x;
  }
}

TEST_F(StatsTest, NormalIntegralEdgeValues) {
  Stats s;
  EXPECT_EQ(s.normp(0, true), 0.5);
  EXPECT_EQ(s.normp(0, false), 0.5);
  EXPECT_EQ(s.normp(9, true), 1.0);
  EXPECT_NEAR(s.normp(9, false), 1.1285884059538e-19, 1e-28);
  EXPECT_EQ(s.normp(40, false), 0.0);
  EXPECT_EQ(s.normp(-40, true), 0.0);
  EXPECT_EQ(s.normp(-9, false), 1.0);
  EXPECT_EQ(s.normp(1e300, true), 1.0);
  EXPECT_EQ(s.normp(-std::numeric_limits<double>::infinity(), true), 0.0);
  for (double x : {0.3, 1.28, 2.0, 7.99, 8.5, 20.0, 37.0, 38.0})
    for (bool flag : {true, false}) {
      EXPECT_EQ(s.normp(-x, flag), s.normp(x, !flag)) << x;
    }
}

}  // namespace
}  // namespace yol::test

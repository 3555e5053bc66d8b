/*
 * Checks CorrExpectation's closed forms against composite Simpson quadrature, for expectations of
 * the Gaussian correlation factor exp(-r (x - a)^2) under a normal or a uniform law. E is the
 * factor's expectation, XE weights it by x, M is XE / E, D is the expectation of the product of
 * the factors at a and b, and U takes the expectation over the difference of two independent
 * draws. Further tests pin the far uniform tails, the laws fixed at their mean, zero roughness,
 * AddLogD's accumulation and Phi.
 */
#include "engine/expectations.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <functional>

namespace yol::test {
namespace {

const double kPi = 3.14159265358979323846;

// Composite Simpson rule with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n = 20000) {
  // The weights run 1, 4, 2, ..., 2, 4, 1 times h / 3, which needs n even; the default 20000 is
  // even.
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int k = 1; k < n; ++k) s += (k % 2 ? 4 : 2) * f(a + k * h);
  return s * h / 3;
}

// Normal laws use mu and v. Uniform laws integrate over lo and hi, and their mu and v are that
// law's moments: [0.1, 0.7] gives a mean of 0.4 and a variance of 0.6^2 / 12 = 0.03.
struct Law {
  const char* name;
  bool uniform;
  double mu, v, lo, hi;
};

// Expectation of f(X) under the law, by quadrature against its density.
double Expect(const Law& law, const std::function<double(double)>& f) {
  if (law.uniform)
    return Simpson(f, law.lo, law.hi) / (law.hi - law.lo);
  // Beyond 12 standard deviations the normal density is negligible, so the integration range is
  // cut off there.
  const double sd = std::sqrt(law.v);
  return Simpson(
      [&](double x) {
        return f(x) * std::exp(-(x - law.mu) * (x - law.mu) / (2 * law.v)) /
               std::sqrt(2 * kPi * law.v);
      },
      law.mu - 12 * sd, law.mu + 12 * sd);
}

// Expectation of f(X - X') for independent X, X': X - X' is normal with
// variance 2v, or triangular on [-w, w] for the uniform law.
double ExpectDifference(const Law& law, const std::function<double(double)>& f) {
  // The triangular density (w - |z|) / w^2 has a kink at 0, so each half is integrated apart to
  // keep Simpson's accuracy. For w = 0.6 the peak is 1 / 0.6.
  if (law.uniform) {
    const double w = law.hi - law.lo;
    return Simpson([&](double z) { return f(z) * (w - std::fabs(z)) / (w * w); }, -w, 0) +
           Simpson([&](double z) { return f(z) * (w - std::fabs(z)) / (w * w); }, 0, w);
  }
  // The difference of two independent normals has mean 0 and variance 2v; lo and hi are unused
  // here.
  return Expect({"", false, 0, 2 * law.v, 0, 0}, f);
}

CorrExpectation Make(const Law& law, double r) {
  return law.uniform ? CorrExpectation::Uniform(r, law.mu, law.lo, law.hi)
                     : CorrExpectation::Normal(r, law.mu, law.v);
}

// The tolerance is absolute, scaled by max(1, |expected|). That is loose for values below 1e-6, so
// those also get a relative check.
void ExpectClose(double value, double expected, const std::string& what) {
  EXPECT_NEAR(value, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
  if (expected != 0 && std::fabs(expected) < 1e-6) {
    EXPECT_NEAR(value / expected, 1.0, 1e-6) << what << " (relative)";
  }
}

using CorrExpectationTest = CoreTest;

TEST_F(CorrExpectationTest, FactorsAgreeWithQuadrature) {
  const Law laws[] = {
      {"normal narrow", false, 0.4, 0.01, 0, 0},
      {"normal wide", false, 0.3, 0.2, 0, 0},
      {"uniform part", true, 0.4, 0.03, 0.1, 0.7},
      {"uniform full", true, 0.5, 1.0 / 12, 0.0, 1.0},
  };
  for (const Law& law : laws) {
    // Values of a lie both inside and outside the laws' ranges, including -0.5 and 1.3.
    for (double r : {0.3, 3.0, 25.0}) {
      const CorrExpectation ce = Make(law, r);
      auto corr = [r](double x, double a) { return std::exp(-r * (x - a) * (x - a)); };
      for (double a : {-0.5, 0.2, 0.55, 1.3}) {
        const std::string what = std::string(law.name) + " r=" + std::to_string(r) +
                                 " a=" + std::to_string(a);
        const double e = Expect(law, [&](double x) { return corr(x, a); });
        ExpectClose(ce.E(a), e, what + " E");
        ExpectClose(std::exp(ce.LogE(a)), e, what + " LogE");
        const double xe = Expect(law, [&](double x) { return x * corr(x, a); });
        ExpectClose(ce.XE(a), xe, what + " XE");
        ExpectClose(ce.M(a), xe / e, what + " M");
        for (double b : {0.0, 0.35, 0.9}) {
          const double d = Expect(law, [&](double x) { return corr(x, a) * corr(x, b); });
          ExpectClose(ce.D(a, b), d, what + " b=" + std::to_string(b) + " D");
          ExpectClose(std::exp(ce.LogD(a, b)), d, what + " b=" + std::to_string(b) + " LogD");
        }
      }
      const double u = ExpectDifference(law, [r](double z) { return std::exp(-r * z * z); });
      ExpectClose(ce.U(), u, std::string(law.name) + " U");
    }
  }
}

TEST_F(CorrExpectationTest, UniformTailsKeepTheirDigits) {
  // Far below or above the range the factor is tiny; it is formed from the
  // tail that does not cancel.
  const Law law{"uniform", true, 0.4, 0.03, 0.1, 0.7};
  const double r = 3;
  const CorrExpectation ce = Make(law, r);
  // At a = 3.8 and r = 3, the exponent at the upper bound 0.7 is already -3 * 3.1^2 = -28.83, so
  // the factor is near 1e-13 and only a relative comparison means anything.
  for (double a : {-3.0, 3.8}) {
    const double lo = law.lo, hi = law.hi;
    const double e = Simpson([&](double x) { return std::exp(-r * (x - a) * (x - a)); }, lo, hi) /
                     (hi - lo);
    EXPECT_NEAR(ce.E(a) / e, 1.0, 1e-6) << a;
    EXPECT_NEAR(ce.LogE(a), std::log(e), 1e-6) << a;
    const double xe =
        Simpson([&](double x) { return x * std::exp(-r * (x - a) * (x - a)); }, lo, hi) / (hi - lo);
    EXPECT_NEAR(ce.M(a), xe / e, 1e-6) << a;
  }
  // So far out that the weight underflows, M is the nearer bound.
  EXPECT_DOUBLE_EQ(ce.M(60.0), 0.7);
  EXPECT_DOUBLE_EQ(ce.M(-60.0), 0.1);
}

// A zero variance, a zero or negative width and Fixed all act as a point mass at mu. The factors
// are then exact, and U is 1 because X - X' is 0.
TEST_F(CorrExpectationTest, DegenerateLawsAreFixedAtTheMean) {
  const double r = 2.5, mu = 0.3, a = 0.8, b = 0.1;
  const CorrExpectation cases[] = {
      CorrExpectation::Normal(r, mu, 0.0),
      CorrExpectation::Uniform(r, mu, 0.5, 0.5),   // zero width
      CorrExpectation::Uniform(r, mu, 0.6, 0.2),   // negative width
      CorrExpectation::Fixed(r, mu),
  };
  for (const CorrExpectation& ce : cases) {
    EXPECT_DOUBLE_EQ(ce.E(a), std::exp(-r * (a - mu) * (a - mu)));
    EXPECT_DOUBLE_EQ(ce.D(a, b), std::exp(-r * ((a - mu) * (a - mu) + (b - mu) * (b - mu))));
    EXPECT_DOUBLE_EQ(ce.LogE(a), -r * (a - mu) * (a - mu));
    EXPECT_DOUBLE_EQ(ce.LogD(a, b), -r * ((a - mu) * (a - mu) + (b - mu) * (b - mu)));
    EXPECT_DOUBLE_EQ(ce.U(), 1.0);
    EXPECT_DOUBLE_EQ(ce.M(a), mu);
    EXPECT_DOUBLE_EQ(ce.XE(a), mu * ce.E(a));
  }
  EXPECT_EQ(CorrExpectation::Uniform(r, mu, 0.5, 0.5).kind(), CorrExpectation::Kind::kFixed);
}

// With r = 0 every factor is exp(0) = 1, and M reduces to the law's mean.
TEST_F(CorrExpectationTest, ZeroRoughnessMakesEveryFactorOne) {
  for (const CorrExpectation& ce :
       {CorrExpectation::Normal(0, 0.4, 0.1), CorrExpectation::Uniform(0, 0.5, 0.2, 0.8)}) {
    EXPECT_DOUBLE_EQ(ce.E(0.9), 1.0);
    EXPECT_DOUBLE_EQ(ce.D(0.9, 0.1), 1.0);
    EXPECT_DOUBLE_EQ(ce.LogE(0.9), 0.0);
    EXPECT_DOUBLE_EQ(ce.LogD(0.9, 0.1), 0.0);
    EXPECT_DOUBLE_EQ(ce.U(), 1.0);
    EXPECT_DOUBLE_EQ(ce.M(0.9), ce.mean());
  }
}

TEST_F(CorrExpectationTest, AddLogDAddsLogDToEachEntry) {
  const double b[] = {-0.4, 0.0, 0.35, 0.9, 1.6};
  for (const CorrExpectation& ce :
       {CorrExpectation::Normal(2.0, 0.4, 0.05), CorrExpectation::Uniform(2.0, 0.4, 0.1, 0.7),
        CorrExpectation::Fixed(2.0, 0.4)}) {
    // The entries start nonzero, so the check shows that AddLogD adds to out rather than
    // overwriting it.
    double out[5] = {1.0, -2.0, 0.5, 0.0, 3.0};
    const double start[5] = {1.0, -2.0, 0.5, 0.0, 3.0};
    ce.AddLogD(0.2, b, 5, out);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out[i], start[i] + ce.LogD(0.2, b[i])) << i;
  }
}

TEST_F(CorrExpectationTest, PhiIsTheLowerTail) {
  EXPECT_DOUBLE_EQ(Phi(0), 0.5);
  // The normal integral is good to about 1e-11.
  EXPECT_NEAR(Phi(1.0), 0.5 * std::erfc(-1.0 / std::sqrt(2.0)), 1e-10);
  EXPECT_NEAR(Phi(-2.5), 0.5 * std::erfc(2.5 / std::sqrt(2.0)), 1e-10);
}

}  // namespace
}  // namespace yol::test

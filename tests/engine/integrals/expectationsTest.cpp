#include "engine/integrals/expectations.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace yol::test {
namespace {

const double kPi = 3.14159265358979323846;

// Composite Simpson rule with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n = 20000) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int k = 1; k < n; ++k) s += (k % 2 ? 4 : 2) * f(a + k * h);
  return s * h / 3;
}

struct Law {
  const char* name;
  bool uniform;
  double mu, v, lo, hi;
};

// Expectation of f(X) under the law, by quadrature against its density.
double Expect(const Law& law, const std::function<double(double)>& f) {
  if (law.uniform) return Simpson(f, law.lo, law.hi) / (law.hi - law.lo);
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
  if (law.uniform) {
    const double w = law.hi - law.lo;
    return Simpson([&](double z) { return f(z) * (w - std::fabs(z)) / (w * w); }, -w, 0) +
           Simpson([&](double z) { return f(z) * (w - std::fabs(z)) / (w * w); }, 0, w);
  }
  return Expect({"", false, 0, 2 * law.v, 0, 0}, f);
}

CorrExpectation Make(const Law& law, double r) {
  return law.uniform ? CorrExpectation::Uniform(r, law.mu, law.lo, law.hi)
                     : CorrExpectation::Normal(r, law.mu, law.v);
}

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
    for (double r : {0.3, 3.0, 25.0}) {
      const CorrExpectation ce = Make(law, r);
      auto corr = [r](double x, double a) { return std::exp(-r * (x - a) * (x - a)); };
      for (double a : {-0.5, 0.2, 0.55, 1.3}) {
        const std::string what =
            std::string(law.name) + " r=" + std::to_string(r) + " a=" + std::to_string(a);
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
  for (double a : {-3.0, 3.8}) {
    const double lo = law.lo, hi = law.hi;
    const double e =
        Simpson([&](double x) { return std::exp(-r * (x - a) * (x - a)); }, lo, hi) / (hi - lo);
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

TEST_F(CorrExpectationTest, DegenerateLawsAreFixedAtTheMean) {
  const double r = 2.5, mu = 0.3, a = 0.8, b = 0.1;
  const CorrExpectation cases[] = {
      CorrExpectation::Normal(r, mu, 0.0),
      CorrExpectation::Uniform(r, mu, 0.5, 0.5),  // zero width
      CorrExpectation::Uniform(r, mu, 0.6, 0.2),  // negative width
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
    double out[5] = {1.0, -2.0, 0.5, 0.0, 3.0};
    const double start[5] = {1.0, -2.0, 0.5, 0.0, 3.0};
    ce.AddLogD(0.2, b, 5, out);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out[i], start[i] + ce.LogD(0.2, b[i])) << i;
  }
}

TEST_F(CorrExpectationTest, LogRatioTriangleHoldsLogRatioOfEveryPairInColumnOrder) {
  // Points inside, at the ends of and beyond the range, spaced so that both
  // the narrow series and the closed forms of the uniform law are taken;
  // every entry at its place of the triangle, to the bit.
  const std::vector<double> x = {0.05, 0.3, 0.3, 0.52, 0.7, 0.95, 1.4, -0.6};
  const int n = static_cast<int>(x.size());
  for (const CorrExpectation& ce :
       {CorrExpectation::Uniform(0.8, 0.4, 0.1, 0.7), CorrExpectation::Uniform(30.0, 0.5, 0.0, 1.0),
        CorrExpectation::Uniform(2.0, 0.5, 0.0, 1.0), CorrExpectation::Normal(2.0, 0.4, 0.05),
        CorrExpectation::Fixed(2.0, 0.4)}) {
    // The points as one input of a design of three inputs (stride 3).
    std::vector<double> design(3 * n, 9.0);
    for (int i = 0; i < n; ++i) design[3 * i + 1] = x[i];
    std::vector<double> out(n * (n + 1) / 2 + 1, -7.0);
    ce.LogRatioTriangle(design.data() + 1, 3, n, out.data());
    int at = 0;
    for (int a = 0; a < n; ++a)
      for (int b = a; b < n; ++b, ++at)
        EXPECT_EQ(out[at], ce.LogRatio(x[a], x[b])) << a << " " << b;
    EXPECT_EQ(out.back(), -7.0);  // nothing written beyond the triangle
  }
}

// The long double triangle formed by blocks of columns, in any order, is
// the whole triangle to the bit, each block writing only its own columns.
TEST_F(CorrExpectationTest, LongDoubleTriangleByBlocksOfColumnsIsTheWholeTriangle) {
  const std::vector<double> x = {0.05, 0.3, 0.3, 0.52, 0.7, 0.95, 1.4, -0.6, 0.11};
  const int n = static_cast<int>(x.size()), packed = n * (n + 1) / 2;
  for (int k = 0; k <= n; ++k)
    EXPECT_EQ(CorrExpectation::TriangleColumnStart(n, k), k * n - k * (k - 1) / 2) << k;
  EXPECT_EQ(CorrExpectation::TriangleColumnStart(n, n), packed);
  for (const CorrExpectation& ce :
       {CorrExpectation::Uniform(0.8, 0.4, 0.1, 0.7), CorrExpectation::Uniform(30.0, 0.5, 0.0, 1.0),
        CorrExpectation::Normal(2.0, 0.4, 0.05), CorrExpectation::Fixed(2.0, 0.4)}) {
    std::vector<long double> whole(packed);
    ce.LogRatioTriangle(x.data(), 1, n, whole.data());
    for (const int block : {1, 2, 4, 9}) {
      std::vector<long double> pieces(packed + 1, -7.0L);
      for (int first = (n - 1) / block * block; first >= 0; first -= block) {
        const int last = std::min(n, first + block);
        ce.LogRatioTriangle(x.data(), 1, n, pieces.data(), first, last);
        // Nothing before the block's columns is written yet.
        if (first > 0) {
          EXPECT_EQ(pieces[CorrExpectation::TriangleColumnStart(n, first) - 1], -7.0L);
        }
      }
      for (int a = 0; a < packed; ++a) EXPECT_EQ(pieces[a], whole[a]) << block << " " << a;
      EXPECT_EQ(pieces.back(), -7.0L);
    }
  }
}

TEST_F(CorrExpectationTest, PhiIsTheLowerTail) {
  // Against erfc in long double. In double the argument x / sqrt(2) carries
  // about 2 eps of relative error, which erfc(z) amplifies by
  // |z erfc'(z) / erfc(z)|: 0.3 at z = -0.7, 7 at z = 1.8 and 2 z^2 = 900 at
  // z = 21.2, so Phi keeps about 4e-16, 2e-15 and 2e-13 relative there. The
  // bounds hold ten times that; the other tail or a missing factor misses by
  // orders of magnitude.
  EXPECT_DOUBLE_EQ(Phi(0), 0.5);
  struct Case {
    double x, bound;
  } cases[] = {{1.0, 4e-15}, {-2.5, 2e-14}, {-30, 2e-12}};
  for (const Case& c : cases) {
    const long double ref = 0.5L * std::erfc(-static_cast<long double>(c.x) / std::sqrt(2.0L));
    EXPECT_NEAR(static_cast<double>(Phi(c.x) / ref), 1.0, c.bound) << c.x;
  }
  // Far in the lower tail the value keeps its digits instead of 0.
  EXPECT_NEAR(Phi(-30) / 4.906713927148187e-198, 1.0, 2e-12);
}

// Gauss-Legendre (8 points on each of 64 panels) in long double of g over
// [a, b]: good to about 1e-18 relative for the smooth integrands here.
long double GaussLegendre(const std::function<long double(long double)>& g, long double a,
                          long double b) {
  static const long double x[4] = {0.1834346424956498049394761L, 0.5255324099163289858177390L,
                                   0.7966664774136267395915539L, 0.9602898564975362316835609L};
  static const long double w[4] = {0.3626837833783619829651504L, 0.3137066458778872873379622L,
                                   0.2223810344533744705443560L, 0.1012285362903762591525314L};
  const int panels = 64;
  const long double h = (b - a) / panels;
  long double s = 0;
  for (int p = 0; p < panels; ++p) {
    const long double c = a + (p + 0.5L) * h, r = h / 2;
    for (int k = 0; k < 4; ++k) s += w[k] * r * (g(c - r * x[k]) + g(c + r * x[k]));
  }
  return s;
}

TEST_F(CorrExpectationTest, NormalProbabilityOfAnIntervalKeepsItsDigitsAtAnyWidth) {
  // P(a < Z <= b) against the integral of the density in long double: a few
  // ulps relative whether the interval is wide, narrow, in a tail, or
  // straddles zero.
  const double pi = 3.14159265358979323846;
  struct Case {
    double a, b;
  } cases[] = {{-1, 2},           {0.3, 0.30001}, {5, 5 + 1e-7}, {-7, -6.99}, {10, 12},
               {-0.1, 0.2},       {1e-9, 2e-9},   {-3, -2.9999}, {2, 2.5},    {-0.4, -1e-12},
               {0.5, 0.5 + 1e-4}, {-8, 8},        {4, 30},       {-12, -10}};
  // In double, the tails erfc(|x| / sqrt(2)) and exp(-m^2 / 2) of the
  // narrow form amplify the argument's rounding (about 2 eps relative) by
  // about x^2 at the end nearer zero (m = that end's distance, 0 for a range
  // across zero), and the difference of two tails loses up to a factor 2
  // more; a few eps of the sum and the division are added. Ten times that.
  const double eps = std::numeric_limits<double>::epsilon();
  for (const Case& cs : cases) {
    const long double ref =
        GaussLegendre([](long double x) { return std::exp(-x * x / 2); }, cs.a, cs.b) /
        std::sqrt(2 * static_cast<long double>(pi));
    const double m = cs.a * cs.b > 0 ? std::min(std::fabs(cs.a), std::fabs(cs.b)) : 0.0;
    EXPECT_NEAR(static_cast<double>(PhiBetween(cs.a, cs.b) / ref), 1.0, 10 * eps * (4 + 2 * m * m))
        << cs.a << " " << cs.b;
  }
  EXPECT_EQ(PhiBetween(0.5, 0.5), 0.0);
  EXPECT_EQ(PhiBetween(0.6, 0.5), 0.0);
}

TEST_F(CorrExpectationTest, NarrowUniformRangesKeepEveryDifferenceToRounding) {
  // Uniform X on ranges of width w about 0.4: E, U - 1, M - mu and log(D / (E
  // E)), whose differences vanish like w or w^2, against the same integrals
  // in long double with X = mu + w xi and every small difference formed by
  // expm1 (so the reference keeps its digits too).
  for (double w : {1.0, 0.1, 1e-3, 1e-5, 1e-7}) {
    for (double r : {0.5, 20.0}) {
      const double lo = 0.4 - w / 2, hi = 0.4 + w / 2;
      const long double wl = static_cast<long double>(hi) - lo, mu = 0.5L * (lo + hi);
      const CorrExpectation ce = CorrExpectation::Uniform(r, 0.5 * (lo + hi), lo, hi);
      // exp(-r (X - a)^2) - exp(-r (mu - a)^2) relative to the latter.
      auto rel = [&](long double a, long double xi) {
        const long double d0 = mu - a, x = wl * xi;
        return std::expm1(-r * (2 * d0 * x + x * x));
      };
      auto mean = [&](const std::function<long double(long double)>& g) {
        return GaussLegendre(g, -0.5L, 0.5L);
      };
      for (double a : {0.9, 0.41, 0.1}) {
        const std::string what =
            "w=" + std::to_string(w) + " r=" + std::to_string(r) + " a=" + std::to_string(a);
        const long double base = std::exp(-r * (mu - a) * (mu - a));
        const long double ea = mean([&](long double xi) { return rel(a, xi); });
        EXPECT_NEAR(static_cast<double>(ce.E(a) / (base * (1 + ea))), 1.0, 1e-14) << what;
        // E xi = 0 exactly: only the weighted part is integrated.
        const long double xa = mean([&](long double xi) { return xi * rel(a, xi); });
        const long double shift = wl * xa / (1 + ea);
        EXPECT_NEAR(static_cast<double>(ce.MeanShift(a) / shift), 1.0, 1e-13) << what;
        EXPECT_NEAR(ce.M(a), static_cast<double>(mu + shift), 1e-15) << what;
        for (double b : {0.1, 0.45}) {
          const long double eb = mean([&](long double xi) { return rel(b, xi); });
          const long double cov =
              mean([&](long double xi) { return rel(a, xi) * rel(b, xi); }) - ea * eb;
          const long double ratio = std::log1p(cov / ((1 + ea) * (1 + eb)));
          // Against the covariance scale: absolute to rounding of r^2 w^2.
          EXPECT_NEAR(ce.LogRatio(a, b), static_cast<double>(ratio),
                      1e-14 * std::max(1e-300, static_cast<double>(std::fabs(ratio))) +
                          1e-15 * r * r * w * w)
              << what << " b=" << b;
        }
      }
      // U - 1 = E expm1(-r w^2 s^2), s = xi - xi'.
      const long double um1 = GaussLegendre(
          [&](long double s) { return 2 * (1 - std::fabs(s)) * std::expm1(-r * wl * wl * s * s); },
          0.0L, 1.0L);
      EXPECT_NEAR(static_cast<double>(ce.Um1() / um1), 1.0, 1e-13) << w << " " << r;
      EXPECT_NEAR(ce.U(), static_cast<double>(1 + um1), 1e-15) << w << " " << r;
    }
  }
  // The normal law: log(D / (E E)) in closed form against its definition.
  const CorrExpectation n = CorrExpectation::Normal(3.0, 0.4, 0.02);
  for (double a : {0.1, 0.5})
    for (double b : {0.2, 0.9})
      EXPECT_NEAR(n.LogRatio(a, b), n.LogD(a, b) - n.LogE(a) - n.LogE(b), 1e-14);
  EXPECT_NEAR(n.Um1(), n.U() - 1, 1e-15);
  EXPECT_NEAR(n.MeanShift(0.7), n.M(0.7) - 0.4, 1e-15);
}

// The laws of the long double tables: narrow and wide uniform ranges (beta =
// r w^2 from 1e-8 to 45, the narrow series' edge at 2), and normal laws.
struct TableLaw {
  const char* name;
  bool uniform;
  double r, mu, v, lo, hi;
};
const TableLaw kTableLaws[] = {{"uniform beta 1e-8", true, 1.0, 0.50005, 0, 0.5, 0.5001},
                               {"uniform beta 0.12", true, 3.0, 0.2, 0, 0.1, 0.3},
                               {"uniform beta 0.4", true, 10.0, 0.1, 0, 0.0, 0.2},
                               {"uniform beta 2", true, 2.0, 0.5, 0, 0.0, 1.0},
                               {"uniform beta 2 about 0", true, 0.5, 0.0, 0, -1.0, 1.0},
                               {"uniform beta 1.2", true, 0.3, 2.0, 0, 1.0, 3.0},
                               {"uniform beta 45", true, 5.0, 1.5, 0, 0.0, 3.0},
                               {"uniform almost no roughness", true, 1e-6, 0.5, 0, 0.0, 1.0},
                               {"uniform narrow far from 0", true, 40.0, -3.0, 0, -3.01, -2.99},
                               {"normal", false, 1.0, 0.5, 0.01, 0.5, 0.5},
                               {"normal wide", false, 20.0, -1.0, 0.3, -1.0, -1.0}};
const double kTablePoints[] = {-4.0, -3.0,    -1.0, 0.0, 0.05, 0.1, 0.2, 0.25, 0.3,
                               0.5,  0.50005, 0.7,  1.0, 1.5,  2.0, 2.9, 3.0,  8.0};

// Gauss-Legendre as above on panels of [-1/2, 1/2] as many as the integrand
// exp(s xi) of steepness s needs to stay exact to long double rounding
// (s h / 2 at most 1/8 a panel of width h).
long double MeanOverUnit(const std::function<long double(long double)>& g, long double s) {
  static const long double x[4] = {0.1834346424956498049394761L, 0.5255324099163289858177390L,
                                   0.7966664774136267395915539L, 0.9602898564975362316835609L};
  static const long double w[4] = {0.3626837833783619829651504L, 0.3137066458778872873379622L,
                                   0.2223810344533744705443560L, 0.1012285362903762591525314L};
  const int panels = 64 + static_cast<int>(4 * std::fabs(s));
  const long double h = 1.0L / panels;
  long double sum = 0;
  for (int p = 0; p < panels; ++p) {
    const long double c = -0.5L + (p + 0.5L) * h, r = h / 2;
    for (int k = 0; k < 4; ++k) sum += w[k] * r * (g(c - r * x[k]) + g(c + r * x[k]));
  }
  return sum;
}

// E(a) and log(D(a, b) / (E(a) E(b))) of a law in long double, independent
// of the engine's forms. The uniform law by quadrature in X = mid + w xi
// (mid and w from the bounds in long double) of P_a(xi) = exp(-r (X - a)^2)
// / exp(-r (mid - a)^2): E(a) = exp(-r (mid - a)^2) E P_a and the log ratio
// log(E[P_a P_b] / (E P_a E P_b)), where P_a varies little from the
// covariance of P_a - 1 and P_b - 1 (as in the test above, every small
// difference by expm1). The normal law by its closed forms.
struct LongReference {
  const TableLaw& law;
  long double Mid() const { return 0.5L * (static_cast<long double>(law.lo) + law.hi); }
  long double Width() const { return static_cast<long double>(law.hi) - law.lo; }
  long double E(long double a) const {
    const long double r = law.r, mu = law.mu;
    if (!law.uniform) {
      const long double s2 = 1 + 2 * r * law.v;
      return std::exp(-r * (a - mu) * (a - mu) / s2) / std::sqrt(s2);
    }
    const long double d0 = Mid() - a;
    return std::exp(-r * d0 * d0) * (1 + MeanOverUnit(Rel(a), Steep(a)));
  }
  long double LogRatio(long double a, long double b) const {
    const long double r = law.r, mu = law.mu;
    if (!law.uniform) {
      const long double s2 = 1 + 2 * r * law.v, s4 = 1 + 4 * r * law.v, ab = (a + b) / 2;
      const long double logd =
          -r * ((a - b) * (a - b) / 2 + 2 * (ab - mu) * (ab - mu) / s4) - 0.5L * std::log(s4);
      auto loge = [&](long double z) {
        return -r * (z - mu) * (z - mu) / s2 - 0.5L * std::log(s2);
      };
      return logd - loge(a) - loge(b);
    }
    const auto ra = Rel(a), rb = Rel(b);
    const long double s = Steep(a) + Steep(b);
    const long double ea = MeanOverUnit(ra, s), eb = MeanOverUnit(rb, s);
    const long double pab =
        MeanOverUnit([&](long double xi) { return (1 + ra(xi)) * (1 + rb(xi)); }, s);
    if (s > 4) return std::log(pab / ((1 + ea) * (1 + eb)));
    const long double cov =
        MeanOverUnit([&](long double xi) { return ra(xi) * rb(xi); }, s) - ea * eb;
    return std::log1p(cov / ((1 + ea) * (1 + eb)));
  }
  // P_a(xi) - 1.
  std::function<long double(long double)> Rel(long double a) const {
    const long double r = law.r, w = Width(), d0 = Mid() - a;
    return [=](long double xi) { return std::expm1(-r * (2 * d0 * w * xi + w * w * xi * xi)); };
  }
  // The largest slope of log P_a over the range.
  long double Steep(long double a) const {
    const long double w = Width();
    return law.r * (2 * std::fabs(Mid() - a) * w + w * w);
  }
};

// The long double paths (E and the triangle of log ratios that the variance
// shares take) keep digits beyond a double's: against the long double
// references at the points, far outside the ranges too. The rounding of E
// is relative to its exponent, of size |log E|; the triangle's value is a
// difference of logarithms of size up to |log E(a)| + |log E(b)|, to which
// its rounding is relative. Measured: at most 7e-19 of those sizes, where a
// double path gives some 1e-16. The quadrature holds its own digits where
// the integrand's exponent spans less than 100 across the range.
TEST(CorrExpectationLongDouble, ExtendedFactorsAndTrianglesKeepTheirDigits) {
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended long double";
  const int np = sizeof kTablePoints / sizeof kTablePoints[0];
  const double tol = 1e-17;
  for (const TableLaw& law : kTableLaws) {
    SCOPED_TRACE(law.name);
    const CorrExpectation e = law.uniform ? CorrExpectation::Uniform(law.r, law.mu, law.lo, law.hi)
                                          : CorrExpectation::Normal(law.r, law.mu, law.v);
    const LongReference ref{law};
    std::vector<long double> tri(static_cast<size_t>(np) * (np + 1) / 2);
    e.LogRatioTriangle(kTablePoints, 1, np, tri.data());
    std::vector<long double> logE(np);
    for (int i = 0; i < np; ++i) {
      const long double E = ref.E(kTablePoints[i]);
      logE[i] = std::log(E);
      EXPECT_LT(std::fabs(e.EExtended(kTablePoints[i]) / E - 1) / (1 + std::fabs(logE[i])), tol)
          << kTablePoints[i];
    }
    int at = 0;
    for (int i = 0; i < np; ++i)
      for (int j = i; j < np; ++j, ++at) {
        if (law.uniform && ref.Steep(kTablePoints[i]) + ref.Steep(kTablePoints[j]) > 100) continue;
        const long double want = ref.LogRatio(kTablePoints[i], kTablePoints[j]);
        const long double scale = std::fabs(want) + std::fabs(logE[i]) + std::fabs(logE[j]) + 1;
        EXPECT_LT(std::fabs(tri[at] - want) / scale, tol)
            << kTablePoints[i] << " " << kTablePoints[j];
      }
  }
}

}  // namespace
}  // namespace yol::test

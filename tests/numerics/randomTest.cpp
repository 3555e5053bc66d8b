/*
 * Checks that yol's uniform stream and the Random draws built on it (runi, rnor, rgamma, rexp,
 * runii, rchisq, rstudent) match the C library's drand48 stream and reference algorithms fed from
 * that stream, both value for value and in how many uniforms each draw takes. CUniforms and
 * CSource replay the C stream. Consumed finds yol's next value in that replay to count the
 * uniforms a draw used. SampleMoments backs the distribution checks. Every Random object shares
 * one process-wide stream and one cached normal deviate (ixxx1 as flag, rxxx1 as value), so tests
 * call ResetProcessState wherever a leftover cache would change the count.
 */
#include "numerics/random.h"

#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace yol::test {
namespace {

using RandomTest = CoreTest;

// The first n values of the C library's stream after ::srand48(seed).
std::vector<double> CUniforms(long seed, int n) {
  ::srand48(seed);
  // Reseeding here moves the C library's global stream, so any CSource made earlier loses its
  // place.
  std::vector<double> u(n);
  for (double& v : u) v = ::drand48();
  return u;
}

// Number of uniforms that draw() takes from the stream after yol::srand48(seed):
// the stream's next value is located in a replay of the C library's stream.
int Consumed(long seed, const std::function<void()>& draw) {
  // Example: if draw takes two uniforms, the next yol value equals the C stream's third value,
  // found at k = 2; -1 means it was not among the first 100000.
  yol::srand48(seed);
  draw();
  const double after = yol::drand48();
  ::srand48(seed);
  for (int k = 0; k < 100000; ++k)
    if (::drand48() == after) return k;
  return -1;
}

// Reads uniforms from the C library's stream and counts them.
struct CSource {
  // Reseeds the shared C stream, so only the most recently built CSource reads the sequence it was
  // seeded for.
  explicit CSource(long seed) { ::srand48(seed); }
  double operator()() {
    ++count;
    return ::drand48();
  }
  int count = 0;
};

// Sample mean and variance, in long double.
struct Moments {
  double mean, var;
};
// The variance divides by n - 1 (unbiased); callers pass tens of thousands of values.
Moments SampleMoments(const std::vector<double>& x) {
  long double s = 0;
  for (double v : x) s += v;
  const long double m = s / x.size();
  long double ss = 0;
  for (double v : x) ss += (v - m) * (v - m);
  return {static_cast<double>(m), static_cast<double>(ss / (x.size() - 1))};
}

// ---------------------------------------------------------------- the stream

TEST_F(RandomTest, StreamMatchesTheCLibraryAfterTheSameSeed) {
  // Negative seeds and seeds wider than 32 bits test how the seed is cut to the state's width.
  const long seeds[] = {0,
                        1,
                        -1,
                        100,
                        4000,
                        -4000,
                        65535,
                        65536,
                        123456789,
                        INT_MAX,
                        INT_MIN,
                        LONG_MAX,
                        LONG_MIN,
                        0x123456789ABL,
                        -0x10000000001L,
                        0xFFFFFFFFL};
  for (long seed : seeds) {
    SCOPED_TRACE(seed);
    const std::vector<double> expected = CUniforms(seed, 5000);
    yol::srand48(seed);
    int mismatches = 0;
    for (double e : expected) {
      const double u = yol::drand48();
      if (u != e) ++mismatches;
      // Every draw must lie in [0, 1).
      ASSERT_GE(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(RandomTest, UnseededStreamStartsWhereTheCLibraryStarts) {
  // seed48 takes the 48-bit state low word first; this sets the C library to the start it uses
  // when never seeded.
  unsigned short start[3] = {0x330E, 0xABCD, 0x1234};
  ::seed48(start);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(yol::drand48(), ::drand48()) << "draw " << i;
}

TEST_F(RandomTest, KnownValuesAfterSeedingAndWithoutSeeding) {
  // The same constant reappears after ResetProcessState, showing the reset restores the unseeded
  // start.
  EXPECT_NEAR(Random().runi(), 0.396464773760275, 1e-15);
  struct Case {
    int seed;
    double u[4];
  };
  const Case cases[] = {
      {100, {0.251058902665140, 0.208948404851498, 0.940927909958315, 0.422545538839536}},
      {4000, {0.380062698460282, 0.111758955146314, 0.878621829013479, 0.953677699525493}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    Random r;
    EXPECT_EQ(r.setseed(c.seed), 1);
    for (double e : c.u) EXPECT_NEAR(r.runi(), e, 1e-15);
  }
}

TEST_F(RandomTest, SeedKeepsOnlyTheLow32Bits) {
  const long base = 987654321L;
  yol::srand48(base);
  const double first = yol::drand48();
  const double second = yol::drand48();
  // Each added value has zero low 32 bits, so the seed's low 32 bits, and with them the stream,
  // must stay the same.
  for (long high : {1L << 32, -(1L << 32), 0x7FFF00000000L}) {
    yol::srand48(base + high);
    EXPECT_EQ(yol::drand48(), first);
    EXPECT_EQ(yol::drand48(), second);
  }
}

TEST_F(RandomTest, AllRandomObjectsDrawFromOneStream) {
  const std::vector<double> expected = CUniforms(77, 4);
  // Seeding one object moves the stream for all, and interleaved calls from different objects take
  // consecutive values.
  Random first, second;
  first.setseed(77);
  EXPECT_EQ(second.runi(), expected[0]);
  EXPECT_EQ(first.runi(), expected[1]);
  EXPECT_EQ(Random().runi(), expected[2]);
  EXPECT_EQ(yol::drand48(), expected[3]);
}

TEST_F(RandomTest, StateResetRestoresTheStartAndEmptiesTheCache) {
  Random r;
  r.setseed(5);
  r.rnor(0, 1);
  // rnor makes a pair of deviates and caches one; the reset must clear that flag.
  ASSERT_EQ(ixxx1, 1);
  ResetProcessState();
  EXPECT_EQ(ixxx1, 0);
  EXPECT_NEAR(r.runi(), 0.396464773760275, 1e-15);
}

// ---------------------------------------------------------------- normal

TEST_F(RandomTest, NormalAfterSeedHundredAndItsCachedPartner) {
  Random r;
  r.setseed(100);
  EXPECT_NEAR(r.rnor(0, 1), -0.78475878928640, 1e-12);
  EXPECT_EQ(ixxx1, 1);
  EXPECT_NEAR(rxxx1, -0.67121677875861, 1e-12);
  const double cached = rxxx1;
  // The cached deviate is standard: the next call scales it with its own mean and sd.
  const double next = CUniforms(100, 3)[2];
  // Exact equality: the cached standard deviate is scaled by this call's mean and sd, not the
  // first call's.
  EXPECT_EQ(r.rnor(5.0, 2.0), 5.0 + 2.0 * cached);
  EXPECT_EQ(ixxx1, 0);
  EXPECT_EQ(r.runi(), next);  // the cached deviate drew nothing
}

TEST_F(RandomTest, ReseedingDoesNotEmptyTheNormalCache) {
  Random r;
  r.setseed(100);
  const double first = r.rnor(0, 1);
  const double cached = rxxx1;
  // Reseeding leaves ixxx1 set, so the next rnor returns the cached deviate instead of drawing.
  r.setseed(100);
  const double second = r.rnor(0, 1);
  EXPECT_EQ(second, cached);
  EXPECT_NE(second, first);
  // The stream itself was reseeded: the next pair is the first pair again.
  EXPECT_EQ(r.rnor(0, 1), first);
}

// Reference polar method over the C library's uniforms.
struct PolarPair {
  double returned, cached;
};
// Polar method: s must lie in (0, 1]; s > 0 keeps log(0) out. The second coordinate is returned
// and the first cached, which is the order yol must follow.
PolarPair ReferencePolar(CSource& u) {
  for (;;) {
    const double v1 = 2 * u() - 1;
    const double v2 = 2 * u() - 1;
    const double s = v1 * v1 + v2 * v2;
    if (s > 0 && s <= 1) {
      const double f = std::sqrt(-2 * std::log(s) / s);
      return {v2 * f, v1 * f};
    }
  }
}

TEST_F(RandomTest, NormalRejectsPairsOutsideTheUnitDiscAndDrawsInPairs) {
  int rejected = 0;
  for (long seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    CSource u(seed);
    const PolarPair ref = ReferencePolar(u);
    // More than two uniforms means at least one pair fell outside the disc.
    rejected += u.count > 2;
    // Clears the cache so rnor draws a fresh pair instead of returning a leftover deviate.
    ResetProcessState();
    Random r;
    r.setseed(seed);
    EXPECT_NEAR(r.rnor(1.5, 3.0), 1.5 + 3.0 * ref.returned, 1e-13);
    EXPECT_NEAR(rxxx1, ref.cached, 1e-14);
    ResetProcessState();
    EXPECT_EQ(Consumed(seed, [] { Random().rnor(0, 1); }), u.count);
  }
  EXPECT_GT(rejected, 20);  // the rejection path was exercised
}

TEST_F(RandomTest, NormalSampleMoments) {
  Random r;
  r.setseed(31);
  std::vector<double> x(200000);
  for (double& v : x) v = r.rnor(3.0, 2.0);
  const Moments m = SampleMoments(x);
  const double n = x.size();
  // Four standard errors: the mean's variance is sd^2/n = 4/n, and the sample variance's is about
  // 2*sd^4/n = 32/n.
  EXPECT_NEAR(m.mean, 3.0, 4 * std::sqrt(4.0 / n));
  EXPECT_NEAR(m.var, 4.0, 4 * std::sqrt(2 * 16.0 / n));
  // Within one standard deviation about 68.27%.
  int inside = 0;
  for (double v : x) inside += std::fabs(v - 3.0) < 2.0;
  EXPECT_NEAR(inside / n, 0.682689492137, 4 * std::sqrt(0.6827 * 0.3173 / n));
}

// ---------------------------------------------------------------- gamma

// Reference gamma generators over the C library's uniforms: Ahrens-Dieter GS
// below shape 1, Cheng-Feast GKM1/GKM2 above.
double ReferenceGamma(double a, CSource& u) {
  // Non-positive shapes return 0 before any uniform is read.
  if (a <= 0) return 0;
  if (a == 1) return -std::log(u());
  if (a < 1) {
    // GS sets b = 1 + a/e; each try takes two uniforms, whether it is accepted or not.
    const double b = 1 + a / 2.718281828459046;
    for (;;) {
      const double p = b * u();
      const double v = u();
      if (p > 1) {
        const double x = -std::log((b - p) / a);
        if (v < std::pow(x, a - 1)) return x;
      } else {
        const double x = std::pow(p, 1 / a);
        if (v < std::exp(-x)) return x;
      }
    }
  }
  const double am1 = a - 1;
  for (;;) {
    const double first = u();
    const double second = u();
    // Shapes up to 2.5 use the first uniform directly; above 2.5 the pair is combined, and an x
    // outside (0, 1) throws away both uniforms.
    const double x = a > 2.5 ? second + (1 - 1.86 * first) / std::sqrt(a) : first;
    if (!(x > 0 && x < 1)) continue;
    const double w = (a - 1 / (6 * a)) / am1 * second / x;
    // Quick acceptance test first; only if it fails is the logarithmic test tried.
    if (2 / am1 * x + w + 1 / w <= 2 / am1 + 2) return am1 * w;
    if (2 / am1 * std::log(x) - std::log(w) + w < 1) return am1 * w;
  }
}

TEST_F(RandomTest, GammaOfNonPositiveShapeIsZeroWithoutADraw) {
  for (double a : {0.0, -0.0, -1e-300, -1.0, -2.5}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(Random().rgamma(a), 0.0);
    // Consumed must find zero, because rgamma reads nothing for these shapes.
    EXPECT_EQ(Consumed(9, [a] { Random().rgamma(a); }), 0);
  }
}

TEST_F(RandomTest, GammaOfShapeOneIsOneExponentialDraw) {
  for (long seed : {1L, 100L, 4000L}) {
    SCOPED_TRACE(seed);
    const double u = CUniforms(seed, 1)[0];
    yol::srand48(seed);
    EXPECT_EQ(Random().rgamma(1.0), -std::log(u));
    EXPECT_EQ(Consumed(seed, [] { Random().rgamma(1.0); }), 1);
  }
}

// Shapes in each range: below 1 (GS), 1 < a <= 2.5 (GKM1), above 2.5 (GKM2).
const double kShapes[] = {0.05, 0.3, 0.5,       0.9, 0.999, 1.001, 1.5,
                          2.0,  2.5, 2.5000001, 3.0, 7.5,   50.0};

TEST_F(RandomTest, GammaValuesAndUniformsConsumedInEachShapeRange) {
  for (double a : kShapes) {
    // most > 2 shows that at least one seed needed a second try, so the rejection path ran for
    // this shape.
    int most = 0;
    for (long seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE(testing::Message() << "shape " << a << " seed " << seed);
      CSource u(seed);
      const double expected = ReferenceGamma(a, u);
      most = std::max(most, u.count);
      yol::srand48(seed);
      EXPECT_NEAR(Random().rgamma(a), expected, 1e-12 * std::max(1.0, expected));
      EXPECT_EQ(Consumed(seed, [a] { Random().rgamma(a); }), u.count);
    }
    EXPECT_GT(most, 2) << "shape " << a << ": no rejection seen";
  }
}

TEST_F(RandomTest, GammaSampleMomentsInEachShapeRange) {
  for (double a : kShapes) {
    SCOPED_TRACE(a);
    Random r;
    r.setseed(2024);
    std::vector<double> x(100000);
    for (double& v : x) v = r.rgamma(a);
    const Moments m = SampleMoments(x);
    const double n = x.size();
    // Gamma(a, 1): mean a, variance a, fourth central moment 3a^2 + 6a.
    EXPECT_NEAR(m.mean, a, 4 * std::sqrt(a / n));
    // Var of the sample variance is about (mu4 - a^2)/n = (3a^2 + 6a - a^2)/n = (2a^2 + 6a)/n.
    EXPECT_NEAR(m.var, a, 4 * std::sqrt((2 * a * a + 6 * a) / n));
    for (double v : x) ASSERT_GE(v, 0.0);
  }
}

// ---------------------------------------------------------------- others

TEST_F(RandomTest, ExponentialIsMinusLogOfOneUniformOverTheRate) {
  const double u = CUniforms(12, 1)[0];
  yol::srand48(12);
  EXPECT_EQ(Random().rexp(2.5), -std::log(u) / 2.5);
  EXPECT_EQ(Consumed(12, [] { Random().rexp(2.5); }), 1);
  Random r;
  std::vector<double> x(100000);
  for (double& v : x) v = r.rexp(4.0);
  const Moments m = SampleMoments(x);
  // An exponential's sd equals its mean, 1/4, so the standard error is 0.25/sqrt(n).
  EXPECT_NEAR(m.mean, 0.25, 4 * 0.25 / std::sqrt(x.size()));
}

TEST_F(RandomTest, UniformIntegerValuesAndOneUniformEach) {
  struct Case {
    int lo, hi;
  };
  const Case cases[] = {{1, 1},      {0, 9}, {-5, 5}, {3, 4}, {-100, -90}, {INT_MIN, INT_MAX},
                        {0, INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    // Each case replays the same 50 uniforms from seed 55.
    const std::vector<double> u = CUniforms(55, 50);
    yol::srand48(55);
    for (double v : u) {
      const int got = Random().runii(c.lo, c.hi);
      // Computed in double so hi - lo + 1 cannot overflow int (2^32 for INT_MIN..INT_MAX); e.g.
      // 0..9 with v = 0.37 gives floor(3.7) = 3.
      const double expected = c.lo + std::floor(v * ((double)c.hi - c.lo + 1));
      EXPECT_EQ(got, expected);
      EXPECT_GE(got, c.lo);
      EXPECT_LE(got, c.hi);
    }
    EXPECT_EQ(Consumed(55, [c] { Random().runii(c.lo, c.hi); }), 1);
  }
  yol::srand48(3);
  // A one-value range must return lo on every draw.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random().runii(1, 1), 1);
}

TEST_F(RandomTest, UniformIntegerHitsEveryValueEquallyOften) {
  Random r;
  r.setseed(8);
  const int n = 100000;
  int counts[10] = {};
  for (int i = 0; i < n; ++i) ++counts[r.runii(0, 9)];
  double chi2 = 0;
  // Each digit expects n/10 = 10000 hits; the sum is Pearson's statistic.
  for (int k : counts) chi2 += (k - n / 10.0) * (k - n / 10.0) / (n / 10.0);
  EXPECT_LT(chi2, 27.88);  // 0.1% point of chi-square with 9 degrees of freedom
}

TEST_F(RandomTest, ChiSquareIsTwiceAGammaOfHalfTheDegrees) {
  for (double nu : {0.5, 1.0, 2.0, 3.0, 5.0, 5.5, 30.0}) {
    for (long seed = 1; seed <= 50; ++seed) {
      SCOPED_TRACE(testing::Message() << "nu " << nu << " seed " << seed);
      CSource u(seed);
      // Chi-square with nu degrees of freedom is 2 * Gamma(nu/2), so one CSource gives both the
      // value and the uniform count.
      const double expected = 2 * ReferenceGamma(nu / 2, u);
      yol::srand48(seed);
      EXPECT_NEAR(Random().rchisq(nu), expected, 1e-12 * std::max(1.0, expected));
      EXPECT_EQ(Consumed(seed, [nu] { Random().rchisq(nu); }), u.count);
    }
    Random r;
    r.setseed(19);
    std::vector<double> x(50000);
    for (double& v : x) v = r.rchisq(nu);
    const Moments m = SampleMoments(x);
    const double n = x.size();
    EXPECT_NEAR(m.mean, nu, 4 * std::sqrt(2 * nu / n)) << nu;
    // For chi-square, var = 2nu and mu4 = 12nu^2 + 48nu, so (mu4 - var^2)/n = (8nu^2 + 48nu)/n.
    EXPECT_NEAR(m.var, 2 * nu, 4 * std::sqrt((8 * nu * nu + 48 * nu) / n)) << nu;
  }
}

TEST_F(RandomTest, StudentOfNonPositiveDegreesIsZeroWithoutADraw) {
  for (double nu : {0.0, -1.0, -30.0}) {
    SCOPED_TRACE(nu);
    EXPECT_EQ(Random().rstudent(nu), 0.0);
    EXPECT_EQ(Consumed(4, [nu] { Random().rstudent(nu); }), 0);
    // The early return must also leave the normal cache empty.
    EXPECT_EQ(ixxx1, 0);
  }
}

TEST_F(RandomTest, StudentDrawsTheNormalFirstThenTheChiSquare) {
  for (double nu : {1.0, 3.0, 4.5, 10.0}) {
    for (long seed = 1; seed <= 50; ++seed) {
      SCOPED_TRACE(testing::Message() << "nu " << nu << " seed " << seed);
      CSource u(seed);
      // The normal pair is drawn before the gamma from the same source; swapping the order would
      // shift both values.
      const PolarPair z = ReferencePolar(u);
      const double q = 2 * ReferenceGamma(nu / 2, u);
      ResetProcessState();
      yol::srand48(seed);
      EXPECT_NEAR(Random().rstudent(nu), z.returned / std::sqrt(q / nu),
                  1e-11 * std::max(1.0, std::fabs(z.returned / std::sqrt(q / nu))));
      // The spare normal deviate stays cached for the next draw.
      EXPECT_EQ(ixxx1, 1);
      EXPECT_NEAR(rxxx1, z.cached, 1e-14);
      ResetProcessState();
      // The rstudent run inside Consumed leaves a deviate cached, and the next check relies on
      // that cache, with no reset in between.
      EXPECT_EQ(Consumed(seed, [nu] { Random().rstudent(nu); }), u.count);
      // With a deviate cached the normal takes no uniform: only the chi-square draws.
      CSource only_chisq(seed);
      ReferenceGamma(nu / 2, only_chisq);
      // The normal part is served from the cache, so the count equals the chi-square's uniforms
      // alone.
      EXPECT_EQ(Consumed(seed, [nu] { Random().rstudent(nu); }), only_chisq.count);
      ResetProcessState();
    }
  }
}

TEST_F(RandomTest, StudentSampleMoments) {
  Random r;
  r.setseed(606);
  const double nu = 10;
  std::vector<double> x(100000);
  for (double& v : x) v = r.rstudent(nu);
  const Moments m = SampleMoments(x);
  const double n = x.size();
  // For nu = 10: var = 10/8 = 1.25 and mu4 = 300/48 = 6.25; mu4 is finite only for nu > 4.
  const double var = nu / (nu - 2);
  const double mu4 = 3 * nu * nu / ((nu - 2) * (nu - 4));
  EXPECT_NEAR(m.mean, 0.0, 4 * std::sqrt(var / n));
  EXPECT_NEAR(m.var, var, 4 * std::sqrt((mu4 - var * var) / n));
  // P(|T| > 2.228) = 0.05 for 10 degrees of freedom.
  int outside = 0;
  // The threshold is the two-sided 5% point for 10 degrees of freedom.
  for (double v : x) outside += std::fabs(v) > 2.228138851986;
  EXPECT_NEAR(outside / n, 0.05, 4 * std::sqrt(0.05 * 0.95 / n));
}

}  // namespace
}  // namespace yol::test

// The emulator fit with the nugget: its objective is bounded at both limits
// of the nugget-to-signal ratio, a deterministic code gets the fit it gets
// without the nugget, and a noisy code's noise variance and variance shares
// are recovered.
#include "engine/run/McmcChain.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/run/RunData.h"

#include "engine/fit/FitWorkSetUp.h"

#include "tests/engine/FitFixtures.h"
#include "tests/engine/RunFixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace yol::test {
namespace {

// --- The objective along the two rays.

// n points in two inputs with rough enough correlations for every matrix
// here to be well conditioned, a constant mean.
struct RayFixture {
  static constexpr int n = 12, c = 2, nreg = 1;
  std::vector<double> x, y;
  ColumnDesign X;
  Dense H;
  RayFixture() {
    x = RandomPoints(n, c, 5);
    X = ColumnDesign(x.data(), n, c);
    H = Basis(x, n, c, nreg);
    for (int i = 0; i < n; ++i) y.push_back(std::sin(4.0 * x[i * c]) + x[i * c + 1]);
  }
};

// L = P_r + 1/2 (ln|A^-1| + (n - nreg) ln tau - tau Q - ln|H'A^-1H|) at
// (r, tau, tau_n), from the parameter set's own builders and factors.
double Posterior(NorvoParameters& p, const RayFixture& f, const HyperParams& hp, double tau,
                 double taun) {
  p.precision = tau;
  p.nprecision = taun;
  auto A = NewMatrix(f.n, f.n);
  p.GenerateCorrMat(*A, f.X, true);
  SpdFactor Af;
  EXPECT_TRUE(Af.Factor(*A));
  const Dense Ai = Inverse(ToDense(*A));
  const Dense HAH = Product(Transposed(f.H), Product(Ai, f.H));
  const std::vector<double> mu = Apply(Inverse(HAH), Apply(Transposed(f.H), Apply(Ai, f.y)));
  std::vector<double> e(f.n);
  for (int i = 0; i < f.n; ++i) e[i] = f.y[i] - mu[0];
  auto HAHm = ToMatrix(HAH);
  SpdFactor Hf;
  EXPECT_TRUE(Hf.Factor(*HAHm));
  return p.LogIntBetaPosterior(Af, hp, f.n, f.c, e.data(), true, Hf);
}

// Along each ray the posterior tends to a finite limit, written here from
// its closed form: all variance in the nugget (tau to infinity at fixed
// tau_n, the signal variance to 0), the pure-noise model
//   P_r + (n - nreg)/2 ln tau_n - tau_n |y - H b|^2 / 2 - 1/2 ln|H'H|,
// b the ordinary least-squares fit; and no nugget (tau_n to infinity at fixed
// tau), the noise-free model with A = R. A Jacobian term in tau or tau_n
// would add ln 10 per decade along its ray.
TEST(NuggetObjectiveTest, PosteriorTendsToFiniteLimitsAlongBothRays) {
  const RayFixture f;
  const HyperParams hp(f.c);
  NorvoParameters p(f.c, f.nreg, 1);
  p.roughness[0] = 20.0;
  p.roughness[1] = 15.0;
  const double Pr = -0.01 * (20.0 + 15.0);
  const int dof = f.n - f.nreg;

  // Signal variance to 0.
  const double taun = 4.0;
  double ybar = 0.0, ss = 0.0;
  for (double v : f.y) ybar += v / f.n;
  for (double v : f.y) ss += (v - ybar) * (v - ybar);
  const double noise = Pr + 0.5 * dof * std::log(taun) - 0.5 * taun * ss - 0.5 * std::log(f.n);
  double far = 0.0;
  for (int k = 0; k <= 9; ++k) {
    const double L = Posterior(p, f, hp, taun * std::pow(10.0, k), taun);
    ASSERT_TRUE(std::isfinite(L)) << k;
    EXPECT_LT(L, noise + 1.0) << k;
    far = L;
  }
  EXPECT_NEAR(far, noise, 1e-4 * std::fabs(noise));

  // Nugget to 0.
  const double tau = 2.0;
  Dense R(f.n, std::vector<double>(f.n));
  for (int i = 0; i < f.n; ++i)
    for (int j = 0; j < f.n; ++j) R[i][j] = Gauss(&f.x[i * 2], &f.x[j * 2], p.roughness.get(), 2);
  const Dense Ri = Inverse(R);
  const Dense HRH = Product(Transposed(f.H), Product(Ri, f.H));
  const double b = Apply(Inverse(HRH), Apply(Transposed(f.H), Apply(Ri, f.y)))[0];
  std::vector<double> e(f.n);
  for (int i = 0; i < f.n; ++i) e[i] = f.y[i] - b;
  const double exact = Pr + 0.5 * (-LogAbsDet(R) + dof * std::log(tau) -
                                   tau * Dot(e, Apply(Ri, e)) - LogAbsDet(HRH));
  for (int k = 0; k <= 12; ++k) {
    const double L = Posterior(p, f, hp, tau, tau * std::pow(10.0, k));
    ASSERT_TRUE(std::isfinite(L)) << k;
    EXPECT_LT(L, exact + 1.0) << k;
    far = L;
  }
  EXPECT_NEAR(far, exact, 1e-6 * std::fabs(exact));
}

// The search's objective along the same rays, out to the edge of overflow:
// beyond the ratio's upper bound it falls (the noise variance shrinks with
// the signal's), beyond the lower one it is flat, and nowhere does it rise
// above the posterior at the fit's estimates.
TEST(NuggetObjectiveTest, SearchObjectiveIsBoundedAlongBothRays) {
  const RayFixture f;
  const HyperParams hp(f.c);
  auto A = NewMatrix(f.n, f.n), Ainv = NewMatrix(f.n, f.n), H = ToMatrix(f.H),
       Ht = NewMatrix(f.nreg, f.n), HAH = NewMatrix(f.nreg, f.nreg),
       HAHinv = NewMatrix(f.nreg, f.nreg), AinvH = NewMatrix(f.n, f.nreg);
  H->transpose(*Ht);
  std::vector<double> e(f.n), r(f.n), s(f.nreg);
  NorvoParameters p(f.c, f.nreg, 1);
  p.precision = 1.0;
  p.Maximise(nullptr, f.X, *A, *Ainv, *H, *Ht, *HAH, *HAHinv, hp, f.n, f.c, f.y.data(), e.data(),
             r.data(), s.data(), true);
  FitWork w = MakeFitWork(
      f.X, {A.get(), Ainv.get(), H.get(), Ht.get(), HAH.get(), HAHinv.get(), AinvH.get()}, hp, f.n,
      f.c, {f.y.data(), e.data(), r.data(), s.data()}, true);
  const double lr0 = std::log(p.roughness[0]), lr1 = std::log(p.roughness[1]);
  const double ltau = std::log(p.precision), ltaun = std::log(p.nprecision);
  const double x0[] = {lr0, lr1, ltaun, ltau};
  const double best = -p.FullNuggetObjective(x0, w);
  ASSERT_TRUE(std::isfinite(best));
  double last = best;
  for (double step : {5.0, 10.0, 20.0, 40.0, 80.0, 160.0, 320.0, 640.0}) {
    SCOPED_TRACE(step);
    const double up[] = {lr0, lr1, ltaun, ltau + step};  // signal variance to 0
    const double L = -p.FullNuggetObjective(up, w);
    if (std::isfinite(L)) {
      EXPECT_LE(L, best + 1e-9);
      if (step >= 20.0) {
        EXPECT_LT(L, last);
      }
      last = L;
    }
    const double down[] = {lr0, lr1, ltaun + step, ltau};  // nugget to 0
    const double M = -p.FullNuggetObjective(down, w);
    ASSERT_TRUE(std::isfinite(M));
    EXPECT_LE(M, best + 1e-9);
  }
  const double at[] = {lr0, lr1, ltau - std::log(NorvoParameters::kNuggetRatioMin), ltau};
  const double beyond[] = {lr0, lr1, ltau + 600.0, ltau};
  EXPECT_EQ(p.FullNuggetObjective(beyond, w), p.FullNuggetObjective(at, w));
}

// --- Whole analyses of a three-input code.

// 1.5 x0 + 0.5 sin(2 pi x1) + 2 (x2 - 1/2)^2 on [0, 1]^3, uniform inputs:
// additive, with main-effect variances 2.25 / 12, 1 / 8 and
// 4 (1/80 - 1/144).
double Additive(const double* x) {
  return 1.5 * x[0] + 0.5 * std::sin(2.0 * M_PI * x[1]) + 2.0 * (x[2] - 0.5) * (x[2] - 0.5);
}
std::vector<double> AdditiveShares() {
  const double v[] = {2.25 / 12.0, 0.125, 4.0 * (1.0 / 80.0 - 1.0 / 144.0)};
  const double t = v[0] + v[1] + v[2];
  return {100.0 * v[0] / t, 100.0 * v[1] / t, 100.0 * v[2] / t};
}

// Standard normal deviates from the 32-bit outputs of the standard's
// generator (the same on every platform), by Box and Muller.
std::vector<double> Normals(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<double> z(n);
  for (int i = 0; i < n; i += 2) {
    const double u1 = (gen() + 0.5) / 4294967296.0, u2 = (gen() + 0.5) / 4294967296.0;
    const double rad = std::sqrt(-2.0 * std::log(u1));
    z[i] = rad * std::cos(2.0 * M_PI * u2);
    if (i + 1 < n) z[i + 1] = rad * std::sin(2.0 * M_PI * u2);
  }
  return z;
}

struct FitResult {
  double sigmasq = 0, nuggetsq = 0, outvar = 0;  // on the standardised scale; outvar raw
  std::vector<double> shares;
};

class NuggetRunTest : public RunProjectTest {
 protected:
  // n runs of the additive code plus noise of standard deviation sd, a
  // constant mean, the uncertainty analysis only.
  FitResult Run(int n, unsigned seed, double sd, bool nugget) {
    const std::vector<double> pts = LatinPoints(n, 3, seed);
    const std::vector<double> z = Normals(n, seed + 1000);
    std::vector<std::vector<double>> x, y;
    double mean = 0.0, var = 0.0;
    for (int i = 0; i < n; ++i) {
      x.push_back({pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]});
      y.push_back({Additive(&pts[i * 3]) + sd * z[i]});
      mean += y.back()[0] / n;
    }
    for (const auto& v : y) var += (v[0] - mean) * (v[0] - mean) / (n - 1);
    WriteText("inputs.txt", Rows(x));
    WriteText("outputs.txt", Rows(y));
    O::ninputs = O::nfieldinputs = 3;
    O::regchoice = O::kConstantMean;
    O::nreg = 1;
    O::inputuncertchoice = O::kAllUniform;
    for (int k = 0; k < 3; ++k) {
      O::Umin[k] = 0.0;
      O::Umax[k] = 1.0;
    }
    O::maineff = O::jointeff = false;
    O::ua = true;
    O::cvchoice = O::kNoCrossValidation;
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::addnugget = nugget;
    O::Initialise();
    NorvoParameters::_gotglobalmax = false;  // as an option change does
    recorder.Clear();
    ModelReport report;
    RunData d;
    EXPECT_TRUE(PrepareRunData(d));
    RunAnalysis(d, report);
    EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    FitResult r;
    r.sigmasq = 1.0 / report.GetPrecision();
    r.nuggetsq = nugget ? 1.0 / report.GetNprecision() : 0.0;
    r.outvar = var;
    r.shares.assign(d.mainpercent.begin(), d.mainpercent.begin() + 3);
    return r;
  }
};

// A deterministic smooth code: the nugget ends at its lower bound, far below
// the signal variance, the log says so once, and the shares are those of the
// fit without the nugget.
TEST_F(NuggetRunTest, DeterministicCodeGetsTheFitWithoutTheNugget) {
  for (int n : {100, 200}) {
    SCOPED_TRACE(n);
    const FitResult plain = Run(n, 7, 0.0, false);
    const FitResult fit = Run(n, 7, 0.0, true);
    int lines = 0;
    for (const std::string& line : recorder.Logs())
      lines += line == "the nugget is at its lower bound: the code looks deterministic";
    EXPECT_EQ(lines, 1);
    EXPECT_LT(fit.nuggetsq, 1e-6 * fit.sigmasq);
    EXPECT_GT(fit.sigmasq, plain.sigmasq / 3.0);
    EXPECT_LT(fit.sigmasq, plain.sigmasq * 3.0);
    const std::vector<double> exact = AdditiveShares();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(fit.shares[i], plain.shares[i], 0.5) << i;
      EXPECT_NEAR(plain.shares[i], exact[i], 0.5) << i;
    }
  }
}

// Noise of known variance: the nugget variance (on the output's scale)
// within 30 % of it, the main shares within 3 points of the noise-free
// code's, and no bound message. The two noise variances are 0.27 % and
// 0.75 % of the code's; the shares' sampling error grows with the noise's
// standard deviation (about 3 points at twice the larger one), so these keep
// the comparison one of the fit, not of the sample.
TEST_F(NuggetRunTest, NoisyCodeGetsItsNoiseVarianceAndShares) {
  const std::vector<double> exact = AdditiveShares();
  for (double sd : {0.03, 0.05})
    for (int n : {100, 200})
      for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("sd " + std::to_string(sd) + " n " + std::to_string(n) + " seed " +
                     std::to_string(seed));
        const FitResult fit = Run(n, seed, sd, true);
        EXPECT_NEAR(fit.nuggetsq * fit.outvar, sd * sd, 0.3 * sd * sd);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(fit.shares[i], exact[i], 3.0) << i;
        EXPECT_FALSE(recorder.HasSubstring("log", "the nugget is at its"));
      }
}

}  // namespace
}  // namespace yol::test

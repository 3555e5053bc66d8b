// Every fit ends at the mode of its own posterior: on a table of data sets
// (deterministic and noisy codes, 2 to 30 inputs, 25 to 400 runs, with and
// without the nugget; field data with and without replicates) a maximiser
// written here, from several starts and through the objective itself, finds
// nothing more than 0.05 log-density units above the program's fit. Then the
// nugget fit's own properties: the signal precision at its best value at the
// reported point, and the lower bound of the ratio against the fit without
// the nugget.
#include "engine/fit/NorvoParameters.h"

#include "engine/fit/FitWorkSetUp.h"

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "project/NorvoOptions.h"
#include "tests/engine/FitFixtures.h"
#include "tests/engine/Stage1Fixture.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using FitModeTest = CoreTest;
using Fn = std::function<double(const std::vector<double>&)>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// The largest gap allowed between the program's fit and the independent
// maximum, in log-density units.
constexpr double kGap = 0.05;

double Finite(double v) { return std::isfinite(v) ? v : kInf; }

// The gradient of f at x by central differences (one-sided beside a point
// without a value).
std::vector<double> Gradient(const Fn& f, const std::vector<double>& x, double fx) {
  constexpr double h = 1e-4;
  std::vector<double> g(x.size()), z = x;
  for (size_t i = 0; i < x.size(); ++i) {
    z[i] = x[i] + h;
    const double up = Finite(f(z));
    z[i] = x[i] - h;
    const double down = Finite(f(z));
    z[i] = x[i];
    if (std::isfinite(up) && std::isfinite(down))
      g[i] = (up - down) / (2 * h);
    else if (std::isfinite(up))
      g[i] = (up - fx) / h;
    else if (std::isfinite(down))
      g[i] = (fx - down) / h;
    else
      g[i] = 0.0;
  }
  return g;
}

// Quasi-Newton minimisation (BFGS update of the inverse Hessian, steps of at
// most 2 in every coordinate, backtracking to a sufficient decrease), then a
// Nelder-Mead simplex polish of at most `polish` evaluations. Returns the
// minimum value; x ends at its point.
double Minimise(const Fn& f, std::vector<double>& x, int iterations, int polish) {
  const size_t n = x.size();
  double fx = Finite(f(x));
  std::vector<double> g = Gradient(f, x, fx);
  std::vector<std::vector<double>> Hi(n, std::vector<double>(n, 0.0));
  auto reset = [&] {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) Hi[i][j] = i == j ? 1.0 : 0.0;
  };
  reset();
  bool wasreset = true;
  for (int it = 0; it < iterations && std::isfinite(fx); ++it) {
    std::vector<double> p(n, 0.0);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) p[i] -= Hi[i][j] * g[j];
    double slope = Dot(p, g), big = 0.0;
    if (!(slope < 0.0)) {
      reset();
      for (size_t i = 0; i < n; ++i) p[i] = -g[i];
      slope = Dot(p, g);
      wasreset = true;
    }
    for (double v : p) big = std::max(big, std::fabs(v));
    if (big > 2.0)
      for (double& v : p) v *= 2.0 / big;
    slope = Dot(p, g);
    if (!(slope < 0.0)) break;
    double t = 1.0, fn = kInf;
    std::vector<double> xn(n);
    for (int k = 0; k < 40; ++k, t *= 0.5) {
      for (size_t i = 0; i < n; ++i) xn[i] = x[i] + t * p[i];
      fn = Finite(f(xn));
      if (fn <= fx + 1e-4 * t * slope) break;
    }
    if (!(fn < fx)) {
      if (wasreset) break;
      reset();
      wasreset = true;
      continue;
    }
    wasreset = false;
    const std::vector<double> gn = Gradient(f, xn, fn);
    std::vector<double> s(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      s[i] = xn[i] - x[i];
      y[i] = gn[i] - g[i];
    }
    const double sy = Dot(s, y), gain = fx - fn;
    x = xn;
    fx = fn;
    g = gn;
    if (sy > 1e-12) {
      std::vector<double> Hy(n, 0.0);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) Hy[i] += Hi[i][j] * y[j];
      const double yHy = Dot(y, Hy);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
          Hi[i][j] += ((sy + yHy) * s[i] * s[j]) / (sy * sy) - (Hy[i] * s[j] + s[i] * Hy[j]) / sy;
    }
    if (gain < 1e-9) break;
  }

  // The simplex polish, about the quasi-Newton end.
  std::vector<std::vector<double>> v(n + 1, x);
  std::vector<double> fv(n + 1, fx);
  for (size_t i = 0; i < n; ++i) {
    v[i + 1][i] += 0.05;
    fv[i + 1] = Finite(f(v[i + 1]));
  }
  int used = static_cast<int>(n);
  while (used < polish) {
    std::vector<size_t> order(n + 1);
    for (size_t i = 0; i <= n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fv[a] < fv[b]; });
    const size_t lo = order[0], hi = order[n], second = order[n - 1];
    if (fv[hi] - fv[lo] < 1e-9) break;
    std::vector<double> centre(n, 0.0);
    for (size_t i = 0; i <= n; ++i)
      if (i != hi)
        for (size_t k = 0; k < n; ++k) centre[k] += v[i][k] / n;
    auto along = [&](double a) {
      std::vector<double> z(n);
      for (size_t k = 0; k < n; ++k) z[k] = centre[k] + a * (v[hi][k] - centre[k]);
      return z;
    };
    const std::vector<double> r = along(-1.0);
    const double fr = Finite(f(r));
    ++used;
    if (fr < fv[lo]) {
      const std::vector<double> e = along(-2.0);
      const double fe = Finite(f(e));
      ++used;
      if (fe < fr) {
        v[hi] = e;
        fv[hi] = fe;
      } else {
        v[hi] = r;
        fv[hi] = fr;
      }
    } else if (fr < fv[second]) {
      v[hi] = r;
      fv[hi] = fr;
    } else {
      const std::vector<double> c = along(fr < fv[hi] ? -0.5 : 0.5);
      const double fc = Finite(f(c));
      ++used;
      if (fc < std::min(fr, fv[hi])) {
        v[hi] = c;
        fv[hi] = fc;
      } else {
        for (size_t i = 0; i <= n; ++i) {
          if (i == lo) continue;
          for (size_t k = 0; k < n; ++k) v[i][k] = v[lo][k] + 0.5 * (v[i][k] - v[lo][k]);
          fv[i] = Finite(f(v[i]));
          ++used;
        }
      }
    }
  }
  const size_t best = std::min_element(fv.begin(), fv.end()) - fv.begin();
  x = v[best];
  return fv[best];
}

// The best of Minimise from each start.
double IndependentMinimum(const Fn& f, const std::vector<std::vector<double>>& starts,
                          int iterations, int polish) {
  double best = kInf;
  for (std::vector<double> x : starts) best = std::min(best, Minimise(f, x, iterations, polish));
  return best;
}

// --- Stage 1.

double Borehole(const double* u) {
  const double rw = 0.05 + 0.1 * u[0], r = 100 + 49900 * u[1], Tu = 63070 + 52530 * u[2],
               Hu = 990 + 120 * u[3], Tl = 63.1 + 52.9 * u[4], Hl = 700 + 120 * u[5],
               L = 1120 + 560 * u[6], Kw = 9855 + 2190 * u[7];
  const double lr = std::log(r / rw);
  return 2 * kPi * Tu * (Hu - Hl) / (lr * (1 + 2 * L * Tu / (lr * rw * rw * Kw) + Tu / Tl));
}

double TenInputs(const double* x) {
  return std::sin(2 * kPi * x[0]) + 0.5 * std::sin(4 * x[1]) + x[2] * x[2] + 0.3 * x[3] * x[4] +
         0.2 * std::cos(3 * x[5]) + 0.1 * x[6] + 0.2 * std::exp(0.5 * x[7]) + 0.05 * x[8] +
         0.02 * x[9];
}

double SumOfSines(const double* x, int c) {
  double v = 0.0;
  for (int k = 0; k < c; ++k) v += std::sin(2.0 * x[k] + k) / (k + 1);
  return v;
}

double Ishigami(const double* u) {
  const double a = kPi * (2 * u[0] - 1), b = kPi * (2 * u[1] - 1), c = kPi * (2 * u[2] - 1);
  return std::sin(a) + 7 * std::sin(b) * std::sin(b) + 0.1 * std::pow(c, 4) * std::sin(a);
}

struct Stage1Case {
  const char* name;
  int n, c, nreg;
  std::function<double(const double*, int)> f;
  double noise;  // sd of the noise added to f, before standardisation
  bool nugget;
  unsigned seed;
  // Starts of the independent search beside the program's point, and its
  // simplex polish: off for the largest row, whose cost they would multiply.
  bool wide = true;
};

// The work set of a case, its outputs standardised as a run does, and the
// priors of a run.
struct Stage1 : Stage1Data {
  HyperParams hp;
  explicit Stage1(const Stage1Case& k)
      : Stage1Data(
            k.n, k.c, k.nreg, [&k](const double* x) { return k.f(x, k.c); }, k.seed, k.noise, true),
        hp(k.c) {}
  Stage1(std::vector<double> points, std::vector<double> outputs, int c_, int nreg_)
      : Stage1Data(std::move(points), std::move(outputs), c_, nreg_), hp(c_) {}
  void Fit(bool nugget) { Stage1Data::Fit(hp, nugget); }
  FitWork Work(bool nugget) { return Stage1Data::Work(hp, nugget); }
};

// Fits the work set and expects no independent maximum more than kGap
// above the fit: from the program's point, and (with `wide`) from all
// roughnesses at 1 and at 10 (with the nugget, under a nugget as large as
// the signal and ten times it).
void ExpectFitAtTheMode(Stage1& data, bool nugget, bool wide, const Recorder& recorder) {
  data.Fit(nugget);
  ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  FitWork w = data.Work(nugget);
  NorvoParameters& p = *data.p;
  const Fn f = [&](const std::vector<double>& z) {
    return nugget ? p.FullNuggetObjective(z.data(), w) : p.ObjectiveFn2(z.data(), w);
  };
  const std::vector<double> reported = data.Reported(nugget);
  const double at = f(reported);
  ASSERT_TRUE(std::isfinite(at));
  std::vector<std::vector<double>> starts{reported};
  for (double r : {1.0, 10.0}) {
    if (!wide) break;
    std::vector<double> z(data.c, std::log(r));
    if (nugget) {
      z.push_back(std::log(r == 1.0 ? 1.0 : 10.0));
      z.push_back(0.0);
    }
    starts.push_back(z);
  }
  const int dim = static_cast<int>(reported.size());
  const double best = IndependentMinimum(f, starts, 60, wide ? 40 * dim : 0);
  EXPECT_LE(at - best, kGap) << "program " << -at << ", independent " << -best;
}

TEST_F(FitModeTest, CodeFitIsTheMaximumOfItsPosterior) {
  auto fn = [](double (*g)(const double*)) { return [g](const double* x, int) { return g(x); }; };
  const Stage1Case cases[] = {
      {"borehole, 8 inputs, 80 runs", 80, 8, 1, fn(Borehole), 0.0, false, 11},
      {"borehole, 8 inputs, 120 runs", 120, 8, 1, fn(Borehole), 0.0, false, 12},
      {"10 inputs, 100 runs", 100, 10, 1, fn(TenInputs), 0.0, false, 13},
      {"30 inputs, 100 runs", 100, 30, 1, SumOfSines, 0.0, false, 14},
      {"30 inputs, 400 runs", 400, 30, 1, SumOfSines, 0.0, false, 21, false},
      {"2 inputs, 400 runs", 400, 2, 1, SumOfSines, 0.0, false, 15},
      {"5 inputs, 60 runs, linear mean, noisy, no nugget", 60, 5, 6, SumOfSines, 0.05, false, 16},
      {"2 inputs, 50 runs, nugget", 50, 2, 1, SumOfSines, 0.0, true, 17},
      {"5 inputs, 100 runs, noisy, nugget", 100, 5, 1, SumOfSines, 0.2, true, 18},
      {"Ishigami, noise sd 1.5, 200 runs, nugget", 200, 3, 1, fn(Ishigami), 1.5, true, 19},
      {"12 inputs, 60 runs, pure noise, nugget", 60, 12, 1, [](const double*, int) { return 0.0; },
       1.0, true, 20},
  };
  for (const Stage1Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stage1 data(k);
    ExpectFitAtTheMode(data, k.nugget, k.wide, recorder);
  }
  // The emulation example's inputs on their [0, 1] scale and its analysed
  // output, through the program's readers, under its regression mean.
  {
    SCOPED_TRACE("examples/emulate");
    const std::string dir = std::string(YOL_SOURCE_DIR) + "/examples/emulate/";
    ASSERT_TRUE(NorvoOptions::Load(dir + "emulate.prj", "emulate.prj"));
    NorvoOptions::Initialise();
    const int c = NorvoOptions::ninputs, nreg = NorvoOptions::nreg;
    CodeInputData in(c);
    CodeOutputData out;
    const int n = in.Read(dir + "inputs.txt", c, false);
    ASSERT_EQ(out.Read(dir + "outputs.txt"), n);
    in.Standardise();
    std::vector<double> y;
    for (int i = 0; i < n; ++i) y.push_back(out.GetPoint(i, NorvoOptions::outputchoice));
    double mean = 0, var = 0;
    for (double v : y) mean += v / n;
    for (double v : y) var += (v - mean) * (v - mean) / (n - 1);
    for (double& v : y) v = (v - mean) / std::sqrt(var);
    // The regression terms of the project are the constant and the inputs
    // in order, as the fixture's basis has them.
    for (int a = 0; a < nreg; ++a) ASSERT_EQ(NorvoOptions::reginds[a], a);
    Stage1 data(std::vector<double>(in.points.get(), in.points.get() + n * c), y, c, nreg);
    recorder.Clear();
    ExpectFitAtTheMode(data, false, true, recorder);
  }
}

// --- Stage 2: field data without calibration parameters.

struct Stage2 {
  int nf, d, sumnreps = 0;
  double ssquared = 0.0;
  std::vector<int> nreps;
  std::vector<double> z, y, resid, r, s;
  ColumnDesign Z;
  std::unique_ptr<Matrix> B, Vinv, Hb, Hbt, HbVHb, HbVHbinv, VinvHb;
  HyperParams hp;
  std::unique_ptr<NorvoParameters> p;

  // Observations of m(z) + bias(z) + error at nf points, each observed
  // 1 + (j mod reps) times; the code emulator's mean at the points is m, its
  // covariance small and smooth.
  Stage2(int nf_, int d_, int reps, unsigned seed) : nf(nf_), d(d_), hp(d_ + 1) {
    NorvoOptions::nfieldinputs = d;
    NorvoOptions::nfieldreg = 1;
    z = LatinPoints(nf, d, seed);
    Z = ColumnDesign(z.data(), nf, d);
    NormalDraws draw(seed + 77);
    const double biasvar = 0.04 + 0.36 * draw.Uniform();
    const double errorvar = 0.005 + 0.1 * draw.Uniform();
    double freq[2], phase[2];
    for (int k = 0; k < 2; ++k) {
      freq[k] = 2.0 + 6.0 * draw.Uniform();
      phase[k] = 6.0 * draw.Uniform();
    }
    std::vector<double> mean(nf);
    for (int j = 0; j < nf; ++j) {
      const double* zj = &z[j * d];
      mean[j] = std::sin(3.0 * zj[0]) + (d > 1 ? 0.5 * zj[1] : 0.0);
      double bias = std::sin(freq[0] * zj[0] + phase[0]);
      if (d > 1) bias += 0.5 * std::cos(freq[1] * zj[1] + phase[1]);
      const int m = 1 + j % reps;
      nreps.push_back(m);
      sumnreps += m;
      std::vector<double> obs;
      double ybar = 0.0;
      for (int t = 0; t < m; ++t) {
        obs.push_back(mean[j] + std::sqrt(biasvar) * bias + std::sqrt(errorvar) * draw());
        ybar += obs.back() / m;
      }
      for (double o : obs) ssquared += (o - ybar) * (o - ybar);
      y.push_back(ybar);
    }
    resid.resize(nf);
    r.resize(nf);
    s.resize(1);
    B = NewMatrix(nf, nf);
    Vinv = NewMatrix(nf, nf);
    Hb = ToMatrix(Dense(nf, std::vector<double>{1.0}));
    Hbt = NewMatrix(1, nf);
    Hb->transpose(*Hbt);
    HbVHb = NewMatrix(1, 1);
    HbVHbinv = NewMatrix(1, 1);
    VinvHb = NewMatrix(nf, 1);
    p = std::make_unique<NorvoParameters>(d + 1, 1, nf, ssquared, 1, 1);
    p->nreps = nreps;
    p->sumnreps = sumnreps;
    for (int i = 0; i < nf; ++i) {
      p->codeFieldMean[i] = mean[i];
      for (int j = 0; j < nf; ++j) {
        double dist = 0.0;
        for (int k = 0; k < d; ++k) dist += std::pow(z[i * d + k] - z[j * d + k], 2);
        p->codeFieldCov.elements[i * nf + j] = 0.01 * std::exp(-2.0 * dist);
      }
    }
    // The start values of an analysis run.
    p->bias_precision = 10.0;
    p->error_precision = 1.0;
  }
  void Fit() {
    p->Maximise_bias(nullptr, Z, *B, *Vinv, *Hb, *Hbt, *HbVHb, *HbVHbinv, hp, nf, d, y.data(),
                     resid.data(), r.data(), s.data(), false);
  }
  FitWork Work() {
    return MakeFitWork(
        Z, {B.get(), Vinv.get(), Hb.get(), Hbt.get(), HbVHb.get(), HbVHbinv.get(), VinvHb.get()},
        hp, nf, d, {y.data(), resid.data(), r.data(), s.data()}, false);
  }
};

TEST_F(FitModeTest, DiscrepancyFitIsTheMaximumOfItsPosterior) {
  int sets = 0;
  for (int d : {1, 2})
    for (int reps : {1, 3})
      for (int nf : {15, 25, 40})
        for (unsigned seed : {1u, 2u}) {
          SCOPED_TRACE(testing::Message() << "d " << d << ", replicates up to " << reps << ", nf "
                                          << nf << ", seed " << seed);
          ++sets;
          Stage2 data(nf, d, reps, 100 * nf + 10 * d + reps + seed);
          data.Fit();
          FitWork w = data.Work();
          NorvoParameters& p = *data.p;
          const Fn f = [&](const std::vector<double>& x) {
            return p.ObjectiveFn_bias(x.data(), w);
          };
          std::vector<double> reported;
          for (int j = 0; j < d; ++j) reported.push_back(std::log(p.bias_roughness[j]));
          reported.push_back(std::log(p.bias_precision));
          reported.push_back(std::log(p.error_precision));
          const double at = f(reported);
          ASSERT_TRUE(std::isfinite(at));
          std::vector<std::vector<double>> starts{reported};
          for (double beta : {0.3, 3.0, 30.0}) {
            std::vector<double> x(d, std::log(beta));
            x.push_back(std::log(10.0));
            x.push_back(std::log(30.0));
            starts.push_back(x);
          }
          const double best = IndependentMinimum(f, starts, 60, 60 * (d + 2));
          EXPECT_LE(at - best, kGap) << "program " << -at << ", independent " << -best;
        }
  EXPECT_GE(sets, 20);
}

// --- The nugget fit's own properties.

// Q = e' A^-1 e at the parameter set's roughnesses and ratio, A = R + g I,
// e the generalised least-squares residuals, by elimination.
double QuadraticForm(const Stage1& data) {
  const int n = data.n, c = data.c;
  const double g = data.p->precision / data.p->nprecision;
  Dense A(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      A[i][j] = Gauss(&data.x[i * c], &data.x[j * c], data.p->roughness.get(), c) + (i == j) * g;
  const Dense Ai = Inverse(A);
  const Dense H = Basis(data.x, n, c, data.nreg);
  const Dense HAH = Product(Transposed(H), Product(Ai, H));
  const std::vector<double> mu = Apply(Inverse(HAH), Apply(Transposed(H), Apply(Ai, data.y)));
  const std::vector<double> fit = Apply(H, mu);
  std::vector<double> e(n);
  for (int i = 0; i < n; ++i) e[i] = data.y[i] - fit[i];
  return Dot(e, Apply(Ai, e));
}

// At fixed roughnesses and ratio the posterior is concave in ln tau, largest
// at tau = (n - nreg) / Q: the reported tau is that value at the reported
// roughnesses, also where a roughness ends at its upper bound (a code that
// varies faster than 25 runs resolve).
TEST_F(FitModeTest, NuggetFitsSignalPrecisionIsItsBestValueAtTheReportedPoint) {
  const Stage1Case cases[] = {
      {"smooth, 20 runs", 20, 2, 1, SumOfSines, 0.05, true, 31},
      {"linear mean, 14 runs", 14, 2, 3, SumOfSines, 0.1, true, 32},
      {"rough, 25 runs", 25, 2, 1,
       [](const double* x, int) { return std::sin(60.0 * x[0]) + std::cos(45.0 * x[1]); }, 0.0,
       true, 33},
  };
  for (const Stage1Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stage1 data(k);
    data.Fit(true);
    const double Q = QuadraticForm(data);
    EXPECT_NEAR(data.p->precision * Q, k.n - k.nreg, 1e-6 * (k.n - k.nreg));
    for (int j = 0; j < k.c; ++j) {
      EXPECT_GE(data.p->roughness[j], 0.0001);
      EXPECT_LE(data.p->roughness[j], 100.0);
    }
  }
}

// At the ratio's lower bound the nugget's objective in the roughnesses
// differs from the objective without it only by the nugget of 1e-10 on the
// correlation matrix's diagonal; on a smooth code, whose correlation matrix
// is nearly singular, that moves the two objectives apart by a few tenths.
// Each fit is then at least as good on its own objective as the other fit's
// roughnesses (the same mode reached from both sides, each search at its
// own maximum), and the two roughness sets are close. (The two signal
// variances are Q / (n - nreg) and Q / (n - nreg - 2): README says so.)
TEST_F(FitModeTest, NuggetAtItsLowerBoundFitsAsWithoutIt) {
  const Stage1Case k{
      "40 runs, 3 inputs",
      40,
      3,
      1,
      [](const double* x, int) { return std::sin(x[0]) + 0.1 * x[1] * x[1] + 0.01 * x[2]; },
      0.0,
      true,
      41};
  Stage1 with(k), without(k);
  with.Fit(true);
  without.Fit(false);
  ASSERT_EQ(with.p->NuggetBound(), -1);
  // Both points read before any objective runs: the objectives leave the
  // sets' estimates alone.
  const std::vector<double> rwith = with.Reported(false), rwithout = without.Reported(false);
  FitWork w = without.Work(false);
  EXPECT_LE(without.p->ObjectiveFn2(rwithout.data(), w),
            without.p->ObjectiveFn2(rwith.data(), w) + kGap);
  FitWork wn = with.Work(true);
  std::vector<double> ywith = rwith, ywithout = rwithout;
  ywith.push_back(std::log(NorvoParameters::kNuggetRatioMin));
  ywithout.push_back(std::log(NorvoParameters::kNuggetRatioMin));
  EXPECT_LE(with.p->ObjectiveFnNugget(ywith.data(), wn),
            with.p->ObjectiveFnNugget(ywithout.data(), wn) + kGap);
  // The same mode: every roughness within a factor 1.5 of the other fit's.
  for (int j = 0; j < k.c; ++j) {
    SCOPED_TRACE(j);
    EXPECT_LT(std::fabs(rwith[j] - rwithout[j]), std::log(1.5));
  }
}

}  // namespace
}  // namespace yol::test

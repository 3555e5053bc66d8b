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
#include "tests/engine/LongDoubleAlgebra.h"
#include "tests/engine/Stage1Fixture.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cfloat>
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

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
  // A large row: the independent search from the program's point alone,
  // without the simplex polish, whose cost the other starts and the polish
  // would multiply; and not under AddressSanitizer, where its cost grows
  // several times over and it takes no path that the smaller rows do not.
  bool large = false;
};

// The work set of a case, its outputs standardised as a run does, and the
// priors of a run.
struct Stage1 : Stage1Data {
  HyperParams hp;
  explicit Stage1(const Stage1Case& k)
      : Stage1Data(
            k.n, k.c, k.nreg, [&k](const double* pt) { return k.f(pt, k.c); }, k.seed, k.noise,
            true),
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
      {"30 inputs, 400 runs", 400, 30, 1, SumOfSines, 0.0, false, 21, true},
      {"2 inputs, 400 runs", 400, 2, 1, SumOfSines, 0.0, false, 15},
      {"5 inputs, 60 runs, linear mean, noisy, no nugget", 60, 5, 6, SumOfSines, 0.05, false, 16},
      {"2 inputs, 50 runs, nugget", 50, 2, 1, SumOfSines, 0.0, true, 17},
      {"5 inputs, 100 runs, noisy, nugget", 100, 5, 1, SumOfSines, 0.2, true, 18},
      {"Ishigami, noise sd 1.5, 200 runs, nugget", 200, 3, 1, fn(Ishigami), 1.5, true, 19},
      {"12 inputs, 60 runs, pure noise, nugget", 60, 12, 1, [](const double*, int) { return 0.0; },
       1.0, true, 20},
  };
  for (const Stage1Case& k : cases) {
    if (k.large && kAddressSanitizer) continue;
    SCOPED_TRACE(k.name);
    Stage1 data(k);
    ExpectFitAtTheMode(data, k.nugget, !k.large, recorder);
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

// The generalised least squares of the outputs on the basis in long double,
// for the correlation matrix A of the roughnesses r plus diagonal on its
// diagonal: A's factor L, the basis H (by columns), A^-1 H, the factor LW of
// H' A^-1 H, the residuals e and u = A^-1 e.
struct LongDoubleGls {
  LDense L, LW;
  std::vector<std::vector<LD>> H, AH;
  std::vector<LD> e, u;
};
LongDoubleGls GlsAt(const Stage1& data, const double* r, LD diagonal) {
  const int n = data.n, c = data.c, m = data.nreg;
  LongDoubleGls gls;
  LDense A(n, std::vector<LD>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      LD s = 0;
      for (int k = 0; k < c; ++k) {
        const LD d = static_cast<LD>(data.x[i * c + k]) - data.x[j * c + k];
        s += r[k] * d * d;
      }
      A[i][j] = std::exp(-s) + (i == j) * diagonal;
    }
  gls.L = Cholesky(A);
  const Dense Hd = Basis(data.x, n, c, m);
  gls.H.assign(m, std::vector<LD>(n));
  for (int a = 0; a < m; ++a) {
    for (int i = 0; i < n; ++i) gls.H[a][i] = Hd[i][a];
    gls.AH.push_back(Solve(gls.L, gls.H[a]));
  }
  LDense HAH(m, std::vector<LD>(m));
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) HAH[a][b] = Dot(gls.H[a], gls.AH[b]);
  gls.LW = Cholesky(HAH);
  const std::vector<LD> y(data.y.begin(), data.y.end()), ay = Solve(gls.L, y);
  std::vector<LD> s(m);
  for (int a = 0; a < m; ++a) s[a] = Dot(gls.H[a], ay);
  const std::vector<LD> mu = Solve(gls.LW, s);
  gls.e = y;
  for (int a = 0; a < m; ++a)
    for (int i = 0; i < n; ++i) gls.e[i] -= gls.H[a][i] * mu[a];
  gls.u = Solve(gls.L, gls.e);
  return gls;
}

// Q = e' A^-1 e at the parameter set's roughnesses and ratio, A = R + g I
// with the factor's jitter (1e-10 times its mean diagonal), e the
// generalised least-squares residuals, in long double; and the bound of
// its rounding in double. A factor of A + E with |E| <= 4 n^2 eps (entries
// at most 1 + g) moves Q, stationary in the coefficients, by
// u' E u <= |E| |u|^2, u = A^-1 e.
struct Quadratic {
  LD Q, bound;
};
Quadratic QuadraticForm(const Stage1& data) {
  const int n = data.n;
  const LD g = static_cast<LD>(data.p->precision) / data.p->nprecision;
  const LongDoubleGls gls = GlsAt(data, data.p->roughness.get(), g + 1e-10L * (1 + g));
  return {Dot(gls.e, gls.u), 4.0L * n * n * (1 + g) * DBL_EPSILON * Dot(gls.u, gls.u)};
}

// T = tr(A^-1) + tr(W H' A^-2 H) + (n - nreg) |u|^2 / Q (u = A^-1 e, W =
// (H' A^-1 H)^-1) for the correlation matrix A of the roughnesses r with
// the factor's jitter, in long double: a change E of A moves the stage-1
// objective by at most |E| T / 2 to first order (Q is stationary in the
// coefficients).
LD PerturbationScale(const Stage1& data, const std::vector<double>& r) {
  const int n = data.n, m = data.nreg;
  const LongDoubleGls gls = GlsAt(data, r.data(), 1e-10L);
  LD T = (n - m) * Dot(gls.u, gls.u) / Dot(gls.e, gls.u);
  for (int i = 0; i < n; ++i) {
    std::vector<LD> unit(n, 0.0L);
    unit[i] = 1;
    T += Solve(gls.L, unit)[i];
  }
  for (int a = 0; a < m; ++a) {
    std::vector<LD> unit(m, 0.0L);
    unit[a] = 1;
    const std::vector<LD> wa = Solve(gls.LW, unit);
    for (int b = 0; b < m; ++b) T += wa[b] * Dot(gls.AH[a], gls.AH[b]);
  }
  return T;
}

// At fixed roughnesses and ratio the posterior is concave in ln tau, largest
// at tau = (n - nreg) / Q: the reported tau is that value at the reported
// roughnesses, within the rounding of the program's Q; also where a
// roughness ends at its upper bound (a code that varies nearly as fast as 80
// runs of one input resolve: one that varies faster, sin 40 x, the fit takes
// for noise).
TEST_F(FitModeTest, NuggetFitsSignalPrecisionIsItsBestValueAtTheReportedPoint) {
  const Stage1Case cases[] = {
      {"smooth, 20 runs", 20, 2, 1, SumOfSines, 0.05, true, 31},
      {"linear mean, 14 runs", 14, 2, 3, SumOfSines, 0.1, true, 32},
      {"rough, 25 runs", 25, 2, 1,
       [](const double* x, int) { return std::sin(60.0 * x[0]) + std::cos(45.0 * x[1]); }, 0.0,
       true, 33},
      {"fast, 80 runs", 80, 1, 1, [](const double* x, int) { return std::sin(38.0 * x[0]); }, 0.0,
       true, 34},
  };
  bool atupper = false;
  for (const Stage1Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stage1 data(k);
    data.Fit(true);
    const Quadratic q = QuadraticForm(data);
    const double tol = static_cast<double>(2 * (1e-12L + q.bound / q.Q)) * (k.n - k.nreg);
    EXPECT_NEAR(static_cast<double>(data.p->precision * q.Q), k.n - k.nreg, tol);
    for (int j = 0; j < k.c; ++j) {
      EXPECT_GE(data.p->roughness[j], 0.0001);
      EXPECT_LE(data.p->roughness[j], 100.0);
      atupper = atupper || data.p->roughness[j] == 100.0;
    }
  }
  EXPECT_TRUE(atupper) << "no case ends at the roughness's upper bound";
}

// At the ratio's lower bound the nugget's objective in the roughnesses
// differs from the objective without it only by the nugget of 1e-10 on the
// correlation matrix's diagonal, the jitter's level. Where the correlation
// matrix's eigenvalues lie well above it the two agree to their constant;
// on a smooth code, whose correlation matrix is nearly singular, the nugget
// doubles the smallest eigenvalues and moves the two objectives apart by
// several units at the fits. Each fit is then at least as good on its own
// objective as the other fit's roughnesses (the same mode reached from both
// sides, each search at its own maximum), and the two roughness sets are
// close. (The two signal variances are Q / (n - nreg) and
// Q / (n - nreg - 2): README says so.)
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
  // Where the correlation matrix's eigenvalues lie well above the nugget,
  // the objectives differ by the constant that their profiles of tau give,
  // (n - nreg) (1 - ln((n - nreg) / (n - nreg - 2))) / 2, within the
  // first-order effect of the nugget g I on ln|A|, ln|H' A^-1 H| and
  // (n - nreg) ln Q, g T / 2 (T of PerturbationScale), and the rounding of
  // both.
  const double m = k.n - k.nreg;
  const double constant = m * (1 - std::log(m / (m - 2))) / 2;
  for (double r : {0.3, 1.0, 3.0, 30.0}) {
    std::vector<double> z(k.c, std::log(r)), zn = z;
    zn.push_back(std::log(NorvoParameters::kNuggetRatioMin));
    const double fn = with.p->ObjectiveFnNugget(zn.data(), wn);
    const double f0 = without.p->ObjectiveFn2(z.data(), w);
    const LD T = PerturbationScale(without, std::vector<double>(k.c, r));
    const double bound = static_cast<double>(
        (NorvoParameters::kNuggetRatioMin / 2 + 4.0L * k.n * k.n * DBL_EPSILON) * T);
    EXPECT_NEAR(fn - f0, constant, 2 * bound) << "at roughness " << r;
  }
}

}  // namespace
}  // namespace yol::test

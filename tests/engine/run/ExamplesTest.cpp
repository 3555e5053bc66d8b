// The example projects of examples/: each loads, and its analysis runs in a
// copy of its directory and writes the files of its phases.
#include "engine/run/McmcChain.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "tests/engine/LongDoubleAlgebra.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace yol::test {
namespace {

using O = NorvoOptions;

// The code emulator of a run as the analysis fitted it: the design on its
// [0, 1] scale, the analysed output column as read, the regression terms,
// the inputs' ranges and the fitted parameters.
struct FittedEmulator {
  int n = 0, c = 0;
  std::vector<double> x, y, lo, hi, r;
  std::vector<int> terms;
  double precision = 0, nprecision = 0;

  // The output column standardised as the run does (mean 0, variance 1 with
  // divisor n - 1): returns its variance.
  double Standardised(std::vector<double>& z) const {
    double m = 0, ss = 0;
    for (double v : y) m += v / n;
    for (double v : y) ss += (v - m) * (v - m);
    const double var = ss / (n - 1);
    z.clear();
    for (double v : y) z.push_back((v - m) / std::sqrt(var));
    return var;
  }
  // The correlation matrix with the factor's jitter (1e-10 times its mean
  // diagonal) and the nugget ratio g, in long double.
  LDense Correlation(LD g) const {
    LDense A(n, std::vector<LD>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        LD s = 0;
        for (int k = 0; k < c; ++k) {
          const LD d = static_cast<LD>(x[i * c + k]) - x[j * c + k];
          s += r[k] * d * d;
        }
        A[i][j] = std::exp(-s);
      }
    for (int i = 0; i < n; ++i) A[i][i] += g + 1e-10L * (1 + g);
    return A;
  }
  std::vector<LD> Terms(const double* point) const {
    std::vector<LD> h;
    for (int t : terms) h.push_back(t == 0 ? 1.0L : point[t - 1]);
    return h;
  }
};

// The posterior variance of the mean output over independent uniform
// inputs on [lo, hi], on the standardised scale, in long double:
//   sigma^2 (U - t' A^-1 t + g' W g),  g = E h - H' A^-1 t,  W = (H' A^-1 H)^-1,
// t_j = E c(X, x_j) and U = E c(X, X') by their closed forms per input,
// (sqrt(pi) / (2 z)) (erf(z (b - x)) + erf(z (x - a))) / w and
// sqrt(pi) erf(z w) / (z w) + expm1(-z^2 w^2) / (z w)^2 (z = sqrt r, w = b - a).
// Its rounding error bound is that of a computation in double of the same
// form: the bracket is the least variance over weights l with H' l = E h of
// U - 2 l' t + l' A l, so a factor of A + E with |E| <= 4 n eps |A| (n = 30,
// entries at most 1) moves it by l' E l <= 4 n^2 eps |l|^2 to first order;
// t and U carry a few rounding errors each, 2 |l| |dt| + |dU|.
struct MeanVariance {
  LD value, bound;
};
MeanVariance VarianceOfTheMean(const FittedEmulator& f) {
  const int n = f.n, c = f.c, m = static_cast<int>(f.terms.size());
  const LD pi = 3.141592653589793238462643383279502884L;
  std::vector<LD> t(n, 1.0L);
  LD U = 1;
  std::vector<double> mid(c);
  for (int k = 0; k < c; ++k) {
    const LD a = f.lo[k], b = f.hi[k], w = b - a, z = std::sqrt(static_cast<LD>(f.r[k]));
    mid[k] = static_cast<double>((a + b) / 2);
    for (int j = 0; j < n; ++j) {
      const LD xj = f.x[j * c + k];
      t[j] *= std::sqrt(pi) / (2 * z * w) * (std::erf(z * (b - xj)) + std::erf(z * (xj - a)));
    }
    const LD zw = z * w;
    U *= std::sqrt(pi) * std::erf(zw) / zw + std::expm1(-zw * zw) / (zw * zw);
  }
  const LDense L = Cholesky(f.Correlation(0));
  const std::vector<LD> at = Solve(L, t);
  std::vector<std::vector<LD>> AH;  // columns A^-1 h_a
  LDense HAH(m, std::vector<LD>(m));
  for (int a = 0; a < m; ++a) {
    std::vector<LD> ha(n);
    for (int j = 0; j < n; ++j) ha[j] = f.Terms(&f.x[j * c])[a];
    AH.push_back(Solve(L, ha));
  }
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) {
      HAH[a][b] = 0;
      for (int j = 0; j < n; ++j) HAH[a][b] += f.Terms(&f.x[j * c])[a] * AH[b][j];
    }
  const std::vector<LD> eh = f.Terms(mid.data());
  std::vector<LD> g(m);
  for (int a = 0; a < m; ++a) {
    g[a] = eh[a];
    for (int j = 0; j < n; ++j) g[a] -= f.Terms(&f.x[j * c])[a] * at[j];
  }
  const std::vector<LD> Wg = Solve(Cholesky(HAH), g);
  // The weights l = A^-1 t + A^-1 H W g.
  std::vector<LD> l = at;
  for (int a = 0; a < m; ++a)
    for (int j = 0; j < n; ++j) l[j] += AH[a][j] * Wg[a];
  LD lt = 0;
  for (int j = 0; j < n; ++j) lt += std::fabs(l[j] * t[j]);
  const LD sigma2 = 1.0L / f.precision, eps = DBL_EPSILON;
  const LD bracket = U - Dot(t, at) + Dot(g, Wg);
  const LD bound = sigma2 * (4.0L * n * n * eps * Dot(l, l) + 8 * eps * (2 * lt + U));
  return {sigma2 * bracket, bound};
}

// Minus the log posterior of the nugget fit at the roughnesses of f and the
// nugget ratio g, the signal precision at its best value (n - nreg) / Q and
// the terms that do not depend on g left out,
//   (ln|A| + ln|H' A^-1 H| + (n - nreg) ln Q) / 2,  Q = e' A^-1 e,
// for the standardised outputs z, in long double; and the bound of its
// rounding in double: a factor of A + E with |E| <= 4 n^2 eps moves ln|A|
// by tr(A^-1 E) <= |E| tr(A^-1), ln|H' A^-1 H| by at most
// |E| tr(W H' A^-2 H), and Q (at its least-squares coefficients, where it
// is stationary in them) by u' E u <= |E| |u|^2, u = A^-1 e.
struct ObjectiveValue {
  LD value, bound;
};
ObjectiveValue NuggetObjective(const FittedEmulator& f, const std::vector<double>& z, LD g) {
  const int n = f.n, c = f.c, m = static_cast<int>(f.terms.size());
  const LDense L = Cholesky(f.Correlation(g));
  LDense AH;
  std::vector<std::vector<LD>> H;
  for (int a = 0; a < m; ++a) {
    std::vector<LD> ha(n);
    for (int j = 0; j < n; ++j) ha[j] = f.Terms(&f.x[j * c])[a];
    H.push_back(ha);
    AH.push_back(Solve(L, ha));
  }
  LDense HAH(m, std::vector<LD>(m));
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) HAH[a][b] = Dot(H[a], AH[b]);
  const LDense LW = Cholesky(HAH);
  const std::vector<LD> y(z.begin(), z.end());
  const std::vector<LD> ay = Solve(L, y);
  std::vector<LD> s(m);
  for (int a = 0; a < m; ++a) s[a] = Dot(H[a], ay);
  const std::vector<LD> beta = Solve(LW, s);
  std::vector<LD> e = y;
  for (int a = 0; a < m; ++a)
    for (int j = 0; j < n; ++j) e[j] -= H[a][j] * beta[a];
  const std::vector<LD> u = Solve(L, e);
  const LD Q = Dot(e, u);
  LD trA = 0, trH = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<LD> unit(n, 0.0L);
    unit[i] = 1;
    trA += Solve(L, unit)[i];
  }
  for (int a = 0; a < m; ++a) {
    std::vector<LD> unit(m, 0.0L);
    unit[a] = 1;
    const std::vector<LD> wa = Solve(LW, unit);
    for (int b = 0; b < m; ++b) trH += wa[b] * Dot(AH[a], AH[b]);
  }
  const LD E = 4.0L * n * n * DBL_EPSILON;
  return {(LogDet(L) + LogDet(LW) + (n - m) * std::log(Q)) / 2,
          E * (trA + trH + (n - m) * Dot(u, u) / Q) / 2};
}

class ExamplesTest : public CoreTest {
 protected:
  // Copies examples/<name> into the scratch directory and loads its project.
  void Open(const std::string& name) {
    const std::string cmd =
        "cp '" + std::string(YOL_SOURCE_DIR) + "/examples/" + name + "'/* '" + scratch + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(O::Load(name + ".prj", name + ".prj"));
    O::Initialise();
  }
  void Run() {
    RunData d;
    ASSERT_TRUE(PrepareRunData(d));
    nfield = d.nfield;
    RunAnalysis(d, report);
    fit.n = d.ncode;
    fit.c = O::ninputs;
    fit.x.assign(d.codeinputs.points.get(), d.codeinputs.points.get() + fit.n * fit.c);
    fit.y.clear();
    for (int i = 0; i < fit.n; ++i) fit.y.push_back(d.codeoutputs.GetPoint(i, O::outputchoice));
    fit.lo = d.inmin;
    fit.hi = d.inmax;
    fit.r.assign(d.params->roughness.get(), d.params->roughness.get() + fit.c);
    fit.terms.assign(O::reginds, O::reginds + O::nreg);
    fit.precision = d.params->precision;
    fit.nprecision = d.params->nprecision;
    data_main.assign(d.mainpercent.begin(), d.mainpercent.end());
    data_total.assign(d.totalpercent.begin(), d.totalpercent.end());
  }
  static int Lines(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  ModelReport report;
  FittedEmulator fit;
  int nfield = -1;
  std::vector<double> data_main, data_total;
};

TEST_F(ExamplesTest, EmulationProjectWithoutFieldData) {
  Open("emulate");
  EXPECT_EQ(O::ninputs, 3);
  EXPECT_EQ(O::cvchoice, 1);
  EXPECT_TRUE(O::FieldInputDataFile.empty());
  Run();
  EXPECT_EQ(nfield, 0);
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  EXPECT_TRUE(recorder.Has("log", "No field data: no calibration is done"));
  EXPECT_EQ(Lines("cvpredmeans.txt"), 30);
  EXPECT_EQ(Lines("cvpredvars.txt"), 30);
  EXPECT_EQ(Lines("emulator_ainv.txt"), 30);
  EXPECT_EQ(Lines("emulator_training_inputs.txt"), 31);
  EXPECT_GT(report.GetCVRMSE(), 0.0);
  // The code is linear in its third input, whose roughness goes to its lower
  // limit: the cross-validation variances are still variances.
  EXPECT_TRUE(std::isfinite(report.GetCVRMSSE()));
  double lo = 1.0;
  std::ifstream in("cvpredvars.txt");
  for (double v; in >> v;) lo = std::min(lo, v);
  EXPECT_GT(lo, 0.0);
  // The shares of sin(pi a) + 0.05 (b - 15)^2 + 0.3 c (examples/
  // make_examples.py) on its ranges: 74.8, 20.8 and 4.5 %, output variance
  // 0.669; the emulator's own variance of the mean output is its closed
  // form at the fitted parameters in long double, within the rounding bound
  // of the same form in double. Its correlation matrix is ill-conditioned:
  // these came out wrong from differences of large terms.
  const double expected[] = {74.8, 20.8, 4.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(data_main[i], expected[i], 1.5) << i;
    EXPECT_GE(data_total[i], data_main[i] - 1e-9) << i;
    EXPECT_LE(data_total[i], 100.0) << i;
  }
  EXPECT_NEAR(report.GetEV(), 0.669, 0.01 * 0.669);
  ASSERT_EQ(O::inputuncertchoice, O::kAllUniform);
  std::vector<double> z;
  const double var = fit.Standardised(z);
  const MeanVariance vm = VarianceOfTheMean(fit);
  ASSERT_GT(vm.value, 0.0L);
  EXPECT_NEAR(report.GetVarM(), static_cast<double>(vm.value * var),
              static_cast<double>(2 * vm.bound * var))
      << "bound " << static_cast<double>(vm.bound * var);
  std::ifstream totals("uncertainty_totaleffects_out.dat");
  int count = 0;
  for (double t; totals >> t; ++count) {
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 100.0);
  }
  EXPECT_EQ(count, 3);
}

TEST_F(ExamplesTest, CalibrationProjectWithFieldData) {
  Open("calibrate");
  EXPECT_EQ(O::ninputs, 2);
  EXPECT_EQ(O::nfieldinputs, 1);
  Run();
  EXPECT_EQ(nfield, 8);  // twelve observations at eight distinct points
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  EXPECT_FALSE(recorder.Has("log", "No field data: no calibration is done"));
  EXPECT_TRUE(recorder.HasSubstring("log", "maximised posterior for model bias"));
  EXPECT_EQ(Lines("cvpredmeans.txt"), 5);  // 25 runs, the last 5 held out
  EXPECT_EQ(Lines("bias_rough_out.dat"), 1);
  EXPECT_GT(report.GetBiasPrecision(), 0.0);
  // The four replicate pairs' own estimate of the error variance, ss / (12 -
  // 8), on the scale of the standardised code outputs: the fit follows it
  // (within 1.5 times; treating each pair's mean as one observation put it at
  // three times as much).
  {
    std::vector<double> x, y, code;
    std::ifstream fx("fieldinputs.txt"), fy("fieldoutputs.txt"), co("outputs.txt");
    for (double v; fx >> v;) x.push_back(v);
    for (double v; fy >> v;) y.push_back(v);
    for (double v; co >> v;) code.push_back(v);
    ASSERT_EQ(x.size(), 12u);
    ASSERT_EQ(y.size(), 12u);
    double ss = 0;
    for (size_t j = 8; j < 12; ++j) {
      const size_t i = std::find(x.begin(), x.end(), x[j]) - x.begin();
      ASSERT_LT(i, 8u);
      ss += (y[i] - y[j]) * (y[i] - y[j]) / 2;  // a pair's squared deviations from its mean
    }
    double m = 0, var = 0;
    for (double v : code) m += v / code.size();
    for (double v : code) var += (v - m) * (v - m) / (code.size() - 1);
    const double replicates = ss / var / 4, fitted = 1.0 / report.GetErrorPrecision();
    EXPECT_GT(fitted, replicates / 1.5);
    EXPECT_LT(fitted, replicates * 1.5);
  }
  // The field data were made at theta = 0.7 (examples/make_examples.py): the
  // posterior sample mean lies within two sample standard deviations of it.
  std::ifstream in("theta_out.dat");
  std::vector<double> theta;
  for (double t; in >> t;) theta.push_back(t);
  ASSERT_GT(theta.size(), 100u);
  double m = 0, v = 0;
  for (double t : theta) m += t / theta.size();
  for (double t : theta) v += (t - m) * (t - m) / (theta.size() - 1);
  EXPECT_NEAR(m, 0.7, 2.0 * std::sqrt(v)) << "sd " << std::sqrt(v);
}

// The calibration example without its four replicate observations: the
// error variance has no replicate spread to follow, and its fit is interior
// (a flat prior on the error precision carried it to 1e-5, the end of its
// range); the chain runs and stays near the theta of the field data.
TEST_F(ExamplesTest, CalibrationWithoutReplicatesFitsAnInteriorErrorVariance) {
  Open("calibrate");
  for (const char* f : {"fieldinputs.txt", "fieldoutputs.txt"}) {
    std::ifstream in(f);
    std::string text, line;
    for (int i = 0; i < 8 && std::getline(in, line); ++i) text += line + "\n";
    in.close();
    std::ofstream(f) << text;
  }
  NorvoParameters::_gotglobalmax = false;
  Run();
  EXPECT_EQ(nfield, 8);
  ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  const double error = 1.0 / report.GetErrorPrecision();
  EXPECT_GT(error, 2e-5);
  EXPECT_LT(error, 0.01);
  for (const std::string& line : recorder.Logs())
    EXPECT_EQ(line.find("the observation error is at its"), std::string::npos) << line;
  std::ifstream in("theta_out.dat");
  std::vector<double> theta;
  for (double t; in >> t;) theta.push_back(t);
  ASSERT_GT(theta.size(), 100u);
  double m = 0, v = 0;
  for (double t : theta) m += t / theta.size();
  for (double t : theta) v += (t - m) * (t - m) / (theta.size() - 1);
  EXPECT_NEAR(m, 0.7, 2.0 * std::sqrt(v)) << "sd " << std::sqrt(v);
}

// Both examples with the nugget: their codes are deterministic, so the
// nugget ends at its lower bound (said once in the log) or at the best ratio
// a little above it, and the fit is that without the nugget: signal variance and roughnesses of the
// same order, the same shares, and the calibration's chain tunes and runs to its end.
TEST_F(ExamplesTest, NuggetFitOfEachExampleIsItsFitWithoutTheNugget) {
  struct Case {
    const char* example;
    double shares;  // points
  };
  for (const Case& c : {Case{"emulate", 0.5}, Case{"calibrate", 1.0}}) {
    SCOPED_TRACE(c.example);
    Open(c.example);
    ASSERT_FALSE(O::addnugget);
    NorvoParameters::_gotglobalmax = false;
    Run();
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    const double sigmasq = 1.0 / report.GetPrecision();
    const std::vector<double> rough = {report.GetRoughness(0), report.GetRoughness(1)};
    const std::vector<double> main = data_main;
    recorder.calls.clear();
    Open(c.example);
    O::addnugget = true;
    NorvoParameters::_gotglobalmax = false;  // as the option change does
    Run();
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    // The ratio is the best one along the ratio at the fitted roughnesses,
    // the lower bound included (the objective there is its long-double
    // form): no ratio from the bound to 1e4 times it is better by more than
    // the line searches' tolerance (they end once they promise less than
    // 0.001) and the rounding bounds of the program's objective at the two
    // points. The line exactly when at the bound.
    const double fitted = 1.0 / report.GetPrecision();
    const double ratio = (1.0 / report.GetNprecision()) / fitted;
    EXPECT_GE(ratio, NorvoParameters::kNuggetRatioMin * (1 - 1e-12));
    {
      std::vector<double> z;
      fit.Standardised(z);
      const ObjectiveValue at = NuggetObjective(fit, z, fit.precision / fit.nprecision);
      auto along = [&](LD l) { return NuggetObjective(fit, z, std::exp(l)); };
      // A grid in ln g from the bound, then golden sections about its best.
      const LD lo = std::log(static_cast<LD>(NorvoParameters::kNuggetRatioMin)), step = 0.25L;
      LD lbest = lo;
      ObjectiveValue best = along(lo);
      for (int k = 1; k <= 36; ++k) {
        const ObjectiveValue v = along(lo + k * step);
        if (v.value < best.value) {
          best = v;
          lbest = lo + k * step;
        }
      }
      LD a = std::max(lo, lbest - step), b = lbest + step;
      const LD phi = 0.6180339887498948482L;
      for (int it = 0; it < 40; ++it) {
        const LD u = b - phi * (b - a), v = a + phi * (b - a);
        if (along(u).value < along(v).value)
          b = v;
        else
          a = u;
      }
      const ObjectiveValue end = along((a + b) / 2);
      if (end.value < best.value) best = end;
      EXPECT_LE(at.value - best.value, 0.001L + at.bound + best.bound)
          << "ratio " << ratio << ", best ratio about " << static_cast<double>(std::exp(lbest))
          << ", rounding bounds " << static_cast<double>(at.bound) << " "
          << static_cast<double>(best.bound);
    }
    int lines = 0;
    for (const std::string& line : recorder.Logs())
      lines += line == "the nugget is at its lower bound: the code looks deterministic";
    EXPECT_EQ(lines, ratio <= NorvoParameters::kNuggetRatioMin * (1 + 1e-9) ? 1 : 0);
    EXPECT_GT(fitted, sigmasq / 3.0);
    EXPECT_LT(fitted, sigmasq * 3.0);
    EXPECT_LT(1.0 / report.GetNprecision(), 1e-6 * fitted);
    for (int k = 0; k < 2; ++k) {
      EXPECT_GT(report.GetRoughness(k), rough[k] / 3.0) << k;
      EXPECT_LT(report.GetRoughness(k), rough[k] * 3.0) << k;
    }
    for (size_t i = 0; i < main.size(); ++i) EXPECT_NEAR(data_main[i], main[i], c.shares) << i;
    if (std::string(c.example) == "calibrate") {
      std::ifstream in("theta_out.dat");
      int count = 0;
      for (double t; in >> t;) count += std::isfinite(t);
      EXPECT_GT(count, 100);
    }
  }
}

// Every variance a run writes or reports is a variance: the cross-validation
// and prediction variances, the variance of the mean output, the output
// variance and the shares, on both examples (the emulation one has a nearly
// singular correlation matrix).
TEST_F(ExamplesTest, EveryVarianceOfEveryExampleIsNonNegative) {
  struct Case {
    const char* example;
    int predchoice;  // -1: as the project has it
  };
  for (const Case& c : {Case{"emulate", -1}, Case{"emulate", 1}, Case{"calibrate", 1}}) {
    SCOPED_TRACE(std::string(c.example) + " predchoice " + std::to_string(c.predchoice));
    Open(c.example);
    if (c.predchoice >= 0) O::predchoice = c.predchoice;
    recorder.calls.clear();
    Run();
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    std::vector<std::string> files = {"cvpredvars.txt"};
    if (!O::PredInputFile.empty() && O::predchoice != O::kRealisations)
      files.push_back(std::string(O::PredictionsVFile.mb_str()));
    for (const std::string& f : files) {
      std::ifstream in(f);
      ASSERT_TRUE(in.good()) << f;
      int count = 0;
      for (double v; in >> v; ++count) EXPECT_GE(v, 0.0) << f << " value " << count;
      EXPECT_GT(count, 0) << f;
    }
    EXPECT_GE(report.GetVarM(), 0.0);
    EXPECT_GE(report.GetEV(), 0.0);
    for (size_t i = 0; i < data_main.size() && data_main[0] != -1; ++i) {
      EXPECT_GE(data_main[i], 0.0) << i;
      EXPECT_LE(data_total[i], 100.0) << i;
    }
  }
}

// A total effect holds its input's main effect and its interactions, so it
// is never below the main effect; on projects whose correlation matrices
// range from well-conditioned to nearly singular (a dense design of a smooth
// output), with uniform, normal and some known inputs.
TEST_F(ExamplesTest, TotalEffectsAreNeverBelowMainEffects) {
  enum class Change { kNone, kNormal, kKnown, kDense };
  struct Case {
    const char* example;
    Change change;
  } cases[] = {{"emulate", Change::kNone},
               {"emulate", Change::kNormal},
               {"emulate", Change::kKnown},
               {"emulate", Change::kDense},
               {"calibrate", Change::kNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " change " + std::to_string(static_cast<int>(c.change)));
    Open(c.example);
    O::predchoice = 1;
    const double lo[3] = {0, 12, -1}, hi[3] = {2, 18, 1};
    switch (c.change) {
      case Change::kNone:
        break;
      case Change::kNormal:
        O::inputuncertchoice = O::kAllNormal;
        for (int k = 0; k < 3; ++k) {
          O::mean[k] = 0.5 * (lo[k] + hi[k]);
          O::variance[k] = (hi[k] - lo[k]) * (hi[k] - lo[k]) / 20;
        }
        break;
      case Change::kKnown:
        O::inputuncertchoice = O::kKnownUniform;
        O::_nknown = 1;
        O::_knowninputs[0] = 1;
        O::mean[1] = 15;
        O::PredInputFile = "";  // its points would leave out the known input
        break;
      case Change::kDense: {
        // 200 Halton points over the example's ranges, a smooth output.
        std::ofstream in("inputs.txt"), out("outputs.txt");
        out << "wave product\n";
        const int base[3] = {2, 3, 5};
        for (int n = 1; n <= 200; ++n) {
          double x[3];
          for (int k = 0; k < 3; ++k) {
            double f = 1, u = 0;
            for (int i = n; i > 0; i /= base[k]) {
              f /= base[k];
              u += f * (i % base[k]);
            }
            x[k] = lo[k] + (hi[k] - lo[k]) * u;
          }
          in << x[0] << " " << x[1] << " " << x[2] << "\n";
          out << std::sin(x[0]) * (x[1] / 15) + x[2] << " " << x[0] * x[1] * (1 + x[2] / 4) << "\n";
        }
        break;
      }
    }
    O::Initialise();
    recorder.calls.clear();
    Run();
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    ASSERT_FALSE(data_main.empty());
    ASSERT_NE(data_main[0], -1);
    for (size_t i = 0; i < data_main.size(); ++i) {
      EXPECT_GE(data_total[i] - data_main[i], -1e-6) << i;
      EXPECT_LE(data_total[i], 100.0) << i;
    }
  }
}

}  // namespace
}  // namespace yol::test

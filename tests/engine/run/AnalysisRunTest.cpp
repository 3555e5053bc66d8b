// The analysis run's phases P0 to P6 on small projects written into the
// scratch directory: set-up, standardisation, fit and fit cache, combined
// model, emulator export and cross-validation.
#include "engine/run/AnalysisRun.h"
#include "tests/engine/AnalysisRunProbe.h"
#include "engine/services/RunStop.h"
#include "engine/run/McmcChain.h"
#include "engine/run/RunGauge.h"
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace yol::test {
namespace {

using O = NorvoOptions;

class AnalysisRunTest : public RunProjectTest {
 protected:
  // One whole analysis.
  void RunAll() {
    RunData d;
    ASSERT_TRUE(PrepareRunData(d));
    RunAnalysis(d, report);
  }

  std::unique_ptr<RunData> data;
  std::unique_ptr<AnalysisRunProbe> run;
  // Prepares the data and a run object whose phases the test calls itself.
  void Prepare() {
    data = std::make_unique<RunData>();
    ASSERT_TRUE(PrepareRunData(*data));
    run = std::make_unique<AnalysisRunProbe>(*data, report);
  }
  void PhasesTo(int last) {
    Prepare();
    run->Setup();
    run->StandardiseOutputs();
    ASSERT_FALSE(run->failed);
    if (last >= 2) run->RegressionMatrices();
    if (last >= 3) run->FitOrReuse();
    if (last >= 4) run->CombinedModel();
    if (last >= 5) run->ExportEmulator();
    if (last >= 6) run->CrossValidation();
  }

  ModelReport report;

  // A calibration project whose outputs, code and field alike, are a y + b
  // of the code's: field observations at five distinct points, three of them
  // observed twice.
  void ReplicatedFieldProject(double a, double b) {
    auto x = Design(15, 2, 0.0, 2.0);
    std::vector<std::vector<double>> y;
    for (const auto& p : x) y.push_back({a * Code(p[0], p[1]) + b});
    WriteText("outputs.txt", Rows(y));
    const double xs[] = {0.2, 0.6, 1.0, 1.4, 1.8, 0.6, 1.4, 1.8};
    std::vector<std::vector<double>> fx, fy;
    for (int j = 0; j < 8; ++j) {
      fx.push_back({xs[j]});
      fy.push_back({a * (Code(0.8, xs[j]) + 0.05 * std::sin(12.9898 * (j + 1))) + b});
    }
    WriteText("fieldin.txt", Rows(fx));
    WriteText("fieldout.txt", Rows(fy));
  }
};

TEST_F(AnalysisRunTest, HoldOutCounts) {
  const int cases[][2] = {{4, 1}, {10, 2}, {12, 2}, {13, 3}, {34, 7}, {400, 80}};
  for (const auto& c : cases) EXPECT_EQ(AnalysisRun::HoldOutCount(c[0]), c[1]) << c[0];
}

TEST_F(AnalysisRunTest, CodeOnlyProjectCompletesWithOneNoCalibrationLine) {
  CodeProject(12);
  RunAll();
  const auto logs = recorder.Logs();
  EXPECT_TRUE(recorder.Has("log", "No field data: no calibration is done"));
  EXPECT_TRUE(recorder.Has(
      "log", "Working with standardised output (mean 0, variance 1 for code outputs)"));
  EXPECT_TRUE(recorder.HasSubstring("log", "maximised posterior for emulator parameters"));
  EXPECT_FALSE(recorder.HasSubstring("log", "maximised posterior for model bias"));
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  // The gauge gets the iteration count as its range at the start, then the
  // run's own range, over which it only moves on, and is full at the end.
  std::vector<int> ranges, values;
  for (const auto& c : recorder.calls) {
    if (c.kind == "gauge-range") ranges.push_back(c.ints[0]);
    if (c.kind == "gauge-value") values.push_back(c.ints[0]);
  }
  EXPECT_EQ(ranges, (std::vector<int>{O::iter, RunGauge::kRange}));
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.back(), RunGauge::kRange);
  for (const char* f :
       {"emulator_ainv.txt", "emulator_ainvh.txt", "emulator_g.txt", "emulator_scale.txt",
        "emulator_inv_hainvh.txt", "emulator_minmax.txt", "emulator_training_inputs.txt",
        "emulator_mu_out.dat", "emulator_precision_out.dat", "emulator_sigmasq_out.dat",
        "emulator_rough_out.dat"})
    EXPECT_TRUE(Exists(f)) << f;
  EXPECT_FALSE(Exists("bias_rough_out.dat"));
  EXPECT_FALSE(Exists("emulator_nprecision_out.dat"));
  EXPECT_EQ(ReadNumbers("emulator_rough_out.dat").size(), 2u);
  EXPECT_EQ(ReadNumbers("emulator_mu_out.dat").size(), 3u);
  EXPECT_EQ(ReadNumbers("emulator_g.txt").size(), 12u);
  EXPECT_GT(report.GetPrecision(), 0.0);
  EXPECT_NEAR(report.GetRoughness(1), ReadNumbers("emulator_rough_out.dat")[1],
              1e-5 * report.GetRoughness(1));
}

TEST_F(AnalysisRunTest, ScaleFileHoldsTheAnalysedColumnsMeanAndSd) {
  CodeProject(12);
  // Three output columns; the third is analysed.
  auto x = Design(12, 2, 0.0, 2.0);
  std::vector<std::vector<double>> y;
  for (const auto& p : x) y.push_back({1.0, p[0], 10.0 * Code(p[0], p[1]) + 3.0});
  WriteText("outputs.txt", Rows(y));
  O::outputchoice = 2;
  PhasesTo(5);
  std::vector<double> col;
  for (const auto& r : y) col.push_back(r[2]);
  double mean = 0;
  for (double v : col) mean += v / col.size();
  double ss = 0;
  for (double v : col) ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / (col.size() - 1));
  const auto scale = ReadNumbers("emulator_scale.txt");
  ASSERT_EQ(scale.size(), 2u);
  EXPECT_NEAR(scale[0], mean, 1e-5 * std::fabs(mean));
  EXPECT_NEAR(scale[1], sd, 1e-5 * sd);
  EXPECT_TRUE(recorder.Has("log",
                           "Working with standardised output 3 (mean 0, variance 1 for "
                           "code outputs)"));
  // The constant column is divided by 1: all zeros.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(run->ymod[0][i], 0.0);
  EXPECT_EQ(run->outsd[0], 1.0);
}

TEST_F(AnalysisRunTest, ExportedFilesRebuildTheEmulator) {
  CodeProject(14);
  PhasesTo(5);
  // The stand-alone predictor from the files alone.
  const auto ainv = ReadNumbers("emulator_ainv.txt");
  const auto g = ReadNumbers("emulator_g.txt");
  const auto scale = ReadNumbers("emulator_scale.txt");
  const auto minmax = ReadNumbers("emulator_minmax.txt");
  const auto training = ReadNumbers("emulator_training_inputs.txt");
  const auto rough = ReadNumbers("emulator_rough_out.dat");
  const auto mu = ReadNumbers("emulator_mu_out.dat");
  const auto ainvh = ReadNumbers("emulator_ainvh.txt");
  const auto w = ReadNumbers("emulator_inv_hainvh.txt");
  const auto precision = ReadNumbers("emulator_precision_out.dat");
  ASSERT_EQ(ainv.size(), 14u * 14u);
  ASSERT_EQ(training.size(), 3u + 14u * 2u);
  EXPECT_EQ(training[0], 14);
  EXPECT_EQ(training[1], 2);
  EXPECT_EQ(training[2], 3);
  auto predict = [&](double a, double b) {
    const double z[2] = {(a - minmax[0]) / (minmax[2] - minmax[0]),
                         (b - minmax[1]) / (minmax[3] - minmax[1])};
    double m = mu[0] + mu[1] * z[0] + mu[2] * z[1];
    for (int i = 0; i < 14; ++i) {
      double s = 0;
      for (int k = 0; k < 2; ++k) {
        const double d = z[k] - training[3 + i * 2 + k];
        s += rough[k] * d * d;
      }
      m += std::exp(-s) * g[i];
    }
    return m * scale[1] + scale[0];
  };
  // At the training runs the emulator interpolates the code.
  auto x = Design(14, 2, 0.0, 2.0);
  for (const auto& p : x) EXPECT_NEAR(predict(p[0], p[1]), Code(p[0], p[1]), 2e-3);
  // Elsewhere it agrees with the run's own predictor.
  PredRealisation store(1, run->failed);
  Matrix hp(1, 3, run->failed);
  std::vector<double> t(14);
  for (const auto& q : std::vector<std::pair<double, double>>{{0.3, 1.7}, {1.1, 0.4}, {1.9, 1.9}}) {
    double z[2] = {(q.first - minmax[0]) / (minmax[2] - minmax[0]),
                   (q.second - minmax[1]) / (minmax[3] - minmax[1])};
    hp.elements[0] = 1.0;
    hp.elements[1] = z[0];
    hp.elements[2] = z[1];
    store.CalculateMeanCov(run->params, run->g.data(), run->ainv.get(), hp, t.data(), 14, 2, 3,
                           run->codeinputs.points.get(), z, *run->ainvh, *run->inv_hainvh, true);
    const double own = store.Getmean(0) * run->outsd[0] + run->outmean[0];
    EXPECT_NEAR(predict(q.first, q.second), own, 2e-3 * (1 + std::fabs(own)));
    // The variance from the exported inverses: (1 - t'A^-1 t + u'W u) / tau with
    // u = h - H'A^-1 t.
    std::vector<double> tt(14), at(14);
    for (int i = 0; i < 14; ++i) {
      double d = 0;
      for (int k = 0; k < 2; ++k) {
        const double e = z[k] - training[3 + i * 2 + k];
        d += rough[k] * e * e;
      }
      tt[i] = std::exp(-d);
    }
    double tat = 0;
    for (int i = 0; i < 14; ++i)
      for (int j = 0; j < 14; ++j) tat += tt[i] * ainv[i * 14 + j] * tt[j];
    double u[3] = {1.0, z[0], z[1]};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 14; ++i) u[k] -= ainvh[i * 3 + k] * tt[i];
    double uwu = 0;
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) uwu += u[k] * w[k * 3 + l] * u[l];
    const double var = (1 - tat + uwu) / precision[0];
    EXPECT_NEAR(var, store.Getvariance(0), 1e-3 / precision[0]);
  }
}

TEST_F(AnalysisRunTest, TooFewRunsForTheRegressionStopsBeforeAnyFile) {
  CodeProject(5);  // nreg 3: needs at least 6 runs
  RunAll();
  EXPECT_TRUE(recorder.Has("box",
                           "Error! number of model data points must be greater than 2 + "
                           "the number of regression parameters: the code inputs file "
                           "inputs.txt has 5 runs and the prior mean has 3 regression "
                           "parameters, so at least 6 runs are needed"));
  EXPECT_FALSE(Exists("emulator_ainv.txt"));
  EXPECT_FALSE(Exists("emulator_mu_out.dat"));
  EXPECT_EQ(report.GetPrecision(), 0.0);
}

TEST_F(AnalysisRunTest, FitCacheReusesUntilAFileTimeChanges) {
  CodeProject(10);
  RunAll();
  EXPECT_TRUE(recorder.HasSubstring("log", "Estimating emulator parameters"));
  const double precision = report.GetPrecision();
  std::remove("emulator_mu_out.dat");
  std::remove("emulator_ainv.txt");
  recorder.Clear();
  report.AddPrecision(-1);
  RunAll();
  EXPECT_TRUE(recorder.Has("log", "The emulator fit is unchanged"));
  EXPECT_FALSE(recorder.HasSubstring("log", "Estimating emulator parameters"));
  EXPECT_FALSE(Exists("emulator_mu_out.dat"));  // no fitted-parameter file
  EXPECT_TRUE(Exists("emulator_ainv.txt"));     // the export still runs
  // The reused fit goes into the record, which the Run command clears first.
  EXPECT_EQ(report.GetPrecision(), precision);
  for (const char* file : {"inputs.txt", "outputs.txt"}) {
    SCOPED_TRACE(file);
    Touch(file, 10);
    recorder.Clear();
    RunAll();
    EXPECT_TRUE(recorder.HasSubstring("log", "Estimating emulator parameters"));
    EXPECT_DOUBLE_EQ(report.GetPrecision(), precision);  // same data, same fit
  }
  NorvoParameters::_gotglobalmax = false;  // as the project commands clear it
  recorder.Clear();
  RunAll();
  EXPECT_TRUE(recorder.HasSubstring("log", "Estimating emulator parameters"));
}

TEST_F(AnalysisRunTest, LeaveOneOutMatchesTheClosedForm) {
  CodeProject(10, 1);
  O::regchoice = 0;
  O::nreg = 1;
  PhasesTo(6);
  const auto means = ReadNumbers("cvpredmeans.txt");
  const auto vars = ReadNumbers("cvpredvars.txt");
  ASSERT_EQ(means.size(), 10u);
  ASSERT_EQ(vars.size(), 10u);
  const double mu = run->outmean[0], sd = run->outsd[0];
  for (int i = 0; i < 10; ++i) {
    // y_i - m_i = g_i / (A^-1)_ii for the coefficients held fixed.
    const double m = (means[i] - mu) / sd;
    const double expected = run->g[i] / run->ainv->elements[i * 10 + i];
    EXPECT_NEAR(run->Y(i) - m, expected, 1e-4 * (1 + std::fabs(expected))) << i;
    EXPECT_GT(vars[i], 0.0);
  }
  EXPECT_TRUE(recorder.HasSubstring("log", "Cross Validation Root Mean-Squared Error = "));
  EXPECT_TRUE(recorder.Has("log", "Written cross-validation means to file cvpredmeans.txt"));
  EXPECT_TRUE(recorder.Has("log", "Written cross-validation variances to file cvpredvars.txt"));
  EXPECT_TRUE(O::donecrossvalidations);
  EXPECT_GT(report.GetCVRMSE(), 0.0);

  // The largest standardised error, found again from the written files, is
  // named by the same 1-based data point number in the log and the record.
  int worst = 0;
  double largest = -1;
  for (int i = 0; i < 10; ++i) {
    const double y = run->Y(i) * sd + mu;
    const double se = std::fabs(y - means[i]) / std::sqrt(vars[i]);
    if (se > largest) largest = se, worst = i;
  }
  EXPECT_NEAR(report.GetCVmaxSE(), largest, 1e-4 * largest);
  EXPECT_EQ(report.GetCVimaxSE(), worst + 1);
  EXPECT_TRUE(recorder.HasSubstring("log", " for data point " + std::to_string(worst + 1)));
}

// The three accuracy figures found again from the written files and the
// code outputs in their own units: RMSE = sqrt(mean (m - y)^2), RMSRE = 100
// sqrt(mean ((m - y) / y)^2), RMSSE = sqrt(mean (m - y)^2 / v). Outputs far
// from mean 0 and spread 1 keep the standardised and the output scale apart.
TEST_F(AnalysisRunTest, CrossValidationFiguresFromTheWrittenFiles) {
  struct Case {
    const char* name;
    int n, cvchoice, regchoice;
  };
  const Case cases[] = {{"leave-one-out, constant mean", 10, 1, 0},
                        {"leave-one-out, linear mean", 12, 1, 1},
                        {"hold-out, linear mean", 13, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NorvoParameters::_gotglobalmax = false;
    O::donecrossvalidations = false;
    CodeProject(c.n, c.cvchoice);
    O::regchoice = c.regchoice;
    O::nreg = c.regchoice == 0 ? 1 : 3;
    auto x = Design(c.n, 2, 0.0, 2.0);
    std::vector<std::vector<double>> rows;
    std::vector<double> y;
    for (const auto& p : x) {
      y.push_back(40.0 * Code(p[0], p[1]) + 150.0);
      rows.push_back({y.back()});
    }
    WriteText("outputs.txt", Rows(rows));
    recorder.Clear();
    RunAll();
    const auto means = ReadNumbers("cvpredmeans.txt");
    const auto vars = ReadNumbers("cvpredvars.txt");
    const int nhold = c.cvchoice == 1 ? c.n : AnalysisRun::HoldOutCount(c.n);
    ASSERT_EQ(means.size(), static_cast<size_t>(nhold));
    ASSERT_EQ(vars.size(), static_cast<size_t>(nhold));
    // Left-out point p is run p; held-out point p is run n - nhold + p.
    const int first = c.n - nhold;
    // The files hold six significant digits of each value (half a unit of
    // the sixth is at most 5e-6 of it): m - y moves by up to 5e-6 |m|, so
    // each RMS moves by at most the largest such share of |m - y|, relative
    // (to first order), the standardised one by 5e-6 more from v. Twice that
    // bounds the rest.
    double sse = 0, ssre = 0, ssse = 0, share = 0;
    for (int p = 0; p < nhold; ++p) {
      const double e = means[p] - y[first + p];
      sse += e * e;
      ssre += (e / y[first + p]) * (e / y[first + p]);
      ssse += e * e / vars[p];
      share = std::max(share, 5e-6 * std::fabs(means[p]) / std::fabs(e));
    }
    const double rmse = std::sqrt(sse / nhold);
    const double rmsre = 100.0 * std::sqrt(ssre / nhold);
    const double rmsse = std::sqrt(ssse / nhold);
    const double tol = 2 * (share + 5e-6);
    EXPECT_NEAR(report.GetCVRMSE(), rmse, tol * rmse);
    EXPECT_NEAR(report.GetCVRMSRE(), rmsre, tol * rmsre);
    EXPECT_NEAR(report.GetCVRMSSE(), rmsse, tol * rmsse);
    EXPECT_GT(rmse, 0.0);
  }
}

// With the nugget a left-out value is an observation of the code: on an
// output that is pure noise its errors, divided by an observation's standard
// deviation, have about unit spread (divided by the code's predictive
// deviation alone they are several times larger), the variance file holds
// at least the nugget variance, and the log says that the noise is most of
// the output's variance.
TEST_F(AnalysisRunTest, NuggetCrossValidationStandardisesByAnObservationsVariance) {
  struct Case {
    const char* name;
    int n, cvchoice;
    double lo, hi;  // bounds of the RMS standardised error, chi-square quantiles with margin
  };
  const Case cases[] = {{"leave-one-out", 60, O::kLeaveOneOut, 0.7, 1.35},
                        {"hold-out", 80, O::kHoldOutLast, 0.5, 1.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NorvoParameters::_gotglobalmax = false;
    O::donecrossvalidations = false;
    CodeProject(c.n, c.cvchoice);
    O::addnugget = true;
    std::mt19937 gen(7);
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < c.n; ++i) {
      const double u = (gen() + 0.5) / 4294967296.0, v = (gen() + 0.5) / 4294967296.0;
      rows.push_back({5.0 + 2.0 * std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v)});
    }
    WriteText("outputs.txt", Rows(rows));
    recorder.Clear();
    RunAll();
    EXPECT_GT(report.GetCVRMSSE(), c.lo);
    EXPECT_LT(report.GetCVRMSSE(), c.hi);
    const std::vector<double> nugget = ReadNumbers("emulator_nsigmasq_out.dat");
    const std::vector<double> scale = ReadNumbers("emulator_scale.txt");
    ASSERT_EQ(nugget.size(), 1u);
    ASSERT_EQ(scale.size(), 2u);
    for (double v : ReadNumbers("cvpredvars.txt"))
      EXPECT_GE(v, scale[1] * scale[1] * nugget[0] * (1 - 1e-5));
    // The noise line, also where the fit to the 80 runs' first part takes a
    // trend of long scale and large variance (roughness 0.0001 and 0.056,
    // sigma-squared about 400) as its signal: that signal shows little of
    // its variance over the runs.
    int lines = 0;
    for (const std::string& line : recorder.Logs())
      lines += line.find("most of the output's variance is noise") != std::string::npos;
    EXPECT_EQ(lines, 1);
  }
}

// A smooth code under noise of a tenth of its spread: the signal is most of
// the output's variance, and the log has no noise line.
TEST_F(AnalysisRunTest, NoNoiseLineWhereTheSignalIsMostOfTheOutput) {
  NorvoParameters::_gotglobalmax = false;
  CodeProject(40);
  O::addnugget = true;
  std::mt19937 gen(11);
  std::vector<std::vector<double>> rows;
  for (const auto& p : Design(40, 2, 0.0, 2.0)) {
    const double u = (gen() + 0.5) / 4294967296.0, v = (gen() + 0.5) / 4294967296.0;
    rows.push_back(
        {Code(p[0], p[1]) + 0.1 * std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v)});
  }
  WriteText("outputs.txt", Rows(rows));
  recorder.Clear();
  RunAll();
  ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  const std::vector<double> nugget = ReadNumbers("emulator_nsigmasq_out.dat");
  ASSERT_EQ(nugget.size(), 1u);
  EXPECT_GT(nugget[0], 0.0);
  for (const std::string& line : recorder.Logs())
    EXPECT_EQ(line.find("most of the output's variance is noise"), std::string::npos) << line;
}

TEST_F(AnalysisRunTest, SecondRunKeepsTheCrossValidation) {
  CodeProject(10, 1);
  RunAll();
  const std::string first = ReadText("cvpredmeans.txt");
  recorder.Clear();
  RunAll();
  EXPECT_TRUE(recorder.Has("log", "The emulator fit is unchanged"));
  EXPECT_TRUE(recorder.Has("log", "The emulator cross validations are unchanged"));
  EXPECT_EQ(ReadText("cvpredmeans.txt"), first);
  // Only the choice changed: the options editor clears the flag.
  O::donecrossvalidations = false;
  recorder.Clear();
  RunAll();
  EXPECT_TRUE(recorder.Has("log", "The emulator fit is unchanged"));
  EXPECT_TRUE(recorder.Has("log", "Written cross-validation means to file cvpredmeans.txt"));
}

TEST_F(AnalysisRunTest, HoldOutRefitsAndClearsTheFitCache) {
  CodeProject(13, 2);
  RunAll();
  EXPECT_EQ(ReadNumbers("cvpredmeans.txt").size(), 3u);
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
  recorder.Clear();
  RunAll();
  EXPECT_TRUE(recorder.HasSubstring("log", "Estimating emulator parameters"));
  EXPECT_TRUE(recorder.Has("log", "Written cross-validation means to file cvpredmeans.txt"));
}

TEST_F(AnalysisRunTest, HoldOutWithTooFewTrainingRunsIsNotDone) {
  CodeProject(7, 2);  // nreg 3: 6 training runs, the refit needs more than 5: fine
  RunAll();
  EXPECT_TRUE(Exists("cvpredmeans.txt"));
  std::remove("cvpredmeans.txt");
  NorvoParameters::_gotglobalmax = false;
  O::donecrossvalidations = false;
  CodeProject(6, 2);  // 5 training runs: not more than 2 + 3
  recorder.Clear();
  RunAll();
  EXPECT_TRUE(recorder.HasSubstring("log", "The hold-out cross validation cannot be done"));
  EXPECT_FALSE(Exists("cvpredmeans.txt"));
  EXPECT_FALSE(O::donecrossvalidations);
}

// A result file that cannot be opened is a failure of the run: its box, the
// later phases are skipped, and the program goes on.
TEST_F(AnalysisRunTest, UnopenableCrossValidationFileStopsTheRun) {
  CodeProject(10, 1);
  ASSERT_EQ(mkdir("cvpredmeans.txt", 0755), 0);  // a directory cannot be opened as a file
  RunAll();
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file cvpredmeans.txt: Is a directory"});
  EXPECT_FALSE(recorder.HasSubstring("log", "Written cross-validation"));
  EXPECT_FALSE(Exists("cvpredvars.txt"));
  EXPECT_FALSE(O::donecrossvalidations);
  EXPECT_TRUE(RunStopped());
  EXPECT_TRUE(recorder.Has("log", "The run was stopped: its remaining steps were not done"));
}

TEST_F(AnalysisRunTest, UnopenableEmulatorFileStopsTheRunNotTheProgram) {
  CodeProject(10, 1);
  ASSERT_EQ(mkdir("emulator_g.txt", 0755), 0);
  RunAll();
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot open file emulator_g.txt: Is a directory"});
  EXPECT_FALSE(Exists("emulator_scale.txt"));
  EXPECT_FALSE(Exists("cvpredmeans.txt"));  // the cross-validation after it is not run
}

TEST_F(AnalysisRunTest, SmallCrossValidationValuesKeepTheirDigits) {
  CodeProject(10, 1);
  auto x = Design(10, 2, 0.0, 2.0);
  std::vector<std::vector<double>> y;
  for (const auto& p : x) y.push_back({1e-7 * Code(p[0], p[1])});
  WriteText("outputs.txt", Rows(y));
  RunAll();
  for (const char* f : {"cvpredmeans.txt", "cvpredvars.txt"}) {
    const std::string text = ReadText(f);
    EXPECT_EQ(text.find("0.000000"), std::string::npos) << f << "\n" << text;
    for (double v : ReadNumbers(f)) EXPECT_NE(v, 0.0) << f;
  }
}

TEST_F(AnalysisRunTest, CalibrationProjectFitsTheBiasAndTheCombinedModel) {
  FieldProject(15, 6);
  PhasesTo(5);
  EXPECT_TRUE(recorder.HasSubstring("log", "maximised posterior for model bias: sigma-squared = "));
  // Every value stands one blank after its "=".
  bool seen = false;
  for (const std::string& line : recorder.Logs()) {
    if (line.rfind("maximised posterior for model bias: ", 0) != 0) continue;
    seen = true;
    for (const char* name : {": sigma-squared = ", ", error sigma-squared = ", ", roughness = "}) {
      const size_t at = line.find(name);
      ASSERT_NE(at, std::string::npos) << name << " in " << line;
      const char next = line[at + std::strlen(name)];
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(next)) || next == '-') << line;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(recorder.Has("log", "No field data: no calibration is done"));
  for (const char* f : {"bias_mu_out.dat", "bias_precision_out.dat", "error_precision_out.dat",
                        "bias_sigmasq_out.dat", "error_sigmasq_out.dat", "bias_rough_out.dat"})
    EXPECT_TRUE(Exists(f)) << f;
  EXPECT_TRUE(std::isfinite(run->lpost));
  EXPECT_EQ(run->ntotal, 21);
  // theta starts at the input mean: the midpoint of [0, 2] on the design scale.
  EXPECT_NEAR(run->params.theta[0], 0.5 * (run->inmin[0] + run->inmax[0]), 1e-12);
  // The combined residuals: ydata minus the fitted combined mean.
  double s = 0;
  for (int i = 0; i < run->ntotal; ++i) s += run->data_resid[i];
  EXPECT_TRUE(std::isfinite(s));
  // Field observations are on the analysed column's standardised scale.
  const double raw = Code(0.8, 2.0 * 0.5 / 6) - 0.01;
  EXPECT_NEAR(run->fieldmod[0], (raw - run->outmean[0]) / run->outsd[0], 1e-9);
  EXPECT_GT(report.GetBiasPrecision(), 0.0);
  EXPECT_EQ(report.GetRho(), 1.0);
}

// A linear prior mean has a term in theta, so the field rows of the combined
// regression matrix follow theta through the chain. The chain ends on a
// realisation point, which refreshes the regression fit at the current theta:
// its coefficients and residuals are then those of a combined model built
// afresh at the final theta.
TEST_F(AnalysisRunTest, ChainWithALinearMeanEndsOnTheCombinedModelOfItsFinalTheta) {
  FieldProject(15, 6);
  ASSERT_EQ(O::regchoice, 1);
  O::iter = 1000;
  O::burn = 600;
  O::thin = 10;
  O::nsamp = 5;  // realisation points every 80 iterations, the last at iteration 1000
  WriteText("pred.txt", "0.3\n1.1\n1.7\n");
  O::PredInputFile = "pred.txt";
  O::predchoice = 0;
  O::PredictionsFile = "predictions.out";
  O::BiasPredictionsFile = "bias_predictions.out";
  O::MHFile = "mhinfo.txt";
  Prepare();
  ASSERT_TRUE(run->Run());
  ASSERT_TRUE(data->mhinfo.IsTuned());
  ASSERT_EQ(run->ntheta, 1);
  const double theta = run->params.theta[0];
  const double lpost = run->lpost;
  const int m = run->ndatareg;
  const std::vector<double> beta(run->params.data_muparams.get(),
                                 run->params.data_muparams.get() + m);
  const std::vector<double> resid = run->data_resid;
  const double start = 0.5 * (run->inmin[0] + run->inmax[0]);
  EXPECT_NE(theta, start);  // the chain moved

  // The fit is cached: a second run object has the same parameters.
  auto chain = std::move(run);
  auto chaindata = std::move(data);
  chaindata->folderlock.reset();  // the first run has ended: its folder is free
  Prepare();
  run->Setup();
  run->StandardiseOutputs();
  run->RegressionMatrices();
  run->FitOrReuse();
  run->params.theta[0] = theta;
  run->SetCalibrationColumns();
  run->CombinedModel();
  ASSERT_EQ(run->ndatareg, m);
  // The chain factorises the joint covariance by blocks, the fresh model
  // whole: on this nearly singular code block they agree to about 1e-8.
  for (int k = 0; k < m; ++k)
    EXPECT_NEAR(beta[k], run->params.data_muparams[k], 1e-7 * (1 + std::fabs(beta[k]))) << k;
  ASSERT_EQ(resid.size(), run->data_resid.size());
  for (size_t i = 0; i < resid.size(); ++i)
    EXPECT_NEAR(resid[i], run->data_resid[i], 1e-7 * (1 + std::fabs(resid[i]))) << i;
  // Proposals take the regression precision of the last refresh, so the
  // last accepted proposal's value differs from the fresh one by that (here
  // 0.024); the chain ends with a refresh at its final theta, and lpost is
  // that of the combined model there. Calibration columns of the last
  // refresh instead of the candidate's theta move it by about 0.02.
  EXPECT_NEAR(lpost, run->lpost, 0.01);
  EXPECT_NEAR(lpost, run->lpost, 1e-7 * (1 + std::fabs(lpost)));
}

TEST_F(AnalysisRunTest, ReplicateSumOfSquaresIsOnTheStandardisedScale) {
  FieldProject(15, 6);
  ReplicatedFieldProject(40.0, -3.0);
  PhasesTo(1);
  // The within-replicate sum of squares in output units, over the code
  // outputs' sample variance.
  const std::vector<double> y = ReadNumbers("outputs.txt");
  double mean = 0, var = 0;
  for (double v : y) mean += v / y.size();
  for (double v : y) var += (v - mean) * (v - mean) / (y.size() - 1);
  const std::vector<double> f = ReadNumbers("fieldout.txt");
  double ss = 0;
  for (const auto& pair : {std::pair<int, int>{1, 5}, {3, 6}, {4, 7}}) {
    const double d = f[pair.first] - f[pair.second];
    ss += d * d / 2;  // a pair's squared deviations from its mean
  }
  EXPECT_EQ(run->nfield, 5);
  EXPECT_NEAR(run->params.ssquared, ss / var, 1e-12 * ss / var);
  // The run scales its own copy: the field outputs it was given keep their
  // replicate means and sum of squares in the output's units.
  EXPECT_NEAR(data->fieldoutputs.GetSsquared(), ss, 1e-12 * ss);
  EXPECT_NEAR(data->fieldoutputs.GetPoint(1, 0), (f[1] + f[5]) / 2, 1e-12 * std::fabs(f[1]));
  for (int j = 0; j < 5; ++j)
    EXPECT_DOUBLE_EQ(run->fieldmod[j],
                     (data->fieldoutputs.GetPoint(j, 0) - run->outmean[0]) / run->outsd[0]);
}

// The discrepancy fit takes each field point's replicate count: a mean of
// two observations has half the error variance of a single one, as in the
// joint covariance.
TEST_F(AnalysisRunTest, FieldFitGivesEachMeanTheErrorVarianceOfItsReplicates) {
  FieldProject(15, 6);
  ReplicatedFieldProject(1.0, 0.0);
  PhasesTo(4);
  ASSERT_EQ(run->nfield, 5);
  const NorvoParameters& p = run->params;
  const int nf = 5, n = run->ncode, N = run->ntotal;
  const int nreps[] = {1, 2, 1, 2, 2};
  for (int i = 0; i < nf; ++i) {
    SCOPED_TRACE(i);
    const double error = 1.0 / (p.error_precision * nreps[i]);
    EXPECT_NEAR(
        p.fieldV.elements[i * nf + i],
        1.0 / p.bias_precision + p.rho * p.rho * p.codeFieldCov.elements[i * nf + i] + error,
        1e-12);
    // The joint covariance, in units of 1 / tau, carries the same error term.
    const size_t jj = static_cast<size_t>(n + i) * N + n + i;
    EXPECT_NEAR(run->data_cov->elements[jj],
                p.rho * p.rho + p.precision / p.bias_precision + p.precision * error, 1e-12);
  }
}

TEST_F(AnalysisRunTest, FieldFitDoesNotDependOnTheOutputsUnits) {
  // The analysis works on standardised outputs, so the same data in other
  // units (a y + b) must give the same discrepancy and error estimates.
  struct Fit {
    double error, bias, rough;
  };
  auto fit = [&](double a, double b) {
    run.reset();
    data.reset();
    NorvoParameters::_gotglobalmax = false;
    FieldProject(15, 6);
    ReplicatedFieldProject(a, b);
    PhasesTo(3);
    return Fit{run->params.error_precision, run->params.bias_precision,
               run->params.bias_roughness[0]};
  };
  // The standardised data agree to rounding only; the searches stop at a
  // relative tolerance of 1e-3 in the objective, and the smooth code's
  // ill-conditioned correlation matrix carries that rounding into their
  // paths, so the estimates agree to the searches' resolution.
  const Fit unit = fit(1.0, 0.0);
  const Fit scaled = fit(40.0, -3.0);
  EXPECT_NEAR(scaled.error / unit.error, 1.0, 1e-2);
  EXPECT_NEAR(scaled.bias / unit.bias, 1.0, 1e-2);
  EXPECT_NEAR(scaled.rough / unit.rough, 1.0, 1e-2);
}

TEST_F(AnalysisRunTest, CombinedModelIsBuiltAtTheStartingTheta) {
  FieldProject(15, 6);
  PhasesTo(4);
  // The joint covariance by its formula, with the field points at theta.
  const NorvoParameters& p = run->params;
  const int n = run->ncode, N = run->ntotal;
  const double* x = data->codeinputs.points.get();
  const double* z = data->fieldinputs.points.get();
  auto point = [&](int i, int k) {
    if (i < n) return x[i * 2 + k];
    return k == 0 ? p.theta[0] : z[i - n];
  };
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const double d0 = point(i, 0) - point(j, 0), d1 = point(i, 1) - point(j, 1);
      double v;
      if (i < n || j < n) {
        v = std::exp(-p.roughness[0] * d0 * d0 - p.roughness[1] * d1 * d1);
      } else {
        v = std::exp(-p.roughness[1] * d1 * d1) +
            p.precision / p.bias_precision * std::exp(-p.bias_roughness[0] * d1 * d1);
        if (i == j) v += p.precision / p.error_precision;
      }
      ASSERT_NEAR(run->data_cov->elements[i * N + j], v, 1e-12) << i << " " << j;
    }
}

TEST_F(AnalysisRunTest, UniformChoicesOverwriteMeansAndVariances) {
  CodeProject(10);
  O::Umin[0] = 0.5;
  O::Umax[0] = 1.5;
  PhasesTo(1);
  // [0.5, 1.5] of the design range [min, max] of input 0.
  const double lo = data->codeinputs.min[0], hi = data->codeinputs.max[0];
  const double a = (0.5 - lo) / (hi - lo), b = (1.5 - lo) / (hi - lo);
  EXPECT_DOUBLE_EQ(run->inmean[0], 0.5 * (a + b));
  EXPECT_DOUBLE_EQ(run->invar[0], (b - a) * (b - a) / 12.0);
  EXPECT_TRUE(run->mhinfo.IsTuned());
}

TEST_F(AnalysisRunTest, KnownInputsAndJointSelections) {
  struct Case {
    std::vector<int> known;
    bool joint;
    std::vector<int> selections;
    int firstunknown;
    bool domain, dojoint;
    const char* log;
  } cases[] = {
      {{0, 1},
       true,
       {0},
       2,
       true,
       false,
       "joint effects will not be produced, since selected inputs are known"},
      {{1, 3},
       true,
       {0},
       0,
       true,
       false,
       "joint effects will not be produced, since selected inputs are known"},
      {{0, 1, 2},
       true,
       {0},
       3,
       true,
       false,
       "joint effects will not be produced, since too many inputs are known"},
      {{1},
       true,
       {1, 2, 3},
       0,
       true,
       false,
       "joint effects will not be produced, since selected inputs are known"},
      {{1}, true, {1, 3, 4}, 0, true, true, nullptr},
      {{0, 1, 2, 3},
       false,
       {0},
       4,
       false,
       false,
       "main effects will not be produced, since too many inputs are known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.known.size());
    ResetProcessState();
    recorder.Clear();
    auto x = Design(10, 4, 0.0, 1.0);
    std::vector<std::vector<double>> y;
    for (const auto& p : x) y.push_back({p[0] + p[1] * p[2] - p[3]});
    WriteText("inputs.txt", Rows(x));
    WriteText("outputs.txt", Rows(y));
    O::ninputs = O::nfieldinputs = 4;
    O::regchoice = 0;
    O::nreg = 1;
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::maineff = true;
    O::jointeff = c.joint;
    for (int k = 0; k < 4; ++k) {  // uniform inputs need a minimum below the maximum
      O::Umin[k] = 0.0;
      O::Umax[k] = 1.0;
    }
    O::_n_jointselections = static_cast<int>(c.selections.size());
    for (size_t i = 0; i < c.selections.size(); ++i) O::_jointselections[i] = c.selections[i];
    O::_nknown = static_cast<int>(c.known.size());
    for (size_t i = 0; i < c.known.size(); ++i) O::_knowninputs[i] = c.known[i];
    O::Initialise();
    Prepare();
    run->Setup();
    EXPECT_EQ(run->firstunknown, c.firstunknown);
    EXPECT_EQ(run->domain, c.domain);
    EXPECT_EQ(run->dojoint, c.dojoint);
    if (c.log) {
      EXPECT_TRUE(recorder.Has("log", c.log)) << c.log;
    }
    if (c.dojoint) {
      EXPECT_EQ(run->firstpair[0], 0);
      EXPECT_EQ(run->firstpair[1], 2);
    }
  }
}

TEST_F(AnalysisRunTest, EveryRunStartsTheStreamFromSeed100) {
  CodeProject(10);
  Random r;
  r.setseed(100);
  const double first = r.runi();
  PhasesTo(1);
  EXPECT_EQ(run->random.runi(), first);
  r.runi();
  PhasesTo(1);
  EXPECT_EQ(run->random.runi(), first);
}

}  // namespace
}  // namespace yol::test

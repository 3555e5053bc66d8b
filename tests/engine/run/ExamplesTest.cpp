// The example projects of examples/: each loads, and its analysis runs in a
// copy of its directory and writes the files of its phases.
#include "engine/run/McmcChain.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace yol::test {
namespace {

using O = NorvoOptions;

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
  // 0.669; the emulator's own variance of the mean output, recomputed in
  // extended precision from its exported parameters, was 9.63e-7 at the
  // fit before it reached its mode (0.84 below it); at the mode the program
  // gives 8.13e-7, not yet recomputed independently: only its order is
  // checked. Its correlation matrix is ill-conditioned: these came out wrong
  // from differences of large terms.
  const double expected[] = {74.8, 20.8, 4.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(data_main[i], expected[i], 1.5) << i;
    EXPECT_GE(data_total[i], data_main[i] - 1e-9) << i;
    EXPECT_LE(data_total[i], 100.0) << i;
  }
  EXPECT_NEAR(report.GetEV(), 0.669, 0.01 * 0.669);
  EXPECT_GT(report.GetVarM(), 4e-7);
  EXPECT_LT(report.GetVarM(), 2e-6);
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
// nugget ends at its lower bound (said once in the log) and the fit is that
// without the nugget: signal variance and roughnesses of the same order,
// the same shares, and the calibration's chain tunes and runs to its end.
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
    // The ratio at its lower bound, or within ten times it (the line
    // searches stop once they promise less than 0.001 along ln g, where the
    // objective is nearly flat); the line exactly when at the bound.
    const double fitted = 1.0 / report.GetPrecision();
    const double ratio = (1.0 / report.GetNprecision()) / fitted;
    EXPECT_LT(ratio, 10.0 * NorvoParameters::kNuggetRatioMin);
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

// The later phases of the analysis run on small projects written into the
// scratch directory: predictions (P7), sensitivity and variance shares (P8),
// the calibration chain with its realisation points and sample file (P9 to
// P11) and the wrap-up (P12), through the McmcChain constructor.
#include "engine/run/AnalysisRun.h"
#include "engine/run/McmcChain.h"
#include "engine/results/ResultsText.h"
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"
#include "tests/support/OneProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace yol::test {
namespace {

using O = NorvoOptions;
using Row = std::vector<double>;
using Table = std::vector<Row>;

// n points in dim inputs on [lo, hi]: input k visits the n strata in steps of
// a different stride, coprime with n.
Table Design(int n, int dim, double lo, double hi) {
  static const int strides[] = {1, 3, 7, 11, 13};
  Table x(n, Row(dim));
  for (int k = 0; k < dim; ++k) {
    int s = strides[k];
    while (std::__gcd(s, n) != 1) ++s;
    for (int i = 0; i < n; ++i) x[i][k] = lo + (hi - lo) * ((i * s + k) % n + 0.5) / n;
  }
  return x;
}

std::string Rows(const Table& rows) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& r : rows) {
    for (double v : r) out << v << " ";
    out << "\n";
  }
  return out.str();
}

// The lines of a file, each split into numbers.
Table ReadTable(const std::string& path) {
  std::ifstream in(path);
  Table t;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    Row r;
    for (double v; s >> v;) r.push_back(v);
    t.push_back(r);
  }
  return t;
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

class McmcChainTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Settings();
  }
  // The settings every test starts from.
  void Settings() {
    O::Reset();
    O::MainEffectsFile = "maineffects.out";
    O::JointEffectsFile = "jointeffects.out";
    O::PredictionsFile = "predictions.out";
    O::PredictionsVFile = "predictionsv.out";
    O::BiasPredictionsFile = "bias_predictions.out";
    O::MHFile = "mhinfo.txt";
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
  }

  // A code-only project of n runs over dim inputs on [0, 1], every input a
  // field input, constant prior mean, uniform inputs over [0, 1].
  void CodeProject(int n, int dim, const std::function<double(const Row&)>& f) {
    const Table x = Design(n, dim, 0.0, 1.0);
    Table y;
    for (const auto& p : x) y.push_back({f(p)});
    WriteText("inputs.txt", Rows(x));
    WriteText("outputs.txt", Rows(y));
    O::ninputs = dim;
    O::nfieldinputs = dim;
    O::regchoice = 0;
    O::nreg = 1;
    O::inputuncertchoice = 1;
    for (int k = 0; k < dim; ++k) {
      O::Umin[k] = 0.0;
      O::Umax[k] = 1.0;
    }
    O::maineff = O::jointeff = O::ua = false;
    O::iter = 1000;
    O::burn = 600;
    O::thin = 10;
    O::nsamp = 5;
    O::Initialise();
  }

  // One calibration parameter theta (input 0) and one field input x, on
  // [0, 1]; field observations f(theta0, x) + noise at nf distinct points.
  void CalibrationProject(int n, int nf, double theta0, double noise,
                          const std::function<double(double, double)>& f) {
    CodeProject(n, 2, [&](const Row& p) { return f(p[0], p[1]); });
    O::nfieldinputs = 1;
    Table fx, fy;
    for (int j = 0; j < nf; ++j) {
      const double x = (j + 0.5) / nf;
      fx.push_back({x});
      fy.push_back({f(theta0, x) + noise * std::sin(12.9898 * (j + 1))});
    }
    WriteText("fieldin.txt", Rows(fx));
    WriteText("fieldout.txt", Rows(fy));
    O::FieldInputDataFile = "fieldin.txt";
    O::FieldOutputDataFile = "fieldout.txt";
  }

  void Predictions(const Table& p) {
    WriteText("pred.txt", Rows(p));
    O::PredInputFile = "pred.txt";
  }

  // One whole analysis through the constructor.
  void RunAll() {
    data = std::make_unique<RunData>();
    ASSERT_TRUE(PrepareRunData(*data));
    RunData& d = *data;
    RunAnalysis(d, report);
  }

  static double Mean(const Table& t, int col) {
    double s = 0;
    for (const auto& r : t) s += r[col];
    return s / t.size();
  }
  static double Var(const Table& t, int col) {
    const double m = Mean(t, col);
    double s = 0;
    for (const auto& r : t) s += (r[col] - m) * (r[col] - m);
    return s / (t.size() - 1);
  }
  static void ExpectShape(const Table& t, size_t rows, size_t cols, const char* what) {
    ASSERT_EQ(t.size(), rows) << what;
    for (const auto& r : t) ASSERT_EQ(r.size(), cols) << what;
  }

  std::unique_ptr<RunData> data;
  ModelReport report;
};

double Smooth(const Row& p) {
  double s = 0;
  for (size_t k = 0; k < p.size(); ++k) s += std::sin(2.0 * p[k] + k) * (1.0 + 0.3 * k);
  return s;
}

// ------------------------------------------------------------ P7

TEST_F(McmcChainTest, CodeOnlyRealisationsWriteNsampLinesOfNpredValues) {
  CodeProject(12, 2, Smooth);
  Predictions(Design(4, 2, 0.1, 0.9));
  O::predchoice = 0;
  RunAll();
  ExpectShape(ReadTable("predictions.out"), 5, 4, "predictions");
  EXPECT_FALSE(Exists("predictionsv.out"));
  // Without field data the chain does not run: P7's file stays, nothing else.
  EXPECT_FALSE(Exists("theta_out.dat"));
  EXPECT_FALSE(Exists("bias_predictions.out"));
  EXPECT_FALSE(Exists("mhinfo.txt"));
  EXPECT_FALSE(recorder.HasSubstring("log", "WARNING: tuning process failed"));
}

TEST_F(McmcChainTest, MeansAndVariancesOnePerLineInOutputUnits) {
  CodeProject(12, 2, [](const Row& p) { return 50.0 + 10.0 * Smooth(p); });
  const Table p = Design(4, 2, 0.1, 0.9);
  Predictions(p);
  O::predchoice = 1;
  RunAll();
  const Table m = ReadTable("predictions.out"), v = ReadTable("predictionsv.out");
  ExpectShape(m, 4, 1, "means");
  ExpectShape(v, 4, 1, "variances");
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(m[i][0], 50.0 + 10.0 * Smooth(p[i]), 1.0) << i;  // output units
    EXPECT_GT(v[i][0], 0.0);
    EXPECT_LT(v[i][0], 1.0);
  }
  const std::string text = ReadText("predictions.out");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(McmcChainTest, KnownInputsPinThePredictionPoints) {
  for (int choice : {3, 4})
    for (int predchoice : {0, 1}) {
      SCOPED_TRACE(choice * 10 + predchoice);
      CodeProject(12, 3, Smooth);
      O::inputuncertchoice = choice;
      for (int k = 0; k < 3; ++k) {
        O::mean[k] = 0.5;
        O::variance[k] = 0.05;
      }
      O::_nknown = 2;
      O::_knowninputs[0] = 0;
      O::_knowninputs[1] = 2;
      O::predchoice = predchoice;
      Predictions({{0.2, 0.3}, {0.5, 0.5}, {0.8, 0.1}});
      std::remove("predictions.out");
      std::remove("predictionsv.out");
      RunAll();
      EXPECT_TRUE(recorder.Boxes().empty());
      if (predchoice == 0) {
        ExpectShape(ReadTable("predictions.out"), 5, 3, "realisations");
      } else {
        ExpectShape(ReadTable("predictions.out"), 3, 1, "means");
        ExpectShape(ReadTable("predictionsv.out"), 3, 1, "variances");
      }
    }
}

TEST_F(McmcChainTest, UnknownDistributionIsLoggedByBothPhases) {
  CodeProject(12, 2, Smooth);
  Predictions(Design(3, 2, 0.1, 0.9));
  O::inputuncertchoice = 7;
  O::ua = true;
  RunAll();
  EXPECT_EQ(recorder.Count("log") > 0, true);
  int n = 0;
  for (const auto& line : recorder.Logs())
    n += line == "ERROR: Unknown input distribution specified";
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(Exists("predictions.out"));
  EXPECT_EQ(data->mainpercent[0], -1.0);
}

TEST_F(McmcChainTest, UnopenablePredictionFilesGiveOneBoxEach) {
  CodeProject(12, 2, Smooth);
  Predictions(Design(3, 2, 0.1, 0.9));
  O::predchoice = 1;
  O::PredictionsFile = "nodir/means.out";
  O::PredictionsVFile = "nodir/vars.out";
  RunAll();
  // The first stops the run: one box, and the variances are not tried.
  EXPECT_EQ(
      recorder.Boxes(),
      (std::vector<std::string>{"cannot open file nodir/means.out: No such file or directory"}));
}

// ------------------------------------------------------------ P8

TEST_F(McmcChainTest, EffectFilesAndTheFirstUnknownInputRestartsTheMainFile) {
  CodeProject(14, 4, Smooth);
  O::maineff = O::jointeff = O::ua = true;
  O::_nknown = 2;
  O::_knowninputs[0] = 0;
  O::_knowninputs[1] = 1;
  O::_n_jointselections = 2;
  O::_jointselections[0] = 3;  // inputs 2 and 3, 1-based
  O::_jointselections[1] = 4;
  O::gridsize = 5;
  WriteText("maineffects.out", "old line\nold line\n");
  WriteText("jointeffects.out", "old line\n");
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty());
  // Inputs 2 and 3: nsamp curves each, started afresh by input 2's first.
  ExpectShape(ReadTable("maineffects.out"), 2 * 5, 5, "main effects");
  ExpectShape(ReadTable("jointeffects.out"), 5, 25, "joint effects");
  EXPECT_TRUE(recorder.Has("status", "Generating Main 3..."));
  EXPECT_FALSE(recorder.Has("status", "Generating Main 1..."));
  EXPECT_TRUE(recorder.Has("status", "Generating Joint 3, 4..."));
  EXPECT_GT(data->mainpercent[2], 0.0);
  const auto rows = SensitivityTableRows(data->mainpercent.data(), data->totalpercent.data(),
                                         data->jointpercent.data(), data->mainvar.data(),
                                         data->totalvar.data(), data->jointsel);
  ASSERT_EQ(rows.size(), 4u + 1u + 1u);
  EXPECT_EQ(rows[4][0], "X3.X4");
}

TEST_F(McmcChainTest, AllInputsJointEffectsAndTotalEffectsFile) {
  CodeProject(14, 3, Smooth);
  O::maineff = O::jointeff = O::ua = true;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 0;  // all inputs
  O::gridsize = 4;
  RunAll();
  ExpectShape(ReadTable("maineffects.out"), 3 * 5, 4, "main effects");
  ExpectShape(ReadTable("jointeffects.out"), 3 * 5, 16, "joint effects");
  ExpectShape(ReadTable("uncertainty_totaleffects_out.dat"), 1, 3, "total effects");
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(data->mainpercent[i], 0.0);
    EXPECT_LE(data->mainpercent[i], data->totalpercent[i] + 1e-9);
    sum += data->mainpercent[i];
  }
  for (int k = 0; k < 3; ++k) sum += data->jointpercent[k];
  EXPECT_NEAR(sum, 100.0, 5.0);  // main and pair shares of a three-input function
  EXPECT_TRUE(recorder.HasSubstring("log", "Estimate of mean output is "));
  EXPECT_TRUE(recorder.HasSubstring("log", "Estimate of total output variance = "));
  EXPECT_NE(report.GetEV(), 0.0);
}

TEST_F(McmcChainTest, SensitivityDoesNotDependOnTheNumberOfProcessors) {
  // Six pairs formed a few at a time on every processor, then one at a time
  // on a single one: the same files to the byte and the same shares.
  CodeProject(14, 4, Smooth);
  O::maineff = O::jointeff = O::ua = true;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 0;
  O::gridsize = 4;
  const char* files[] = {"maineffects.out", "jointeffects.out", "uncertainty_totaleffects_out.dat"};
  RunAll();
  std::vector<std::string> many;
  for (const char* f : files) many.push_back(ReadText(f));
  const Row main(data->mainpercent.begin(), data->mainpercent.begin() + 4),
      joint(data->jointpercent.begin(), data->jointpercent.begin() + 6);
  ExpectShape(ReadTable("jointeffects.out"), 6 * 5, 16, "joint effects");

  {
    OneProcessor one;
    recorder.Clear();
    RunAll();
  }
  for (size_t f = 0; f < many.size(); ++f) EXPECT_EQ(ReadText(files[f]), many[f]) << files[f];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data->mainpercent[i], main[i]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data->jointpercent[k], joint[k]);
  // The progress of the last pair: its status line, and the gauge moving on
  // within the phase, never back.
  EXPECT_TRUE(recorder.Has("status", "Generating Joint 3, 4..."));
  std::vector<int> values;
  for (const Call& c : recorder.calls)
    if (c.kind == "gauge-value") values.push_back(c.ints[0]);
  EXPECT_GE(values.size(), 6u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_F(McmcChainTest, UncertaintyAloneDrawsNoCurve) {
  CodeProject(12, 2, Smooth);
  O::ua = true;
  RunAll();
  EXPECT_FALSE(Exists("maineffects.out"));
  EXPECT_EQ(recorder.Count("plot-box") + recorder.Count("plot-points"), 0);
  EXPECT_GT(data->mainpercent[0], 0.0);
}

// The run reads its settings once, at the start: a settings record changed
// after the set-up (as the options dialog might) moves no result file and
// changes no result.
TEST_F(McmcChainTest, SettingsChangedAfterTheSetUpChangeNothing) {
  CodeProject(12, 2, Smooth);
  Predictions(Design(4, 2, 0.1, 0.9));
  O::predchoice = 1;
  O::maineff = true;
  O::ua = true;
  const char* files[] = {"predictions.out", "predictionsv.out", "maineffects.out",
                         "uncertainty_totaleffects_out.dat"};
  RunAll();
  std::vector<std::string> first;
  for (const char* f : files) first.push_back(ReadText(f));

  struct Changer {
    static void AfterPhase(const char* phase, double) {
      if (std::string(phase) != "P0 set-up") return;
      O::PredictionsFile = "moved.out";
      O::PredictionsVFile = "movedv.out";
      O::MainEffectsFile = "movedmain.out";
      O::nsamp = 2;
      O::gridsize = 3;
      O::predchoice = 0;
      O::reginds[0] = 1;
    }
  };
  struct Restore {
    ~Restore() { SetPhaseObserver(nullptr); }
  } restore;
  for (const char* f : files) std::remove(f);
  NorvoParameters::_gotglobalmax = false;
  O::donecrossvalidations = false;
  SetPhaseObserver(&Changer::AfterPhase);
  RunAll();
  for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(ReadText(files[k]), first[k]) << files[k];
  for (const char* moved : {"moved.out", "movedv.out", "movedmain.out"})
    EXPECT_FALSE(Exists(moved)) << moved;
}

TEST_F(McmcChainTest, AllKnownInputsNeedNoAnalysis) {
  CodeProject(12, 2, Smooth);
  O::ua = true;
  O::inputuncertchoice = 2;
  RunAll();
  EXPECT_TRUE(recorder.Has(
      "log", "selected known inputs: no sensitivity or uncertainty analysis required"));
  EXPECT_EQ(data->mainpercent[0], -1.0);
}

TEST_F(McmcChainTest, NarrowRangesStillShareTheirVariance) {
  // Inputs of almost no width (none at all is refused before the run): the
  // output variance is tiny but formed without cancellation, so it is
  // shared out. Over so narrow a range the output is linear: the main
  // shares make up the whole, and no share leaves [0, 100].
  CodeProject(12, 2, Smooth);
  O::ua = O::jointeff = true;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 0;
  O::Umin[0] = 0.5;
  O::Umax[0] = 0.5 + 1e-4;
  O::Umin[1] = 0.25;
  O::Umax[1] = 0.25 + 1e-4;
  RunAll();
  EXPECT_FALSE(recorder.HasSubstring("log", "every variance share is set to 0"));
  double sum = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(data->mainpercent[i], 0.0);
    EXPECT_NEAR(data->mainpercent[i], data->totalpercent[i], 1e-6) << i;
    EXPECT_LE(data->totalpercent[i], 100.0);
    sum += data->mainpercent[i];
  }
  EXPECT_NEAR(sum, 100.0, 1e-6);
  EXPECT_GE(data->jointpercent[0], 0.0);
  EXPECT_LT(data->jointpercent[0], 1e-3);
  const auto rows = SensitivityTableRows(data->mainpercent.data(), data->totalpercent.data(),
                                         data->jointpercent.data(), data->mainvar.data(),
                                         data->totalvar.data(), data->jointsel);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[3][1], "Total = 0");
}

TEST_F(McmcChainTest, NoShareLeavesItsRangeWhenOneInputCarriesTheVariance) {
  // Input 1 varies over almost nothing: V_0 and EV then differ by less than
  // their rounding, and the computed V_0 may come out above EV. Every
  // conditional variance is taken within [0, EV], so that the main share
  // of input 0 stays at or below 100 and the total share of input 1 at or
  // above 0.
  for (double width : {1e-5, 3e-6, 1e-6, 3e-7, 1e-7, 3e-8, 1e-8}) {
    for (int n : {10, 14}) {
      CodeProject(n, 2, Smooth);
      O::ua = true;
      O::Umin[1] = 0.5;
      O::Umax[1] = 0.5 + width;
      RunAll();
      for (int i = 0; i < 2; ++i) {
        EXPECT_GE(data->mainpercent[i], 0.0) << width << " " << n << " " << i;
        EXPECT_LE(data->mainpercent[i], 100.0) << width << " " << n << " " << i;
        EXPECT_GE(data->totalpercent[i], 0.0) << width << " " << n << " " << i;
        EXPECT_LE(data->totalpercent[i], 100.0) << width << " " << n << " " << i;
      }
      EXPECT_GT(data->mainpercent[0], 99.999) << width << " " << n;
      EXPECT_LT(data->totalpercent[1], 1e-3) << width << " " << n;
    }
  }
}

// ------------------------------------------------------------ P9 to P12

// Every input a field input: the chain only counts, tunes at once and serves
// the realisation points.
TEST_F(McmcChainTest, WithoutCalibrationParametersTheChainCountsRowsAndPoints) {
  CalibrationProject(10, 4, 0.5, 0.01, [](double t, double x) { return t + std::sin(3 * x); });
  O::nfieldinputs = 2;
  WriteText("fieldin.txt", Rows({{0.5, 0.1}, {0.5, 0.4}, {0.5, 0.6}, {0.5, 0.9}}));
  O::iter = 41000;
  O::burn = 1000;
  O::thin = 10;
  O::nsamp = 200;
  Predictions({{0.5, 0.2}, {0.5, 0.7}});
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty());
  const std::string theta = ReadText("theta_out.dat");
  EXPECT_EQ(theta, std::string(4000, '\n'));  // one empty line per stored row
  ExpectShape(ReadTable("predictions.out"), 200, 2, "code realisations");
  ExpectShape(ReadTable("bias_predictions.out"), 200, 2, "bias realisations");
  EXPECT_TRUE(recorder.Has("log", "Written bias realisations to bias_predictions.out"));
  EXPECT_TRUE(recorder.Has("log", "written simulated theta points to file theta_out.dat"));
  EXPECT_EQ(ReadTable("mhinfo.txt").size(), 14u);
}

TEST_F(McmcChainTest, RealisationIntervalOfThreeGives333Points) {
  CalibrationProject(10, 4, 0.5, 0.01, [](double t, double x) { return t + std::sin(3 * x); });
  O::nfieldinputs = 2;
  WriteText("fieldin.txt", Rows({{0.5, 0.1}, {0.5, 0.4}, {0.5, 0.6}, {0.5, 0.9}}));
  O::iter = 1500;
  O::burn = 500;
  O::thin = 1;
  O::nsamp = 300;
  Predictions({{0.5, 0.2}});
  RunAll();
  EXPECT_EQ(ReadTable("bias_predictions.out").size(), 333u);
  EXPECT_EQ(ReadText("theta_out.dat"), std::string(1000, '\n'));
}

TEST_F(McmcChainTest, UnusableChainLengthsNeitherDivideByZeroNorStore) {
  struct Case {
    int iter, burn, thin, nsamp;
    size_t rows, points;
    const char* refusal;  // the check's reason, when the project is refused before the run
  } cases[] = {
      {1000, 600, 10, 0, 40, 0, nullptr},
      {1000, 990, 1, 50, 10, 0,
       "the Function Realisations (50) must be at most (iterations - burn-in) / thinning = (1000 - "
       "990) / 1 = 10"},
      {1000, 600, 0, 5, 0, 5, "the thinning interval (0) must be at least 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thin * 1000 + c.nsamp);
    CalibrationProject(10, 4, 0.5, 0.01, [](double t, double x) { return t + std::sin(3 * x); });
    O::iter = c.iter;
    O::burn = c.burn;
    O::thin = c.thin;
    O::nsamp = c.nsamp;
    Predictions({{0.2}, {0.7}});
    std::remove("bias_predictions.out");
    if (c.refusal) {
      // With field data the chain runs whatever usemcmc says: its counts are checked first.
      recorder.Clear();
      RunData d;
      EXPECT_FALSE(PrepareRunData(d));
      EXPECT_EQ(recorder.Boxes(),
                std::vector<std::string>{std::string("project not valid\n") + c.refusal});
      continue;
    }
    RunAll();
    EXPECT_EQ(ReadTable("theta_out.dat").size(), c.rows);
    EXPECT_EQ(Exists("bias_predictions.out") ? ReadTable("bias_predictions.out").size() : 0u,
              c.points);
    EXPECT_FALSE(recorder.HasSubstring("log", "Written bias realisations"));
  }
}

// The constructor is an adapter over the run RunAnalysis makes: the same
// data give the same files and shares, and the two variance arrays are left
// as they were.
TEST_F(McmcChainTest, TheConstructorRunsTheAnalysisOfRunAnalysis) {
  // Each run from the process's start state (the normal deviates' cache
  // outlives a reseeding).
  auto project = [&] {
    ResetProcessState();
    Settings();
    CalibrationProject(12, 5, 0.4, 0.02,
                       [](double t, double x) { return 2 * t + std::sin(3 * x); });
    Predictions({{0.2}, {0.7}});
    O::ua = true;
    O::iter = 1600;
    O::burn = 1000;
    O::thin = 20;
  };
  const char* files[] = {"theta_out.dat",          "predictions.out",
                         "emulator_rough_out.dat", "bias_rough_out.dat",
                         "emulator_g.txt",         "uncertainty_totaleffects_out.dat"};
  struct Result {
    std::vector<std::string> texts;
    std::vector<double> mainpercent, totalpercent;
  };
  auto result = [&](const RunData& d) {
    Result r;
    for (const char* f : files) r.texts.push_back(ReadText(f));
    r.mainpercent = d.mainpercent;
    r.totalpercent = d.totalpercent;
    return r;
  };
  project();
  RunData viaChain;
  ASSERT_TRUE(PrepareRunData(viaChain));
  RunData& d = viaChain;
  std::vector<double> mainvar(O::ninputs, 7.0), totalvar(O::ninputs, 9.0);
  McmcChain chain(nullptr, d.mhinfo, *d.params, d.hyper, d.codeinputs, d.codeoutputs, d.fieldinputs,
                  d.fieldoutputs, d.predinputs, d.ncode, d.nfield, O::iter, d.inmean.data(),
                  d.invar.data(), d.inmin.data(), d.inmax.data(), nullptr, nullptr,
                  d.mainpercent.data(), d.totalpercent.data(), d.jointpercent.data(),
                  mainvar.data(), totalvar.data(), &report);
  ASSERT_TRUE(chain.Completed());
  EXPECT_EQ(mainvar, std::vector<double>(O::ninputs, 7.0));
  EXPECT_EQ(totalvar, std::vector<double>(O::ninputs, 9.0));
  const Result a = result(viaChain);
  viaChain.folderlock.reset();

  project();
  RunAll();
  const Result b = result(*data);
  for (size_t f = 0; f < a.texts.size(); ++f) {
    EXPECT_FALSE(a.texts[f].empty()) << files[f];
    EXPECT_EQ(a.texts[f], b.texts[f]) << files[f];
  }
  EXPECT_GE(a.mainpercent[0], 0.0);
  EXPECT_EQ(a.mainpercent, b.mainpercent);
  EXPECT_EQ(a.totalpercent, b.totalpercent);
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
}

TEST_F(McmcChainTest, ThetaFileInInputUnitsAndTheTuningFileRewritten) {
  CalibrationProject(12, 5, 0.4, 0.02, [](double t, double x) { return 2 * t + std::sin(3 * x); });
  // theta's design column is rescaled to [2, 4] in input units.
  Table x = Design(12, 2, 0.0, 1.0);
  for (auto& p : x) p[0] = 2.0 + 2.0 * p[0];
  WriteText("inputs.txt", Rows(x));
  O::Umin[0] = 2.5;
  O::Umax[0] = 3.5;
  O::iter = 1600;
  O::burn = 1000;
  O::thin = 2;
  WriteText("mhinfo.txt", "stale\n");
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  const Table t = ReadTable("theta_out.dat");
  ExpectShape(t, 300, 1, "theta samples");
  for (const auto& r : t) {
    EXPECT_GE(r[0], 2.5);
    EXPECT_LE(r[0], 3.5);
  }
  const std::string line =
      ReadText("theta_out.dat").substr(0, ReadText("theta_out.dat").find('\n'));
  EXPECT_EQ(line.back(), ' ');  // "%lf " values
  const Table mh = ReadTable("mhinfo.txt");
  ASSERT_EQ(mh.size(), 14u);
  EXPECT_EQ(mh[9].size(), 1u);  // one theta proposal sd
  EXPECT_NE(mh[9][0], 0.2);     // tuned away from its start
  EXPECT_TRUE(recorder.Has("status", "McMC for inputs..."));
  // The wrap-up's yield is the last call before the run's window closes.
  ASSERT_GE(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls.back().kind, "cancellable-close");
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].kind, "yield");
}

TEST_F(McmcChainTest, ThetaIgnoredByTheCodeGivesUniformSamplesOverTheBox) {
  CalibrationProject(12, 5, 0.5, 0.05, [](double, double x) { return std::sin(3 * x) + x; });
  O::Umin[0] = 0.2;
  O::Umax[0] = 0.8;
  O::iter = 6000;
  O::burn = 1000;
  O::thin = 5;
  RunAll();
  const Table t = ReadTable("theta_out.dat");
  ASSERT_EQ(t.size(), 1000u);
  // The tolerances allow for the chain's autocorrelation.
  EXPECT_NEAR(Mean(t, 0), 0.5, 0.08);
  EXPECT_NEAR(Var(t, 0), 0.36 / 12, 0.01);
}

// Field observations of the code at theta = 0.3 plus small noise. theta sets
// the frequency in x, which a smooth discrepancy cannot mimic.
TEST_F(McmcChainTest, SyntheticFieldDataPutThePosteriorMeanNearTheTruth) {
  CalibrationProject(12, 6, 0.3, 0.05, [](double t, double x) { return std::sin(6 * t * x) + x; });
  O::iter = 4000;
  O::burn = 1000;
  O::thin = 5;
  RunAll();
  const Table t = ReadTable("theta_out.dat");
  ASSERT_EQ(t.size(), 600u);
  EXPECT_NEAR(Mean(t, 0), 0.3, 0.05);
}

TEST_F(McmcChainTest, NormalInputsAreBoundedByTheDesignRangeNotTheEmptyRanges) {
  CalibrationProject(12, 5, 0.4, 0.02, [](double t, double x) { return 2 * t + std::sin(3 * x); });
  Table x = Design(12, 2, 0.0, 1.0);
  for (auto& p : x) p[0] = 1.0 + 2.0 * p[0];  // theta's raw range [1, 3]
  WriteText("inputs.txt", Rows(x));
  O::inputuncertchoice = 0;
  O::mean[0] = 2.0;
  O::variance[0] = 0.5;
  O::mean[1] = 0.5;
  O::variance[1] = 0.1;
  O::Umin[0] = O::Umax[0] = 0.0;  // no ranges entered: [-0.5, -0.5] on the design scale
  O::iter = 1600;
  O::burn = 1000;
  O::thin = 2;
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
  const Table t = ReadTable("theta_out.dat");
  ASSERT_EQ(t.size(), 300u);
  EXPECT_GT(Var(t, 0), 0.0);
  for (const auto& r : t) {
    EXPECT_GE(r[0], 1.0);
    EXPECT_LE(r[0], 3.0);
  }
}

// Every input known leaves the calibration parameters without a prior: the
// run is refused once, before it starts, with the rule, and no evaluation of
// the posterior complains.
TEST_F(McmcChainTest, AllInputsKnownWithCalibrationIsRefusedBeforeTheRun) {
  CalibrationProject(10, 4, 0.5, 0.02, [](double t, double x) { return t + std::sin(3 * x); });
  O::inputuncertchoice = 2;
  O::iter = 700;
  O::burn = 600;
  RunData d;
  EXPECT_FALSE(PrepareRunData(d));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{
                "The calibration parameters need a prior distribution, but every input is set as "
                "known (input uncertainty choice 2): with field data the inputs must be normal or "
                "uniform"});
  EXPECT_FALSE(recorder.HasSubstring("log", "Called LogFullPosterior"));
  EXPECT_FALSE(Exists("theta_out.dat"));
}

TEST_F(McmcChainTest, ChainThatNeverTunesWarnsAndWritesNoRows) {
  CalibrationProject(10, 4, 0.5, 0.02, [](double t, double x) { return t + std::sin(3 * x); });
  O::iter = 400;
  O::burn = 100;
  O::nsamp = 0;
  RunAll();
  EXPECT_EQ(ReadText("theta_out.dat"), "");
  EXPECT_FALSE(Exists("mhinfo.txt"));
  EXPECT_EQ(recorder.Logs().back(), "WARNING: tuning process failed: try turning MCMC off");
}

// The same project in two fresh processes: byte-identical samples.
TEST_F(McmcChainTest, RunsInFreshProcessesWriteIdenticalSamples) {
  CalibrationProject(10, 4, 0.5, 0.02, [](double t, double x) { return t + std::sin(3 * x); });
  O::iter = 1200;
  O::burn = 600;
  O::thin = 3;
  for (const char* dir : {"a", "b"}) {
    ASSERT_EQ(mkdir(dir, 0755), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir) != 0) _exit(2);
      WriteText("inputs.txt", ReadText("../inputs.txt"));
      WriteText("outputs.txt", ReadText("../outputs.txt"));
      WriteText("fieldin.txt", ReadText("../fieldin.txt"));
      WriteText("fieldout.txt", ReadText("../fieldout.txt"));
      RunData d;
      if (!PrepareRunData(d)) _exit(3);
      ModelReport r;
      RunAnalysis(d, r);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string a = ReadText("a/theta_out.dat");
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 200);
  EXPECT_EQ(a, ReadText("b/theta_out.dat"));
}

// ------------------------------------------------------------ Known answers

// A Latin hypercube of n points in dim inputs on [0, 1], each stratum's point
// at a random place within it (a fixed generator, its own shuffle).
Table RandomLatin(int n, int dim, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  Table x(n, Row(dim));
  for (int k = 0; k < dim; ++k) {
    std::vector<int> strata(n);
    for (int i = 0; i < n; ++i) strata[i] = i;
    for (int i = n - 1; i > 0; --i) std::swap(strata[i], strata[gen() % (i + 1)]);
    for (int i = 0; i < n; ++i) x[i][k] = (strata[i] + U(gen)) / n;
  }
  return x;
}

// f = u1 + 2 u2 + 3 u1 u3 with u = 2x - 1 uniform on [-1, 1] (variance 1/3):
// V1 = 1/3, V2 = 4/3, V3 = 0, V13 = 1, V = 8/3, so the main shares are
// 12.5, 50 and 0 percent and the total shares 50, 50 and 37.5 percent.
TEST_F(McmcChainTest, VarianceSharesOfASumOfProductsFromAFittedEmulator) {
  CodeProject(120, 3, [](const Row&) { return 0.0; });
  const Table x = RandomLatin(120, 3, 20261215);
  Table y;
  for (const auto& p : x) {
    const double u1 = 2 * p[0] - 1, u2 = 2 * p[1] - 1, u3 = 2 * p[2] - 1;
    y.push_back({u1 + 2 * u2 + 3 * u1 * u3});
  }
  WriteText("inputs.txt", Rows(x));
  WriteText("outputs.txt", Rows(y));
  O::maineff = O::ua = true;
  O::gridsize = 5;
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty());
  const double main[] = {12.5, 50.0, 0.0}, total[] = {50.0, 50.0, 37.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(data->mainpercent[i], main[i], 3.0) << i;
    EXPECT_NEAR(data->totalpercent[i], total[i], 3.0) << i;
  }
}

// The posterior of theta from field data made at a known theta covers it:
// the sample mean within two sample standard deviations.
TEST_F(McmcChainTest, CalibrationRecoversTheThetaTheDataWereMadeAt) {
  const double truth = 0.3;
  CalibrationProject(40, 15, truth, 0.01,
                     [](double t, double x) { return std::sin(4.0 * t * x) + t * x; });
  O::iter = 6000;
  O::burn = 1000;
  O::thin = 10;
  RunAll();
  EXPECT_TRUE(recorder.Boxes().empty());
  const Table theta = ReadTable("theta_out.dat");
  ASSERT_GT(theta.size(), 100u);
  double m = 0, v = 0;
  for (const auto& r : theta) m += r[0] / theta.size();
  for (const auto& r : theta) v += (r[0] - m) * (r[0] - m) / (theta.size() - 1);
  EXPECT_NEAR(m, truth, 2.0 * std::sqrt(v)) << "sd " << std::sqrt(v);
}

}  // namespace
}  // namespace yol::test

// The data preparation of a run: reads, checks and stops with their boxes,
// the constant-input guard, the mapping of uncertainty and prediction points
// to the design scale, and the replicate reduction.
#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace yol::test {
namespace {

using O = NorvoOptions;
using RunDataTest = RunProjectTest;

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(RunDataTest, ConstantInputColumnStopsTheRunNamingTheInput) {
  CodeProject(10);
  auto x = Design(10, 2, 0.0, 2.0);
  for (auto& p : x) p[1] = 4.0;
  WriteText("inputs.txt", Rows(x));
  O::inputnames[1] = "speed";
  RunData d;
  EXPECT_FALSE(PrepareRunData(d));
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_NE(recorder.Boxes()[0].find("speed"), std::string::npos) << recorder.Boxes()[0];
  EXPECT_FALSE(recorder.HasSubstring("log", "Working with standardised [0, 1] input points"));
  O::inputnames[1] = "";
  recorder.Clear();
  RunData e;
  EXPECT_FALSE(PrepareRunData(e));
  EXPECT_TRUE(recorder.HasSubstring("box", "X2"));
}

TEST_F(RunDataTest, StopsAndTheirBoxes) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> boxes;
  } cases[] = {
      {"invalid project",
       [] { O::InputDataFile = ""; },
       {"project not valid\nthe code inputs file is not specified"}},
      {"unreadable inputs",
       [] { O::InputDataFile = "missing.txt"; },
       {"Error opening inputs file missing.txt in the folder " + Cwd() +
        ": No such file or directory"}},
      {"unreadable outputs",
       [] { O::OutputDataFile = "missing.txt"; },
       {"Error opening outputs file missing.txt in the folder " + Cwd() +
        ": No such file or directory"}},
      {"output column beyond the file",
       [] { O::outputchoice = 1; },
       {"Invalid output chosen for this code outputs file"}},
      {"different run counts",
       [] { std::ofstream("outputs.txt", std::ios::app) << "1.5\n"; },
       {"Mismatch in number of input and output data points: the code inputs file inputs.txt "
        "has 10 points, the code outputs file outputs.txt has 11 points"}},
      {"field counts differ",
       [] {
         O::nfieldinputs = 1;
         std::ofstream("fi.txt") << "0.5\n1.0\n1.5\n";
         std::ofstream("fo.txt") << "1\n2\n";
         O::FieldInputDataFile = "fi.txt";
         O::FieldOutputDataFile = "fo.txt";
       },
       {"Mismatch in number of field input and output data points: the field inputs file "
        "fi.txt has 3 points, the field outputs file fo.txt has 2 points"}},
      {"chain without tuning file",
       [] {
         O::usemcmc = true;
         O::autotune = false;
         O::iter = 300;
         O::burn = 100;
         O::nsamp = 10;
         O::MHFile = "nomh.txt";
       },
       {"error in mhinfo: need to set autotuning\nthe MH tuning file nomh.txt cannot be read: "
        "No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    CodeProject(10);
    c.set();
    recorder.Clear();
    RunData d;
    EXPECT_FALSE(PrepareRunData(d));
    // The readers' own boxes may come first.
    const auto boxes = recorder.Boxes();
    ASSERT_GE(boxes.size(), c.boxes.size());
    EXPECT_EQ(std::vector<std::string>(boxes.end() - c.boxes.size(), boxes.end()), c.boxes);
  }
}

// A large data file takes a while to read: the window has its turn after
// each file read, before the next one (the calls in order: each reader's
// box about a file comes before the yield that follows its read).
TEST_F(RunDataTest, TheWindowHasItsTurnAfterEachFileRead) {
  FieldProject(10, 4);
  WriteText("pred.txt", "0.5\n1.5\n");
  O::PredInputFile = "pred.txt";
  O::FieldOutputDataFile = "nofield.txt";  // its box falls between two yields
  RunData d;
  EXPECT_FALSE(PrepareRunData(d));
  std::vector<std::string> kinds;
  for (const Call& c : recorder.calls)
    if (c.kind == "yield" || c.kind == "box") kinds.push_back(c.kind);
  // Code inputs, code outputs, field inputs, field outputs (refused), prediction inputs.
  EXPECT_EQ(kinds, (std::vector<std::string>{"yield", "yield", "yield", "box", "yield", "yield"}));
}

TEST_F(RunDataTest, UnreadablePredictionFileLetsTheRunGoOn) {
  CodeProject(10);
  O::PredInputFile = "nopred.txt";
  RunData d;
  EXPECT_TRUE(PrepareRunData(d));
  // One box, from the reader, naming the prediction inputs file; the run goes on.
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening prediction inputs file nopred.txt in the "
                                     "folder " +
                                     Cwd() + ": No such file or directory"});
  EXPECT_TRUE(recorder.HasSubstring("log", "was not read: the run goes on without predictions"));
  EXPECT_EQ(d.npred, 0);
  // The tuning file is not read when autotune is on, even when missing (a
  // later run: the first one's hold on the folder ends).
  d.folderlock.reset();
  ResetProcessState();
  CodeProject(10);
  O::usemcmc = O::autotune = true;
  O::iter = 300;
  O::burn = 100;
  O::nsamp = 10;
  O::MHFile = "nomh.txt";
  recorder.Clear();
  RunData e;
  EXPECT_TRUE(PrepareRunData(e));
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(RunDataTest, MapsUncertaintyAndPredictionsToTheDesignScale) {
  CodeProject(10);
  O::inputuncertchoice = O::kAllNormal;
  O::mean[0] = 1.0;
  O::variance[0] = 0.25;
  O::Umin[1] = 0.5;
  O::Umax[1] = 1.0;
  WriteText("pred.txt", "0.5 1.0\n1.5 2.0\n");
  O::PredInputFile = "pred.txt";
  RunData d;
  ASSERT_TRUE(PrepareRunData(d));
  const double lo0 = d.codeinputs.min[0], r0 = d.codeinputs.max[0] - lo0;
  const double lo1 = d.codeinputs.min[1], r1 = d.codeinputs.max[1] - lo1;
  EXPECT_DOUBLE_EQ(d.inmean[0], (1.0 - lo0) / r0);
  EXPECT_DOUBLE_EQ(d.invar[0], 0.25 / (r0 * r0));
  EXPECT_DOUBLE_EQ(d.inmin[1], (0.5 - lo1) / r1);
  EXPECT_DOUBLE_EQ(d.inmax[1], (1.0 - lo1) / r1);
  ASSERT_EQ(d.npred, 2);
  EXPECT_DOUBLE_EQ(d.predinputs.points[2], (1.5 - lo0) / r0);
  EXPECT_DOUBLE_EQ(d.predinputs.points[3], (2.0 - lo1) / r1);
  EXPECT_EQ(d.mainpercent[0], -1.0);
  EXPECT_EQ(recorder.Count("plot-init"), 1);
}

// The emulator is fitted over the design's range (0.1 to 1.9 in both inputs
// here); an input whose uncertainty reaches beyond it gets one warning naming
// both ranges, wherever its law enters the analysis.
TEST_F(RunDataTest, UncertaintyBeyondTheDesignRangeIsWarnedOfOncePerInput) {
  const std::string beyond =
      ", reaches beyond the code design's range, 0.1 to 1.9: the "
      "emulator extrapolates there";
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> warnings;
  } cases[] = {
      {"uniform ranges equal to the design's", [] {}, {}},
      {"uniform range below the design's",
       [] { O::Umin[0] = 0.0; },
       {"Warning: input X1: its uncertainty range, 0 to 1.9" + beyond}},
      {"uniform range above the design's, a named input",
       [] {
         O::inputnames[1] = "speed";
         O::Umin[1] = 0.5;
         O::Umax[1] = 2.5;
       },
       {"Warning: input speed: its uncertainty range, 0.5 to 2.5" + beyond}},
      {"both inputs beyond",
       [] {
         O::Umin[0] = -1.0;
         O::Umax[1] = 1.95;
       },
       {"Warning: input X1: its uncertainty range, -1 to 1.9" + beyond,
        "Warning: input X2: its uncertainty range, 0.1 to 1.95" + beyond}},
      {"normal within: mean 1, sd 0.4",
       [] {
         O::inputuncertchoice = O::kAllNormal;
         O::mean[0] = O::mean[1] = 1.0;
         O::variance[0] = O::variance[1] = 0.16;
       },
       {}},
      {"normal beyond: mean 1, sd 0.5",
       [] {
         O::inputuncertchoice = O::kAllNormal;
         O::mean[0] = O::mean[1] = 1.0;
         O::variance[0] = 0.16;
         O::variance[1] = 0.25;
       },
       {"Warning: input X2: its mean +- 2 sd, 0 to 2" + beyond}},
      {"no uncertainty analysis, effects or calibration: the laws are not used",
       [] {
         O::ua = false;
         O::Umin[0] = -5.0;
       },
       {}},
      {"main effects alone use the laws",
       [] {
         O::ua = false;
         O::maineff = true;
         O::gridsize = 5;
         O::MainEffectsFile = "me.out";
         O::Umax[0] = 3.0;
       },
       {"Warning: input X1: its uncertainty range, 0.1 to 3" + beyond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    CodeProject(10);
    O::ua = true;
    O::Umin[0] = O::Umin[1] = 0.1;
    O::Umax[0] = O::Umax[1] = 1.9;
    c.set();
    recorder.Clear();
    RunData d;
    ASSERT_TRUE(PrepareRunData(d)) << ::testing::PrintToString(recorder.Boxes());
    std::vector<std::string> warnings;
    for (const std::string& line : recorder.Logs())
      if (line.find("extrapolates") != std::string::npos) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A calibration parameter's law enters the chain whatever else is asked: it
// is warned of, the field input (whose law no part of the run uses) is not.
TEST_F(RunDataTest, CalibrationParameterBeyondTheDesignRangeIsWarnedOf) {
  FieldProject(10, 4);
  O::iter = 3000;
  O::burn = 1000;
  O::nsamp = 10;
  O::MHFile = "mh.txt";
  O::autotune = true;
  O::Umin[0] = 0.1;
  O::Umax[0] = 2.0;
  O::Umin[1] = -4.0;
  RunData d;
  ASSERT_TRUE(PrepareRunData(d)) << ::testing::PrintToString(recorder.Boxes());
  std::vector<std::string> warnings;
  for (const std::string& line : recorder.Logs())
    if (line.find("extrapolates") != std::string::npos) warnings.push_back(line);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "Warning: input X1: its uncertainty range, 0.1 to 2, reaches beyond the "
                          "code design's range, 0.1 to 1.9: the emulator extrapolates there"});
}

TEST_F(RunDataTest, FieldReplicatesAreReduced) {
  FieldProject(10, 4);
  std::ofstream("fieldin.txt", std::ios::app) << "0.25\n";
  std::ofstream("fieldout.txt", std::ios::app) << "1.0\n";
  RunData d;
  ASSERT_TRUE(PrepareRunData(d));
  EXPECT_EQ(d.nfield, 4);
  EXPECT_EQ(d.fieldoutputs.GetSumnreps(), 5);
  EXPECT_EQ(d.fieldoutputs.GetNreps(0), 2);
  EXPECT_EQ(d.params->nfield, 4);
}

}  // namespace
}  // namespace yol::test

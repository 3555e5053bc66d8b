// Broken projects, broken data files and failing writes: whatever goes
// wrong, the process survives, a box names the cause, no input file is
// changed, and a run that reports no failure leaves no result file empty or
// holding nan or inf. A failing write stops the run with a box naming the
// file, and the log never says such a file was written.
#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "seam/TextWriter.h"
#include "engine/results/LogRepeats.h"
#include "engine/run/McmcChain.h"
#include "engine/chain/MhInfo.h"
#include "design/Mmlh.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/run/RunData.h"
#include "engine/services/RunStop.h"
#include "numerics/Matrix.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"
#include "tests/support/YieldClock.h"

#include <dirent.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <sstream>
#include <functional>
#include <map>

namespace yol::test {
namespace {

using O = NorvoOptions;

class RunFailureTest : public RunProjectTest {
 protected:
  // The whole Run: false when the data preparation refused the project.
  bool Run() {
    RunData d;
    if (!PrepareRunData(d)) return false;
    RunAnalysis(d, report);
    return true;
  }

  // A project that writes every kind of result file: cross-validation,
  // predictions, main and joint effects, variance shares, and with field
  // data the calibration chain.
  void FullProject(bool field) {
    if (field) {
      FieldProject(12, 6);
      O::usemcmc = true;
      O::autotune = true;
      O::iter = 600;
      O::burn = 200;
      O::thin = 4;
      O::nsamp = 20;
    } else {
      CodeProject(12, 1);
    }
    O::maineff = O::jointeff = O::ua = true;
    O::gridsize = 5;
    O::_n_jointselections = 1;
    O::_jointselections[0] = 0;
    O::nsamp = 20;
    WriteText("pred.txt", "0.5 0.5\n1.5 1.0\n");
    O::PredInputFile = "pred.txt";
    if (field) WriteText("pred.txt", "0.5\n1.5\n");
    O::predchoice = O::kMeansVariances;
    O::PredictionsFile = "predmeans.out";
    O::PredictionsVFile = "predvars.out";
  }

  // No result file is empty or holds a value that is not finite.
  void ExpectCleanResults(const Files& before) {
    for (const auto& [name, text] : Snapshot()) {
      if (before.count(name)) continue;
      SCOPED_TRACE(name);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.find("inf"), std::string::npos);
    }
  }

  ModelReport report;
};

// Each case breaks one thing; cause is what the box must say (nullptr: the
// run may also go through, but then with clean result files).
TEST_F(RunFailureTest, BrokenProjectsAndDataFiles) {
  struct Case {
    const char* what;
    std::function<void(RunFailureTest&)> breakIt;
    const char* cause;
  } cases[] = {
      {"field inputs beyond the inputs, no field files",
       [](RunFailureTest&) { O::nfieldinputs = 3; },
       "the number of field inputs is greater than the number of code inputs"},
      {"iterations 2147483647",
       [](RunFailureTest&) {
         O::usemcmc = true;
         O::iter = INT_MAX;
         O::burn = 0;
         O::nsamp = 10;
       },
       "the number of iterations may be at most 10000000"},
      {"samples 2147483647",
       [](RunFailureTest&) {
         O::usemcmc = true;
         O::iter = INT_MAX;
         O::burn = 0;
         O::nsamp = INT_MAX;
       },
       "at most"},
      {"samples beyond their limit",
       [](RunFailureTest&) {
         O::usemcmc = true;
         O::iter = 10000000;
         O::burn = 0;
         O::thin = 1;
         O::nsamp = 100001;
       },
       "the Function Realisations may be at most 100000"},
      {"joint grid of 215",
       [](RunFailureTest&) {
         O::jointeff = true;
         O::gridsize = 215;
       },
       "with joint effects the effects grid size may be at most 50"},
      {"no grid with main effects",
       [](RunFailureTest&) {
         O::maineff = true;
         O::gridsize = 0;
       },
       "the effects grid size must be at least 2"},
      {"main effects file over the code inputs",
       [](RunFailureTest&) {
         O::maineff = true;
         O::MainEffectsFile = "./inputs.txt";
       },
       "the main effects file ./inputs.txt is also the code inputs file"},
      {"predictions file over the prediction inputs",
       [](RunFailureTest& t) {
         t.WriteText("pred.txt", "0.5 0.5\n");
         O::PredInputFile = "pred.txt";
         O::PredictionsFile = "pred.txt";
       },
       "is also the prediction inputs file"},
      {"uniform minimum above the maximum",
       [](RunFailureTest&) {
         O::ua = true;
         O::Umin[0] = 2.0;
         O::Umax[0] = 0.0;
       },
       "a uniform input needs a minimum below its maximum"},
      {"uniform minimum equal to the maximum",
       [](RunFailureTest&) {
         O::ua = true;
         O::Umin[1] = O::Umax[1] = 1.0;
       },
       "Input X2 has the range 1 to 1"},
      {"uniform bounds of 1e308",
       [](RunFailureTest&) {
         O::ua = true;
         O::Umin[0] = -1e308;
         O::Umax[0] = 1e308;
       },
       "its range is too large"},
      {"negative normal variance",
       [](RunFailureTest&) {
         O::ua = true;
         O::inputuncertchoice = O::kAllNormal;
         O::mean[0] = O::mean[1] = 1.0;
         O::variance[0] = 0.1;
         O::variance[1] = -1.0;
       },
       "a normal input needs a finite mean and a positive variance"},
      {"normal variance of 1e308",
       [](RunFailureTest&) {
         O::ua = true;
         O::inputuncertchoice = O::kAllNormal;
         O::mean[0] = O::mean[1] = 1.0;
         O::variance[0] = O::variance[1] = 1e308;
       },
       "its mean and variance are too large"},
      {"duplicate design rows",
       [](RunFailureTest& t) {
         auto x = Design(10, 2, 0.0, 2.0);
         x[6] = x[2];
         t.WriteText("inputs.txt", Rows(x));
       },
       "runs 3 and 7 have the same inputs"},
      {"outputs of 1e300",
       [](RunFailureTest& t) {
         std::string y;
         for (int i = 0; i < 10; ++i) y += (i % 2 ? "1e300\n" : "-1e300\n");
         t.WriteText("outputs.txt", y);
       },
       "the code outputs in column 1 are too large to be standardised"},
      {"a design value of 1e300",
       [](RunFailureTest& t) {
         auto x = Design(10, 2, 0.0, 2.0);
         x[4][0] = 1e300;
         t.WriteText("inputs.txt", Rows(x));
         O::ua = true;
       },
       nullptr},
      {"inputs scaled by 1e-300",
       [](RunFailureTest& t) {
         auto x = Design(10, 2, 0.0, 2e-300);
         t.WriteText("inputs.txt", Rows(x));
         O::ua = true;
         O::Umax[0] = O::Umax[1] = 2e-300;
       },
       nullptr},
      {"ordinary prediction points against a design range of 2e-300",
       [](RunFailureTest& t) {
         t.WriteText("inputs.txt", Rows(Design(10, 2, 0.0, 2e-300)));
         t.WriteText("pred.txt", "0.5 0.5\n");
         O::PredInputFile = "pred.txt";
       },
       "the prediction inputs at point 1, column 1, is too large to be standardised with the "
       "code design's range: point 1 of the prediction inputs file pred.txt lies too far outside "
       "the range of input X1 in the code inputs file inputs.txt, 1e-301 to 1.9e-300"},
      {"prediction points of 1e300",
       [](RunFailureTest& t) {
         t.WriteText("pred.txt", "0.5 0.5\n1e300 1\n");
         O::PredInputFile = "pred.txt";
       },
       "the prediction inputs at point 2, column 1, is too large"},
      {"a malformed first prediction value",
       [](RunFailureTest& t) {
         t.WriteText("pred.txt", "1.0x 0.5\n1.5 1\n");
         O::PredInputFile = "pred.txt";
       },
       "there is a non-float value on line 1 of pred.txt"},
      {"a bad value in the code outputs",
       [](RunFailureTest& t) {
         std::string y = t.ReadText("outputs.txt");
         t.WriteText("outputs.txt",
                     y.substr(0, y.find('\n') + 1) + "abc\n" + y.substr(y.find('\n') + 1));
       },
       "on line 2 of outputs.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    SetDisplay(&recorder);
    for (const auto& [name, text] : Snapshot()) std::remove(name.c_str());
    CodeProject(10);
    c.breakIt(*this);
    recorder.Clear();
    const Files before = Snapshot();
    const bool ran = Run();
    const std::vector<std::string> boxes = recorder.Boxes();
    if (c.cause) {
      ASSERT_FALSE(boxes.empty());
      bool named = false;
      for (const auto& b : boxes) named = named || b.find(c.cause) != std::string::npos;
      EXPECT_TRUE(named) << boxes.front();
    }
    // No input file changed.
    const Files after = Snapshot();
    for (const auto& [name, text] : before) {
      ASSERT_TRUE(after.count(name)) << name;
      EXPECT_EQ(after.at(name), text) << name;
    }
    if (ran && boxes.empty()) ExpectCleanResults(before);
  }
}

// A code inputs file cut after every line, and a project file cut after
// every line: refused with a box (or by the loader), never a crash.
TEST_F(RunFailureTest, FilesCutShortAtEveryLine) {
  CodeProject(10);
  const std::string inputs = ReadText("inputs.txt");
  for (size_t cut = inputs.find('\n'); cut != std::string::npos; cut = inputs.find('\n', cut + 1)) {
    if (cut + 1 == inputs.size()) break;
    SCOPED_TRACE(cut);
    WriteText("inputs.txt", inputs.substr(0, cut + 1));
    recorder.Clear();
    EXPECT_FALSE(Run());
    EXPECT_FALSE(recorder.Boxes().empty());
  }
  WriteText("inputs.txt", inputs);
  ASSERT_TRUE(O::Save("p.prj", "p.prj"));
  const std::string project = ReadText("p.prj");
  O::InputDataFile = "kept.txt";
  // The last line (the output column) may be missing from older files.
  const size_t last = project.rfind('\n', project.size() - 2);
  for (size_t cut = project.find('\n'); cut < last; cut = project.find('\n', cut + 1)) {
    WriteText("cut.prj", project.substr(0, cut + 1));
    EXPECT_FALSE(O::Load("cut.prj", "cut.prj")) << project.substr(cut + 1);
    EXPECT_EQ(O::InputDataFile, "kept.txt");
  }
}

// A full disk at any point of a run: one box naming the file that could not
// be written, the run stops, and "written" is never logged for that file.
TEST_F(RunFailureTest, FullDiskAtAnyPointStopsTheRunWithItsBox) {
  for (bool field : {false, true}) {
    for (long long budget : {0LL, 40LL, 400LL, 4000LL, 40000LL, -1LL}) {
      SCOPED_TRACE(budget);
      SCOPED_TRACE(field);
      ResetProcessState();
      SetDisplay(&recorder);
      for (const auto& [name, text] : Snapshot()) std::remove(name.c_str());
      FullProject(field);
      const Files before = Snapshot();
      recorder.Clear();
      SetWriteBudget(budget);
      const bool ran = Run();
      SetWriteBudget(-1);
      ASSERT_TRUE(ran) << (recorder.Boxes().empty() ? "" : recorder.Boxes()[0]);
      const std::vector<std::string> boxes = recorder.Boxes();
      // No room at all fails the first file; room without limit fails none.
      if (budget == 0) {
        EXPECT_FALSE(boxes.empty());
      }
      if (budget < 0) {
        EXPECT_TRUE(boxes.empty());
      }
      if (boxes.empty()) {
        EXPECT_FALSE(RunStopped());
        ExpectCleanResults(before);
        continue;
      }
      // The first box names the file; the run stopped at it.
      ASSERT_EQ(boxes.size(), 1u) << boxes[1];
      const std::string prefix = "cannot write result file ";
      ASSERT_EQ(boxes[0].rfind(prefix, 0), 0u) << boxes[0];
      const std::string file = boxes[0].substr(prefix.size(), boxes[0].find(": ") - prefix.size());
      EXPECT_NE(boxes[0].find("No space left on device"), std::string::npos);
      EXPECT_TRUE(RunStopped());
      EXPECT_TRUE(recorder.Has("log", "The run was stopped: its remaining steps were not done"));
      for (const std::string& line : recorder.Logs()) {
        const bool says = line.find("ritten") != std::string::npos;
        EXPECT_FALSE(says && line.find(file) != std::string::npos) << line;
      }
      for (const auto& [name, text] : before) EXPECT_EQ(ReadText(name), text) << name;
    }
  }
}

// Every writer of the user's own files keeps the earlier file when the disk
// is full, and says which file could not be written.
TEST_F(RunFailureTest, UserFileWritersKeepTheEarlierFileOnAFullDisk) {
  struct Case {
    const char* what;
    const char* file;
    std::function<bool()> write;
    const char* box;
  } cases[] = {
      {"design", "design.txt",
       [] {
         CodeInputData d(2, 2);
         return d.Write("design.txt");
       },
       "Error writing inputs file design.txt: No space left on device"},
      {"outputs", "outputs.txt",
       [] {
         CodeOutputData y;
         std::FILE* f = std::fopen("y.txt", "w");
         std::fputs("1\n2\n", f);
         std::fclose(f);
         SetWriteBudget(-1);
         y.Read("y.txt");
         SetWriteBudget(0);
         return y.Write("outputs.txt");
       },
       "Error writing outputs file outputs.txt: No space left on device"},
      {"tuning file", "mhinfo.txt", [] { return MhInfo(2, 1).write_mhinfo("mhinfo.txt"); },
       "cannot write the MH tuning file mhinfo.txt: No space left on device"},
      {"generated design", "gen.txt",
       [] {
         const double lo[] = {0, 0}, hi[] = {1, 1};
         SetWriteBudget(-1);
         Mmlh design(4, 2, lo, hi, LPTAU_DESIGN);
         SetWriteBudget(0);
         return design.Write("gen.txt", 4, 2);
       },
       "cannot write the design file gen.txt: No space left on device"},
      {"project", "p.prj", [] { return O::Save("p.prj", "p.prj"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(c.file, "the user's values\n");
    recorder.Clear();
    SetWriteBudget(0);
    EXPECT_FALSE(c.write());
    SetWriteBudget(-1);
    EXPECT_EQ(ReadText(c.file), "the user's values\n");
    if (c.box) {
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    } else {
      EXPECT_TRUE(recorder.Has("log", std::string("ERROR: could not save project as ") + c.file));
    }
    EXPECT_FALSE(recorder.HasSubstring("log", "written"));
  }
}

// The result writers outside a run: each failure is its box naming the file.
TEST_F(RunFailureTest, ResultWritersReportAFullDisk) {
  const double v[] = {1.0, 2.0};
  SetWriteBudget(0);
  EXPECT_FALSE(NorvoParameters::dwritevec("v.txt", v, 1, 2, false));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot write result file v.txt: No space left on device"});
  EXPECT_TRUE(RunStopped());
  recorder.Clear();
  bool failed = false;
  Matrix m(2, 2, failed);
  EXPECT_EQ(m.write("m.txt"), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot write result file m.txt: No space left on device"});
  SetWriteBudget(-1);
}

// nan or inf never reaches a result file without a box naming it.
TEST_F(RunFailureTest, ValuesThatAreNotFiniteAreNamed) {
  const double v[] = {1.0, std::nan("")};
  EXPECT_FALSE(NorvoParameters::dwritevec("v.txt", v, 1, 2, false));
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_NE(recorder.Boxes()[0].find("the values of v.txt: 1 value(s) are not finite"),
            std::string::npos);
  EXPECT_NE(recorder.Boxes()[0].find("v.txt"), std::string::npos);
  recorder.Clear();
  bool failed = false;
  Matrix m(1, 2, failed);
  m.elements[1] = HUGE_VAL;
  EXPECT_EQ(m.write("m.txt"), 0);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_NE(recorder.Boxes()[0].find("m.txt"), std::string::npos);
}

// A grid size of 0 is a valid line of a project file (no effects wanted);
// with main effects asked for, Run refuses it before writing anything.
TEST_F(RunFailureTest, GridSizeZeroFromAProjectFile) {
  CodeProject(10);
  O::maineff = true;
  O::MainEffectsFile = "main.out";
  O::gridsize = 0;
  ASSERT_TRUE(O::Save("p.prj", ""));
  O::Reset();
  ASSERT_TRUE(O::Load("p.prj", ""));
  O::Initialise();
  ASSERT_EQ(O::gridsize, 0);
  EXPECT_FALSE(Run());
  EXPECT_TRUE(recorder.HasSubstring("box", "the effects grid size must be at least 2"));
  EXPECT_FALSE(Exists("main.out"));
}

// Data, tuning and result files whose names are not ASCII are found and
// written under those names, whatever the locale of the process.
TEST_F(RunFailureTest, NonAsciiFileNames) {
  FullProject(true);
  const struct {
    wxString* name;
    const char* utf8;
  } files[] = {{&O::InputDataFile, "entr\xC3\xA9\x65s.txt"},
               {&O::OutputDataFile, "sorties_\xC3\xA9t\xC3\xA9.txt"},
               {&O::FieldInputDataFile, "terrain_entr\xC3\xA9\x65s.txt"},
               {&O::FieldOutputDataFile, "terrain_\xC3\xBF.txt"},
               {&O::PredInputFile, "pr\xC3\xA9\x64iction.txt"}};
  for (const auto& f : files) {
    ASSERT_EQ(std::rename(std::string(f.name->utf8_str()).c_str(), f.utf8), 0) << f.utf8;
    *f.name = wxString::FromUTF8(f.utf8);
  }
  O::MHFile = wxString::FromUTF8("r\xC3\xA9glage.txt");
  O::MainEffectsFile = wxString::FromUTF8("effets_\xC3\xA9.out");
  ASSERT_TRUE(Run());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
  EXPECT_TRUE(Exists("r\xC3\xA9glage.txt"));
  EXPECT_TRUE(Exists("effets_\xC3\xA9.out"));
  EXPECT_TRUE(recorder.HasSubstring("log", "opened pr\xC3\xA9\x64iction.txt"));
  // The next run reads the tuning file written by this one.
  O::autotune = false;
  recorder.Clear();
  ASSERT_TRUE(Run());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
  EXPECT_TRUE(Exists("theta_out.dat"));
}

// The Cancel of the run's window stops the run at its next yield (every
// paced step yields here: the 30th yield falls within the run whatever the
// machine's speed).
TEST_F(RunFailureTest, CancelStopsTheRun) {
  FullProject(true);
  MakeEveryYieldDue();
  recorder.cancelAfterYields = 30;
  ASSERT_TRUE(Run()) << (recorder.Boxes().empty() ? "" : recorder.Boxes()[0]);
  EXPECT_TRUE(RunStopped());
  EXPECT_TRUE(recorder.Has("log", "The run was stopped: its remaining steps were not done"));
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(recorder.Count("cancellable-open"), 1);
  EXPECT_EQ(recorder.Count("cancellable-close"), 1);
  EXPECT_FALSE(Exists("theta_out.dat"));
  EXPECT_FALSE(recorder.HasSubstring("log", "written simulated theta points"));
  // The next run starts afresh and goes to its end.
  recorder.Clear();
  recorder.cancelAfterYields = 0;
  ASSERT_TRUE(Run());
  EXPECT_FALSE(RunStopped());
  EXPECT_TRUE(Exists("theta_out.dat"));
}

// A run that does not write all of its result files (stopped, failed, or
// without a refused input) ends with a log line naming the result files that
// still hold the earlier run's results; a run that writes them all names none.
TEST_F(RunFailureTest, RunsThatDoNotWriteAllTheirResultsNameThoseLeft) {
  const std::string lead =
      "The run did not write all of its result files; left from an earlier run: ";
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::vector<std::string> among;  // must be named; empty: no line at all
  } cases[] = {
      {"prediction inputs file refused",
       [] { O::PredInputFile = "nopred.txt"; },
       {"predmeans.out", "bias_predictions.out"}},
      // A clock a second on at every look: every paced step yields, so the
      // cancel falls within the run whatever the fit cache saves.
      {"cancelled",
       [this] {
         recorder.cancelAfterYields = 30;
         MakeEveryYieldDue();
       },
       {"theta_out.dat"}},
      {"a result file cannot be written", [] { SetWriteBudget(2000); }, {"theta_out.dat"}},
      {"a whole run", [] {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    FullProject(true);
    recorder.Clear();
    ASSERT_TRUE(Run());
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    ASSERT_FALSE(recorder.HasSubstring("log", "left from an earlier run"));
    // Every result file dated a minute back: a file this run writes is dated now.
    std::vector<std::string> results;
    for (const auto& [name, text] : Snapshot())
      if (name.find(".txt") == std::string::npos || name.rfind("emulator_", 0) == 0 ||
          name.rfind("cvpred", 0) == 0) {
        results.push_back(name);
        Touch(name.c_str(), -60);
      }
    const time_t started = time(nullptr) - 30;
    c.breakIt();
    recorder.Clear();
    const bool prepared = Run();
    SetWriteBudget(-1);
    recorder.cancelAfterYields = 0;
    SetYieldClock(nullptr);
    ASSERT_TRUE(prepared);
    std::vector<std::string> old;
    for (const std::string& name : results) {
      struct stat st;
      if (stat(name.c_str(), &st) == 0 && st.st_mtime < started) old.push_back(name);
    }
    const std::vector<std::string> logs = recorder.Logs();
    std::vector<std::string> lines;
    for (const std::string& l : logs)
      if (l.rfind(lead, 0) == 0) lines.push_back(l);
    if (c.among.empty()) {
      EXPECT_TRUE(lines.empty()) << lines[0];
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logs.back(), lines[0]);  // the run's last word
    std::vector<std::string> named;
    std::stringstream list(lines[0].substr(lead.size()));
    for (std::string name; std::getline(list, name, ',');)
      named.push_back(name.substr(name[0] == ' ' ? 1 : 0));
    std::sort(named.begin(), named.end());
    std::sort(old.begin(), old.end());
    EXPECT_EQ(named, old);
    for (const std::string& name : c.among)
      EXPECT_NE(std::find(named.begin(), named.end(), name), named.end())
          << name << " in " << lines[0];
  }
}

TEST_F(RunFailureTest, RepeatedLogLinesAreShownOnceThenWithTheirCount) {
  {
    LogRepeats once;
    Show().LogLine("a");
    Show().LogLine("b");
    Show().LogLine("a");
    Show().LogLine("c");
    Show().LogLine("a");
    Show().LogLine("c");
    Show().MessageBox("box");
    EXPECT_EQ(recorder.Logs(), (std::vector<std::string>{"a", "b", "c"}));
  }
  EXPECT_EQ(recorder.Logs(),
            (std::vector<std::string>{"a", "b", "c", "a (3 times)", "c (2 times)"}));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"box"});
  EXPECT_EQ(&Show(), &recorder);  // the display in use is put back
}

}  // namespace
}  // namespace yol::test

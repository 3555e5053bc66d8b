// The result files against the files a run reads and against each other:
// a result name that is a link to an input, the tuning file or the project
// is refused naming both files; every result file is replaced whole, so a
// killed run leaves each one as it was or as the complete new one; a run
// that fails leaves no empty result behind and is not a success; and one
// folder takes one run at a time.
#include "data/FolderLock.h"
#include "engine/run/McmcChain.h"
#include "engine/chain/MhInfo.h"
#include "engine/results/ResultFile.h"
#include "engine/run/RunData.h"
#include "engine/services/RunStop.h"
#include "numerics/Matrix.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "seam/ProcessState.h"
#include "seam/TextWriter.h"
#include "tests/engine/RunFixture.h"
#include "tests/support/YieldClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace yol::test {
namespace {

class ResultFileTest : public RunProjectTest {
 protected:
  // In an emptied scratch folder: a small calibration project whose tuned
  // chain of iter iterations also draws prediction and bias realisations.
  void FreshChainProject(int iter) {
    ResetProcessState();
    SetDisplay(&recorder);
    ASSERT_EQ(std::system(("rm -rf '" + scratch + "'/*").c_str()), 0);
    FieldProject(10, 4);
    O::usemcmc = true;
    O::autotune = true;
    O::iter = iter;
    O::burn = 500;
    O::thin = 10;
    O::nsamp = 10;
    O::MHFile = "mh.txt";
    WriteText("pred.txt", "0.5\n1.5\n");
    O::PredInputFile = "pred.txt";
    O::PredictionsFile = "predictions.out";
    O::BiasPredictionsFile = "bias.out";
  }

  // The whole Run as the runner does it; false when the data preparation
  // refused the project. completed: whether the analysis reached its end.
  bool Run(const wxString& projectFile = wxString()) {
    RunData d(projectFile);
    if (!PrepareRunData(d)) return false;
    const bool done = RunAnalysis(d, report);
    completed = done;
    return true;
  }

  // A calibration project that writes every kind of result file, realisation
  // series among them: predictions and bias realisations drawn by the chain,
  // main and joint effect curves, variance shares, cross-validation.
  void FullProject() {
    FieldProject(12, 6);
    O::usemcmc = true;
    O::autotune = true;
    O::iter = 1600;
    O::burn = 600;
    O::thin = 4;
    O::nsamp = 40;
    O::cvchoice = O::kLeaveOneOut;
    O::maineff = O::jointeff = O::ua = true;
    O::gridsize = 5;
    O::_n_jointselections = 1;
    O::_jointselections[0] = 0;
    WriteText("pred.txt", "0.5\n1.5\n1.0\n");
    O::PredInputFile = "pred.txt";
    O::predchoice = O::kRealisations;
    O::PredictionsFile = "predictions.out";
    O::BiasPredictionsFile = "bias_predictions.out";
    O::MHFile = "mhinfo.txt";
    O::MainEffectsFile = "maineffects.out";
    O::JointEffectsFile = "jointeffects.out";
  }

  ModelReport report;
  bool completed = false;
};

// Main and joint effects written to maineffects.out and jointeffects.out.
void EffectsOn() {
  using O = NorvoOptions;
  O::maineff = O::jointeff = true;
  O::gridsize = 5;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 0;
  O::MainEffectsFile = "maineffects.out";
  O::JointEffectsFile = "jointeffects.out";
}

bool IsLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// ------------------------------------------------------------ Links

// Each row links a result name to a file the run reads (or to another
// result), by a symbolic link, a chain of them or a hard link. The run is
// refused before anything is written with the box naming both files, and
// every file keeps its bytes and every link stays a link.
TEST_F(ResultFileTest, AResultThatIsALinkToAnInputIsRefusedNamingBothFiles) {
  struct Case {
    const char* what;
    std::function<void()> mutate;
    const char* box;  // how the box begins; nullptr: the run goes through
    // When the run goes through: the file of the folder it replaces through
    // the link, and the file the link leads to, which the run writes.
    const char* replaced = nullptr;
    const char* through = nullptr;
  } cases[] = {
      {"emulator_g.txt a symbolic link to the code inputs",
       [] { ASSERT_EQ(symlink("inputs.txt", "emulator_g.txt"), 0); },
       "the result file emulator_g.txt is a link to the code inputs file inputs.txt: writing it "
       "would overwrite inputs.txt"},
      {"cvpredmeans.txt a symbolic link to the code outputs",
       [] {
         O::cvchoice = O::kLeaveOneOut;
         ASSERT_EQ(symlink("outputs.txt", "cvpredmeans.txt"), 0);
       },
       "the result file cvpredmeans.txt is a link to the code outputs file outputs.txt"},
      {"theta_out.dat a symbolic link to the field inputs",
       [] { ASSERT_EQ(symlink("fieldin.txt", "theta_out.dat"), 0); },
       "the result file theta_out.dat is a link to the field inputs file fieldin.txt"},
      {"a chain of two symbolic links to the field outputs",
       [] {
         ASSERT_EQ(symlink("fieldout.txt", "hop"), 0);
         ASSERT_EQ(symlink("hop", "emulator_scale.txt"), 0);
       },
       "the result file emulator_scale.txt is a link to the field outputs file fieldout.txt"},
      {"a symbolic link by absolute path",
       [] {
         char buf[4096];
         ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
         ASSERT_EQ(symlink((std::string(buf) + "/inputs.txt").c_str(), "emulator_ainv.txt"), 0);
       },
       "the result file emulator_ainv.txt is a link to the code inputs file inputs.txt"},
      {"the main effects file a hard link to the code inputs",
       [] {
         O::maineff = true;
         O::gridsize = 5;
         O::MainEffectsFile = "me.out";
         ASSERT_EQ(link("inputs.txt", "me.out"), 0);
       },
       "the main effects file me.out is a link to the code inputs file inputs.txt"},
      {"the predictions file a hard link to the prediction inputs",
       [] {
         ASSERT_EQ(link("pred.txt", "p.out"), 0);
         O::PredictionsFile = "p.out";
       },
       "the predictions file p.out is a link to the prediction inputs file pred.txt"},
      {"the predictions file a hard link in a sub-folder",
       [] {
         ASSERT_EQ(mkdir("sub", 0755), 0);
         ASSERT_EQ(link("outputs.txt", "sub/p.out"), 0);
         O::PredictionsFile = "sub/../sub/p.out";
       },
       "the predictions file sub/../sub/p.out is a link to the code outputs file outputs.txt"},
      {"the tuning file a symbolic link to the project",
       [] { ASSERT_EQ(symlink("p.prj", "mh.txt"), 0); },
       "the MH tuning file mh.txt is a link to the project file p.prj"},
      {"a result a symbolic link to the project",
       [] { ASSERT_EQ(symlink("p.prj", "emulator_minmax.txt"), 0); },
       "the result file emulator_minmax.txt is a link to the project file p.prj"},
      {"two results one file",
       [] {
         ASSERT_EQ(symlink("emulator_mu_out.dat", "emulator_rough_out.dat"), 0);
         WriteText("emulator_mu_out.dat", "1\n");
       },
       "the result file emulator_rough_out.dat is a link to the result file emulator_mu_out.dat"},
      {"a result linked to a file the run does not read",
       [] {
         ASSERT_EQ(mkdir("elsewhere", 0755), 0);
         WriteText("elsewhere/g.txt", "old\n");
         ASSERT_EQ(symlink("elsewhere/g.txt", "emulator_g.txt"), 0);
       },
       nullptr, "emulator_g.txt", "elsewhere/g.txt"},
      // Links to files that do not exist yet: where the write would land.
      {"the joint effects file a dangling link to the main effects file",
       [] {
         EffectsOn();
         ASSERT_EQ(symlink("maineffects.out", "jointeffects.out"), 0);
       },
       "the joint effects file jointeffects.out is a link to the main effects file "
       "maineffects.out: writing it would overwrite maineffects.out"},
      {"the main effects file a dangling link to the tuning file",
       [] {
         EffectsOn();
         ASSERT_EQ(symlink("mh.txt", "maineffects.out"), 0);
       },
       "the main effects file maineffects.out is a link to the MH tuning file mh.txt"},
      {"a dangling chain of two links between results",
       [] {
         ASSERT_EQ(symlink("emulator_mu_out.dat", "hop"), 0);
         ASSERT_EQ(symlink("hop", "emulator_rough_out.dat"), 0);
       },
       "the result file emulator_rough_out.dat is a link to the result file emulator_mu_out.dat"},
      {"a dangling link into a folder that is a link",
       [] {
         ASSERT_EQ(mkdir("real", 0755), 0);
         ASSERT_EQ(symlink("real", "alias"), 0);
         ASSERT_EQ(symlink("alias/x.out", "emulator_g.txt"), 0);
         ASSERT_EQ(symlink("real/x.out", "emulator_scale.txt"), 0);
       },
       "the result file emulator_scale.txt is a link to the result file emulator_g.txt"},
      {"two names of one file not there yet",
       [] {
         EffectsOn();
         O::JointEffectsFile = "./maineffects.out";
       },
       "the joint effects file ./maineffects.out is also the main effects file"},
      {"a chain of 41 links to the code inputs",
       [] {
         ASSERT_EQ(symlink("inputs.txt", "l1"), 0);
         for (int k = 2; k <= 40; ++k)
           ASSERT_EQ(
               symlink(("l" + std::to_string(k - 1)).c_str(), ("l" + std::to_string(k)).c_str()),
               0);
         ASSERT_EQ(symlink("l40", "emulator_g.txt"), 0);
       },
       "the result file emulator_g.txt cannot be written: Too many levels of symbolic links"},
      {"a chain of 40 links to the code inputs",
       [] {
         ASSERT_EQ(symlink("inputs.txt", "l1"), 0);
         for (int k = 2; k <= 39; ++k)
           ASSERT_EQ(
               symlink(("l" + std::to_string(k - 1)).c_str(), ("l" + std::to_string(k)).c_str()),
               0);
         ASSERT_EQ(symlink("l39", "emulator_g.txt"), 0);
       },
       "the result file emulator_g.txt is a link to the code inputs file inputs.txt"},
      // A result that is neither a regular file nor a folder: a write into a
      // FIFO would wait for a reader while the folder stays locked.
      {"a result a FIFO", [] { ASSERT_EQ(mkfifo("emulator_g.txt", 0644), 0); },
       "the result file emulator_g.txt is a FIFO, not a regular file: a result is written only "
       "into a regular file"},
      {"the main effects file a link to a FIFO",
       [] {
         EffectsOn();
         ASSERT_EQ(mkfifo("pipe", 0644), 0);
         ASSERT_EQ(symlink("pipe", "maineffects.out"), 0);
       },
       "the main effects file maineffects.out is a FIFO, not a regular file"},
      // Names are files, not text: lnk/.. is the folder above the one lnk
      // names, whose inputs.txt is not the code inputs.
      {"a result name through a link and ..",
       [] {
         ASSERT_EQ(mkdir("deep", 0755), 0);
         ASSERT_EQ(mkdir("deep/sub", 0755), 0);
         WriteText("deep/inputs.txt", "old\n");
         ASSERT_EQ(symlink("deep/sub", "lnk"), 0);
         O::PredictionsFile = "lnk/../inputs.txt";
       },
       nullptr, nullptr, "deep/inputs.txt"},
  };
  const std::vector<std::string> links = {"emulator_g.txt",
                                          "cvpredmeans.txt",
                                          "theta_out.dat",
                                          "emulator_scale.txt",
                                          "emulator_ainv.txt",
                                          "mh.txt",
                                          "emulator_minmax.txt",
                                          "emulator_rough_out.dat",
                                          "jointeffects.out",
                                          "maineffects.out",
                                          "hop",
                                          "lnk"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(FreshChainProject(700));
    ASSERT_TRUE(O::Save("p.prj", "p.prj"));
    c.mutate();
    std::vector<std::string> linked;
    for (const std::string& l : links)
      if (IsLink(l.c_str())) linked.push_back(l);
    const Files before = Snapshot();
    recorder.Clear();
    const bool ran = Run("p.prj");
    if (c.box) {
      EXPECT_FALSE(ran);
      // One box, opening with the row's text (the first row gives it whole).
      ASSERT_EQ(recorder.Boxes().size(), 1u);
      EXPECT_EQ(recorder.Boxes()[0].rfind("project not valid\n" + std::string(c.box), 0), 0u)
          << recorder.Boxes()[0];
      EXPECT_EQ(Snapshot(), before);
    } else {
      EXPECT_TRUE(ran);
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
      for (const auto& [name, text] : before)
        if (!c.replaced || name != c.replaced) {
          EXPECT_EQ(ReadText(name), text) << name;
        }
      // Written through the link, to the file it leads to.
      EXPECT_NE(ReadText(c.through), "old\n");
    }
    for (const std::string& l : linked) EXPECT_TRUE(IsLink(l.c_str())) << l;
  }
}

// A result file that cannot be opened: its box gives the system's reason,
// and the run stops.
TEST_F(ResultFileTest, AnOpenFailureGivesTheSystemsReason) {
  ASSERT_EQ(symlink("lp", "lp"), 0);
  ASSERT_EQ(mkdir("shut", 0555), 0);
  struct Case {
    const char* path;
    const char* box;
  } cases[] = {
      {"no/such/folder/x.out", "cannot open file no/such/folder/x.out: No such file or directory"},
      {".", "cannot open file .: Is a directory"},
      {"lp/x.out", "cannot open file lp/x.out: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResetProcessState();
    SetDisplay(&recorder);
    recorder.Clear();
    EXPECT_FALSE(WriteColumn(c.path, {1.0}, "values", "%lf\n"));
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    EXPECT_TRUE(RunStopped());
  }
  // A folder without write permission, for a user whom that stops.
  const int got = AsUnprivilegedUser([this] {
    ResetProcessState();
    SetDisplay(&recorder);
    recorder.Clear();
    if (WriteColumn("shut/x.out", {1.0}, "values", "%lf\n")) return 1;
    return recorder.Boxes() ==
                   std::vector<std::string>{
                       "cannot open file shut/x.out: Permission "
                       "denied"}
               ? 0
               : 2;
  });
  if (got >= 0) {
    EXPECT_EQ(got, 0);
  }
  ASSERT_EQ(chmod("shut", 0755), 0);
}

// ------------------------------------------------------------ Replaced whole

// A series written through a ResultSeries reaches the file only when
// committed; a series that is not committed leaves the earlier file.
TEST_F(ResultFileTest, SeriesTakeTheirPlaceOnlyWhenCommitted) {
  WriteText("r.out", "old\n");
  {
    ResultSeries series;
    for (int k = 0; k < 3; ++k) {
      ResultFile f("r.out", "the realisations",
                   k == 0 ? ResultFile::Part::kFirst : ResultFile::Part::kNext, &series);
      f.PutValue(k, "%lf\n");
      EXPECT_TRUE(f.Close());
      EXPECT_EQ(ReadText("r.out"), "old\n");
    }
    EXPECT_TRUE(series.Commit());
    EXPECT_EQ(ReadText("r.out"), "0.000000\n1.000000\n2.000000\n");
    ResultFile f("r.out", "the realisations", ResultFile::Part::kFirst, &series);
    f.PutValue(7, "%lf\n");
    EXPECT_TRUE(f.Close());
  }
  // The uncommitted series went with the object; nothing of it is left.
  EXPECT_EQ(ReadText("r.out"), "0.000000\n1.000000\n2.000000\n");
  const Files files = Snapshot();
  EXPECT_EQ(files.size(), 1u);
  // A stop discards the series at the commit.
  {
    ResultSeries series;
    ResultFile("r.out", "the realisations", ResultFile::Part::kFirst, &series).PutValue(9, "%lf\n");
    StopRun();
    EXPECT_FALSE(series.Commit());
  }
  EXPECT_EQ(ReadText("r.out"), "0.000000\n1.000000\n2.000000\n");
  EXPECT_EQ(Snapshot().size(), 1u);
  // A later part with no first part in the series carries on from the file;
  // a first part begins the file's series afresh.
  ClearRunStop();
  {
    ResultSeries series;
    ResultFile("r.out", "x", ResultFile::Part::kNext, &series).PutValue(3, "%lf\n");
    EXPECT_EQ(ReadText("r.out"), "0.000000\n1.000000\n2.000000\n");
    EXPECT_TRUE(series.Commit());
  }
  EXPECT_EQ(ReadText("r.out"), "0.000000\n1.000000\n2.000000\n3.000000\n");
  {
    ResultSeries series;
    ResultFile("r.out", "x", ResultFile::Part::kFirst, &series).PutValue(4, "%lf\n");
    ResultFile("r.out", "x", ResultFile::Part::kFirst, &series).PutValue(5, "%lf\n");
    ResultFile("r.out", "x", ResultFile::Part::kNext, &series).PutValue(6, "%lf\n");
    EXPECT_TRUE(series.Commit());
  }
  EXPECT_EQ(ReadText("r.out"), "5.000000\n6.000000\n");
  EXPECT_EQ(Snapshot().size(), 1u);
  // Without a series, the parts go straight to the file.
  ResultFile("r.out", "x", ResultFile::Part::kFirst).PutValue(1, "%lf\n");
  ResultFile("r.out", "x", ResultFile::Part::kNext).PutValue(2, "%lf\n");
  EXPECT_EQ(ReadText("r.out"), "1.000000\n2.000000\n");
}

// A result file's sync to the disk may take long on a busy disk, and the
// text of a large matrix takes a while to form: both go on a worker while
// the window's thread serves the windows. Every paced yield falls due here,
// so each such wait yields whatever the machine's speed.
TEST_F(ResultFileTest, FilesAreWrittenWithTheWindowServed) {
  MakeEveryYieldDue();
  // A whole file waits for its sync with the window served.
  recorder.Clear();
  EXPECT_TRUE(WriteColumn("c.out", {1, 2, 3}, "the column", "%lf\n"));
  EXPECT_GE(recorder.Count("yield"), 1);
  // So does each file of a series at its commit.
  {
    ResultSeries series;
    for (const char* name : {"a.out", "b.out"}) {
      ResultFile f(name, "the realisations", ResultFile::Part::kFirst, &series);
      f.PutValue(1.5, "%lf\n");
      EXPECT_TRUE(f.Close());
    }
    recorder.Clear();
    EXPECT_TRUE(series.Commit());
    EXPECT_GE(recorder.Count("yield"), 2);
  }
  EXPECT_EQ(ReadText("b.out"), "1.500000\n");
  // A matrix is written as its own writer writes it, blocks of rows and
  // values that take the shortest form among them.
  bool failed = false;
  Matrix m(150, 130, failed);
  ASSERT_FALSE(failed);
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j)
      m.elements[static_cast<size_t>(i) * m.cols + j] = (i - 70.0) / 3.0 + 1e-9 * j;
  ASSERT_EQ(m.write("direct.txt"), 1);
  recorder.Clear();
  EXPECT_EQ(WriteMatrix("served.txt", m), 1);
  EXPECT_TRUE(ReadText("served.txt") == ReadText("direct.txt"));
  EXPECT_TRUE(recorder.Boxes().empty());
  // A Cancel seen at the first yield, while the text is formed, stops the
  // run there: no box, and the earlier file stays as it was.
  recorder.Clear();
  recorder.cancelAfterYields = 1;
  WriteText("served.txt", "earlier\n");
  EXPECT_EQ(WriteMatrix("served.txt", m), 0);
  recorder.cancelAfterYields = 0;
  EXPECT_TRUE(RunStopped());
  EXPECT_EQ(ReadText("served.txt"), "earlier\n");
  EXPECT_TRUE(recorder.Boxes().empty());
  ClearRunStop();
  SetYieldClock(nullptr);
}

// A process killed while it writes a whole result file leaves the earlier file.
// Text and values reach the file in the order put, each value in the
// format it came with (a format read once serves until another comes), also
// past the size at which the buffer is handed on, and nothing before the close.
TEST_F(ResultFileTest, ValuesKeepTheirOrderAndFormatsThroughTheBuffer) {
  const struct {
    double value;
    const char* format;
  } puts[] = {{1.5, "%lf "},   {2e-7, "%lf "},    {3.25, "%lg\n"}, {-0.0, "%lf "},
              {1.0 / 3, "%e"}, {1.0 / 3, "%lf "}, {7, "%lg\n"},    {0.1, "%.2f|"}};
  std::string expected;
  {
    ResultFile f("v.out", "values");
    for (int round = 0; round < 2; ++round)
      for (const auto& p : puts) {
        f.PutValue(p.value, p.format);
        expected += FormatResult(p.value, p.format);
        f.Put("#");
        expected += "#";
      }
    EXPECT_EQ(ReadText("v.out"), "");
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(ReadText("v.out"), expected);
  // Over a million values: the buffer goes to the file in pieces, in order.
  std::string column;
  std::vector<double> values(1200000);
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = 0.001 * static_cast<double>(k) - 7;
    column += FormatResult(values[k], "%lf\n");
  }
  EXPECT_TRUE(WriteColumn("c.out", values, "the column", "%lf\n"));
  EXPECT_TRUE(ReadText("c.out") == column);
}

TEST_F(ResultFileTest, AWholeFileKilledHalfWrittenKeepsTheEarlierFile) {
  WriteText("w.out", "old\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ResultFile f("w.out", "values");
    for (int i = 0; i < 100000; ++i) f.PutValue(i, "%lf\n");
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText("w.out"), "old\n");
}

// Kills the process at its safe yield number killAt.
class KillingDisplay : public Recorder {
 public:
  explicit KillingDisplay(int killAt, int signal) : killAt_(killAt), signal_(signal) {}
  void SafeYield() override {
    if (++count_ == killAt_) raise(signal_);
  }
  int count_ = 0;

 private:
  int killAt_, signal_;
};

// A run killed (SIGKILL or SIGTERM) at points all through it, the chain's
// realisation series among them: each result file is the earlier run's or
// the complete one of a run to the end, never cut short or mixed.
TEST_F(ResultFileTest, AKilledRunLeavesEachResultOldOrNew) {
  FullProject();
  const Files inputsA = Snapshot();
  // Another code and other observations: every result differs.
  Files inputsB = inputsA;
  for (const char* file : {"outputs.txt", "fieldout.txt"}) {
    std::string y;
    int i = 0;
    for (double v : ReadNumbers(file)) y += std::to_string(v + 0.1 * (i++ % 3)) + "\n";
    inputsB[file] = y;
  }
  // A fresh process state with the project on data A or B; every paced
  // step yields, so that the kills fall all through the run whatever the
  // machine's speed.
  auto start = [&](const Files& inputs, Display* display) {
    ResetProcessState();
    MakeEveryYieldDue();
    SetDisplay(display);
    FullProject();
    for (const auto& [name, text] : inputs) WriteText(name, text);
  };
  auto results = [&] {
    Files r;
    for (auto& [name, text] : Snapshot())
      if (!inputsA.count(name)) r[name] = text;
    return r;
  };
  // The complete new results, and the yields of a whole run.
  KillingDisplay counter(-1, 0);
  start(inputsB, &counter);
  ASSERT_TRUE(Run());
  ASSERT_TRUE(completed) << (counter.Boxes().empty() ? "" : counter.Boxes()[0]);
  const Files fresh = results();
  const int yields = counter.count_;
  ASSERT_GT(yields, 100);
  for (const char* series : {"predictions.out", "bias_predictions.out", "maineffects.out",
                             "jointeffects.out", "theta_out.dat"})
    ASSERT_TRUE(fresh.count(series)) << series;
  // The earlier results, from data A.
  start(inputsA, &recorder);
  ASSERT_TRUE(Run());
  ASSERT_TRUE(completed);
  const Files old = results();
  ASSERT_EQ(old.size(), fresh.size());
  for (const auto& [name, text] : old)
    if (name != "emulator_training_inputs.txt" && name != "emulator_minmax.txt") {
      EXPECT_NE(text, fresh.at(name)) << name;
    }

  int k = 0;
  for (int killAt = 3; killAt < yields; killAt += yields / 23 + 1, ++k) {
    SCOPED_TRACE(killAt);
    const int signal = k % 2 ? SIGTERM : SIGKILL;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // SIGTERM half the time with named temporaries, which its handler removes.
    const bool unnamed = signal == SIGKILL || k % 4 == 1;
    if (pid == 0) {
      KillingDisplay killer(killAt, signal);
      start(inputsB, &killer);
      EndOnSignals();
      SetUnnamedTemporaries(unnamed);
      Run();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    // Where temporaries can have no name, none is left; a named one only by SIGKILL.
    const bool leavesNone = signal != SIGKILL || UnnamedFilesHere();
    for (const auto& [name, text] : results()) {
      if (!old.count(name)) {
        EXPECT_FALSE(leavesNone) << "left behind: " << name;
        std::remove(name.c_str());
        continue;
      }
      EXPECT_TRUE(text == old.at(name) || text == fresh.at(name)) << name;
    }
    for (const auto& [name, text] : old) ASSERT_TRUE(Exists(name.c_str())) << name;
    for (const auto& [name, text] : inputsB) EXPECT_EQ(ReadText(name), text) << name;
    // The next kill starts from the earlier results again.
    for (const auto& [name, text] : old) WriteText(name, text);
  }
}

// ------------------------------------------------------------ Failures

// A run that fails on its way is not a success (the analysis does not
// complete) and leaves no empty result file behind.
TEST_F(ResultFileTest, FailuresOnTheWayEndAsFailures) {
  struct Case {
    const char* what;
    std::function<void()> mutate;
    const char* box;
    bool whole = true;  // the box is the whole text, else how it begins
  } cases[] = {
      {"proposal tuning that fails",
       [] {
         // Proposals so wide that the box never admits one: the widths
         // shrink by a third a round and stay far too wide after 200.
         O::autotune = false;
         MhInfo wide(2, 1);
         wide.ScaleThetaPropSd(0, 1e300 / wide.GetThetaPropSd(0));
         ASSERT_TRUE(wide.write_mhinfo("mh.txt"));
       },
       "Failed to tune the Metropolis-Hastings algorithm in 200 iterations: calibration "
       "parameter X1 accepted 0 of the last 499 proposals",
       false},
      {"too few code runs",
       [] {
         auto x = Design(4, 2, 0.0, 2.0);
         std::vector<std::vector<double>> y;
         for (const auto& p : x) y.push_back({Code(p[0], p[1])});
         WriteText("inputs.txt", Rows(x));
         WriteText("outputs.txt", Rows(y));
       },
       "Error! number of model data points must be greater than 2 + the number of regression "
       "parameters: the code inputs file inputs.txt has 4 runs and the prior mean has 3 "
       "regression parameters, so at least 6 runs are needed"},
      {"a tuning file that cannot be written", [] { O::MHFile = "nofolder/mh.txt"; },
       "cannot write the MH tuning file nofolder/mh.txt: No such file or directory"},
      {"a read-only result file",
       [] {
         WriteText("emulator_g.txt", "the user's own\n");
         ASSERT_EQ(chmod("emulator_g.txt", 0444), 0);
       },
       "cannot write result file emulator_g.txt: it is read-only"},
      {"a read-only result file behind a link",
       [] {
         WriteText("kept.txt", "the user's own\n");
         ASSERT_EQ(chmod("kept.txt", 0444), 0);
         ASSERT_EQ(symlink("kept.txt", "emulator_ainv.txt"), 0);
       },
       "cannot write result file emulator_ainv.txt: it is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(FreshChainProject(800));
    c.mutate();
    const Files before = Snapshot();
    recorder.Clear();
    completed = true;
    ASSERT_TRUE(Run());
    EXPECT_FALSE(completed);
    const std::vector<std::string> boxes = recorder.Boxes();
    EXPECT_TRUE(std::any_of(
        boxes.begin(), boxes.end(),
        [&](const std::string& b) { return c.whole ? b == c.box : b.rfind(c.box, 0) == 0; }))
        << recorder.Boxes().size() << (recorder.Boxes().empty() ? "" : recorder.Boxes()[0]);
    for (const auto& [name, text] : Snapshot()) {
      EXPECT_FALSE(text.empty()) << name;
      if (before.count(name)) {
        EXPECT_EQ(text, before.at(name)) << name;
      }
    }
    EXPECT_FALSE(Exists("theta_out.dat"));
    EXPECT_FALSE(recorder.HasSubstring("log", "theta points"));
    EXPECT_FALSE(recorder.HasSubstring("log", "Written bias realisations"));
  }
}

// ------------------------------------------------------------ One run a folder

// A folder this process may write in but not read (mode 0333, as a user
// without privileges) cannot be locked as the run locks folders: the run
// does not start, with a box saying why, and nothing is read or written.
TEST_F(ResultFileTest, AFolderThatCannotBeLockedIsNotRun) {
  CodeProject(10);
  // The project's files by absolute name, where the other user can read them.
  O::InputDataFile = scratch + "/inputs.txt";
  O::OutputDataFile = scratch + "/outputs.txt";
  ASSERT_EQ(chmod(scratch.c_str(), 0711), 0);
  ASSERT_EQ(chmod("inputs.txt", 0644), 0);
  ASSERT_EQ(chmod("outputs.txt", 0644), 0);
  ASSERT_EQ(mkdir("dropbox", 0777), 0);
  ASSERT_EQ(chmod("dropbox", 0333), 0);
  const std::string expected = "The folder " + scratch +
                               "/dropbox cannot be locked for this run (Permission denied): "
                               "another analysis could write its results there at the same "
                               "time, so this run does not start";
  const int status = AsUnprivilegedUser([&] {
    if (chdir("dropbox") != 0) return 3;
    if (open(".", O_RDONLY | O_DIRECTORY) >= 0) return 4;  // the folder can be read after all
    FolderLock lock(".");
    if (lock.Busy() || lock.Held() || lock.Reason() != "Permission denied") return 5;
    Recorder seen;
    SetDisplay(&seen);
    RunData d;
    const bool started = PrepareRunData(d);
    SetDisplay(nullptr);
    if (started) return 6;
    if (seen.Boxes() != std::vector<std::string>{expected}) {
      for (const std::string& b : seen.Boxes()) std::fprintf(stderr, "box: %s\n", b.c_str());
      return 7;
    }
    return 0;
  });
  chmod("dropbox", 0755);
  if (status < 0) GTEST_SKIP() << "cannot run as a user without privileges here";
  EXPECT_EQ(status, 0);
  // Nothing was written in the folder.
  DIR* d = opendir("dropbox");
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 0);
}

TEST_F(ResultFileTest, ASecondRunInTheSameFolderIsRefused) {
  CodeProject(10);
  const std::string box = "Another analysis is writing its results in the folder " + scratch +
                          ": this run cannot start until it has ended";
  {
    RunData first;
    ASSERT_TRUE(PrepareRunData(first));
    RunData second;
    EXPECT_FALSE(PrepareRunData(second));
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{box});
    // Another folder is free.
    ASSERT_EQ(mkdir("other", 0755), 0);
    EXPECT_FALSE(FolderLock("other").Busy());
  }
  // The lock went with the first run.
  recorder.Clear();
  EXPECT_TRUE(Run());
  EXPECT_TRUE(completed);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});

  // A run in another process holds the folder until it ends, however it ends.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RunData held;
    char c = PrepareRunData(held) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) != 1) _exit(2);
    raise(SIGKILL);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  recorder.Clear();
  const Files before = Snapshot();
  EXPECT_FALSE(Run());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{box});
  EXPECT_EQ(Snapshot(), before);
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  recorder.Clear();
  EXPECT_TRUE(Run());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace yol::test

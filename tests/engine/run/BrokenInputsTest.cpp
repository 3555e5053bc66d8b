// Broken projects and data files, one row a case: the mutation, the one box
// it must give, the runner's exit status, and every input file's bytes
// unchanged. Each case is tried in this process (load, check and data
// preparation, as Run does them) and, where the headless runner is built, by
// the runner itself on the saved project.
#include "engine/run/RunData.h"
#include "engine/run/RunEstimate.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace yol::test {
namespace {

using O = NorvoOptions;

using Files = std::map<std::string, std::string>;

class BrokenInputsTest : public RunProjectTest {
 protected:
  // The files every case may read.
  Files Inputs() const {
    Files files;
    for (const char* name :
         {"case.prj", "inputs.txt", "outputs.txt", "fieldin.txt", "fieldout.txt", "pred.txt"}) {
      // A FIFO is not read: its open would wait for a writer.
      struct stat st;
      if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::ifstream in(name, std::ios::binary);
      if (in) files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  // Load, check and prepare as the Run command does; the boxes shown, and
  // whether the run would go on.
  bool Attempt(std::vector<std::string>* boxes, const MachineCapacity* capacity) {
    recorder.Clear();
    O::Reset();
    wxString why;
    if (!O::Load("case.prj", "case.prj", &why)) {
      *boxes = {"ERROR: invalid project file case.prj\n" + why.ToStdString()};
      return false;
    }
    O::Initialise();
    RunData d("case.prj");
    if (capacity) d.capacity = *capacity;
    const bool ok = PrepareRunData(d);
    *boxes = recorder.Boxes();
    return ok;
  }

  // The runner's exit status and standard output on case.prj, run with a
  // limit on its address space when memoryKb is not 0, and told the memory
  // available when available is not 0.
  static int Runner(const std::string& runner, long memoryKb, double available, std::string* out) {
    std::string cmd = memoryKb ? "ulimit -v " + std::to_string(memoryKb) + "; " : "";
    if (available > 0) cmd += "YOLVANE_RUN_MEMORY_AVAILABLE=" + std::to_string(available) + " ";
    // Named for this process: the folder above is shared with other tests.
    const std::string file = "../runner-out." + std::to_string(getpid()) + ".txt";
    cmd += "'" + runner + "' case.prj > " + file + " 2>/dev/null";
    const int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    *out = ReadText(file);
    std::remove(file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(BrokenInputsTest, EachCaseGivesOneBoxNamingItsCause) {
  const std::string bom = "\xEF\xBB\xBF";
  auto prepend = [](const char* file, const std::string& text) {
    const std::string old = ReadText(file);
    WriteText(file, text + old);
  };
  // Replaces line n (1-based) of the saved project.
  auto projectLine = [](int n, const std::string& text) {
    std::string s = ReadText("case.prj");
    size_t begin = 0;
    for (int i = 1; i < n; ++i) begin = s.find("\r\n", begin) + 2;
    s.replace(begin, s.find("\r\n", begin) - begin, text);
    WriteText("case.prj", s);
  };
  struct Case {
    const char* what;
    bool field;                      // the base project has field data
    std::function<void()> settings;  // applied before the project is saved
    std::function<void()> files;     // applied to the saved files
    std::string box;                 // the one box; empty for a run that goes on
    long runnerMemoryKb = 0;         // the runner's address-space limit
    double memory = 0;               // this process's available memory (0: its own), also
                                     // the runner's
    double disk = 0;                 // and free disk space (0: its own)
    bool goesOnAfterBox = false;     // the run goes on without the refused file
  };
  // A tuning file for two inputs, one of them a field input, with line 10
  // (the calibration parameter's proposal width) as given.
  // Line n (1-based) as given, the others as the defaults are written.
  auto tuningLine = [](int n, const std::string& given) {
    std::string lines[] = {"1", "1",  "1 1 ", "1", "10", "2 2 ", "1",
                           "1", "1 ", "0.2 ", "1", "10", "2 ",   "0.5 "};
    lines[n - 1] = given;
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    WriteText("mhinfo.txt", text);
  };
  auto tuning = [&](const std::string& width) { tuningLine(10, width); };
  auto tuningOff = [] {
    O::usemcmc = true;
    O::autotune = false;
    O::iter = 1000;
    O::burn = 600;
    O::nsamp = 5;
  };
  const std::string widthRefused =
      "error in mhinfo: need to set autotuning\nline 10 of mhinfo.txt (the calibration "
      "parameters' proposal widths) holds ";
  const Case cases[] = {
      // Counts the run uses whatever usemcmc says.
      {"usemcmc off, field data, iterations below the burn-in", true,
       [] {
         O::iter = 1;
         O::burn = 1000;
       },
       [] {}, "project not valid\nthe iterations (1) must be more than the burn-in (1000)"},
      {"usemcmc off, field data, iterations equal to the burn-in", true,
       [] { O::iter = O::burn = 1000; }, [] {},
       "project not valid\nthe iterations (1000) must be more than the burn-in (1000)"},
      {"usemcmc off, field data, thinning 2^31-1", true,
       [] {
         O::iter = 600;
         O::burn = 100;
         O::thin = 2147483647;
         O::nsamp = 0;
       },
       [] {},
       "project not valid\nthe thinning interval (2147483647) must be at most iterations - "
       "burn-in = 600 - 100 = 500, so that the chain keeps a sample"},
      {"usemcmc off, field data, burn-in 2^31-1", true, [] { O::burn = 2147483647; }, [] {},
       "project not valid\nthe iterations (41000) must be more than the burn-in (2147483647)"},
      {"usemcmc off, field data, iterations 2^31-1", true,
       [] {
         O::iter = 2147483647;
         O::burn = 0;
       },
       [] {}, "project not valid\nthe number of iterations may be at most 10000000"},
      {"usemcmc off, samples 2^31-1 set the effect realisations", false,
       [] {
         O::maineff = true;
         O::nsamp = 2147483647;
       },
       [] {}, "project not valid\nthe Function Realisations may be at most 100000"},
      {"samples beyond (iterations - burn-in) / thinning", true,
       [] {
         O::usemcmc = O::autotune = true;
         O::thin = 200;
         O::nsamp = 201;
       },
       [] {},
       "project not valid\nthe Function Realisations (201) must be at most (iterations - burn-in) "
       "/ thinning "
       "= (41000 - 1000) / 200 = 200"},
      // The project file's own refusals name the line.
      {"project line of iterations not a number", false, [] {}, [&] { projectLine(24, "many"); },
       "ERROR: invalid project file case.prj\nline 24: expected the number of iterations, a "
       "whole number from 0 to 2147483647, found \"many\""},
      {"project line 33, a name line beyond the two inputs, not empty", false, [] {},
       [&] { projectLine(33, "5"); },
       "ERROR: invalid project file case.prj\nline 33: expected an empty line, as the project "
       "has 2 code inputs and lines 33 to 60 name none, found \"5\""},
      {"project file cut short", false, [] {},
       [] {
         std::string s = ReadText("case.prj");
         WriteText("case.prj", s.substr(0, s.find("\r\n") + 2));
       },
       "ERROR: invalid project file case.prj\nthe file has 1 line; a project file has at least "
       "100"},
      {"project file with a byte-order mark", false, [] { O::addnugget = true; },
       [&] { prepend("case.prj", bom); }, ""},
      // Data files.
      {"byte-order mark on the code inputs alone", false, [] {},
       [&] { prepend("inputs.txt", bom); }, ""},
      {"byte-order mark on both code files", false, [] {},
       [&] {
         prepend("inputs.txt", bom);
         prepend("outputs.txt", bom);
       },
       ""},
      {"byte-order mark on the field inputs", true,
       [] {
         O::iter = 1000;
         O::burn = 600;
         O::nsamp = 5;
       },
       [&] { prepend("fieldin.txt", bom); }, ""},
      {"first value nan", false, [] {}, [&] { prepend("inputs.txt", "nan 0.5\n"); },
       "line 1 of inputs.txt holds the value \"nan\": every value must be a finite number"},
      // An output that does not vary, with and without the nugget: refused
      // before the fit, which would keep its start values or stop on a
      // quadratic form of 0.
      {"analysed output column all equal", false, [] {},
       [] { WriteText("outputs.txt", Rows(std::vector<std::vector<double>>(10, {2.5}))); },
       "the code outputs in column 1 of outputs.txt are all equal: an emulator cannot be fitted "
       "to an output that does not vary"},
      {"analysed output column all equal, nugget", false, [] { O::addnugget = true; },
       [] { WriteText("outputs.txt", Rows(std::vector<std::vector<double>>(10, {2.5}))); },
       "the code outputs in column 1 of outputs.txt are all equal: an emulator cannot be fitted "
       "to an output that does not vary"},
      {"first value inf in the outputs", false, [] {}, [&] { prepend("outputs.txt", "INF\n"); },
       "line 1 of outputs.txt holds the value \"INF\": every value must be a finite number"},
      // A first line with a number beside a word: a damaged row, not a header.
      {"first value a word before numbers", false, [] {},
       [] {
         std::string s = ReadText("inputs.txt");
         WriteText("inputs.txt", "abc 0.5\n" + s.substr(s.find('\n') + 1));
       },
       "line 1 of inputs.txt, \"abc 0.5\", holds the number 0.5 beside text: a header line "
       "holds names only, and a data row numbers only (is a value of the first row mistyped?)"},
      {"prediction inputs with a word for the first value", false,
       [] { O::PredInputFile = "pred.txt"; },
       [] { WriteText("pred.txt", "abc 0.5\n0.2 0.3\n0.4 0.6\n"); },
       "line 1 of pred.txt, \"abc 0.5\", holds the number 0.5 beside text: a header line "
       "holds names only, and a data row numbers only (is a value of the first row mistyped?)",
       0, 0, 0, true},
      {"1e309 in the code outputs", false, [] {},
       [] {
         std::string s = ReadText("outputs.txt");
         size_t at = 0;
         for (int i = 0; i < 3; ++i) at = s.find('\n', at) + 1;
         WriteText("outputs.txt", s.substr(0, at) + "1e309" + s.substr(s.find('\n', at)));
       },
       "Outputs file not read: there is a non-float value on line 4 of outputs.txt: the value "
       "\"1e309\" is beyond the largest number a value may have, about 1.8e308"},
      // Files that are not regular ones are refused, never waited on.
      {"code inputs a FIFO", false, [] {},
       [] {
         std::remove("inputs.txt");
         ASSERT_EQ(mkfifo("inputs.txt", 0644), 0);
       },
       "Error opening inputs file inputs.txt in the folder " + scratch +
           ": it is a FIFO, not a regular file"},
      {"prediction inputs a FIFO", false, [] { O::PredInputFile = "pred.txt"; },
       [] { ASSERT_EQ(mkfifo("pred.txt", 0644), 0); },
       "Error opening prediction inputs file pred.txt in the folder " + scratch +
           ": it is a FIFO, not a regular file",
       0, 0, 0, true},
      {"a result file a FIFO", false, [] {},
       [] {
         std::remove("emulator_g.txt");
         ASSERT_EQ(mkfifo("emulator_g.txt", 0644), 0);
       },
       "project not valid\nthe result file emulator_g.txt is a FIFO, not a regular file: a "
       "result is written only into a regular file"},
      {"first value a word in a single column", false, [] {},
       [] {
         std::string s = ReadText("outputs.txt");
         WriteText("outputs.txt", "abc\n" + s.substr(s.find('\n') + 1));
       },
       "Mismatch in number of input and output data points: the code inputs file inputs.txt "
       "has 10 points, the code outputs file outputs.txt has 9 points (its line 1, \"abc\", is "
       "read as a header line)"},
      {"one trailing blank line", false, [] {},
       [] { std::ofstream("outputs.txt", std::ios::app) << "\n"; }, ""},
      {"several trailing blank lines with blanks", false, [] {},
       [] { std::ofstream("inputs.txt", std::ios::app) << "\r\n  \n\t\n\n"; }, ""},
      {"a blank line between rows", false, [] {},
       [] {
         std::string s = ReadText("outputs.txt");
         WriteText("outputs.txt", s.insert(s.find('\n') + 1, "\n"));
       },
       "Outputs file not read: line 2 of outputs.txt has 0 columns. Should be 1"},
      {"field inputs with a word before the first number", true, [] {},
       [] {
         std::string s = ReadText("fieldin.txt");
         WriteText("fieldin.txt", "abc " + s);
       },
       "line 1 of fieldin.txt, \"abc 0.16666666666666666 \", holds the number "
       "0.16666666666666666 beside text: a header line holds names only, and a data row "
       "numbers only (is a value of the first row mistyped?)"},
      {"prediction inputs file missing", false, [] { O::PredInputFile = "nopred.txt"; }, [] {},
       "Error opening prediction inputs file nopred.txt in the folder " + scratch +
           ": No such file or directory",
       0, 0, 0, true},
      // The tuning file, read with Tune MH off and the chain on.
      {"tuning file: proposal width nan", true, tuningOff, [&] { tuning("nan "); },
       widthRefused + "\"nan\": a proposal width must be a finite number above 0"},
      {"tuning file: proposal width 1e999", true, tuningOff, [&] { tuning("1e999"); },
       widthRefused + "\"1e999\": a proposal width must be a finite number above 0"},
      {"tuning file: proposal width 0", true, tuningOff, [&] { tuning("0 "); },
       widthRefused + "\"0\": a proposal width must be a finite number above 0"},
      {"tuning file: precision start value 0", true, tuningOff, [&] { tuningLine(4, "0"); },
       "error in mhinfo: need to set autotuning\nline 4 of mhinfo.txt (the precision start "
       "value) holds \"0\": a precision's start value must be a finite number above 0"},
      {"tuning file: a NUL byte after a width", true, tuningOff,
       [&] { tuning(std::string("0.2\0", 4)); },
       "error in mhinfo: need to set autotuning\nline 10 of mhinfo.txt (the calibration "
       "parameters' proposal widths) holds a NUL byte (character 0) at its character 4"},
      {"tuning file missing", true, tuningOff, [] { std::remove("mhinfo.txt"); },
       "error in mhinfo: need to set autotuning\nthe MH tuning file mhinfo.txt cannot be read: "
       "No such file or directory"},
      {"every input known with calibration", true, [] { O::inputuncertchoice = O::kAllKnown; },
       [] {},
       "The calibration parameters need a prior distribution, but every input is set as known "
       "(input uncertainty choice 2): with field data the inputs must be normal or uniform"},
      {"deleted code inputs file", false, [] {}, [] { std::remove("inputs.txt"); },
       "Error opening inputs file inputs.txt in the folder " + scratch +
           ": No such file or directory"},
      {"deleted outputs file", false, [] {}, [] { std::remove("outputs.txt"); },
       "Error opening outputs file outputs.txt in the folder " + scratch +
           ": No such file or directory"},
      {"a line longer than any row", false, [] {},
       [] {
         std::string s = ReadText("inputs.txt");
         WriteText("inputs.txt", s.insert(s.find('\n'), std::string(70000, ' ')));
       },
       "ERROR: line 1 of inputs.txt is longer than 65536 characters, more than any row or "
       "header line of a data file can be"},
      {"a huge file without line ends", false, [] {},
       [] { WriteText("outputs.txt", std::string(3000000, '1')); },
       "ERROR: line 1 of outputs.txt is longer than 65536 characters, more than any row or "
       "header line of a data file can be"},
      // What the run needs against what the machine has.
      {"memory estimate above the machine's", false,
       [] {
         O::jointeff = true;
         O::gridsize = 50;
         O::nsamp = 100000;
       },
       [] {},
       "The run needs an estimated 15.9 GB of memory, more than the 3.3 GB a run may use of the "
       "4.1 GB available on this machine: fewer samples, a smaller effects grid or fewer "
       "joint-effect inputs need less",
       4000000, 4096000000.0, 1e15},
      {"memory estimate within what is available, beyond the margin", false,
       [] {
         O::jointeff = true;
         O::gridsize = 50;
         O::nsamp = 100000;
       },
       [] {},
       "The run needs an estimated 15.9 GB of memory, more than the 8.0 GB a run may use of the "
       "10.0 GB available on this machine: fewer samples, a smaller effects grid or fewer "
       "joint-effect inputs need less",
       0, 1e10, 1e15},
      {"result files above the free disk space", false,
       [] {
         O::maineff = true;
         O::gridsize = 20;
         O::nsamp = 1000;
       },
       [] {},
       "The run's result files need an estimated 442 kB, more than the 100 kB free in the "
       "current folder: fewer samples, a smaller effects grid or fewer joint-effect inputs "
       "need less",
       0, 1e15, 1e5},
  };
#ifdef YOL_RUNNER
  const std::string runner = YOL_RUNNER;
#else
  const std::string runner;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    // What an earlier case made: a FIFO would make the data files' writes wait.
    std::remove("pred.txt");
    for (const char* name : {"inputs.txt", "emulator_g.txt"}) {
      struct stat st;
      if (lstat(name, &st) == 0 && S_ISFIFO(st.st_mode)) std::remove(name);
    }
    if (c.field)
      FieldProject(12, 6);
    else
      CodeProject(10);
    O::gridsize = 5;
    c.settings();
    ASSERT_TRUE(O::Save("case.prj", ""));
    c.files();
    const Files before = Inputs();

    const MachineCapacity capacity{c.memory, c.disk};
    std::vector<std::string> boxes;
    const bool goesOn = Attempt(&boxes, c.memory > 0 ? &capacity : nullptr);
    EXPECT_EQ(goesOn, c.box.empty() || c.goesOnAfterBox);
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_EQ(Inputs(), before);

    // The runner: exit status 1 with the same box (also when the run went on
    // after it), or a run to its end.
    if (runner.empty() || (c.disk > 0 && c.disk < 1e15)) continue;
    std::string out;
    const int status = Runner(runner, c.runnerMemoryKb, c.memory, &out);
    EXPECT_EQ(status, c.box.empty() ? 0 : 1) << out;
    if (!c.box.empty())
      EXPECT_NE(out.find("[box] " + c.box + "\n"), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("[box] "), std::string::npos) << out;
    EXPECT_EQ(Inputs(), before);
  }
}

}  // namespace
}  // namespace yol::test

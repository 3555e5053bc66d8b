/*
 * Tests the static NorvoOptions settings record: its values at program start, what Reset and
 * Initialise set, the guarded index accessors, and the 101-line project file that Save writes and
 * Load reads. Every member is static, so tests share one record and begin with Reset or
 * FillProject. Files go to the fixture's scratch directory, and log and message-box calls land in
 * its recorder. Dump turns the whole record into text so a test can prove nothing changed.
 * SplitCrLf and JoinCrLf let a test save a base project, replace one file line and write it back,
 * then check that Load either reads it by that line's rule or refuses it with the record
 * untouched.
 */
#include "project/NorvoOptions.h"

#include "tests/support/CoreTest.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

// Every member of the record as text, so two states can be compared whole.
std::string Dump() {
  std::ostringstream out;
  // "%.17g" prints enough digits to tell any two doubles apart, so a round trip that changed a
  // last bit (0.1 + 0.2 against 0.3, say) shows up as different text.
  auto real = [&out](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out << buf << ' ';
  };
  // This first line holds only the flags, including t_addnugget, which Load itself sets;
  // NumbersIgnoreTheUsersLocale compares Dumps from the first newline on to skip it.
  out << O::addnugget << O::sumeffects << O::autotune << O::usemcmc << O::maineff << O::jointeff
      << O::ua << O::t_addnugget << O::OptionsValid << O::isModified << O::donecrossvalidations
      << '\n';
  for (int v : {O::ninputs, O::nfieldinputs, O::inputuncertchoice, O::regchoice, O::predchoice,
                O::cvchoice, O::iter, O::burn, O::thin, O::nsamp, O::gridsize, O::noutputs,
                O::outputchoice, O::nreg, O::nfieldreg, O::_n_jointselections, O::_nknown})
    out << v << ' ';
  out << '\n';
  // The list tables are dumped whole, not only up to their counts, so stale entries beyond a count
  // still count as state.
  for (int v : O::_jointselections) out << v << ' ';
  for (int v : O::_knowninputs) out << v << ' ';
  for (int v : O::reginds) out << v << ' ';
  for (int v : O::bias_reginds) out << v << ' ';
  out << '\n';
  // All kMaxInputs entries of each array are dumped, not just the first ninputs.
  for (const double* list : {O::mean, O::variance, O::Umin, O::Umax})
    for (int i = 0; i < kMaxInputs; ++i) real(list[i]);
  out << '\n';
  // Brackets keep empty names and leading or trailing blanks visible, and stop two adjacent names
  // from running together.
  for (const wxString& s : O::inputnames) out << '[' << s.utf8_string() << ']';
  for (const wxString& s : O::outputnames) out << '[' << s.utf8_string() << ']';
  // BiasPredictionsFile is dumped even though the saved layout has no line for it, so Reset's
  // treatment of it is covered too.
  for (const wxString* s :
       {&O::InputDataFile, &O::OutputDataFile, &O::FieldInputDataFile, &O::FieldOutputDataFile,
        &O::PredInputFile, &O::MHFile, &O::MainEffectsFile, &O::JointEffectsFile,
        &O::PredictionsFile, &O::PredictionsVFile, &O::BiasPredictionsFile})
    out << '[' << s->utf8_string() << ']';
  return out.str();
}

// Splits on CRLF only. Text after the last CRLF becomes a final line, and a trailing CRLF adds no
// empty line, so "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"} and an empty text gives no lines.
// A lone CR or LF stays inside its line, which the layout test uses to catch stray line ends.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Ends every line with CRLF, the last one included, as Save does; tests that need a last line
// without its end cut the final two characters afterwards.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A project whose every saved member differs from its new-project value.
void FillProject() {
  // Reset then Initialise gives the new-project base, including the regression tables Initialise
  // fills, before each saved member is overwritten.
  O::Reset();
  O::Initialise();
  O::addnugget = true;
  O::sumeffects = false;
  O::autotune = true;
  O::usemcmc = true;
  O::maineff = false;
  O::jointeff = true;
  O::ua = false;
  O::ninputs = 4;
  O::nfieldinputs = 2;
  O::inputuncertchoice = O::kKnownNormal;
  O::regchoice = O::kConstantMean;
  O::predchoice = O::kMeansVariances;
  O::cvchoice = O::kHoldOutLast;
  O::InputDataFile = "design in.txt";
  O::OutputDataFile = "out.txt";
  O::FieldInputDataFile = "/data/field inputs.txt";
  O::FieldOutputDataFile = "fo.txt";
  O::PredInputFile = "pred.txt";
  O::MHFile = "mh.txt";
  O::MainEffectsFile = "me.out";
  O::JointEffectsFile = "je.out";
  O::PredictionsFile = "p.out";
  O::PredictionsVFile = "pv.out";
  O::iter = 51000;
  O::burn = 2000;
  O::thin = 7;
  O::nsamp = 150;
  O::gridsize = 21;
  // Each entry gets a distinct value; Umax[i] = 2 + i*1e-9 differs from 2 only past the sixth
  // significant digit, so "%g" alone could not write it back exactly.
  for (int i = 0; i < kMaxInputs; ++i) {
    O::mean[i] = 0.5 + i;
    O::variance[i] = 1.0 / (i + 3);
    O::Umin[i] = -1.0 - i / 7.0;
    O::Umax[i] = 2.0 + i * 1e-9;
  }
  // Under "%g" both of these print as 1.23457e+06, so they check that Save keeps the digits that
  // tell them apart.
  O::mean[0] = 1234567;
  O::mean[1] = 1234568;
  O::mean[2] = 0.1 + 0.2;
  O::mean[3] = 1e-310;  // subnormal
  // A large negative value checks the exponent form, which is written as -2.5e+300.
  O::mean[4] = -2.5e300;
  O::variance[5] = 1e-7;
  O::inputnames[0] = "alpha";
  // Blanks at both ends, and an empty name among the counted ones, must survive saving unchanged.
  O::inputnames[1] = " beta ";
  O::inputnames[2] = "";
  O::inputnames[3] = "delta";
  // The lists are filled out of order to show that their order is kept; the known inputs 3 and 0
  // lie within 0..ninputs-1 for ninputs 4.
  O::_n_jointselections = 3;
  O::_jointselections[0] = 1;
  O::_jointselections[1] = 4;
  O::_jointselections[2] = 2;
  O::_nknown = 2;
  O::_knowninputs[0] = 3;
  O::_knowninputs[1] = 0;
  O::noutputs = 3;
  O::outputnames[0] = "y1";
  O::outputnames[1] = "y 2";
  O::outputnames[2] = "y3";
  O::outputchoice = 2;
  // nreg 1 is what Load derives from the constant-mean regchoice, so a reloaded record matches
  // this one in Dump.
  O::nreg = 1;
}

class NorvoOptionsTest : public test::CoreTest {
 protected:
  // The lines of a saved project, from FillProject.
  std::vector<std::string> SavedLines() {
    FillProject();
    // The returned vector is indexed from 0, so file line n is element n - 1 in the tests that
    // edit it.
    EXPECT_TRUE(O::Save("base.prj", "base.prj"));
    return SplitCrLf(ReadText("base.prj"));
  }
};

// The record as a test finds it without calling Reset. It differs from Reset's values in Umax[0]
// (0 here, 1 after Reset) and in PredictionsVFile (empty here, "predictionsv.out" after Reset).
TEST_F(NorvoOptionsTest, ProgramStartValues) {
  EXPECT_FALSE(O::addnugget);
  EXPECT_TRUE(O::sumeffects);
  EXPECT_FALSE(O::autotune);
  EXPECT_FALSE(O::usemcmc);
  EXPECT_TRUE(O::maineff);
  EXPECT_FALSE(O::jointeff);
  EXPECT_TRUE(O::ua);
  EXPECT_EQ(O::ninputs, 1);
  EXPECT_EQ(O::nfieldinputs, 1);
  EXPECT_EQ(O::inputuncertchoice, 1);
  EXPECT_EQ(O::regchoice, 1);
  EXPECT_EQ(O::iter, 41000);
  EXPECT_EQ(O::burn, 1000);
  EXPECT_EQ(O::thin, 10);
  EXPECT_EQ(O::nsamp, 200);
  EXPECT_EQ(O::gridsize, 11);
  EXPECT_EQ(O::noutputs, 1);
  EXPECT_EQ(O::nreg, 1);
  EXPECT_EQ(O::nfieldreg, 1);
  EXPECT_EQ(O::_n_jointselections, 1);
  EXPECT_EQ(O::_nknown, 0);
  EXPECT_EQ(O::Umax[0], 0.0);  // 1.0 only after the main window's start-up
  // reginds stays all zeros until Initialise numbers it 0, 1, 2, and so on.
  EXPECT_EQ(O::reginds[5], 0);
  EXPECT_TRUE(O::PredictionsVFile.empty());
  EXPECT_EQ(O::MHFile, "mhinfo.txt");
  EXPECT_EQ(O::MainEffectsFile, "maineffects.out");
  EXPECT_EQ(O::JointEffectsFile, "jointeffects.out");
  EXPECT_EQ(O::PredictionsFile, "predictions.out");
  EXPECT_EQ(O::BiasPredictionsFile, "bias_predictions.out");
}

// Reset must restore every saved setting, plus isModified and OptionsValid, and
// BiasPredictionsFile to its default. It must leave t_addnugget, nfieldreg, donecrossvalidations,
// _knowninputs[0] and _jointselections[1] alone, while _jointselections[0] goes back to 0.
TEST_F(NorvoOptionsTest, ResetGivesNewProjectValuesAndLeavesTheRestAlone) {
  FillProject();
  O::t_addnugget = true;
  O::nfieldreg = 3;
  O::donecrossvalidations = true;
  O::isModified = true;
  O::OptionsValid = true;
  O::_knowninputs[0] = 7;
  O::_jointselections[0] = 5;
  O::_jointselections[1] = 6;
  O::BiasPredictionsFile = "b.out";
  O::Reset();

  EXPECT_FALSE(O::addnugget);
  EXPECT_TRUE(O::sumeffects);
  EXPECT_EQ(O::ninputs, 1);
  EXPECT_EQ(O::regchoice, 1);
  EXPECT_EQ(O::predchoice, 0);
  EXPECT_EQ(O::cvchoice, 0);
  EXPECT_EQ(O::iter, 41000);
  EXPECT_EQ(O::gridsize, 11);
  EXPECT_EQ(O::outputchoice, 0);
  EXPECT_EQ(O::nreg, 1);
  EXPECT_FALSE(O::isModified);
  EXPECT_FALSE(O::OptionsValid);
  EXPECT_EQ(O::_n_jointselections, 1);
  EXPECT_EQ(O::_jointselections[0], 0);
  EXPECT_EQ(O::_nknown, 0);
  // Every one of the kMaxInputs entries is checked, so Reset clears the whole arrays and not only
  // the first ninputs.
  for (int i = 0; i < kMaxInputs; ++i) {
    EXPECT_EQ(O::mean[i], 0.0);
    EXPECT_EQ(O::variance[i], 0.0);
    EXPECT_EQ(O::Umin[i], 0.0);
    EXPECT_EQ(O::Umax[i], 1.0);
    EXPECT_TRUE(O::inputnames[i].empty());
  }
  for (const wxString& name : O::outputnames) EXPECT_TRUE(name.empty());
  EXPECT_TRUE(O::InputDataFile.empty());
  EXPECT_TRUE(O::PredInputFile.empty());
  EXPECT_EQ(O::MHFile, "mhinfo.txt");
  EXPECT_EQ(O::PredictionsVFile, "predictionsv.out");
  EXPECT_EQ(O::BiasPredictionsFile, "bias_predictions.out");
  // Left alone.
  EXPECT_TRUE(O::t_addnugget);
  EXPECT_EQ(O::nfieldreg, 3);
  EXPECT_TRUE(O::donecrossvalidations);
  EXPECT_EQ(O::_knowninputs[0], 7);
  EXPECT_EQ(O::_jointselections[1], 6);
}

// Initialise numbers both regression tables 0, 1, 2, and so on, and clears isModified. It zeroes
// _jointselections[0] only when exactly one joint selection is set, so with a count of 2 the entry
// 5 stays.
TEST_F(NorvoOptionsTest, InitialiseSetsTablesAndTheSingleJointSelection) {
  O::isModified = true;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 5;
  O::Initialise();
  for (int k = 0; k < O::kMaxReg; ++k) {
    EXPECT_EQ(O::reginds[k], k);
    EXPECT_EQ(O::bias_reginds[k], k);
  }
  EXPECT_FALSE(O::isModified);
  EXPECT_EQ(O::_jointselections[0], 0);

  O::_n_jointselections = 2;
  O::_jointselections[0] = 5;
  O::Initialise();
  EXPECT_EQ(O::_jointselections[0], 5);
}

// The known-input accessors accept indices 0 to _nknown - 1. With _nknown 2, indices 2 and -1 are
// refused: reads give 0, writes change nothing, and each refusal logs one error.
TEST_F(NorvoOptionsTest, SelectionAccessorsGuardTheirIndices) {
  O::_nknown = 2;
  O::SetKnowninputs(1, 4);
  EXPECT_EQ(O::GetKnowninputs(1), 4);
  EXPECT_TRUE(recorder.Logs().empty());

  O::_knowninputs[2] = 9;
  EXPECT_EQ(O::GetKnowninputs(2), 0);
  EXPECT_EQ(O::GetKnowninputs(-1), 0);
  O::SetKnowninputs(2, 5);
  O::SetKnowninputs(-1, 5);
  EXPECT_EQ(O::_knowninputs[2], 9);
  EXPECT_EQ(recorder.Logs(),
            (std::vector<std::string>{"ERROR: tried to get illegal knowninputs item",
                                      "ERROR: tried to get illegal knowninputs item",
                                      "ERROR: tried to set illegal knowninputs item",
                                      "ERROR: tried to set illegal knowninputs item"}));

  // The joint-selection accessors are bounded at 30 entries rather than by a count: 29 works, 30
  // and -1 do not. Their refusals log nothing, since the recorder still holds only the four
  // earlier calls.
  O::SetJointselections(29, 3);
  EXPECT_EQ(O::GetJointselections(29), 3);
  O::SetJointselections(30, 3);
  O::SetJointselections(-1, 3);
  EXPECT_EQ(O::GetJointselections(30), 0);
  EXPECT_EQ(O::GetJointselections(-1), 0);
  EXPECT_EQ(recorder.calls.size(), 4u);
}

// GetReginds accepts k from 0 to nreg; with nreg 31, index 30 passes and 31 exits. A refused index
// ends the process with exit code 1 and a message, so each one runs in a death-test child through
// EXPECT_EXIT.
TEST_F(NorvoOptionsTest, RegressionTableAccessors) {
  O::Initialise();
  O::nreg = 31;
  EXPECT_EQ(O::GetReginds(30), 30);
  O::nreg = 3;
  EXPECT_EQ(O::GetReginds(3), 3);  // k <= nreg is accepted
  EXPECT_EQ(O::GetBiasReginds(1), 1);
  EXPECT_EXIT(O::GetReginds(4), ::testing::ExitedWithCode(1), "Error: invalid index in GetReginds");
  EXPECT_EXIT(O::GetReginds(-1), ::testing::ExitedWithCode(1),
              "Error: invalid index in GetReginds");
  O::nreg = 31;
  EXPECT_EXIT(O::GetReginds(31), ::testing::ExitedWithCode(1),
              "Error: invalid index in GetReginds");
  // The bias table has its own bound: index 1 passes and index 2 exits, even while nreg is 31.
  EXPECT_EXIT(O::GetBiasReginds(2), ::testing::ExitedWithCode(1),
              "Error: invalid index in GetBiasReginds");
}

// Checks the whole 101-line layout. It has 28 lines of flags, counts, choices, file names and
// sampling counts, then means and variances, 30 input-name lines, the joint and known lists with
// their counts, noutputs, 33 output-name lines, then Umin, Umax and outputchoice.
TEST_F(NorvoOptionsTest, SavedFileLayout) {
  FillProject();
  O::inputnames[4] = "stale";       // beyond ninputs
  O::outputnames[3] = "stale too";  // beyond noutputs
  O::mean[6] = 0.1234567;           // "%g" would lose digits
  O::mean[7] = 0.123457;            // "%g" reads back exactly
  ASSERT_TRUE(O::Save("p.prj", "p.prj"));
  EXPECT_TRUE(recorder.Has("log", "saved project as p.prj"));

  const std::string text = ReadText("p.prj");
  ASSERT_GE(text.size(), 2u);
  // Every line, the last one included, ends with CRLF.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitCrLf(text);
  ASSERT_EQ(lines.size(), 101u);
  // No lone CR or LF may remain inside a line, because SplitCrLf splits on CRLF only.
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);

  const std::vector<std::string> head = {"1",       "0",
                                         "1",       "1",
                                         "0",       "1",
                                         "0",       "4",
                                         "2",       "3",
                                         "0",       "1",
                                         "2",       "design in.txt",
                                         "out.txt", "/data/field inputs.txt",
                                         "fo.txt",  "pred.txt",
                                         "mh.txt",  "me.out",
                                         "je.out",  "p.out",
                                         "pv.out",  "51000",
                                         "2000",    "7",
                                         "150",     "21"};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i + 1;

  // Doubles: "%g" and a blank each, the shortest exact form where "%g" loses.
  EXPECT_EQ(
      lines[28].rfind(
          "1234567 1234568 0.30000000000000004 1e-310 -2.5e+300 5.5 0.1234567 0.123457 8.5 ", 0),
      0u)
      << lines[28];
  // Thirty values, each followed by one blank, give 30 blanks, so the line's last character is a
  // blank too.
  int blanks = 0;
  for (char c : lines[28]) blanks += c == ' ';
  EXPECT_EQ(blanks, 30);
  EXPECT_EQ(lines[28].back(), ' ');
  EXPECT_EQ(lines[29].substr(0, 6), "0.3333");  // 1/3 needs 17 digits
  EXPECT_NE(lines[29].find(" 1e-07 "), std::string::npos);

  EXPECT_EQ(lines[30], "alpha");
  EXPECT_EQ(lines[31], " beta ");
  EXPECT_EQ(lines[32], "");
  EXPECT_EQ(lines[33], "delta");
  for (int i = 34; i < 60; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  // Each list line ends with a blank after its last entry.
  EXPECT_EQ(lines[60], "3");
  EXPECT_EQ(lines[61], "1 4 2 ");
  EXPECT_EQ(lines[62], "2");
  EXPECT_EQ(lines[63], "3 0 ");
  EXPECT_EQ(lines[64], "3");
  EXPECT_EQ(lines[65], "y1");
  EXPECT_EQ(lines[66], "y 2");
  EXPECT_EQ(lines[67], "y3");
  for (int j = 68; j < 98; ++j) EXPECT_EQ(lines[j], "") << "line " << j + 1;
  // Umin[0] is -1 and Umax[0] is 2, both written in their short form.
  EXPECT_EQ(lines[98].substr(0, 3), "-1 ");
  EXPECT_EQ(lines[99].substr(0, 2), "2 ");
  EXPECT_EQ(lines[100], "2");

  // Names beyond the counts are blanked in the record too.
  EXPECT_TRUE(O::inputnames[4].empty());
  EXPECT_TRUE(O::outputnames[3].empty());
  EXPECT_EQ(O::outputnames[2], "y3");
}

// Each named choice code is the number the project file holds on its line,
// both ways: saved as that number and read back as that name.
TEST_F(NorvoOptionsTest, ChoiceCodesAreTheFileNumbers) {
  struct Case {
    int line;  // 1-based
    int* setting;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {10, &O::inputuncertchoice, O::kAllNormal, "0"},
      {10, &O::inputuncertchoice, O::kAllUniform, "1"},
      {10, &O::inputuncertchoice, O::kAllKnown, "2"},
      {10, &O::inputuncertchoice, O::kKnownNormal, "3"},
      {10, &O::inputuncertchoice, O::kKnownUniform, "4"},
      {11, &O::regchoice, O::kConstantMean, "0"},
      {11, &O::regchoice, O::kLinearMean, "1"},
      {12, &O::predchoice, O::kRealisations, "0"},
      {12, &O::predchoice, O::kMeansVariances, "1"},
      {13, &O::cvchoice, O::kNoCrossValidation, "0"},
      {13, &O::cvchoice, O::kLeaveOneOut, "1"},
      {13, &O::cvchoice, O::kHoldOutLast, "2"},
  };
  // Each case starts from a filled project, saves one code and checks its file line. It then sets
  // the member to -1, so the check after Load proves the value came from the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + " " + c.text);
    FillProject();
    *c.setting = c.code;
    ASSERT_TRUE(O::Save("codes.prj", "codes.prj"));
    EXPECT_EQ(SplitCrLf(ReadText("codes.prj"))[c.line - 1], c.text);
    *c.setting = -1;
    ASSERT_TRUE(O::Load("codes.prj", ""));
    EXPECT_EQ(*c.setting, c.code);
  }
  // The predicates over the uncertainty kinds.
  const bool uniform[] = {false, true, false, false, true};
  const bool someKnown[] = {false, false, false, true, true};
  // Only the uniform kinds, codes 1 and 4, count as uniform, and only codes 3 and 4 count as
  // some-known; kAllKnown, code 2, is neither.
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(O::UniformInputs(k), uniform[k]) << k;
    EXPECT_EQ(O::SomeKnown(k), someKnown[k]) << k;
  }
}

// With both list counts at 0, the list lines are written empty rather than left out, so the file
// still has 101 lines. After Reset the mean line is thirty "0 " entries.
TEST_F(NorvoOptionsTest, EmptyListsGiveEmptyLines) {
  O::Reset();
  O::_n_jointselections = 0;
  O::_nknown = 0;
  ASSERT_TRUE(O::Save("e.prj", ""));
  const std::vector<std::string> lines = SplitCrLf(ReadText("e.prj"));
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[60], "0");
  EXPECT_EQ(lines[61], "");
  EXPECT_EQ(lines[62], "0");
  EXPECT_EQ(lines[63], "");
  EXPECT_EQ(lines[28], "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
}

// Saves, reloads into a changed record and checks that Dump matches. It then saves again and
// checks the two files are byte-identical, so loading then saving reproduces the file exactly.
TEST_F(NorvoOptionsTest, RoundTripKeepsEveryFieldExactly) {
  FillProject();
  ASSERT_TRUE(O::Save("a.prj", ""));
  const std::string saved = Dump();
  const std::string first = ReadText("a.prj");

  O::Reset();
  O::Initialise();
  // Guards against a vacuous pass: the reset record must differ from the saved one.
  ASSERT_NE(Dump(), saved);
  O::addnugget = true;  // becomes t_addnugget
  ASSERT_TRUE(O::Load("a.prj", "a.prj"));
  EXPECT_TRUE(O::t_addnugget);
  O::t_addnugget = false;  // as it was when saved
  // Load sets nreg from regchoice 0.
  EXPECT_EQ(Dump(), saved);
  EXPECT_EQ(O::mean[0], 1234567.0);
  EXPECT_EQ(O::mean[1], 1234568.0);
  EXPECT_EQ(O::mean[2], 0.1 + 0.2);
  EXPECT_EQ(O::mean[3], 1e-310);
  EXPECT_EQ(O::variance[5], 1e-7);

  ASSERT_TRUE(O::Save("b.prj", ""));
  EXPECT_EQ(ReadText("b.prj"), first);
}

// With the linear mean, Load sets nreg to 5 whatever the record held before.
TEST_F(NorvoOptionsTest, LoadSetsNregFromRegchoice) {
  FillProject();
  O::regchoice = O::kLinearMean;
  ASSERT_TRUE(O::Save("r.prj", ""));
  O::Reset();
  ASSERT_TRUE(O::Load("r.prj", ""));
  EXPECT_EQ(O::nreg, 5);
}

// Names are written one byte per character in ISO-8859-1, not as UTF-8. Every code from 1 to 255
// except LF and CR must appear as that single byte and read back as the same character.
TEST_F(NorvoOptionsTest, IsoLatin1NamesRoundTripByteExactly) {
  std::string bytes;
  wxString name;
  for (int c = 1; c <= 0xFF; ++c) {
    if (c == '\n' || c == '\r') continue;
    bytes += static_cast<char>(c);
    name += wxUniChar(c);
  }
  O::Reset();
  O::inputnames[0] = name;
  O::outputnames[0] = wxString::FromUTF8("Temp\xC3\xA9rature \xC3\xBF");
  O::InputDataFile = wxString::FromUTF8(
      "donn\xC3\xA9"
      "es.txt");
  ASSERT_TRUE(O::Save("latin.prj", ""));
  const std::vector<std::string> lines = SplitCrLf(ReadText("latin.prj"));
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[30], bytes);
  EXPECT_EQ(lines[65], "Temp\xE9rature \xFF");
  EXPECT_EQ(lines[13],
            "donn\xE9"
            "es.txt");

  O::Reset();
  ASSERT_TRUE(O::Load("latin.prj", ""));
  EXPECT_EQ(O::inputnames[0], name);
  EXPECT_EQ(O::outputnames[0], wxString::FromUTF8("Temp\xC3\xA9rature \xC3\xBF"));
  EXPECT_EQ(O::InputDataFile, wxString::FromUTF8("donn\xC3\xA9"
                                                 "es.txt"));
}

// Save refuses a counted name or file name that contains a CR or LF, which would split its line,
// or a character ISO-8859-1 cannot hold. It shows exactly one message box, logs no success and
// leaves the earlier file byte for byte.
TEST_F(NorvoOptionsTest, SaveRefusesNamesThatCannotStandOnTheirLine) {
  struct Case {
    const char* what;
    void (*set)();
    const char* box;
  };
  const Case cases[] = {
      {"input name", [] { O::inputnames[0] = "a\nb"; },
       "Cannot save project: the name of input 1 contains a line break"},
      {"output name", [] { O::outputnames[0] = "a\rb"; },
       "Cannot save project: the name of output 1 contains a line break"},
      {"file name", [] { O::PredInputFile = "x\r\n"; },
       "Cannot save project: the name of the prediction inputs file contains a line break"},
      {"no Latin-1", [] { O::MHFile = wxString::FromUTF8("\xE2\x82\xAC.txt"); },
       "Cannot save project: the name of the MH tuning file contains a character outside "
       "ISO-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    O::Reset();
    ASSERT_TRUE(O::Save("keep.prj", ""));
    const std::string before = ReadText("keep.prj");
    c.set();
    recorder.Clear();
    EXPECT_FALSE(O::Save("keep.prj", ""));
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    EXPECT_FALSE(recorder.HasSubstring("log", "saved project as "));
    EXPECT_EQ(ReadText("keep.prj"), before);
  }
  // A line break in a name beyond the counts does not matter: it is blanked.
  O::Reset();
  // ninputs is 1 after Reset, so name 4 lies beyond the count.
  O::inputnames[3] = "a\nb";
  EXPECT_TRUE(O::Save("ok.prj", ""));
  EXPECT_TRUE(O::inputnames[3].empty());
}

// Lists a directory's entry names in readdir order, skipping . and ..; a directory that cannot be
// opened gives an empty list.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A failed Save must keep the old file's contents and add no second file to the directory. It must
// also log an error instead of the success line.
TEST_F(NorvoOptionsTest, FailedSaveKeepsTheEarlierFile) {
  FillProject();
  ASSERT_TRUE(O::Save("old.prj", ""));
  const std::string before = ReadText("old.prj");
  O::Reset();
  recorder.Clear();

  // A file-size limit makes the write stop part way, as a full disk would.
  rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 100;
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would kill the process; ignoring it makes the
  // write fail with an error Save can see instead.
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = O::Save("old.prj", "");
  // The limit and handler are restored before any check, so test output and later files are not
  // cut off at 100 bytes.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, handler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadText("old.prj"), before);
  // Only old.prj remains, so nothing written along the way is left behind.
  EXPECT_EQ(DirectoryEntries(scratch), std::vector<std::string>{"old.prj"});
  EXPECT_FALSE(recorder.HasSubstring("log", "saved project as "));
  EXPECT_TRUE(recorder.Has("log", "ERROR: could not save project as old.prj"));

  recorder.Clear();
  // Saving into a missing directory also fails without the success log.
  EXPECT_FALSE(O::Save("no such dir/p.prj", ""));
  EXPECT_FALSE(recorder.HasSubstring("log", "saved project as "));
}

TEST_F(NorvoOptionsTest, SaveReplacesAnEarlierFile) {
  FillProject();
  ASSERT_TRUE(O::Save("p.prj", ""));
  O::Reset();
  ASSERT_TRUE(O::Save("p.prj", ""));
  EXPECT_EQ(SplitCrLf(ReadText("p.prj"))[7], "1");
  EXPECT_EQ(DirectoryEntries(scratch), std::vector<std::string>{"p.prj"});
}

// Saving through a symbolic link writes the link's target and keeps the link.
TEST_F(NorvoOptionsTest, SaveThroughALinkWritesItsTarget) {
  O::Reset();
  ASSERT_TRUE(O::Save("target.prj", ""));
  ASSERT_EQ(symlink("target.prj", "link.prj"), 0);
  FillProject();
  ASSERT_TRUE(O::Save("link.prj", ""));
  struct stat st;
  ASSERT_EQ(lstat("link.prj", &st), 0);
  // lstat does not follow the link, so this proves the link itself survived rather than being
  // replaced by a regular file.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(SplitCrLf(ReadText("target.prj"))[7], "4");  // the filled project's inputs
  std::vector<std::string> names = DirectoryEntries(scratch);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.prj", "target.prj"}));
}

// Numbers are written and read with a decimal point whatever the user's
// numeric locale is. The test builds a locale whose decimal point is a comma.
TEST_F(NorvoOptionsTest, NumbersIgnoreTheUsersLocale) {
  // The definition copies POSIX character handling and sets only a comma decimal point, with no
  // thousands separator or grouping.
  WriteText("comma.def",
            "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
            "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
            "END LC_NUMERIC\n");
  const std::string make = "localedef -c -f ANSI_X3.4-1968 -i '" + scratch + "/comma.def' '" +
                           scratch + "/xx_COMMA' >/dev/null 2>&1";
  // std::system is negative only when no command could be run; a localedef that runs but fails is
  // caught by the setlocale check below.
  if (std::system(make.c_str()) < 0) GTEST_SKIP() << "no localedef";
  // LOCPATH makes setlocale look for xx_COMMA in the scratch directory.
  setenv("LOCPATH", scratch.c_str(), 1);
  const bool in_force = std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
  unsetenv("LOCPATH");  // only needed to find the locale
  if (!in_force) GTEST_SKIP() << "cannot build a comma-decimal locale here";
  char probe[16];
  // The probe is formatted while the comma locale is in force, and it is checked only after the
  // locale is put back.
  std::snprintf(probe, sizeof probe, "%g", 0.5);
  const std::string shown = probe;

  FillProject();
  const std::string saved = Dump();
  const bool wrote = O::Save("l.prj", "");
  O::Reset();
  const bool read = O::Load("l.prj", "");
  const std::string loaded = Dump();
  // The C locale is restored before any ASSERT, because an ASSERT returns early and would leave
  // the comma locale in place for later tests.
  std::setlocale(LC_NUMERIC, "C");

  EXPECT_EQ(shown, "0,5");  // the locale is in force
  ASSERT_TRUE(wrote);
  ASSERT_TRUE(read);
  const std::vector<std::string> lines = SplitCrLf(ReadText("l.prj"));
  // The means are still written with a point, and Load read them back under the comma locale.
  EXPECT_EQ(lines[28].rfind("1234567 1234568 0.30000000000000004 ", 0), 0u) << lines[28];
  O::t_addnugget = false;
  EXPECT_EQ(loaded.substr(loaded.find('\n')), saved.substr(saved.find('\n')));
}

// ---- Load: how each line is read --------------------------------------------

TEST_F(NorvoOptionsTest, LoadSkipsEmptyNameLinesAndFindsTheJointCount) {
  O::Reset();
  O::ninputs = 3;
  O::inputnames[0] = "A";
  O::inputnames[1] = "B";
  O::inputnames[2] = "C";
  O::_n_jointselections = 2;
  O::_jointselections[0] = 1;
  O::_jointselections[1] = 3;
  ASSERT_TRUE(O::Save("abc.prj", ""));
  std::vector<std::string> lines = SplitCrLf(ReadText("abc.prj"));
  EXPECT_EQ(lines[30], "A");
  EXPECT_EQ(lines[32], "C");
  EXPECT_EQ(lines[33], "");
  EXPECT_EQ(lines[59], "");
  O::Reset();
  ASSERT_TRUE(O::Load("abc.prj", ""));
  EXPECT_EQ(O::ninputs, 3);
  EXPECT_EQ(O::inputnames[2], "C");
  EXPECT_EQ(O::_n_jointselections, 2);
  EXPECT_EQ(O::_jointselections[1], 3);
}

// Each case replaces one file line of a saved project, loads it and checks that line's rule. A
// flag is true only for exactly "1", and integers may carry leading blanks, a tab or a sign. A
// number list fills entries in order, ignores tokens past the thirtieth and keeps the entries it
// gets no token for.
TEST_F(NorvoOptionsTest, LoadReadsEachLineByItsRule) {
  struct Case {
    const char* what;
    int line;  // 1-based
    const char* text;
    bool (*check)();
  };
  const Case cases[] = {
      {"blank then 1 is false", 1, " 1", [] { return !O::addnugget; }},
      {"true is false", 2, "true", [] { return !O::sumeffects; }},
      {"1 then blank is false", 3, "1 ", [] { return !O::autotune; }},
      {"leading blank integer", 8, " 5", [] { return O::ninputs == 5; }},
      {"signed integer", 24, "+300", [] { return O::iter == 300; }},
      {"leading tab integer", 25, "\t7", [] { return O::burn == 7; }},
      {"gridsize 0", 28, "0", [] { return O::gridsize == 0; }},
      {"31 means take 30", 29,
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31",
       [] { return O::mean[0] == 1 && O::mean[29] == 30; }},
      {"12 means keep the rest", 29, "  1e2 -.5 5. +3   4 5 6 7 8 9 10 11.5 ",
       [] {
         // Twelve tokens fill mean[0] to mean[11], while mean[12] to mean[29] keep their preset
         // 512 to 529; forms such as -.5, 5. and +3 are accepted.
         return O::mean[0] == 100 && O::mean[1] == -0.5 && O::mean[2] == 5 && O::mean[3] == 3 &&
                O::mean[11] == 11.5 && O::mean[12] == 512 && O::mean[29] == 529;
       }},
      {"empty mean line", 29, "", [] { return O::mean[0] == 500 && O::mean[29] == 529; }},
      {"31st token ignored unchecked", 30,
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 x",
       [] { return O::variance[29] == 30; }},
      {"fewer joint tokens", 62, "2",
       [] {
         // Count 3 with the single token "2" sets only entry 0; entries 1 and 2 keep their preset
         // zeros.
         return O::_n_jointselections == 3 && O::_jointselections[0] == 2 &&
                O::_jointselections[1] == 0 && O::_jointselections[2] == 0;
       }},
      {"extra joint tokens ignored", 62, "1 2 3 x", [] { return O::_jointselections[2] == 3; }},
      {"extra known tokens ignored", 64, "1 2 junk",
       [] { return O::_knowninputs[0] == 1 && O::_knowninputs[1] == 2; }},
      {"subnormal value", 99, "4.9406564584124654e-324",
       [] { return O::Umin[0] == 4.9406564584124654e-324; }},
  };
  const std::vector<std::string> base = SavedLines();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = base;
    lines[c.line - 1] = c.text;
    WriteText("case.prj", JoinCrLf(lines));
    O::Reset();
    // Entries without a token keep these.
    for (int i = 0; i < kMaxInputs; ++i) O::mean[i] = 500 + i;
    O::_jointselections[1] = 0;
    O::_jointselections[2] = 0;
    EXPECT_TRUE(O::Load("case.prj", ""));
    EXPECT_TRUE(c.check());
  }
}

// With _nknown 0 the known-list line is not parsed at all, and the output names after it are still
// read from their usual lines.
TEST_F(NorvoOptionsTest, KnownCountZeroSkipsItsListWhateverItHolds) {
  std::vector<std::string> lines = SavedLines();
  lines[62] = "0";
  lines[63] = "not a list";
  WriteText("k.prj", JoinCrLf(lines));
  O::Reset();
  ASSERT_TRUE(O::Load("k.prj", ""));
  EXPECT_EQ(O::_nknown, 0);
  EXPECT_EQ(O::outputnames[1], "y 2");
}

TEST_F(NorvoOptionsTest, TheTailIsOptional) {
  const std::vector<std::string> base = SavedLines();
  O::Reset();
  O::outputchoice = 7;
  O::Umax[0] = 42;
  O::noutputs = 9;
  O::outputnames[0] = "kept";

  // With the first 100 lines, Umax and noutputs come from the file and outputchoice stays 7.
  std::vector<std::string> lines(base.begin(), base.begin() + 100);  // no outputchoice
  WriteText("t100.prj", JoinCrLf(lines));
  ASSERT_TRUE(O::Load("t100.prj", ""));
  EXPECT_EQ(O::outputchoice, 7);
  EXPECT_EQ(O::Umax[0], 2.0);
  EXPECT_EQ(O::noutputs, 3);

  // A file without its output names, ranges and output choice.
  O::Reset();
  O::outputchoice = 7;
  O::Umax[0] = 42;
  O::noutputs = 9;
  O::outputnames[0] = "kept";
  lines.assign(base.begin(), base.begin() + 64);
  // Forty empty name lines bring the file to 64 + 40 = 104 lines, so it passes the 100-line
  // minimum while still ending at the known list.
  for (int i = 0; i < 40; ++i) lines.insert(lines.begin() + 34, "");  // keep >= 100 lines
  ASSERT_GE(lines.size(), 100u);
  WriteText("t64.prj", JoinCrLf(lines));
  ASSERT_TRUE(O::Load("t64.prj", ""));
  EXPECT_EQ(O::noutputs, 9);
  EXPECT_EQ(O::outputnames[0], "kept");
  EXPECT_EQ(O::Umax[0], 42);
  EXPECT_EQ(O::outputchoice, 7);
  EXPECT_EQ(O::_nknown, 2);
}

// The final line may lack its line end, and LF, lone CR and CRLF line ends may be mixed within one
// file.
TEST_F(NorvoOptionsTest, LastLineWithoutLineEndCounts) {
  std::vector<std::string> lines = SavedLines();
  std::string text = JoinCrLf(lines);
  text.resize(text.size() - 2);  // "2" without its line end
  // LF and lone CR line ends read the same.
  std::string mixed;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      // Each CRLF that starts at an index divisible by 3 becomes a bare LF; the others stay CRLF.
      mixed += (i % 3 == 0) ? "\n" : "\r\n";
      ++i;
    } else {
      mixed += text[i];
    }
  }
  WriteText("m.prj", mixed);
  O::Reset();
  ASSERT_TRUE(O::Load("m.prj", ""));
  EXPECT_EQ(O::outputchoice, 2);
  EXPECT_EQ(O::ninputs, 4);

  std::string cr;
  for (size_t i = 0; i < text.size(); ++i) {
    cr += text[i];
    // Keeping the CR and skipping its LF turns every line end into a lone CR.
    if (text.compare(i, 2, "\r\n") == 0) ++i;
  }
  WriteText("cr.prj", cr);
  O::Reset();
  ASSERT_TRUE(O::Load("cr.prj", ""));
  EXPECT_EQ(O::outputchoice, 2);
  EXPECT_EQ(O::outputnames[1], "y 2");
  EXPECT_EQ(O::_nknown, 2);
}

// ---- Load: refusals leave the record exactly as it was -----------------------

TEST_F(NorvoOptionsTest, RefusedFilesLeaveTheRecordUnchanged) {
  struct Case {
    int line;  // 1-based; 0 for a whole-file case
    const char* text;
  };
  const Case cases[] = {
      {8, "5 "},  // trailing blank
      {8, "abc"},
      {8, ""},
      {8, "0"},  // ninputs 1..30
      {8, "31"},
      {8, "-1"},
      {8, "4.0"},
      {8, "0x4"},
      {9, "31"},  // nfieldinputs 0..30
      {9, "-1"},
      {10, "5"},  // inputuncertchoice 0..4
      {10, "-1"},
      {12, "2"},           // predchoice 0..1
      {13, "3"},           // cvchoice 0..2
      {24, "2147483648"},  // overflows int
      {24, "-2147483649"},
      {24, "99999999999999999999"},
      {24, "-1"},  // iteration counts are not negative
      {25, "-5"},
      {26, "0"},  // thin below 1
      {26, "-3"},
      {27, "-1"},
      {28, "1"},  // the grid divides by gridsize - 1
      {28, "-2"},
      {28, "216"},    // gridsize^4 entries overflow int
      {28, "55109"},  // gridsize^4 overflows even a 64-bit count
      {28, "2147483647"},
      {29, "1 2 x 4"},
      {29, "1 2 nan"},
      {29, "inf"},
      {29, "-infinity"},
      {29, "1e400"},  // overflows to infinity
      {29, "0x1p3"},
      {29, "1,5"},
      {29, "1\t2"},  // a tab does not separate
      {29, "1e"},
      {29, "."},
      {29, "+"},
      {30, "1 2 3e+"},
      {61, "31"},  // joint count 0..30
      {61, "-1"},
      {61, "3x"},
      {62, "1 x 2"},
      {62, "1 5 2"},  // input 5 of 4
      {62, "1 -1 2"},
      {63, "31"},  // known count 0..30
      {63, "-2"},
      {64, "3"},    // fewer tokens than the count
      {64, "3 4"},  // known input 4 of 0..3
      {64, "3 -1"},
      {64, "3 a"},
      {65, "34"},  // noutputs 0..33
      {65, "-1"},
      {65, "three"},
      {99, "0 0 bad"},
      {100, "nan"},
      {101, "33"},  // outputchoice 0..32
      {101, "-1"},
      {101, "2 "},
  };
  const std::vector<std::string> base = SavedLines();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": '" + c.text + "'");
    std::vector<std::string> lines = base;
    lines[c.line - 1] = c.text;
    WriteText("bad.prj", JoinCrLf(lines));
    O::Reset();
    O::Initialise();
    // The record is put in a state that neither Reset nor the file gives, so any partial load
    // would show up in Dump.
    O::mean[3] = 0.25;
    O::inputnames[0] = "earlier";
    O::addnugget = true;
    const std::string before = Dump();
    recorder.Clear();
    wxString why;
    EXPECT_FALSE(O::Load("bad.prj", "", &why));
    EXPECT_EQ(Dump(), before);
    // When a reason pointer is given, Load neither logs nor shows a box.
    EXPECT_TRUE(recorder.calls.empty());
    // The reason names the line and what belongs there.
    const std::string reason = why.ToStdString();
    // The reason starts with "line N: expected " for the replaced file line and quotes the text it
    // found.
    EXPECT_EQ(reason.rfind("line " + std::to_string(c.line) + ": expected ", 0), 0u) << reason;
    EXPECT_NE(reason.find("found \"" + std::string(c.text) + "\""), std::string::npos) << reason;
  }
}

// Checks the exact reason texts. The gridsize limit of 215 comes from the fourth power: 215^4 is
// 2136750625, within int, while 216^4 is 2176782336, beyond 2147483647.
TEST_F(NorvoOptionsTest, RefusalsSayWhatWasExpected) {
  const std::vector<std::string> base = SavedLines();
  struct Case {
    int line;
    const char* text;
    std::string reason;
  } cases[] = {
      {8, "abc",
       "line 8: expected the number of code inputs, a whole number from 1 to 30, found \"abc\""},
      {24, "-1",
       "line 24: expected the number of iterations, a whole number from 0 to 2147483647, found "
       "\"-1\""},
      {26, "0",
       "line 26: expected the thinning interval, a whole number from 1 to 2147483647, found \"0\""},
      {28, "1",
       "line 28: expected the effects grid size, 0 or a whole number from 2 to 215, found \"1\""},
      {29, "1 nan",
       "line 29: expected the input means, numbers separated by blanks, found \"1 nan\""},
      // A stray value in a name line beyond the inputs is blamed on its own
      // line, not read as the joint-effect count.
      {35, "5",
       "line 35: expected an empty line, as the project has 4 code inputs and lines 35 to 60 "
       "name none, found \"5\""},
      {60, "x",
       "line 60: expected an empty line, as the project has 4 code inputs and lines 35 to 60 "
       "name none, found \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines = base;
    lines[c.line - 1] = c.text;
    WriteText("bad.prj", JoinCrLf(lines));
    wxString why;
    EXPECT_FALSE(O::Load("bad.prj", "", &why));
    EXPECT_EQ(why.ToStdString(), c.reason);
  }
  // 99 lines is one short of the 100-line minimum.
  WriteText("short.prj", JoinCrLf(std::vector<std::string>(base.begin(), base.begin() + 99)));
  wxString why;
  EXPECT_FALSE(O::Load("short.prj", "", &why));
  EXPECT_EQ(why.ToStdString(), "the file has 99 lines; a project file has at least 100");
  // Names alone after the inputs' names: the file ends before the joint count.
  std::vector<std::string> f(base.begin(), base.begin() + 34);
  f.resize(120, "");
  WriteText("short.prj", JoinCrLf(f));
  EXPECT_FALSE(O::Load("short.prj", "", &why));
  EXPECT_EQ(why.ToStdString(),
            "line 121: the file ends where the number of joint-effect selections was expected");
  // A file that cannot be opened is reported with the system's error text.
  EXPECT_FALSE(O::Load("does-not-exist.prj", "", &why));
  EXPECT_EQ(why.ToStdString(), "the file cannot be read: No such file or directory");
  // A line longer than any line of a project file is refused as it is read.
  std::vector<std::string> huge = base;
  huge[13] = std::string(100000, 'a');
  WriteText("huge.prj", JoinCrLf(huge));
  EXPECT_FALSE(O::Load("huge.prj", "", &why));
  EXPECT_EQ(why.ToStdString(), "line 14 is longer than 65536 characters");
  // Only the lines read are limited: a long line after the last one read,
  // with or without a line end, and a long line later still, do not matter.
  for (bool ended : {true, false}) {
    SCOPED_TRACE(ended ? "line end" : "no line end");
    auto text = [ended](const std::vector<std::string>& lines) {
      std::string t = JoinCrLf(lines);
      if (!ended) t.resize(t.size() - 2);
      return t;
    };
    std::vector<std::string> tail = base;
    tail.push_back("not read");
    tail.push_back(std::string(70000, '7'));
    WriteText("tail.prj", text(tail));
    why.clear();
    EXPECT_TRUE(O::Load("tail.prj", "", &why)) << why;
    tail.push_back("after it");
    tail.push_back(std::string(200000, 'x'));
    WriteText("tail.prj", text(tail));
    EXPECT_TRUE(O::Load("tail.prj", "", &why)) << why;
  }
  // A long line that is read is refused, also after a short one that is cut.
  std::vector<std::string> late = base;
  late[100] = std::string(65537, '0');
  WriteText("late.prj", JoinCrLf(late));
  EXPECT_FALSE(O::Load("late.prj", "", &why));
  EXPECT_EQ(why.ToStdString(), "line 101 is longer than 65536 characters");
}

TEST_F(NorvoOptionsTest, LeadingByteOrderMarkIsSkipped) {
  O::Reset();
  O::addnugget = true;  // line 1 is "1": read as "\xEF\xBB\xBF1" it would be false
  O::ninputs = 3;
  ASSERT_TRUE(O::Save("plain.prj", ""));
  const std::string text = ReadText("plain.prj");
  // The mark is the only difference from the plain file, so anything Load reads differently comes
  // from it.
  WriteText("bom.prj", "\xEF\xBB\xBF" + text);
  O::Reset();
  ASSERT_TRUE(O::Load("bom.prj", ""));
  EXPECT_TRUE(O::addnugget);
  EXPECT_EQ(O::ninputs, 3);
}

// Five short layouts, each refused with the record unchanged, plus a missing file; none of them
// shows a message box.
TEST_F(NorvoOptionsTest, ShortMissingAndUnreadableFilesAreRefused) {
  const std::vector<std::string> base = SavedLines();
  std::vector<std::vector<std::string>> files;
  files.emplace_back(base.begin(), base.begin() + 99);  // fewer than 100 lines
  files.emplace_back();                                 // empty file
  {
    // Ends right after the Umin line (the output names take fewer lines).
    std::vector<std::string> f(base.begin(), base.begin() + 99);
    f.insert(f.begin() + 34, "");
    files.push_back(f);
  }
  {
    // Only empty lines after the names: no joint count.
    std::vector<std::string> f(base.begin(), base.begin() + 34);
    f.resize(120, "");
    files.push_back(f);
  }
  {
    // The known-input list line is missing.
    std::vector<std::string> f(base.begin(), base.begin() + 63);
    // Forty empty name lines make 63 + 40 = 103 lines, ending right after the known count.
    f.insert(f.begin() + 34, 40, "");
    ASSERT_GE(f.size(), 100u);
    files.push_back(f);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    WriteText("short.prj", JoinCrLf(files[i]));
    O::Reset();
    O::inputnames[0] = "earlier";
    const std::string before = Dump();
    EXPECT_FALSE(O::Load("short.prj", ""));
    EXPECT_EQ(Dump(), before);
  }
  O::Reset();
  const std::string before = Dump();
  EXPECT_FALSE(O::Load("does-not-exist.prj", ""));
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(NorvoOptionsTest, InvalidRegressionChoiceShowsItsBox) {
  std::vector<std::string> lines = SavedLines();
  lines[10] = "2";
  WriteText("reg.prj", JoinCrLf(lines));
  O::Reset();
  const std::string before = Dump();
  recorder.Clear();
  EXPECT_FALSE(O::Load("reg.prj", ""));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Invalid regression choice in project file"});
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace yol

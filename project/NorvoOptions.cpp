#include "project/NorvoOptions.h"

#include "seam/DataFileReader.h"
#include "seam/TextWriter.h"
#include "numerics/format.h"
#include "seam/ProcessState.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/strconv.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>
#include <wx/xlocale.h>

#include <sys/stat.h>

#include <clocale>
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace yol {

bool NorvoOptions::addnugget = false;
bool NorvoOptions::sumeffects = true;
bool NorvoOptions::autotune = false;
bool NorvoOptions::usemcmc = false;
bool NorvoOptions::maineff = true;
bool NorvoOptions::jointeff = false;
bool NorvoOptions::ua = true;
bool NorvoOptions::t_addnugget = false;

int NorvoOptions::ninputs = 1;
int NorvoOptions::nfieldinputs = 1;
int NorvoOptions::inputuncertchoice = kAllUniform;
int NorvoOptions::regchoice = kLinearMean;
int NorvoOptions::predchoice = kRealisations;
int NorvoOptions::cvchoice = kNoCrossValidation;
int NorvoOptions::iter = 41000;
int NorvoOptions::burn = 1000;
int NorvoOptions::thin = 10;
int NorvoOptions::nsamp = 200;
int NorvoOptions::gridsize = 11;
int NorvoOptions::noutputs = 1;
int NorvoOptions::outputchoice = 0;
int NorvoOptions::nreg = 1;
int NorvoOptions::nfieldreg = 1;

bool NorvoOptions::OptionsValid = false;
bool NorvoOptions::isModified = false;
bool NorvoOptions::donecrossvalidations = false;

int NorvoOptions::_n_jointselections = 1;
int NorvoOptions::_jointselections[kMaxInputs] = {};
int NorvoOptions::_nknown = 0;
int NorvoOptions::_knowninputs[kMaxInputs] = {};

int NorvoOptions::reginds[kMaxReg] = {};
int NorvoOptions::bias_reginds[kMaxReg] = {};

double NorvoOptions::mean[kMaxInputs] = {};
double NorvoOptions::variance[kMaxInputs] = {};
double NorvoOptions::Umin[kMaxInputs] = {};
double NorvoOptions::Umax[kMaxInputs] = {};

wxString NorvoOptions::inputnames[kMaxInputs];
wxString NorvoOptions::outputnames[kMaxOutputs];

wxString NorvoOptions::InputDataFile;
wxString NorvoOptions::OutputDataFile;
wxString NorvoOptions::FieldInputDataFile;
wxString NorvoOptions::FieldOutputDataFile;
wxString NorvoOptions::PredInputFile;
wxString NorvoOptions::MHFile = "mhinfo.txt";
wxString NorvoOptions::MainEffectsFile = "maineffects.out";
wxString NorvoOptions::JointEffectsFile = "jointeffects.out";
wxString NorvoOptions::PredictionsFile = "predictions.out";
wxString NorvoOptions::PredictionsVFile;
wxString NorvoOptions::BiasPredictionsFile = "bias_predictions.out";

namespace {

// Puts every member back to its program-start value (before the main
// window's start-up adjusts it).
void StartValues() {
  using O = NorvoOptions;
  O::Reset();
  O::PredictionsVFile.clear();
  for (double& v : O::Umax) v = 0.0;
  O::t_addnugget = false;
  O::nfieldreg = 1;
  O::donecrossvalidations = false;
  for (int& v : O::_jointselections) v = 0;
  for (int& v : O::_knowninputs) v = 0;
  for (int& v : O::reginds) v = 0;
  for (int& v : O::bias_reginds) v = 0;
}

StateResetRegistration reg(&StartValues);

}  // namespace

void NorvoOptions::Initialise() {
  for (int k = 0; k < kMaxReg; ++k) {
    reginds[k] = k;
    bias_reginds[k] = k;
  }
  isModified = false;
  if (_n_jointselections == 1) _jointselections[0] = 0;
}

void NorvoOptions::Reset() {
  addnugget = false;
  sumeffects = true;
  autotune = false;
  usemcmc = false;
  maineff = true;
  jointeff = false;
  ua = true;
  ninputs = 1;
  nfieldinputs = 1;
  inputuncertchoice = kAllUniform;
  regchoice = kLinearMean;
  predchoice = kRealisations;
  cvchoice = kNoCrossValidation;
  iter = 41000;
  burn = 1000;
  thin = 10;
  nsamp = 200;
  gridsize = 11;
  noutputs = 1;
  outputchoice = 0;
  nreg = 1;
  OptionsValid = false;
  isModified = false;
  _n_jointselections = 1;
  _jointselections[0] = 0;
  _nknown = 0;
  for (int i = 0; i < kMaxInputs; ++i) {
    mean[i] = 0.0;
    variance[i] = 0.0;
    Umin[i] = 0.0;
    Umax[i] = 1.0;
    inputnames[i].clear();
  }
  for (wxString& name : outputnames) name.clear();
  InputDataFile.clear();
  OutputDataFile.clear();
  FieldInputDataFile.clear();
  FieldOutputDataFile.clear();
  PredInputFile.clear();
  MHFile = "mhinfo.txt";
  MainEffectsFile = "maineffects.out";
  JointEffectsFile = "jointeffects.out";
  PredictionsFile = "predictions.out";
  PredictionsVFile = "predictionsv.out";
  BiasPredictionsFile = "bias_predictions.out";
}

namespace {

using O = NorvoOptions;
constexpr int kInputs = kMaxInputs;
constexpr int kOutputs = O::kMaxOutputs;

// Lines 14 to 23 of the project file, with what each names in messages.
struct FileNameSlot {
  wxString* value;
  const char* what;
};
// The same lines as a refusal names them.
const char* const kFileNameLines[10] = {
    "the code inputs file name",       "the code outputs file name",
    "the field inputs file name",      "the field outputs file name",
    "the prediction inputs file name", "the MH tuning file name",
    "the main effects file name",      "the joint effects file name",
    "the predictions file name",       "the prediction variances file name",
};
const FileNameSlot kFileNames[10] = {
    {&O::InputDataFile, "code inputs file"},
    {&O::OutputDataFile, "code outputs file"},
    {&O::FieldInputDataFile, "field inputs file"},
    {&O::FieldOutputDataFile, "field outputs file"},
    {&O::PredInputFile, "prediction inputs file"},
    {&O::MHFile, "MH tuning file"},
    {&O::MainEffectsFile, "main effects file"},
    {&O::JointEffectsFile, "joint effects file"},
    {&O::PredictionsFile, "predictions file"},
    {&O::PredictionsVFile, "prediction variances file"},
};

// Every member the project file carries, plus nreg, which Load derives.
// Load fills a copy of the record and commits it only when the whole file
// has been read and checked.
struct ProjectValues {
  bool addnugget, sumeffects, autotune, usemcmc, maineff, jointeff, ua;
  int ninputs, nfieldinputs, inputuncertchoice, regchoice, predchoice, cvchoice;
  wxString files[10];
  int iter, burn, thin, nsamp, gridsize;
  double mean[kInputs], variance[kInputs];
  wxString inputnames[kInputs];
  int n_jointselections, jointselections[kInputs];
  int nknown, knowninputs[kInputs];
  int noutputs;
  wxString outputnames[kOutputs];
  double Umin[kInputs], Umax[kInputs];
  int outputchoice;
  int nreg;
};

template <typename T, int N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
  for (int i = 0; i < N; ++i) to[i] = from[i];
}

ProjectValues Capture() {
  ProjectValues v;
  v.addnugget = O::addnugget;
  v.sumeffects = O::sumeffects;
  v.autotune = O::autotune;
  v.usemcmc = O::usemcmc;
  v.maineff = O::maineff;
  v.jointeff = O::jointeff;
  v.ua = O::ua;
  v.ninputs = O::ninputs;
  v.nfieldinputs = O::nfieldinputs;
  v.inputuncertchoice = O::inputuncertchoice;
  v.regchoice = O::regchoice;
  v.predchoice = O::predchoice;
  v.cvchoice = O::cvchoice;
  for (int i = 0; i < 10; ++i) v.files[i] = *kFileNames[i].value;
  v.iter = O::iter;
  v.burn = O::burn;
  v.thin = O::thin;
  v.nsamp = O::nsamp;
  v.gridsize = O::gridsize;
  CopyArray(v.mean, O::mean);
  CopyArray(v.variance, O::variance);
  CopyArray(v.inputnames, O::inputnames);
  v.n_jointselections = O::_n_jointselections;
  CopyArray(v.jointselections, O::_jointselections);
  v.nknown = O::_nknown;
  CopyArray(v.knowninputs, O::_knowninputs);
  v.noutputs = O::noutputs;
  CopyArray(v.outputnames, O::outputnames);
  CopyArray(v.Umin, O::Umin);
  CopyArray(v.Umax, O::Umax);
  v.outputchoice = O::outputchoice;
  v.nreg = O::nreg;
  return v;
}

void Commit(const ProjectValues& v) {
  O::addnugget = v.addnugget;
  O::sumeffects = v.sumeffects;
  O::autotune = v.autotune;
  O::usemcmc = v.usemcmc;
  O::maineff = v.maineff;
  O::jointeff = v.jointeff;
  O::ua = v.ua;
  O::ninputs = v.ninputs;
  O::nfieldinputs = v.nfieldinputs;
  O::inputuncertchoice = v.inputuncertchoice;
  O::regchoice = v.regchoice;
  O::predchoice = v.predchoice;
  O::cvchoice = v.cvchoice;
  for (int i = 0; i < 10; ++i) *kFileNames[i].value = v.files[i];
  O::iter = v.iter;
  O::burn = v.burn;
  O::thin = v.thin;
  O::nsamp = v.nsamp;
  O::gridsize = v.gridsize;
  CopyArray(O::mean, v.mean);
  CopyArray(O::variance, v.variance);
  CopyArray(O::inputnames, v.inputnames);
  O::_n_jointselections = v.n_jointselections;
  CopyArray(O::_jointselections, v.jointselections);
  O::_nknown = v.nknown;
  CopyArray(O::_knowninputs, v.knowninputs);
  O::noutputs = v.noutputs;
  CopyArray(O::outputnames, v.outputnames);
  CopyArray(O::Umin, v.Umin);
  CopyArray(O::Umax, v.Umax);
  O::outputchoice = v.outputchoice;
  O::nreg = v.nreg;
}

// ---- Reading ---------------------------------------------------------------

bool IsDigit(wxUniChar c) { return c >= '0' && c <= '9'; }

// A whole decimal integer: optional leading white space, an optional sign,
// digits and nothing after them, within the range of int.
bool ParseInt(const wxString& text, int* out) {
  wxString::const_iterator p = text.begin(), end = text.end();
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; p != end; ++p) {
    if (!IsDigit(*p)) return false;
    magnitude = magnitude * 10 + (static_cast<int>((*p).GetValue()) - '0');
    if (magnitude > limit) return false;
  }
  *out = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// A whole decimal floating-point number (optional sign, digits with an
// optional decimal point, optional exponent), converted in the C locale.
// Words such as "inf" and "nan", hexadecimal forms and values that overflow
// are refused.
bool ParseDouble(const wxString& token, double* out) {
  wxString::const_iterator p = token.begin(), end = token.end();
  if (p != end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  while (p != end && IsDigit(*p)) ++p, ++digits;
  if (p != end && *p == '.') {
    ++p;
    while (p != end && IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    int exponent_digits = 0;
    while (p != end && IsDigit(*p)) ++p, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (p != end) return false;
  const std::string ascii = token.ToStdString();  // plain ASCII by now
  char* stop = nullptr;
  const double value = wxStrtod_lA(ascii.c_str(), &stop, wxCLocale);
  if (stop != ascii.c_str() + ascii.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Tokens of a list line: separated by blanks, runs of blanks count as one.
std::vector<wxString> Tokens(const wxString& line) {
  std::vector<wxString> tokens;
  wxStringTokenizer tokenizer(line, " ", wxTOKEN_STRTOK);
  while (tokenizer.HasMoreTokens()) tokens.push_back(tokenizer.GetNextToken());
  return tokens;
}

// Entries 0, 1, ... from the tokens of line while both last; further tokens
// are ignored, entries without a token keep their values.
bool ParseDoubleList(const wxString& line, double (&values)[kInputs]) {
  const std::vector<wxString> tokens = Tokens(line);
  for (size_t i = 0; i < tokens.size() && i < static_cast<size_t>(kInputs); ++i)
    if (!ParseDouble(tokens[i], &values[i])) return false;
  return true;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The lines of the project file, read in order; never past the last. The
// first refusal is kept as a reason naming the line and what was expected.
class LineReader {
 public:
  // longLine: the 1-based number of a line too long to be read (0: none).
  LineReader(const std::vector<wxString>& lines, size_t longLine)
      : lines_(lines), longLine_(longLine) {}
  bool Next(wxString* line, const char* what) {
    if (AtEnd()) {
      return Fail(
          wxString::Format("line %zu: the file ends where %s was expected", next_ + 1, what));
    }
    if (next_ + 1 == longLine_)
      return Fail(wxString::Format("line %zu is longer than %zu characters", longLine_,
                                   datafile::kMaxLineLength));
    *line = lines_[next_++];
    return true;
  }
  bool NextIntIn(int* value, int lo, int hi, const char* what) {
    wxString line;
    if (!Next(&line, what)) return false;
    if (ParseInt(line, value) && InRange(*value, lo, hi)) return true;
    return Refuse(line, wxString::Format("%s, a whole number from %d to %d", what, lo, hi));
  }
  bool NextDoubleList(double (&values)[kInputs], const char* what) {
    wxString line;
    if (!Next(&line, what)) return false;
    if (ParseDoubleList(line, values)) return true;
    return Refuse(line, wxString(what) + ", numbers separated by blanks");
  }
  // The line last read does not hold what was expected.
  bool Refuse(const wxString& line, const wxString& expected) {
    return Fail(wxString::Format("line %zu: expected ", next_) + expected + ", found \"" + line +
                "\"");
  }
  bool Fail(const wxString& reason) {
    if (reason_.empty()) reason_ = reason;
    return false;
  }
  // True when the line last read is the last line of the file.
  bool AtEnd() const { return next_ >= lines_.size(); }
  size_t LineNumber() const { return next_; }  // of the line last read
  const wxString& Reason() const { return reason_; }

 private:
  const std::vector<wxString>& lines_;
  size_t longLine_ = 0;
  size_t next_ = 0;
  wxString reason_;
};

// The effects grid divides by gridsize - 1 and holds gridsize^4 covariance
// entries, which must be countable in an int.
bool GridSizeUsable(int gridsize) {
  if (gridsize < 0 || gridsize == 1) return false;
  // g^2 <= INT_MAX / g^2, in a form that cannot overflow for any int.
  const long long g = gridsize;
  if (g > 46340) return false;
  return g * g <= INT_MAX / (g * g > 0 ? g * g : 1);
}

// The seven switches, one line each: "1" is on.
bool ReadSwitches(LineReader& in, ProjectValues& v) {
  wxString line;
  bool* const flags[7] = {&v.addnugget, &v.sumeffects, &v.autotune, &v.usemcmc,
                          &v.maineff,   &v.jointeff,   &v.ua};
  const char* const flagNames[7] = {"the nugget switch",
                                    "the sum-effects switch",
                                    "the Tune MH switch",
                                    "the MCMC switch",
                                    "the main-effects switch",
                                    "the joint-effects switch",
                                    "the uncertainty-analysis switch"};
  for (int i = 0; i < 7; ++i) {
    if (!in.Next(&line, flagNames[i])) return false;
    *flags[i] = line == "1";
  }
  return true;
}

// The input counts and the analysis choices.
bool ReadCountsAndChoices(LineReader& in, ProjectValues& v) {
  if (!in.NextIntIn(&v.ninputs, 1, kInputs, "the number of code inputs")) return false;
  if (!in.NextIntIn(&v.nfieldinputs, 0, kInputs, "the number of field inputs")) return false;
  if (!in.NextIntIn(&v.inputuncertchoice, NorvoOptions::kAllNormal, NorvoOptions::kKnownUniform,
                    "the input uncertainty choice"))
    return false;
  if (!in.NextIntIn(&v.regchoice, INT_MIN, INT_MAX, "the regression choice")) return false;
  if (!in.NextIntIn(&v.predchoice, NorvoOptions::kRealisations, NorvoOptions::kMeansVariances,
                    "the prediction choice"))
    return false;
  if (!in.NextIntIn(&v.cvchoice, NorvoOptions::kNoCrossValidation, NorvoOptions::kHoldOutLast,
                    "the cross-validation choice"))
    return false;
  return true;
}

// The chain's length, burn-in and thinning, the samples and the effects grid.
bool ReadChainAndGrid(LineReader& in, ProjectValues& v) {
  wxString line;
  if (!in.NextIntIn(&v.iter, 0, INT_MAX, "the number of iterations")) return false;
  if (!in.NextIntIn(&v.burn, 0, INT_MAX, "the burn-in")) return false;
  if (!in.NextIntIn(&v.thin, 1, INT_MAX, "the thinning interval")) return false;
  if (!in.NextIntIn(&v.nsamp, 0, INT_MAX, "the number of samples")) return false;
  if (!in.Next(&line, "the effects grid size")) return false;
  if (!ParseInt(line, &v.gridsize) || !GridSizeUsable(v.gridsize))
    return in.Refuse(line, "the effects grid size, 0 or a whole number from 2 to 215");
  return true;
}

// The input names, one line each, then the empty lines of the unused names.
bool ReadInputNames(LineReader& in, ProjectValues& v) {
  wxString line;
  for (int i = 0; i < v.ninputs; ++i)
    if (!in.Next(&v.inputnames[i], "an input name")) return false;

  // Names of inputs beyond ninputs stand as empty lines: one that is not
  // empty is refused on its own line, not read as the joint-effect count.
  const size_t unusedFrom = in.LineNumber() + 1, unusedTo = unusedFrom + kInputs - v.ninputs - 1;
  for (int i = v.ninputs; i < kInputs && !in.AtEnd(); ++i) {
    in.Next(&line, "an input name");
    if (!line.empty())
      return in.Refuse(
          line, wxString::Format("an empty line, as the project has %d code input%s "
                                 "and lines %zu to %zu name none",
                                 v.ninputs, v.ninputs == 1 ? "" : "s", unusedFrom, unusedTo));
  }
  return true;
}

// The joint-effect count (after any blank lines) and its selections: 0 for
// all inputs, k for input k. Fewer tokens than the count are accepted; the
// entries in use must all name an input.
bool ReadJointSelections(LineReader& in, ProjectValues& v) {
  wxString line;
  do {
    if (!in.Next(&line, "the number of joint-effect selections")) return false;
  } while (line.empty());
  if (!ParseInt(line, &v.n_jointselections) || !InRange(v.n_jointselections, 0, kInputs))
    return in.Refuse(line, wxString::Format("the number of joint-effect selections, a whole "
                                            "number from 0 to %d",
                                            kInputs));

  if (!in.Next(&line, "the joint-effect selections")) return false;
  const wxString selections =
      wxString::Format("the joint-effect selections, whole numbers from 0 to %d", v.ninputs);
  const std::vector<wxString> joint = Tokens(line);
  for (int i = 0; i < static_cast<int>(joint.size()) && i < v.n_jointselections; ++i)
    if (!ParseInt(joint[i], &v.jointselections[i])) return in.Refuse(line, selections);
  for (int i = 0; i < v.n_jointselections; ++i)
    if (!InRange(v.jointselections[i], 0, v.ninputs)) return in.Refuse(line, selections);
  return true;
}

// Known inputs: their count and their 0-based input indices.
bool ReadKnownInputs(LineReader& in, ProjectValues& v) {
  wxString line;
  if (!in.NextIntIn(&v.nknown, 0, kInputs, "the number of known inputs")) return false;
  if (!in.Next(&line, "the known inputs")) return false;
  if (v.nknown >= 1) {
    const wxString known =
        wxString::Format("%d known inputs, whole numbers from 0 to %d", v.nknown, v.ninputs - 1);
    const std::vector<wxString> tokens = Tokens(line);
    if (static_cast<int>(tokens.size()) < v.nknown) return in.Refuse(line, known);
    for (int i = 0; i < v.nknown; ++i)
      if (!ParseInt(tokens[i], &v.knowninputs[i]) || !InRange(v.knowninputs[i], 0, v.ninputs - 1))
        return in.Refuse(line, known);
  }
  return true;
}

// The optional tail: output names, the uniform ranges, the output analysed.
bool ReadOptionalTail(LineReader& in, ProjectValues& v) {
  if (!in.AtEnd()) {
    if (!in.NextIntIn(&v.noutputs, 0, kOutputs, "the number of output names")) return false;
    for (int j = 0; j < kOutputs && !in.AtEnd(); ++j) in.Next(&v.outputnames[j], "an output name");
  }
  if (!in.AtEnd()) {
    if (!in.NextDoubleList(v.Umin, "the inputs' lower bounds")) return false;
    if (!in.NextDoubleList(v.Umax, "the inputs' upper bounds")) return false;
  }
  if (!in.AtEnd()) {
    if (!in.NextIntIn(&v.outputchoice, 0, kOutputs - 1, "the output analysed")) return false;
  }
  return true;
}

// Reads the whole file into v, checking every value as it is read. False on
// the first malformed or out-of-range value or a missing line, with the
// reader's reason; the regression choice is checked by the caller.
bool ReadProject(LineReader& in, ProjectValues& v) {
  if (!ReadSwitches(in, v) || !ReadCountsAndChoices(in, v)) return false;
  for (int i = 0; i < 10; ++i)
    if (!in.Next(&v.files[i], kFileNameLines[i])) return false;
  if (!ReadChainAndGrid(in, v)) return false;
  if (!in.NextDoubleList(v.mean, "the input means")) return false;
  if (!in.NextDoubleList(v.variance, "the input variances")) return false;
  return ReadInputNames(in, v) && ReadJointSelections(in, v) && ReadKnownInputs(in, v) &&
         ReadOptionalTail(in, v);
}

// ---- Writing ---------------------------------------------------------------

wxString Flag(bool b) { return b ? "1" : "0"; }
wxString Int(int v) { return wxString::Format("%d", v); }

wxString DoubleList(const double (&values)[kInputs]) {
  std::string text;
  for (double v : values) text += FormatExact(v, "%g ");
  return wxString(text);
}

wxString IntList(const int (&values)[kInputs], int used) {
  wxString text;
  for (int i = 0; i < used && i < kInputs; ++i) text << values[i] << ' ';
  return text;
}

// Why a name cannot stand on its line of the project file, or empty.
wxString Unwritable(const wxString& name) {
  for (wxUniChar c : name) {
    if (c == '\n' || c == '\r') return "contains a line break";
    if (c.GetValue() > 0xFF) return "contains a character outside ISO-8859-1";
  }
  return wxString();
}

// The first name of the record that cannot be saved, with the reason.
wxString SaveRefusal() {
  for (int i = 0; i < O::ninputs && i < kInputs; ++i) {
    const wxString why = Unwritable(O::inputnames[i]);
    if (!why.empty()) return wxString::Format("the name of input %d %s", i + 1, why);
  }
  for (int j = 0; j < O::noutputs && j < kOutputs; ++j) {
    const wxString why = Unwritable(O::outputnames[j]);
    if (!why.empty()) return wxString::Format("the name of output %d %s", j + 1, why);
  }
  for (const FileNameSlot& slot : kFileNames) {
    const wxString why = Unwritable(*slot.value);
    if (!why.empty()) return wxString::Format("the name of the %s %s", slot.what, why);
  }
  return wxString();
}

// The C locale's numeric rules for this thread while it lives, so numbers
// are written with a decimal point whatever the user's locale is.
class CNumericLocale {
 public:
  CNumericLocale() {
    locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    c_ = base ? newlocale(LC_NUMERIC_MASK, "C", base) : static_cast<locale_t>(0);
    if (!c_ && base) freelocale(base);
    if (c_) previous_ = uselocale(c_);
  }
  ~CNumericLocale() {
    if (!c_) return;
    uselocale(previous_);
    freelocale(c_);
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t c_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

wxString ProjectText() {
  const CNumericLocale c_numbers;
  std::vector<wxString> lines;
  for (bool b :
       {O::addnugget, O::sumeffects, O::autotune, O::usemcmc, O::maineff, O::jointeff, O::ua})
    lines.push_back(Flag(b));
  for (int v : {O::ninputs, O::nfieldinputs, O::inputuncertchoice, O::regchoice, O::predchoice,
                O::cvchoice})
    lines.push_back(Int(v));
  for (const FileNameSlot& slot : kFileNames) lines.push_back(*slot.value);
  for (int v : {O::iter, O::burn, O::thin, O::nsamp, O::gridsize}) lines.push_back(Int(v));
  lines.push_back(DoubleList(O::mean));
  lines.push_back(DoubleList(O::variance));
  for (const wxString& name : O::inputnames) lines.push_back(name);
  lines.push_back(Int(O::_n_jointselections));
  lines.push_back(IntList(O::_jointselections, O::_n_jointselections));
  lines.push_back(Int(O::_nknown));
  lines.push_back(IntList(O::_knowninputs, O::_nknown));
  lines.push_back(Int(O::noutputs));
  for (const wxString& name : O::outputnames) lines.push_back(name);
  lines.push_back(DoubleList(O::Umin));
  lines.push_back(DoubleList(O::Umax));
  lines.push_back(Int(O::outputchoice));

  wxString text;
  for (const wxString& line : lines) text << line << "\r\n";
  return text;
}

}  // namespace

bool NorvoOptions::Load(const wxString& path, const wxString& name) {
  return Load(path, name, nullptr);
}

bool NorvoOptions::Load(const wxString& path, const wxString&, wxString* why) {
  auto refuse = [why](const wxString& reason) {
    if (why) *why = reason;
    return false;
  };
  // A project file has about 101 lines; what follows them is not read, and a
  // line too long to be read is refused only where the project is read from it.
  std::vector<wxString> lines;
  const datafile::LineRead read =
      datafile::ReadLines(path, 1000, &lines, datafile::LineRules{false, true, true});
  if (read.status == datafile::LineRead::kNotOpened)
    return refuse("the file cannot be read" + datafile::ReasonText(read));
  if (lines.size() < 100)
    return refuse(wxString::Format("the file has %zu line%s; a project file has at least 100",
                                   lines.size(), lines.size() == 1 ? "" : "s"));

  ProjectValues v = Capture();
  LineReader in(lines, read.longLine);
  if (!ReadProject(in, v)) return refuse(in.Reason());

  if (v.regchoice == kConstantMean) {
    v.nreg = 1;
  } else if (v.regchoice == kLinearMean) {
    v.nreg = v.ninputs + 1;
  } else {
    Show().MessageBox("Invalid regression choice in project file");
    return refuse(
        wxString::Format("line 11: expected the regression choice, 0 or 1, found "
                         "\"%d\"",
                         v.regchoice));
  }

  const bool previous_addnugget = addnugget;
  Commit(v);
  t_addnugget = previous_addnugget;
  return true;
}

bool NorvoOptions::Save(const wxString& path, const wxString&) {
  const wxString refusal = SaveRefusal();
  if (!refusal.empty()) {
    Show().MessageBox("Cannot save project: " + refusal);
    return false;
  }

  // Names beyond the counts are blanked in the record as well as the file.
  for (int i = std::max(ninputs, 0); i < kMaxInputs; ++i) inputnames[i].clear();
  for (int j = std::max(noutputs, 0); j < kMaxOutputs; ++j) outputnames[j].clear();

  const wxString text = ProjectText();
  wxCSConv latin1(wxFONTENCODING_ISO8859_1);
  size_t size = 0;
  const wxCharBuffer bytes = latin1.cWC2MB(text.wc_str(), text.length(), &size);
  bool written = size > 0 && bytes.data();
  if (written) {
    TextWriter out(path, TextWriter::Mode::Replace);
    out.Put(bytes.data(), size);
    written = out.Close();
  }
  if (!written) {
    Show().LogLine("ERROR: could not save project as " + path);
    return false;
  }
  Show().LogLine("saved project as " + path);
  return true;
}

struct NorvoOptions::Kept {
  ProjectValues values;
};

std::shared_ptr<const NorvoOptions::Kept> NorvoOptions::Keep() {
  return std::make_shared<const Kept>(Kept{Capture()});
}

void NorvoOptions::Restore(const Kept& kept) { Commit(kept.values); }

}  // namespace yol

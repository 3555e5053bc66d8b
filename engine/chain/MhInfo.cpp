#include "engine/chain/MhInfo.h"

#include "seam/DataFileReader.h"

#include "seam/TextWriter.h"
#include "engine/results/ResultsText.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/strconv.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace yol {
namespace {

// What each of the 14 lines holds, for the messages about a line that is refused.
const char* const kLineNames[14] = {
    "the precision proposal width",       "the nugget-precision proposal width",
    "the roughness proposal widths",      "the precision start value",
    "the nugget-precision start value",   "the roughness start values",
    "the bias-precision proposal width",  "the error-precision proposal width",
    "the bias-roughness proposal widths", "the calibration parameters' proposal widths",
    "the bias-precision start value",     "the error-precision start value",
    "the bias-roughness start values",    "the calibration parameters' start values"};

// What a value of the file is, for the test it must pass.
enum class Kind { kWidth, kPrecisionStart, kStart };

// Why a value converted from text cannot be used, or empty: every value must
// be finite, a proposal width above 0 (a width that is not would send the
// chain candidates it can never accept, or that are not numbers), and so
// must a precision's start value (a precision is above 0).
wxString Unusable(double value, Kind kind) {
  if (kind == Kind::kWidth && !(std::isfinite(value) && value > 0))
    return "a proposal width must be a finite number above 0";
  if (kind == Kind::kPrecisionStart && !(std::isfinite(value) && value > 0))
    return "a precision's start value must be a finite number above 0";
  if (!std::isfinite(value)) return "a start value must be a finite number";
  return wxString();
}

// A line holding a NUL byte is refused whatever precedes it: the number
// before it would otherwise be read as if the line ended there.
bool HoldsNul(const wxString& line, wxString* why) {
  const int at = line.Find(wxUniChar(0));
  if (at == wxNOT_FOUND) return false;
  *why = wxString::Format("holds a NUL byte (character 0) at its character %d", at + 1);
  return true;
}

// A single-value line: one number and nothing after it (leading blanks are
// skipped). The field receives what the conversion read, also on failure.
// why: the refusal, empty when the line is read.
bool ReadValue(const wxString& line, double& field, Kind kind, wxString* why) {
  if (HoldsNul(line, why)) return false;
  const std::string text(line.mb_str(wxConvISO8859_1));
  const char* start = text.c_str();
  char* end = nullptr;
  field = std::strtod(start, &end);
  if (end != start && *end != '\0' && std::strspn(end, " \t") == std::strlen(end)) {
    *why = "holds \"" + line +
           "\", a number followed by blanks: a single-value line holds one number and nothing "
           "after it";
    return false;
  }
  if (end == start || *end != '\0') {
    *why = "holds \"" + line + "\", which is not one number";
    return false;
  }
  const wxString unusable = Unusable(field, kind);
  if (!unusable.empty()) *why = "holds \"" + line + "\": " + unusable;
  return unusable.empty();
}

// A list line: tokens split at blanks (not tabs), the first values.size()
// converted each as a whole token. Tokens beyond those are not read; extra
// gets them, so that the reader can say so.
bool ReadList(const wxString& line, std::vector<double>& values, Kind kind, wxString* why,
              std::vector<wxString>* extra) {
  if (HoldsNul(line, why)) return false;
  const std::string text(line.mb_str(wxConvISO8859_1));
  size_t pos = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    double& field = values[i];
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t stop = text.find(' ', pos);
    if (stop == std::string::npos) stop = text.size();
    const std::string token = text.substr(pos, stop - pos);
    pos = stop;
    const char* start = token.c_str();
    char* end = nullptr;
    field = std::strtod(start, &end);
    if (token.empty()) {
      *why = wxString::Format("holds %zu value%s where %zu are needed", i, i == 1 ? "" : "s",
                              values.size());
      return false;
    }
    const wxString shown = wxString(token.c_str(), wxConvISO8859_1);
    if (end == start || *end != '\0') {
      *why = "holds \"" + shown + "\", which is not a number";
      return false;
    }
    const wxString unusable = Unusable(field, kind);
    if (!unusable.empty()) {
      *why = "holds \"" + shown + "\": " + unusable;
      return false;
    }
  }
  wxStringTokenizer rest(wxString(text.c_str() + pos, wxConvISO8859_1), " ", wxTOKEN_STRTOK);
  while (rest.HasMoreTokens()) extra->push_back(rest.GetNextToken());
  return true;
}

wxString ListLine(const std::vector<double>& values) {
  wxString line;
  for (double v : values) line << G(v) << " ";
  return line;
}

wxString Rates(const std::vector<int>& counts) {
  wxString text;
  for (int c : counts) text << G(c / MhInfo::kRoundLength) << " ";
  return text;
}

}  // namespace

MhInfo::MhInfo() : MhInfo(NorvoOptions::ninputs, NorvoOptions::nfieldinputs) {}

MhInfo::MhInfo(int ninputs, int nfieldinputs)
    : rough_propsd(ninputs, 1.0), rough_start(ninputs, 2.0), rough_accepts(ninputs, 0),
      bias_rough_propsd(nfieldinputs, 1.0), bias_rough_start(nfieldinputs, 2.0),
      bias_rough_accepts(nfieldinputs, 0), theta_propsd(ninputs - nfieldinputs, 0.2),
      theta_start(ninputs - nfieldinputs, 0.5), theta_accepts(ninputs - nfieldinputs, 0) {}

bool MhInfo::read_mhinfo(const wxString& path) {
  readfailure_.clear();
  readfrom_.clear();
  // The file's 14 lines (a leading byte-order mark skipped); what follows is not read.
  std::vector<wxString> lines;
  const datafile::LineRead read =
      datafile::ReadLines(path, 14, &lines, datafile::LineRules{false, true});
  if (read.status != datafile::LineRead::kRead) {
    readfailure_ = "the MH tuning file " + path + " cannot be read";
    if (read.status == datafile::LineRead::kLineTooLong)
      readfailure_ << wxString::Format(": its line %zu is longer than %zu characters", read.line,
                                       datafile::kMaxLineLength);
    else
      readfailure_ << datafile::ReasonText(read);
    return false;
  }
  size_t index = 0;
  // Each step reads the next line; a missing line is a failure like an unreadable value.
  auto next = [&](wxString& line) {
    if (index >= lines.size()) {
      readfailure_ = wxString::Format(
          "the MH tuning file %s has %zu line%s: line %zu, %s, is missing", path, lines.size(),
          lines.size() == 1 ? "" : "s", index + 1, kLineNames[index]);
      return false;
    }
    line = lines[index++];
    return true;
  };
  auto refused = [&](const wxString& why) {
    readfailure_ =
        wxString::Format("line %zu of ", index) + path + " (" + kLineNames[index - 1] + ") " + why;
    return false;
  };
  auto value = [&](double& field, Kind kind) {
    wxString line, why;
    if (!next(line)) return false;
    return ReadValue(line, field, kind, &why) || refused(why);
  };
  // Values beyond a list's count are not read; the log says so, so that a
  // line written for more parameters than the project has is not silent.
  auto list = [&](std::vector<double>& values, Kind kind) {
    wxString line, why;
    std::vector<wxString> extra;
    if (!next(line)) return false;
    if (!ReadList(line, values, kind, &why, &extra)) return refused(why);
    if (!extra.empty()) {
      wxString shown;
      for (const wxString& t : extra) shown << (shown.empty() ? "" : " ") << t;
      Show().LogLine(wxString::Format("line %zu of ", index) + path + " (" + kLineNames[index - 1] +
                     wxString::Format(") holds %zu value%s more than the %zu the project needs, "
                                      "\"",
                                      extra.size(), extra.size() == 1 ? "" : "s", values.size()) +
                     shown + "\": not read");
    }
    return true;
  };
  const Kind width = Kind::kWidth, start = Kind::kStart, precision = Kind::kPrecisionStart;
  const bool whole = value(precision_propsd, width) && value(nprecision_propsd, width) &&
                     list(rough_propsd, width) && value(precision_start, precision) &&
                     value(nprecision_start, precision) && list(rough_start, start) &&
                     value(bias_precision_propsd, width) && value(error_precision_propsd, width) &&
                     list(bias_rough_propsd, width) && list(theta_propsd, width) &&
                     value(bias_precision_start, precision) &&
                     value(error_precision_start, precision) && list(bias_rough_start, start) &&
                     list(theta_start, start);
  readfrom_ = whole ? path : wxString();
  return whole;
}

bool MhInfo::write_mhinfo(const wxString& path) const {
  const wxString lines[] = {
      G(precision_propsd),        G(nprecision_propsd),      ListLine(rough_propsd),
      G(precision_start),         G(nprecision_start),       ListLine(rough_start),
      G(bias_precision_propsd),   G(error_precision_propsd), ListLine(bias_rough_propsd),
      ListLine(theta_propsd),     G(bias_precision_start),   G(error_precision_start),
      ListLine(bias_rough_start), ListLine(theta_start)};
  // Written beside the old file and renamed over it only when complete, so
  // a failed write keeps the earlier tuning.
  TextWriter out(path, TextWriter::Mode::Replace);
  for (const wxString& line : lines) {
    const wxCharBuffer bytes = line.mb_str(wxConvISO8859_1);
    out.Put(std::string(bytes.data() ? bytes.data() : "") + "\r\n");
  }
  if (out.Close()) return true;
  Show().MessageBox("cannot write the MH tuning file " + path + ": " + out.Reason());
  return false;
}

void MhInfo::ResetCounters() {
  for (int& c : rough_accepts) c = 0;
  for (int& c : bias_rough_accepts) c = 0;
  for (int& c : theta_accepts) c = 0;
  precision_accepts = nprecision_accepts = bias_precision_accepts = error_precision_accepts = 0;
}

void MhInfo::ReportProbs() const {
  wxString line =
      "Final acceptance rates: precision p=" + G(precision_accepts / kRoundLength) + ", ";
  if (NorvoOptions::addnugget)
    line << ", nugget precison p = " << G(nprecision_accepts / kRoundLength) << ", ";
  line << "rough p = " << Rates(rough_accepts);
  line << ", bias_rough p = " << Rates(bias_rough_accepts);
  line << ", bias precison p = " << G(bias_precision_accepts / kRoundLength) << ", ";
  line << ", error precison p = " << G(error_precision_accepts / kRoundLength);
  line << ", and theta p =" << Rates(theta_accepts);
  Show().LogLine(line);
}

bool MhInfo::ThetaWithinLimits(int k, double& x) const {
  x = theta_accepts[k] / kRoundLength - 0.335;
  return std::abs(x) < 0.105;
}

}  // namespace yol

#include "engine/MhInfo.h"

#include "seam/DataFileReader.h"

#include "seam/TextWriter.h"
#include "engine/ResultsText.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/strconv.h>
#include <wx/textfile.h>

#include <cstdlib>

namespace yol {
namespace {

// A single-value line: one number and nothing after it (leading blanks are
// skipped). The field receives what the conversion read, also on failure.
bool ReadValue(const wxString& line, double& field) {
  const std::string text(line.mb_str(wxConvISO8859_1));
  const char* start = text.c_str();
  char* end = nullptr;
  field = std::strtod(start, &end);
  return end != start && *end == '\0';
}

// A list line: tokens split at blanks (not tabs), the first values.size()
// converted each as a whole token; extra tokens are ignored.
bool ReadList(const wxString& line, std::vector<double>& values) {
  const std::string text(line.mb_str(wxConvISO8859_1));
  size_t pos = 0;
  for (double& field : values) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t stop = text.find(' ', pos);
    if (stop == std::string::npos) stop = text.size();
    const std::string token = text.substr(pos, stop - pos);
    pos = stop;
    const char* start = token.c_str();
    char* end = nullptr;
    field = std::strtod(start, &end);
    if (end == start || *end != '\0') return false;
  }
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
  // The file's 14 lines (a leading byte-order mark skipped); what follows is not read.
  std::vector<wxString> lines;
  if (!wxFileExists(path) ||
      datafile::ReadLines(path, 14, &lines, datafile::LineRules{false, true}).status !=
          datafile::LineRead::kRead)
    return false;
  size_t index = 0;
  // Each step reads the next line; a missing line is a failure like an unreadable value.
  auto next = [&](wxString& line) {
    if (index >= lines.size()) return false;
    line = lines[index++];
    return true;
  };
  auto value = [&](double& field) {
    wxString line;
    return next(line) && ReadValue(line, field);
  };
  auto list = [&](std::vector<double>& values) {
    wxString line;
    return next(line) && ReadList(line, values);
  };
  return value(precision_propsd) && value(nprecision_propsd) && list(rough_propsd) &&
         value(precision_start) && value(nprecision_start) && list(rough_start) &&
         value(bias_precision_propsd) && value(error_precision_propsd) && list(bias_rough_propsd) &&
         list(theta_propsd) && value(bias_precision_start) && value(error_precision_start) &&
         list(bias_rough_start) && list(theta_start);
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

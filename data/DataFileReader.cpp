#include "data/DataFileReader.h"

#include "seam/Display.h"

#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace yol::datafile {
namespace {

// The C locale, so that a decimal point is read whatever the user's locale.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

bool IsDigit(wxUniChar c) { return c >= '0' && c <= '9'; }

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
bool IsDecimalSyntax(const wxString& s) {
  size_t i = 0;
  const size_t n = s.length();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && IsDigit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

wxString Num(int n) { return wxString::Format("%d", n); }

// A token that begins as a number does ("1.0x", "-2,5") is a malformed value,
// not a header name.
bool LooksNumeric(const wxString& token) {
  if (token.empty()) return false;
  const wxUniChar c = token[0];
  return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool ParseNumber(const wxString& token, double* value) {
  if (!IsDecimalSyntax(token)) return false;
  const std::string text = token.ToStdString();  // ASCII only, checked above
  char* end = nullptr;
  const double v = strtod_l(text.c_str(), &end, CLocale());
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::vector<wxString> Tokens(const wxString& line) {
  std::vector<wxString> tokens;
  wxStringTokenizer tok(line, " \t\r\n", wxTOKEN_STRTOK);
  while (tok.HasMoreTokens()) tokens.push_back(tok.GetNextToken());
  return tokens;
}

int ReadTable(const wxString& path, const ReaderSpec& layout, Table* table) {
  // Every failure is one box, which names the file (and the line, where
  // there is one).
  auto fail = [&path](const wxString& text) {
    Show().MessageBox(text.Contains(path) ? text : text + " (file " + path + ")");
    return 0;
  };
  // 1. The whole file as lines, ISO-8859-1, with the toolkit's line-end rules.
  wxTextFile file;
  bool opened = false;
  {
    wxLogNull quiet;  // the box below is the one message about it
    opened = file.Open(path, wxCSConv(wxFONTENCODING_ISO8859_1));
  }
  if (!opened) return fail(layout.openBox);
  std::vector<wxString> lines;
  lines.reserve(file.GetLineCount());
  for (size_t i = 0; i < file.GetLineCount(); ++i) lines.push_back(file[i]);
  file.Close();

  // 2. Line count.
  const size_t L = lines.size();
  if (L > static_cast<size_t>(layout.maxLines)) return fail(layout.tooManyLinesBox);
  if (L == 0) return fail(layout.emptyBox);

  // 3. Header rule on line 1.
  Table t;
  size_t first = 0;  // index of the first data row
  {
    const std::vector<wxString> head = Tokens(lines[0]);
    double v;
    if (head.empty() || !ParseNumber(head[0], &v)) {
      if (!head.empty() && LooksNumeric(head[0]))
        return fail("there is a non-float value on line 1 of " + path);
      first = 1;
      if (static_cast<int>(head.size()) > layout.maxNames) return fail(layout.headerLimitLog);
      t.names = head;
      t.hasHeader = true;
      t.header = lines[0];
    }
  }
  const int N = static_cast<int>(L - first);
  // A header line alone holds no data row: the file has no points.
  if (N == 0) return fail(layout.emptyBox);
  const wxString of = " of " + path;

  // 4. The first data row fixes the column count.
  std::vector<double> row;
  {
    const std::vector<wxString> tokens = Tokens(lines[first]);
    for (size_t j = 0; j < tokens.size(); ++j) {
      if (layout.family == Family::kInputs && j == 30)
        return fail("ERROR: exceeded maximum number of inputs");
      double v;
      if (!ParseNumber(tokens[j], &v))
        return fail(layout.firstRowLog + " on line " + Num(static_cast<int>(first) + 1) +
                    (layout.firstRowLog.Contains(path) ? wxString() : of));
      row.push_back(v);
    }
  }
  const int C = static_cast<int>(row.size());

  // 5. Column tests, then the point limit.
  if (!layout.columnTests(C)) return 0;
  if (N > layout.maxPoints) return fail(layout.tooManyPointsBox);

  // 7. Values and ranges start with the first row.
  t.points = N;
  t.columns = C;
  t.values.reserve(static_cast<size_t>(N) * C);
  t.values.insert(t.values.end(), row.begin(), row.end());
  t.min = row;
  t.max = row;

  // 8. The later rows, one per line.
  for (int r = 1; r < N; ++r) {
    const std::vector<wxString> tokens = Tokens(lines[first + r]);
    // Rows are named by their line in the file, a header line counted.
    const int n = static_cast<int>(first) + r + 1;
    if (layout.family == Family::kInputs) {
      const int k = static_cast<int>(tokens.size());
      for (int j = 0; j < k; ++j) {
        if (j >= C)
          return fail("ERROR: line " + Num(n) + of + " has more than " + Num(C) + " columns");
        double v;
        if (!ParseNumber(tokens[j], &v))
          return fail("there is a non-float value on line " + Num(n) + of);
        t.values.push_back(v);
      }
      if (k < C)
        return fail("ERROR: line " + Num(n) + of + " has " + Num(k) + " columns. Should be " +
                    Num(C));
    } else {
      for (int j = 0; j < C; ++j) {
        double v;
        if (j >= static_cast<int>(tokens.size()))
          return fail(layout.notReadBox + ": line " + Num(n) + of + " has " + Num(j) +
                      " columns. Should be " + Num(C));
        if (!ParseNumber(tokens[j], &v))
          return fail(layout.notReadBox + ": there is a non-float value on line " + Num(n) + of);
        t.values.push_back(v);
      }
      // Values beyond the column count are ignored.
    }
    // Column ranges.
    const double* v = &t.values[static_cast<size_t>(r) * C];
    for (int j = 0; j < C; ++j) {
      if (v[j] > t.max[j])
        t.max[j] = v[j];
      else if (v[j] < t.min[j])
        t.min[j] = v[j];
    }
  }

  // 9. Every row passed: only now is the file said to be opened.
  Show().LogLine(layout.successLog(N, C));
  *table = std::move(t);
  return N;
}

}  // namespace yol::datafile

#include "seam/DataFileReader.h"

#include "seam/Display.h"
#include "seam/Limits.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/strconv.h>
#include <wx/tokenzr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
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

// What a value in number form that is not read as one gives beside the
// message about it: written as a decimal number, it can only be too large
// for a double (1e309). Empty for any other value.
wxString OverflowNote(const wxString& token) {
  if (!IsDecimalSyntax(token)) return wxString();
  return ": the value \"" + token +
         "\" is beyond the largest number a value may have, about 1.8e308";
}

// "nan", "inf" and "infinity" in any case: the C library's words for values
// that are not finite numbers.
bool IsNonFiniteWord(const wxString& token) {
  const wxString t = token.Lower();
  return t == "nan" || t == "inf" || t == "infinity";
}

// What a file that is not a regular one is, as a message names it.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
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

namespace {

// Gathers a file's lines from its bytes, read by read, by the rules: up to
// maxLines lines of at most kMaxLineLength bytes, a refusal going to result.
class LineCollector {
 public:
  LineCollector(size_t maxLines, LineRules rules, LineRead& result)
      : maxLines_(maxLines), rules_(rules), result_(result) {}

  // True once the line limit stopped the reading (with stopAtLimit).
  bool Done() const { return done_; }

  // The bytes of one read; the first read's UTF-8 byte-order mark is no part
  // of the first line. Stops at a refusal or at the line limit.
  void Take(const char* buffer, size_t n) {
    size_t i = 0;
    if (first_) {
      first_ = false;
      if (n >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
          static_cast<unsigned char>(buffer[1]) == 0xBB &&
          static_cast<unsigned char>(buffer[2]) == 0xBF)
        i = 3;
    }
    for (; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n' && afterCr_) {  // the LF of a CR LF
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      if (c == '\n' || c == '\r') {
        if (!EndLine()) break;
        continue;
      }
      if (line_.size() >= kMaxLineLength) {
        if (rules_.keepLongLines) {
          if (!cut_ && result_.longLine == 0) result_.longLine = lines_.size() + blanks_ + 1;
          cut_ = true;
          continue;
        }
        result_.status = LineRead::kLineTooLong;
        result_.line = lines_.size() + blanks_ + 1;
        break;
      }
      line_.push_back(c);
      any_ = true;
    }
  }

  // At the end of the file: the last line, which ends with it.
  void End() {
    if (any_ && !done_) EndLine();
  }

  // The lines, ISO-8859-1, into out.
  void Give(std::vector<wxString>* out) const {
    out->clear();
    out->reserve(lines_.size());
    for (const std::string& l : lines_)
      out->push_back(wxString(l.data(), wxConvISO8859_1, l.size()));
  }

 private:
  // Ends the current line; false when the line limit stops the reading.
  bool EndLine() {
    cut_ = false;
    const bool blank =
        rules_.dropTrailingBlanks && line_.find_first_not_of(" \t") == std::string::npos;
    if (blank && !lines_.empty()) {
      ++blanks_;  // kept only when a line with text follows
    } else {
      if (lines_.size() + blanks_ + 1 > maxLines_) {
        if (rules_.stopAtLimit) {
          done_ = true;
          return false;
        }
        result_.status = LineRead::kTooManyLines;
        return false;
      }
      lines_.resize(lines_.size() + blanks_);
      blanks_ = 0;
      lines_.push_back(std::move(line_));
    }
    line_.clear();
    any_ = false;
    return true;
  }

  const size_t maxLines_;
  const LineRules rules_;
  LineRead& result_;
  std::vector<std::string> lines_;
  std::string line_;
  size_t blanks_ = 0;     // blank lines not yet followed by a line with text
  bool any_ = false;      // a byte of the current line was seen
  bool afterCr_ = false;  // the last byte ended a line with CR
  bool first_ = true;
  bool done_ = false;  // stopped at the line limit
  bool cut_ = false;   // the current line is long and its rest is not kept
};

}  // namespace

LineRead ReadLines(const wxString& path, size_t maxLines, std::vector<wxString>* out,
                   LineRules rules) {
  LineRead result;
  const wxCharBuffer name = path.fn_str();
  // Opened without waiting: the open of a FIFO would otherwise block until a
  // writer comes. Only a regular file is read; a folder opens and is refused
  // by its first read.
  const int fd = name.data() ? ::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    result.status = LineRead::kNotOpened;
    result.error = name.data() ? errno : ENOENT;
    return result;
  }
  struct stat st;
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    result.status = LineRead::kNotOpened;
    result.error = examined ? 0 : errno;
    if (examined) result.kind = KindOf(st.st_mode);
    ::close(fd);
    return result;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    result.status = LineRead::kNotOpened;
    result.error = errno;
    ::close(fd);
    return result;
  }
  LineCollector lines(maxLines, rules, result);
  char buffer[65536];
  size_t n = 0;
  while (result.status == LineRead::kRead && !lines.Done() &&
         (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    lines.Take(buffer, n);
  const bool readError = std::ferror(f) != 0;
  const int readErrno = errno;  // a folder opens, and its first read fails (EISDIR)
  std::fclose(f);
  if (result.status != LineRead::kRead) return result;
  if (readError) {
    result.status = LineRead::kNotOpened;
    result.error = readErrno;
    return result;
  }
  lines.End();
  if (result.status != LineRead::kRead) return result;
  lines.Give(out);
  return result;
}

wxString ReasonText(const LineRead& read) {
  if (read.kind) return ": it is " + wxString(read.kind) + ", not a regular file";
  if (read.error == 0) return wxString();
  return ": " + wxString(std::strerror(read.error));
}

wxString OpenFailure(const wxString& path, int error) {
  wxString text;
  if (!wxFileName(path).IsAbsolute()) text << " in the folder " << wxGetCwd();
  text << ": " << (error ? wxString(std::strerror(error)) : wxString("it cannot be read"));
  return text;
}

wxString OpenFailure(const wxString& path, const LineRead& read) {
  if (!read.kind) return OpenFailure(path, read.error);
  wxString text;
  if (!wxFileName(path).IsAbsolute()) text << " in the folder " << wxGetCwd();
  return text + ReasonText(read);
}

namespace {

// The box about a file whose lines could not be read; none when they were.
std::optional<wxString> LinesFailure(const wxString& path, const ReaderSpec& layout,
                                     const LineRead& read) {
  switch (read.status) {
    case LineRead::kNotOpened:
      return layout.openBox + OpenFailure(path, read);
    case LineRead::kTooManyLines:
      return layout.tooManyLinesBox;
    case LineRead::kLineTooLong:
      return wxString::Format("ERROR: line %zu of ", read.line) + path +
             wxString::Format(
                 " is longer than %zu characters, more than any row or header "
                 "line of a data file can be",
                 kMaxLineLength);
    case LineRead::kRead:
      break;
  }
  return std::nullopt;
}

// The header rule on line 1: a line that is empty or does not begin with a
// number is the header line, its names go into t and the data rows start at
// the next line (first is 1). A line that holds a number beside its words is
// refused: more likely a data row with a mistyped value than a header line
// of names, and read as a header it would make a point fewer without a
// word. The box about a refused line 1, else none.
std::optional<wxString> ReadHeader(const wxString& path, const wxString& line, Table& t,
                                   size_t& first) {
  const std::vector<wxString> head = Tokens(line);
  double v;
  if (!head.empty() && ParseNumber(head[0], &v)) return std::nullopt;
  if (!head.empty() && LooksNumeric(head[0]))
    return "there is a non-float value on line 1 of " + path + OverflowNote(head[0]);
  if (!head.empty() && IsNonFiniteWord(head[0]))
    return "line 1 of " + path + " holds the value \"" + head[0] +
           "\": every value must be a finite number";
  for (const wxString& token : head)
    if (ParseNumber(token, &v) || IsDecimalSyntax(token))
      return "line 1 of " + path + ", \"" + line + "\", holds the number " + token +
             " beside text: a header line holds names only, and a data row numbers only "
             "(is a value of the first row mistyped?)";
  first = 1;
  t.names = head;
  t.hasHeader = true;
  t.header = line;
  return std::nullopt;
}

// The first data row, on line first + 1, which fixes the column count, into
// row. The box about a refused row, else none.
std::optional<wxString> ReadFirstRow(const wxString& path, const ReaderSpec& layout,
                                     const wxString& line, size_t first, std::vector<double>& row) {
  const std::vector<wxString> tokens = Tokens(line);
  for (size_t j = 0; j < tokens.size(); ++j) {
    if (layout.family == Family::kInputs && j == static_cast<size_t>(kMaxInputs))
      return wxString("ERROR: exceeded maximum number of inputs");
    double v;
    if (!ParseNumber(tokens[j], &v))
      return layout.firstRowLog + " on line " + Num(static_cast<int>(first) + 1) +
             (layout.firstRowLog.Contains(path) ? wxString() : " of " + path) +
             OverflowNote(tokens[j]);
    row.push_back(v);
  }
  return std::nullopt;
}

// A later row of the input family, line n: exactly C values, appended to
// values. The box about a refused row, else none; of is " of " and the path.
std::optional<wxString> ReadInputRow(const std::vector<wxString>& tokens, int n, int C,
                                     const wxString& of, std::vector<double>& values) {
  const int k = static_cast<int>(tokens.size());
  for (int j = 0; j < k; ++j) {
    if (j >= C) return "ERROR: line " + Num(n) + of + " has more than " + Num(C) + " columns";
    double v;
    if (!ParseNumber(tokens[j], &v))
      return "there is a non-float value on line " + Num(n) + of + OverflowNote(tokens[j]);
    values.push_back(v);
  }
  if (k < C)
    return "ERROR: line " + Num(n) + of + " has " + Num(k) + " columns. Should be " + Num(C);
  return std::nullopt;
}

// A later row of the output family, line n: its first C values, appended to
// values; values beyond the column count are ignored.
std::optional<wxString> ReadOutputRow(const ReaderSpec& layout, const std::vector<wxString>& tokens,
                                      int n, int C, const wxString& of,
                                      std::vector<double>& values) {
  for (int j = 0; j < C; ++j) {
    double v;
    if (j >= static_cast<int>(tokens.size()))
      return layout.notReadBox + ": line " + Num(n) + of + " has " + Num(j) +
             " columns. Should be " + Num(C);
    if (!ParseNumber(tokens[j], &v))
      return layout.notReadBox + ": there is a non-float value on line " + Num(n) + of +
             OverflowNote(tokens[j]);
    values.push_back(v);
  }
  return std::nullopt;
}

// Widens t's column ranges by the row v.
void WidenRanges(const double* v, Table& t) {
  for (int j = 0; j < t.columns; ++j) {
    if (v[j] > t.max[j])
      t.max[j] = v[j];
    else if (v[j] < t.min[j])
      t.min[j] = v[j];
  }
}

}  // namespace

int ReadTable(const wxString& path, const ReaderSpec& layout, Table* table) {
  // Every failure is one box, which names the file (and the line, where
  // there is one).
  auto fail = [&path](const wxString& text) {
    Show().MessageBox(text.Contains(path) ? text : text + " (file " + path + ")");
    return 0;
  };
  // The whole file as lines, ISO-8859-1, lines ending in LF, CR LF or CR;
  // blank lines at the end are no rows.
  std::vector<wxString> lines;
  const LineRead read = ReadLines(path, static_cast<size_t>(layout.maxLines), &lines);
  if (const auto box = LinesFailure(path, layout, read)) return fail(*box);
  if (lines.empty()) return fail(layout.emptyBox);

  Table t;
  size_t first = 0;  // index of the first data row
  if (const auto box = ReadHeader(path, lines[0], t, first)) return fail(*box);
  const int N = static_cast<int>(lines.size() - first);
  // A header line alone holds no data row: the file has no points, however
  // many names the line holds.
  if (N == 0 && !t.names.empty())
    return fail(layout.emptyBox + ": line 1 of " + path +
                " is a header line and no data row follows it");
  if (N == 0) return fail(layout.emptyBox);
  if (static_cast<int>(t.names.size()) > layout.maxNames) return fail(layout.headerLimitLog);
  // A first data row that begins with a word is read as a header line
  // too: say so, so that a point fewer is never silent.
  if (t.hasHeader)
    Show().LogLine("line 1 of " + path + ", \"" + lines[0] +
                   "\", is read as a header line: the points start at line 2");

  std::vector<double> row;
  if (const auto box = ReadFirstRow(path, layout, lines[first], first, row)) return fail(*box);
  const int C = static_cast<int>(row.size());

  // Column tests, then the point limit.
  if (!layout.columnTests(C)) return 0;
  if (N > layout.maxPoints) return fail(layout.tooManyPointsBox);

  // Values and ranges start with the first row.
  t.points = N;
  t.columns = C;
  t.values.reserve(static_cast<size_t>(N) * C);
  t.values.insert(t.values.end(), row.begin(), row.end());
  t.min = row;
  t.max = row;

  // The later rows, one per line; rows are named by their line in the file,
  // a header line counted.
  const wxString of = " of " + path;
  for (int r = 1; r < N; ++r) {
    const std::vector<wxString> tokens = Tokens(lines[first + r]);
    const int n = static_cast<int>(first) + r + 1;
    const auto box = layout.family == Family::kInputs
                         ? ReadInputRow(tokens, n, C, of, t.values)
                         : ReadOutputRow(layout, tokens, n, C, of, t.values);
    if (box) return fail(*box);
    WidenRanges(&t.values[static_cast<size_t>(r) * C], t);
  }

  // Every row passed: only now is the file said to be opened.
  Show().LogLine(layout.successLog(N, C));
  *table = std::move(t);
  return N;
}

ReaderSpec InputsLayout(const wxString& what, int maxPoints, int maxNames) {
  ReaderSpec layout;
  layout.family = Family::kInputs;
  layout.maxLines = maxPoints + 1;
  layout.maxPoints = maxPoints;
  layout.maxNames = maxNames;
  layout.tooManyLinesBox = wxString::Format(
      "ERROR: %s has too many lines. Should not exceed header line + %d points", what, maxPoints);
  layout.emptyBox = "ERROR: " + what + " has no points";
  layout.tooManyPointsBox =
      wxString::Format("ERROR: %s has too many points. Should not exceed %d", what, maxPoints);
  layout.firstRowLog = "Error converting text entry to a value";
  return layout;
}

ReaderSpec OutputsLayout(const wxString& points, int maxPoints, int maxNames) {
  ReaderSpec layout;
  layout.family = Family::kOutputs;
  layout.maxLines = maxPoints + 1;
  layout.maxPoints = maxPoints;
  layout.maxNames = maxNames;
  layout.tooManyLinesBox = wxString::Format(
      "ERROR: exceeded maximum %s. Should not exceed header line + %d points", points, maxPoints);
  layout.tooManyPointsBox = layout.tooManyLinesBox;
  return layout;
}

}  // namespace yol::datafile

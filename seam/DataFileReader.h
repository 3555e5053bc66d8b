// The reading steps shared by the five data-file readers (code inputs, code
// outputs, field inputs, field outputs, prediction inputs).
//
// File format: 8-bit text (ISO-8859-1), lines ending in LF, CR LF or CR, a
// leading UTF-8 byte-order mark skipped, blank lines at the end ignored;
// values separated by runs of blanks, tabs, CRs and LFs; every value a plain
// decimal number read with a point whatever the locale. An optional header
// line comes first: the first line is a header when it is empty or when its
// first value is not a number. The first data row fixes the column count.
//
// The readers fall in two families that differ in their row tests and in how
// they number rows in messages: the input family (code inputs, prediction
// inputs, field inputs) and the output family (code outputs, field outputs).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace yol::datafile {

// True when token is wholly a decimal floating-point number (optional sign,
// digits with an optional decimal point, optional exponent) whose value is
// finite; the value is read in the C locale. "nan", "inf", hexadecimal forms,
// a decimal comma and values that overflow are not numbers.
bool ParseNumber(const wxString& token, double* value);

// The values of one line: separated by runs of blanks, tabs, CRs and LFs.
std::vector<wxString> Tokens(const wxString& line);

// The longest line a data file may hold. No valid row comes near it (at most
// 33 values, each a plain number), nor does a header line of names; a longer
// line is refused as it is read, so that a huge file without line ends is
// never held whole.
constexpr size_t kMaxLineLength = 65536;

// What reading a file's lines gave.
struct LineRead {
  enum Status { kRead, kNotOpened, kTooManyLines, kLineTooLong } status = kRead;
  size_t line = 0;  // kLineTooLong: the 1-based number of the long line
  int error = 0;    // kNotOpened: the system's error number (errno)
  // kNotOpened: what the file is when it is not a regular file ("a FIFO");
  // it is not read, and its open never waits for a writer.
  const char* kind = nullptr;
  // With LineRules::keepLongLines: the 1-based number of the first line cut
  // at kMaxLineLength (its first kMaxLineLength characters are kept), or 0.
  size_t longLine = 0;
};

// The system's reason for a file that could not be read, as the boxes end
// with it: ": No such file or directory", ": it is a FIFO, not a regular
// file"; empty without an error number.
wxString ReasonText(const LineRead& read);

// Where a file that could not be opened was looked for and why it was not
// opened: " in the folder F" for a relative name (F the current folder),
// then ": " and the system's reason for error.
wxString OpenFailure(const wxString& path, int error);
// The same for what ReadLines gave, also for a file that is not a regular one.
wxString OpenFailure(const wxString& path, const LineRead& read);

// How ReadLines treats the end of a file and its line limit.
struct LineRules {
  bool dropTrailingBlanks = true;  // blank lines after the last line with text are no lines
  bool stopAtLimit = false;        // more than maxLines lines: the first maxLines, not a refusal
  // A line longer than kMaxLineLength is cut there and noted in
  // LineRead::longLine, not a refusal: for a reader that reads only some of
  // the lines and refuses a long one only when it reads it.
  bool keepLongLines = false;
};

// The lines of path, ISO-8859-1, each ending in LF, CR LF or CR (the last
// may end with the file), a leading UTF-8 byte-order mark skipped. Blank
// lines (blanks and tabs only) after the last line with text are dropped,
// except a blank first line, unless rules say otherwise. Stops as soon as
// more than maxLines lines or a line longer than kMaxLineLength is found;
// out is set only on kRead.
LineRead ReadLines(const wxString& path, size_t maxLines, std::vector<wxString>* out,
                   LineRules rules = LineRules());

enum class Family { kInputs, kOutputs };

// What makes one reader of the family: limits, column tests and messages.
struct ReaderSpec {
  Family family = Family::kInputs;
  int maxLines = 0;   // lines at most, a header line included
  int maxPoints = 0;  // data rows at most
  int maxNames = 0;   // header names at most
  // Boxes.
  wxString openBox;
  wxString tooManyLinesBox;
  wxString emptyBox;
  wxString tooManyPointsBox;
  // Log lines.
  wxString headerLimitLog;
  wxString firstRowLog;
  // The column tests after the first data row, in their order: each shows its
  // own box and returns false when the count C is refused.
  std::function<bool(int columns)> columnTests;
  std::function<wxString(int points, int columns)> successLog;
  // Output family: what the box about a short or bad row begins with.
  wxString notReadBox;
};

// The layout of an input-family reader of the file that what names ("code
// input file"): at most maxPoints data rows after a header line and maxNames
// header names, with the family's boxes about too many lines ("ERROR: what
// has too many lines. Should not exceed header line + maxPoints points"),
// too many points and no points, and its log line about a first row that is
// not read. The caller adds the open box, the header limit, the column tests
// and the success line.
ReaderSpec InputsLayout(const wxString& what, int maxPoints, int maxNames);
// The layout of an output-family reader with at most maxPoints data rows
// after a header line and maxNames names: too many lines and too many
// points give the same box ("ERROR: exceeded maximum points. Should not
// exceed header line + maxPoints points", points naming them). The caller
// adds the other boxes and lines, the column tests and the success line.
ReaderSpec OutputsLayout(const wxString& points, int maxPoints, int maxNames);

// What a successful read gives: N rows of C values, row-major, the column
// ranges and the header names (at most maxNames).
struct Table {
  int points = 0;
  int columns = 0;
  std::vector<double> values;
  std::vector<double> min;
  std::vector<double> max;
  std::vector<wxString> names;
  // The header line as read, when the file has one (it may be empty).
  bool hasHeader = false;
  wxString header;
};

// Reads path into table by the shared steps; returns the number of points,
// or 0 after one box that names the file (and the line, where there is one).
// The success line is logged only for a file whose every row was read. The
// table is filled only on success.
int ReadTable(const wxString& path, const ReaderSpec& layout, Table* table);

}  // namespace yol::datafile

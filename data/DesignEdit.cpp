/*
 * Carries out the design window's edits on a CodeInputData. Column rescaling and rounding change
 * points in place and then overwrite the recorded min and max. The text helpers format cells and
 * test typed numbers. CurrentRange scans the column itself, so values edited in the table count.
 * ParseEditedValue uses the data-file number rule, so an edited value is one a read accepts.
 * ParseRanges and RangesProblem apply the same test: one returns the values, the other the first
 * failing row's message.
 */
#include "data/DesignEdit.h"

#include "data/CodeInputData.h"
#include "seam/DataFileReader.h"
#include "seam/Display.h"

#include <charconv>
#include <cmath>

namespace yol {
namespace {

// Every column edit needs points, min and max allocated and col in [0, dim); otherwise it returns
// false with nothing changed.
bool HasColumn(const CodeInputData& data, int col) {
  return data.points && data.min && data.max && col >= 0 && col < data.dim;
}

// The smallest and largest value of column col (the recorded range when the
// design has no points).
void CurrentRange(const CodeInputData& data, int col, double* lo, double* hi) {
  *lo = data.min[col];
  *hi = data.max[col];
  for (int i = 0; i < data.N; ++i) {
    const double x = data.points[i * data.dim + col];
    // At i == 0 the recorded range is replaced by the first point, so lo and hi are the column's
    // actual extremes; with N = 0 the recorded min and max stay.
    if (i == 0 || x < *lo) *lo = x;
    if (i == 0 || x > *hi) *hi = x;
  }
}

}  // namespace

bool RescaleDesignColumn(CodeInputData& data, int col, double a, double b) {
  if (!HasColumn(data, col)) return false;
  double lo = 0;
  double hi = 0;
  CurrentRange(data, col, &lo, &hi);
  const int n = data.N;
  const int dim = data.dim;
  if (lo != hi) {
    // Example: a column holding 2, 4, 6 rescaled onto [0, 1] gives s = 1 / 4 = 0.25 and values 0,
    // 0.5, 1.
    const double s = (b - a) / (hi - lo);
    for (int i = 0; i < n; ++i) {
      double& x = data.points[i * dim + col];
      x = a + (x - lo) * s;
    }
  } else if (a != b) {
    Show().MessageBox("Cannot rescale a constant column");
    return false;
  } else {
    // A constant column with a == b has every value set to a.
    for (int i = 0; i < n; ++i) data.points[i * dim + col] = a;
  }
  data.min[col] = a;
  data.max[col] = b;
  return true;
}

bool IntegerDesignColumn(CodeInputData& data, int col) {
  if (!HasColumn(data, col)) return false;
  for (int i = 0; i < data.N; ++i) {
    double& x = data.points[i * data.dim + col];
    // floor(x + 0.5): 2.5 gives 3 and -2.5 gives -2.
    x = std::floor(x + 0.5);
  }
  data.min[col] = std::floor(data.min[col] + 0.5);
  data.max[col] = std::floor(data.max[col] + 0.5);
  return true;
}

wxString DesignCellText(double value) {
  // The shortest text that reads back to the value, in fixed notation unless
  // the exponent form is shorter (20, not the 2e+01 of "%.1g").
  // A whole number shows all its digits (2000000, not 2e+06) up to 1e15,
  // beyond which the text would be longer than it helps to read.
  char buf[64];
  // Example: 2000000.0 is whole and prints in fixed form as 2000000; 0.1 is not whole and takes
  // the shortest text that reads back.
  const bool whole = std::fabs(value) < 1e15 && value == std::trunc(value);
  const std::to_chars_result r =
      whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
            : std::to_chars(buf, buf + sizeof buf, value);
  return wxString(buf, r.ptr);
}

bool ParseEditedValue(const wxString& text, double* value) {
  return datafile::ParseNumber(text, value);
}

bool ParseRanges(const std::vector<RangeTexts>& rows, bool strict, std::vector<double>* mins,
                 std::vector<double>* maxs) {
  std::vector<double> lo(rows.size());
  std::vector<double> hi(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!ParseEditedValue(rows[i].min, &lo[i]) || !ParseEditedValue(rows[i].max, &hi[i]))
      return false;
    // Strict rejects a row with min = max = 1, which the loose test accepts; mins and maxs are
    // assigned only after every row passes.
    if (strict ? !(hi[i] > lo[i]) : !(hi[i] >= lo[i])) return false;
  }
  *mins = std::move(lo);
  *maxs = std::move(hi);
  return true;
}

wxString RangesProblem(const std::vector<RangeTexts>& rows, bool strict,
                       const std::function<wxString(size_t)>& row) {
  for (size_t i = 0; i < rows.size(); ++i) {
    double lo = 0, hi = 0;
    if (!ParseEditedValue(rows[i].min, &lo))
      return row(i) + ": the minimum \"" + rows[i].min + "\" is not a number";
    if (!ParseEditedValue(rows[i].max, &hi))
      return row(i) + ": the maximum \"" + rows[i].max + "\" is not a number";
    // The checks run in the same order as ParseRanges, so this reports the first row it rejects,
    // quoting the texts as typed.
    if (strict && !(hi > lo))
      return row(i) + ": the maximum " + rows[i].max + " is not above the minimum " + rows[i].min +
             "; the maximum must be greater than the minimum";
    if (!strict && !(hi >= lo))
      return row(i) + ": the minimum " + rows[i].min + " is above the maximum " + rows[i].max +
             "; the maximum must be at least the minimum";
  }
  return wxString();
}

}  // namespace yol

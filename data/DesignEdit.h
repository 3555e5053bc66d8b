// Edits of a code input design as the design window makes them: column
// transformations, the cell text of a value, and the number test of typed
// values and range fields.
//
// A transformation maps from the column's current minimum and maximum, so a
// value edited in the table is taken into account; the recorded range (the
// min and max that CodeInputData keeps) follows each transformation.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

namespace yol {

class CodeInputData;

// Maps column col from its current range [lo, hi] (the smallest and largest
// value in it) onto [a, b]: every value x becomes a + (x - lo) * (b - a) /
// (hi - lo), and the recorded range becomes [a, b]. A constant column
// (lo == hi) can only be set to a single value
// (a == b); for a != b the box "Cannot rescale a constant column" is shown and
// nothing changes. Returns whether the column changed (false also for a column
// outside the design).
bool RescaleDesignColumn(CodeInputData& data, int col, double a, double b);

// Rounds every value of column col and its recorded range to floor(x + 0.5)
// (halves round up). Returns false for a column outside the design.
bool IntegerDesignColumn(CodeInputData& data, int col);

// The text a table cell shows for a value: the digits it has (the shortest
// text that reads back to it, fixed unless the exponent form is shorter), so
// that no digit is lost or made up.
wxString DesignCellText(double value);

// The value of a typed text: true only when the text is wholly a finite
// decimal number (what the data-file readers accept), so that whatever is
// stored can be written and read back.
bool ParseEditedValue(const wxString& text, double* value);

// Minimum and maximum texts of ranges dialog rows.
struct RangeTexts {
  wxString min;
  wxString max;
};

// True when every row's minimum and maximum are numbers and each maximum is
// at least its minimum (strict: strictly greater); mins and maxs then hold the
// values.
bool ParseRanges(const std::vector<RangeTexts>& rows, bool strict, std::vector<double>* mins,
                 std::vector<double>* maxs);
// Why the rows fail that rule: the first failing row as row(i) names it, its
// text and the rule ("column 2: the minimum \"abc\" is not a number"); empty
// when they pass.
wxString RangesProblem(const std::vector<RangeTexts>& rows, bool strict,
                       const std::function<wxString(size_t)>& row);

}  // namespace yol

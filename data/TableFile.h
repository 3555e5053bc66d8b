// The one shape of the data sets' writers: a table of numbers written to a
// text file, the earlier file replaced only once the new one is complete,
// with the writer's own message box when the file cannot be opened or
// written.
#pragma once

#include <wx/string.h>

#include <functional>

namespace yol {

// What one writer says when it fails.
struct TableMessages {
  wxString notOpened;   // the box, followed by ": " and the system's reason, when the file
                        // cannot be opened
  wxString notWritten;  // the same when a write fails
};

// Writes path: headLine (when not null) as one line in ISO-8859-1, then one
// line per row of cols values, each value "%lf " (its shortest exact form
// where "%lf" would lose it) and the line ended by "\n". row(i) points at the
// first value of row i. False, after the box of messages, when the file
// cannot be opened or written; the earlier file then stays as it was.
bool WriteTable(const wxString& path, const wxString* headLine, int rows, int cols,
                const std::function<const double*(int)>& row, const TableMessages& messages);

// The same for rows stored one after another in values.
bool WriteTable(const wxString& path, const wxString* headLine, const double* values, int rows,
                int cols, const TableMessages& messages);

}  // namespace yol

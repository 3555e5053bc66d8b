#include "data/TableFile.h"

#include "seam/TextWriter.h"
#include "numerics/format.h"
#include "seam/Display.h"

namespace yol {

bool WriteTable(const wxString& path, const wxString* headLine, int rows, int cols,
                const std::function<const double*(int)>& row, const TableMessages& messages) {
  TextWriter out(path, TextWriter::Mode::Replace);
  if (!out.IsOpen()) {
    // A read-only file is not replaced, and the box says why.
    Show().MessageBox((out.ReadOnly() ? messages.notWritten : messages.notOpened) + ": " +
                      out.Reason());
    return false;
  }
  if (headLine) out.PutLine(*headLine);
  const NumberFormat format("%lf ");
  std::string line;
  for (int i = 0; i < rows; ++i) {
    const double* values = row(i);
    line.clear();
    for (int k = 0; k < cols; ++k) format.AppendExact(values[k], line);
    line += '\n';
    out.Put(line);
  }
  if (!out.Close()) {
    Show().MessageBox(messages.notWritten + ": " + out.Reason());
    return false;
  }
  return true;
}

bool WriteTable(const wxString& path, const wxString* headLine, const double* values, int rows,
                int cols, const TableMessages& messages) {
  return WriteTable(
      path, headLine, rows, cols,
      [values, cols](int i) { return values + static_cast<long long>(i) * cols; }, messages);
}

}  // namespace yol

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
    Show().MessageBox(out.ReadOnly() ? messages.notWritten + ": " + out.Reason()
                                     : messages.notOpened);
    return false;
  }
  if (headLine) out.PutLine(*headLine);
  for (int i = 0; i < rows; ++i) {
    const double* values = row(i);
    for (int k = 0; k < cols; ++k) out.Put(FormatExact(values[k], "%lf "));
    out.Put("\n");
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

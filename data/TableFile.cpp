#include "data/TableFile.h"

#include "seam/TextWriter.h"
#include "numerics/format.h"
#include "seam/Display.h"

#include <algorithm>
#include <string>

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
  // The whole text in one buffer and one write (a very large table in
  // pieces of a few megabytes).
  constexpr size_t kPiece = size_t{1} << 23;
  std::string text;
  text.reserve(std::min(kPiece, static_cast<size_t>(rows > 0 ? rows : 0) *
                                    (static_cast<size_t>(cols > 0 ? cols : 0) * 24 + 1)) +
               64);
  for (int i = 0; i < rows; ++i) {
    const double* values = row(i);
    for (int k = 0; k < cols; ++k) format.AppendExact(values[k], text);
    text += '\n';
    if (text.size() >= kPiece) {
      out.Put(text);
      text.clear();
    }
  }
  out.Put(text);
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

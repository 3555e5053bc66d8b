// A result file of the analysis run, written through a checked TextWriter.
// A file that cannot be opened or written is a failure of the run: one box
// naming the file and the system's reason, and the run stops (RunStop). A
// value that is not finite is written as the C library prints it, and the
// close shows a box naming the quantity and the file, and stops the run too:
// a result file never holds nan or inf without the user being told.
#pragma once

#include "data/TextWriter.h"

#include <memory>
#include <string>

namespace yol {

class ResultFile {
 public:
  // quantity names what the file holds, as the box about a value that is
  // not finite says it ("cross-validation means").
  ResultFile(const wxString& path, const wxString& quantity, bool append = false);
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // False after the box about the open; nothing is then written.
  bool IsOpen() const { return out_ && out_->IsOpen(); }
  void Put(const std::string& text) {
    if (out_) out_->Put(text);
  }
  // value in format (at least six significant digits, numerics/format.h).
  void PutValue(double value, const char* format);
  // Values already formatted by FormatResult(s); each "nan" or "inf" in the
  // text counts as a value that is not finite.
  void PutFormatted(const std::string& text);
  // True when every byte reached the file and every value was finite; else
  // false after its box (one per file).
  bool Close();

 private:
  std::unique_ptr<TextWriter> out_;  // none after a stop of the run
  wxString quantity_;
  bool closed_ = false;
  bool ok_ = true;
  long long nonfinite_ = 0;
};

// The box for a file that cannot be written; the run stops.
void ResultWriteFailed(const wxString& path, const wxString& reason);

}  // namespace yol

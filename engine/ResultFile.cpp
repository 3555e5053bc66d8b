/*
 * Writes one result file through a TextWriter and turns each failure into a message box followed
 * by a run stop. An open failure is handled in the constructor. At Close, a failed write or any
 * non-finite value written is handled. The non-finite count grows through PutValue and
 * PutFormatted until Close reads it.
 */
#include "engine/ResultFile.h"

#include "engine/RunStop.h"
#include "numerics/format.h"
#include "seam/Display.h"

#include <cmath>

namespace yol {

void ResultWriteFailed(const wxString& path, const wxString& reason) {
  wxString box = "cannot write result file " + path;
  if (!reason.empty()) box << ": " << reason;
  Show().MessageBox(box);
  StopRun();
}

ResultFile::ResultFile(const wxString& path, const wxString& quantity, bool append)
    : quantity_(quantity) {
  // After a stop nothing more is written, and no further box is shown.
  if (RunStopped()) {
    closed_ = true;
    ok_ = false;
    return;
  }
  out_ = std::make_unique<TextWriter>(path, append ? TextWriter::Mode::Append
                                                   : TextWriter::Mode::Create);
  if (!out_->IsOpen()) {
    closed_ = true;
    ok_ = false;
    Show().MessageBox("cannot open file " + path);
    StopRun();
  }
}

ResultFile::~ResultFile() { Close(); }

void ResultFile::PutValue(double value, const char* format) {
  if (!std::isfinite(value)) ++nonfinite_;
  if (out_) out_->Put(FormatResult(value, format));
}

void ResultFile::PutFormatted(const std::string& text) {
  // Each occurrence of either word counts once. The search resumes three characters on, past the
  // word just found, so "nan nan" counts 2.
  for (const char* word : {"nan", "inf"})
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 3))
      ++nonfinite_;
  Put(text);
}

bool ResultFile::Close() {
  // A repeated Close, such as the destructor's after an explicit one, returns the first result
  // with no second box. It also never reaches the null out_ that a stopped run leaves.
  if (closed_) return ok_;
  closed_ = true;
  if (!out_->Close()) {
    ResultWriteFailed(out_->Path(), out_->Reason());
    ok_ = false;
  } else if (nonfinite_ > 0) {
    Show().MessageBox(wxString::Format("%s: %lld value(s) are not finite numbers (nan or inf) "
                                       "in the result file ",
                                       quantity_, nonfinite_) +
                      out_->Path());
    StopRun();
    ok_ = false;
  }
  return ok_;
}

}  // namespace yol

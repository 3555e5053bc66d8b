#include "engine/results/ResultFile.h"

#include "engine/services/RunStop.h"
#include "numerics/format.h"
#include "seam/Display.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace yol {

void ResultWriteFailed(const wxString& path, const wxString& reason) {
  wxString box = "cannot write result file " + path;
  if (!reason.empty()) box << ": " << reason;
  Show().MessageBox(box);
  StopRun();
}

ResultFile::ResultFile(const wxString& path, const wxString& quantity, Part part,
                       ResultSeries* series)
    : quantity_(quantity) {
  // After a stop nothing more is written, and no further box is shown.
  if (RunStopped()) {
    closed_ = true;
    ok_ = false;
    return;
  }
  if (series && part != Part::kWhole) {
    out_ = series->Writer(path, part == Part::kFirst);
  } else {
    own_ = std::make_unique<TextWriter>(
        path, part == Part::kNext ? TextWriter::Mode::Append : TextWriter::Mode::Replace);
    out_ = own_.get();
  }
  if (!out_->IsOpen()) {
    closed_ = true;
    ok_ = false;
    // A read-only file is the user's: it is said so, not replaced. Else the
    // system's reason follows the name ("No such file or directory").
    if (out_->ReadOnly()) {
      ResultWriteFailed(path, out_->Reason());
    } else {
      Show().MessageBox(OpenFailedBox(path, out_->Reason()));
      StopRun();
    }
  }
}

ResultFile::~ResultFile() { Close(); }

void ResultFile::PutValue(double value, const char* format) {
  if (!std::isfinite(value)) ++nonfinite_;
  if (!out_) return;
  if (!format_ || formatText_ != format) {
    formatText_ = format;
    format_.emplace(format);
  }
  format_->AppendResult(value, buffer_);
  if (buffer_.size() >= kBufferLimit) Drain();
}

void ResultFile::Drain() {
  if (out_ && !buffer_.empty()) out_->Put(buffer_);
  buffer_.clear();
}

void ResultFile::PutFormatted(const std::string& text) {
  for (const char* word : {"nan", "inf"})
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 3))
      ++nonfinite_;
  Put(text);
}

bool ResultFile::Close() {
  if (closed_) return ok_;
  closed_ = true;
  Drain();
  std::string().swap(buffer_);
  // A series part is pushed to its temporary; the commit renames it.
  if (!(own_ ? own_->Close() : out_->Flush())) {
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

TextWriter* ResultSeries::Writer(const wxString& path, bool first) {
  for (Series& s : staged_)
    if (s.path == path && !first) return s.out.get();
  auto out = std::make_unique<TextWriter>(path, TextWriter::Mode::Replace);
  TextWriter* writer = out.get();
  if (!first) {
    std::ifstream in(static_cast<const char*>(path.fn_str()), std::ios::binary);
    std::ostringstream earlier;
    earlier << in.rdbuf();
    writer->Put(earlier.str());
  }
  for (Series& s : staged_)
    if (s.path == path) {
      s.out->Abandon();
      s.out = std::move(out);
      return writer;
    }
  staged_.push_back({path, std::move(out)});
  return writer;
}

bool ResultSeries::Commit() {
  if (RunStopped()) {
    Discard();
    return false;
  }
  bool ok = true;
  for (Series& s : staged_) {
    if (!ok) {
      s.out->Abandon();
    } else if (!s.out->Close()) {
      ResultWriteFailed(s.path, s.out->Reason());
      ok = false;
    }
  }
  staged_.clear();
  return ok;
}

void ResultSeries::Discard() {
  for (Series& s : staged_) s.out->Abandon();
  staged_.clear();
}

bool WriteColumn(const wxString& path, const std::vector<double>& values, const wxString& quantity,
                 const char* format) {
  ResultFile file(path, quantity);
  if (!file.IsOpen()) return false;
  for (double v : values) file.PutValue(v, format);
  return file.Close();
}

}  // namespace yol

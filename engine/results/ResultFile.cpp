#include "engine/results/ResultFile.h"

#include "engine/services/RunStop.h"
#include "numerics/format.h"
#include "seam/Display.h"
#include "seam/ProcessState.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace yol {
namespace {

// The open series of the run in progress: each file's temporary, kept open
// from its first part to the commit.
struct Series {
  wxString path;
  std::unique_ptr<TextWriter> out;
};
std::vector<Series> staged;
bool seriesOpen = false;

TextWriter* Staged(const wxString& path) {
  for (Series& s : staged)
    if (s.path == path) return s.out.get();
  return nullptr;
}

void ResetSeries() {
  DiscardResultSeries();
  seriesOpen = false;
}
StateResetRegistration reg(&ResetSeries);

}  // namespace

void ResultWriteFailed(const wxString& path, const wxString& reason) {
  wxString box = "cannot write result file " + path;
  if (!reason.empty()) box << ": " << reason;
  Show().MessageBox(box);
  StopRun();
}

ResultFile::ResultFile(const wxString& path, const wxString& quantity, Part part)
    : quantity_(quantity) {
  // After a stop nothing more is written, and no further box is shown.
  if (RunStopped()) {
    closed_ = true;
    ok_ = false;
    return;
  }
  if (seriesOpen && part != Part::kWhole) {
    out_ = Staged(path);
    if (part == Part::kFirst || !out_) {
      // A first part starts the series afresh: an earlier temporary of the
      // same file is dropped. A later part without one carries on from the
      // file as it is.
      const bool carryOn = part == Part::kNext;
      auto out = std::make_unique<TextWriter>(path, TextWriter::Mode::Replace);
      out_ = out.get();
      if (carryOn) {
        std::ifstream in(static_cast<const char*>(path.fn_str()), std::ios::binary);
        std::ostringstream earlier;
        earlier << in.rdbuf();
        out_->Put(earlier.str());
      }
      bool replaced = false;
      for (Series& s : staged)
        if (s.path == path) {
          s.out->Abandon();
          s.out = std::move(out);
          replaced = true;
        }
      if (!replaced) staged.push_back({path, std::move(out)});
    }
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

ResultSeries::ResultSeries() {
  DiscardResultSeries();
  seriesOpen = true;
}

ResultSeries::~ResultSeries() {
  DiscardResultSeries();
  seriesOpen = false;
}

bool CommitResultSeries() {
  if (RunStopped()) {
    DiscardResultSeries();
    return false;
  }
  bool ok = true;
  for (Series& s : staged) {
    if (!ok) {
      s.out->Abandon();
    } else if (!s.out->Close()) {
      ResultWriteFailed(s.path, s.out->Reason());
      ok = false;
    }
  }
  staged.clear();
  return ok;
}

void DiscardResultSeries() {
  for (Series& s : staged) s.out->Abandon();
  staged.clear();
}

bool WriteColumn(const wxString& path, const std::vector<double>& values, const wxString& quantity,
                 const char* format) {
  ResultFile file(path, quantity);
  if (!file.IsOpen()) return false;
  for (double v : values) file.PutValue(v, format);
  return file.Close();
}

}  // namespace yol

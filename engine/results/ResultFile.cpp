#include "engine/results/ResultFile.h"

#include "engine/services/RunStop.h"
#include "engine/services/ServedParallel.h"
#include "numerics/format.h"
#include "seam/Display.h"

#include <wx/thread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

namespace yol {
namespace {

// Runs work on a thread of its own while the window's thread goes on
// serving the windows with paced yields (where no thread can be had, and
// off the window's thread, work runs here). A Cancel seen meanwhile stops
// the run, but the work is always done: it finishes a file.
void Served(const std::function<void()>& work) {
  if (!wxThread::IsMain()) {
    work();
    return;
  }
  YieldPace pace;
  ServedParallelFor(
      1, [&work](int, int) { work(); },
      [&pace] {
        pace.YieldOrStop();
        return false;
      },
      kPacedYieldInterval, 1);
}

// The sync to the disk of a complete file, which may take a while on a busy
// disk, waited for with the window served; the close that follows then has
// nothing left to sync. A failure is kept by the writer for its close.
void ServedSync(TextWriter& out) {
  Served([&out] { out.Sync(); });
}

}  // namespace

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
  if (own_) ServedSync(*own_);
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
    } else if (ServedSync(*s.out), !s.out->Close()) {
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

namespace yol {

int WriteMatrix(const wxString& path, const Matrix& matrix) {
  TextWriter out(path);
  if (!out.IsOpen()) {
    Show().MessageBox(out.ReadOnly() ? "cannot write result file " + path + ": " + out.Reason()
                                     : OpenFailedBox(path, out.Reason()));
    return 0;
  }
  // Blocks of rows, each formatted into a text of its own on a worker;
  // written in order once all are done.
  const int rows = std::max(matrix.rows, 0), cols = std::max(matrix.cols, 0);
  constexpr int kBlockValues = 1 << 14;
  const int block = std::max(1, kBlockValues / std::max(cols, 1));
  const int nblocks = (rows + block - 1) / block;
  std::vector<std::string> texts(nblocks);
  std::vector<long long> nonfinite(nblocks, 0);
  const NumberFormat format("%lg ");
  YieldPace pace;
  const bool formatted = ServedParallelFor(
      nblocks,
      [&](int b, int) {
        std::string& text = texts[b];
        const int end = std::min(rows, (b + 1) * block);
        text.reserve(static_cast<size_t>(end - b * block) * (static_cast<size_t>(cols) * 24 + 1));
        for (int i = b * block; i < end; ++i) {
          const double* row = matrix.elements.get() + static_cast<size_t>(i) * cols;
          for (int j = 0; j < cols; ++j) {
            if (!std::isfinite(row[j])) ++nonfinite[b];
            format.AppendExact(row[j], text);
          }
          text += '\n';
        }
      },
      wxThread::IsMain() ? ServeCaller([&pace] { return pace.YieldOrStop(); }) : ServeCaller());
  if (!formatted) {
    out.Abandon();  // stopped: the earlier file stays
    return 0;
  }
  long long bad = 0;
  for (int b = 0; b < nblocks; ++b) {
    out.Put(texts[b]);
    std::string().swap(texts[b]);
    bad += nonfinite[b];
  }
  ServedSync(out);
  if (!out.Close()) {
    Show().MessageBox("cannot write result file " + path + ": " + out.Reason());
    return 0;
  }
  if (bad > 0) {
    Show().MessageBox(wxString::Format("the matrix: %lld value(s) are not finite numbers (nan "
                                       "or inf) in the result file ",
                                       bad) +
                      path);
    return 0;
  }
  return 1;
}

}  // namespace yol

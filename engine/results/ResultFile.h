// A result file of the analysis run, written through a checked TextWriter.
// A file that cannot be opened or written is a failure of the run: one box
// naming the file and the system's reason, and the run stops (RunStop). A
// value that is not finite is written as the C library prints it, and the
// close shows a box naming the quantity and the file, and stops the run too:
// a result file never holds nan or inf without the user being told.
//
// Every result file is written into a temporary beside it and renamed over
// it when complete, so a run that is killed or fails leaves each result
// file either as it was or whole, never cut short. A file written in parts
// (one line per realisation) is a series: given a run's ResultSeries, its
// parts go to one temporary that takes the file's place only when the
// series is committed; a series left uncommitted (the run stopped) is
// discarded and the earlier file stays.
#pragma once

#include "numerics/Matrix.h"
#include "numerics/format.h"
#include "seam/TextWriter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yol {

class ResultSeries;

class ResultFile {
 public:
  // kWhole: the whole file, renamed into place by Close. kFirst: the first
  // part of a series, which replaces the file; kNext: a later part, added
  // to its end. The parts go to the temporary of the file in series; without
  // one they are written straight to the file (the first through a
  // temporary, the later ones appended).
  enum class Part { kWhole, kFirst, kNext };

  // quantity names what the file holds, as the box about a value that is
  // not finite says it ("cross-validation means").
  ResultFile(const wxString& path, const wxString& quantity, Part part = Part::kWhole,
             ResultSeries* series = nullptr);
  // append: a later part of a series (kNext), else the whole file.
  ResultFile(const wxString& path, const wxString& quantity, bool append)
      : ResultFile(path, quantity, append ? Part::kNext : Part::kWhole) {}
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // False after the box about the open; nothing is then written.
  bool IsOpen() const { return out_ && out_->IsOpen(); }
  // The text goes to one growing buffer, written to the file in large
  // pieces (a file of usual size in one write, at its close).
  void Put(const std::string& text) {
    if (!out_) return;
    buffer_ += text;
    if (buffer_.size() >= kBufferLimit) Drain();
  }
  // value in format (at least six significant digits, numerics/format.h);
  // the format is read once for the values that follow in the same format.
  void PutValue(double value, const char* format);
  // Values already formatted by FormatResult(s); each "nan" or "inf" in the
  // text counts as a value that is not finite.
  void PutFormatted(const std::string& text);
  // True when every byte reached the file (for a series part: its
  // temporary) and every value was finite; else false after its box (one
  // per file).
  bool Close();

 private:
  // Hands the buffer to the writer.
  void Drain();

  static constexpr size_t kBufferLimit = size_t{1} << 23;
  std::unique_ptr<TextWriter> own_;  // a file of its own; none for a series part
  TextWriter* out_ = nullptr;        // none after a stop of the run
  wxString quantity_;
  bool closed_ = false;
  bool ok_ = true;
  long long nonfinite_ = 0;
  std::string buffer_;                  // text not yet handed to out_
  std::string formatText_;              // the format last read
  std::optional<NumberFormat> format_;  // and as read
};

// The series files of one analysis run, from its start to its end, each
// file's temporary kept open from its first part to the commit. What is not
// committed when the object goes is discarded: the earlier files stay.
class ResultSeries {
 public:
  ResultSeries() = default;
  ~ResultSeries() { Discard(); }
  ResultSeries(const ResultSeries&) = delete;
  ResultSeries& operator=(const ResultSeries&) = delete;

  // Renames every series file into place; false after the box of the first
  // that fails (the run stops and the rest are discarded), and after a stop
  // of the run (every file discarded).
  bool Commit();
  // Discards every series file: the earlier files stay.
  void Discard();

 private:
  friend class ResultFile;
  // The writer of the part of the file at path: its temporary, begun afresh
  // for a first part (an earlier temporary of the same file dropped); a
  // later part without one carries on from the file as it is.
  TextWriter* Writer(const wxString& path, bool first);

  struct Series {
    wxString path;
    std::unique_ptr<TextWriter> out;
  };
  std::vector<Series> staged_;
};

// A whole result file of one value per line in format (such as "%lf\n");
// false after its box when the file cannot be opened or written (the run
// then stops).
bool WriteColumn(const wxString& path, const std::vector<double>& values, const wxString& quantity,
                 const char* format);

// The matrix as Matrix::write prints it (each value "%lg " or, where that
// does not read back, the shortest form that does; a row a line) through a
// Replace write, with the same boxes, and 1 on success. Its rows are
// formatted on worker threads and its sync waited for on one, while the
// window's thread is served: a large matrix takes a while. A Cancel pressed
// meanwhile stops the run (the file is still written whole).
int WriteMatrix(const wxString& path, const Matrix& matrix);

// The box for a file that cannot be written; the run stops.
void ResultWriteFailed(const wxString& path, const wxString& reason);

}  // namespace yol

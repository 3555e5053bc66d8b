// The design of code input points: one row per run of the code, one column
// per input, row-major (point i, input k at i * dim + k), with the column
// ranges as read and the table of squared per-input differences.
#pragma once

#include "data/Arrays.h"
#include "seam/Limits.h"

#include <wx/string.h>

namespace yol {

// At most this many design points (and kMaxInputs inputs).
constexpr int kMaxCodePoints = 400;

class CodeInputData {
 public:
  // Empty: N = dim = 0, no arrays.
  CodeInputData();
  // dim inputs: max and min allocated (zeros), no points.
  explicit CodeInputData(int dim);
  // n points of dim inputs: points, max, min and distances allocated (zeros),
  // for a caller that fills them.
  CodeInputData(int n, int dim);

  CodeInputData(const CodeInputData&) = delete;
  CodeInputData& operator=(const CodeInputData&) = delete;

  // Reads the code inputs file; returns the number of points, 0 on failure
  // (then N = dim = 0 and no arrays). expectedColumns > 0 must equal the
  // file's column count; with useProjectCount and expectedColumns 0 the
  // project's number of inputs is expected.
  int Read(const wxString& path, int expectedColumns, bool useProjectCount);
  // Writes the design: the header line it was read with, if any, then one
  // point per line, each value "%lf " (or its exact shortest form where
  // "%lf " would not read back).
  bool Write(const wxString& path) const;
  // Writes "emulator_minmax.txt" and "emulator_training_inputs.txt" in the
  // current directory.
  bool Export() const;
  // Fills distances from points, allocating it when absent or of another size.
  void GetDistances();
  // Maps every column to [0, 1] with min and max, which keep the raw ranges.
  // Once per design read: a second call changes nothing.
  void Standardise();
  // Puts the design on the clipboard as text (DesignClipboardText).
  bool CopyToClipboard() const;

  int GetDim() const { return dim; }
  int GetN() const { return N; }

  Doubles max;        // per-input maximum as read (raw units)
  Doubles min;        // per-input minimum as read (raw units)
  Doubles points;     // N x dim, row-major
  Doubles distances;  // N x N x dim: (x_ik - x_jk)^2 at (i * N + j) * dim + k
  int N = 0;
  int dim = 0;
  // The file's header line (input names), kept so that a write keeps it.
  bool hasHeader = false;
  wxString header;

 private:
  void Clear();
  long long distancesSize_ = 0;  // entries of distances
  bool standardised_ = false;
};

// The clipboard text of a design of n points of dim values: each point's
// values separated by tabs, each point ended by a newline. A value is "%g"
// where that reads back to it, otherwise its shortest text that does, so the
// copy carries the design without loss.
wxString DesignClipboardText(const double* points, int n, int dim);

// Maps x of a column with range [min, max] to [0, 1]. A constant column
// (max == min) has no scale: its values are only shifted, so that the
// design's constant value maps to 0 and every result stays finite.
inline double StandardiseValue(double x, double min, double max) {
  const double range = max - min;
  return range != 0 ? (x - min) / range : x - min;
}

}  // namespace yol

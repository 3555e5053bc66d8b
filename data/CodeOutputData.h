// The code's outputs at the design points: one row per code run, one column
// per output, row-major, with the column ranges as read.
#pragma once

#include "data/Arrays.h"

#include <wx/string.h>

namespace yol {

// At most this many code runs and output columns.
constexpr int kMaxCodeRuns = 400;
constexpr int kMaxCodeOutputs = 33;

class CodeOutputData {
 public:
  // Empty: N = 0, dim = 1, no arrays.
  CodeOutputData() = default;
  CodeOutputData(const CodeOutputData&) = delete;
  CodeOutputData& operator=(const CodeOutputData&) = delete;

  // Reads the code outputs file; returns the number of runs, 0 on failure
  // (then N = dim = 0 and no arrays). Header names become the names of the
  // outputs the user has not named.
  int Read(const wxString& path);
  // Writes the outputs: the header line they were read with, if any, then
  // one run per line, each value "%lf " (or its exact shortest form where
  // "%lf " would not read back), and logs it.
  bool Write(const wxString& path) const;

  // Bounds-checked access: a bad index shows a box and gives 0 or false.
  double GetPoint(int row, int col) const;
  // Stores v; the column's minimum and maximum are not updated.
  bool SetPoint(int row, int col, double v);
  double GetMax(int k) const;
  double GetMin(int k) const;

  int GetDim() const { return dim; }
  int GetN() const { return N; }

  Doubles values;  // N x dim, row-major (row = code run, column = output)
  int N = 0;
  int dim = 1;
  Doubles min;  // per-output minimum as read
  Doubles max;  // per-output maximum as read
  // The file's header line (output names), kept so that a write keeps it.
  bool hasHeader = false;
  wxString header;

 private:
  bool ValidCell(int row, int col) const {
    return values && row >= 0 && row < N && col >= 0 && col < dim;
  }
  void Clear();
};

}  // namespace yol

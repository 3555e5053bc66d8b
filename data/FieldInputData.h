// The values of the controllable inputs at which the field observations were
// made: N rows of dim values, row-major. The field inputs are the last dim
// inputs of the code design and are standardised with its ranges.
#pragma once

#include "data/Arrays.h"

#include <wx/string.h>

namespace yol {

class CodeInputData;

// At most this many field points.
constexpr int kMaxFieldPoints = 100;

class FieldInputData {
 public:
  // No points, and the given number of field inputs.
  explicit FieldInputData(int inputs) : dim(inputs) {}
  FieldInputData(const FieldInputData&) = delete;
  FieldInputData& operator=(const FieldInputData&) = delete;

  // Reads the field inputs file, which must have exactly the project's
  // number of field inputs as columns; returns the number of points, 0 on
  // failure (then N = dim = 0 and no arrays).
  int Read(const wxString& path);
  // Builds the difference table of the N points anew: (x_ik - x_jk)^2 at
  // (i * N + j) * dim + k. An existing table is reported, then replaced.
  void GetDistances();
  // Copies the code design's raw ranges and maps field column j with those of
  // code column code.dim - dim + j. Once per read: a second call changes
  // nothing.
  void Standardise(const CodeInputData& code);
  // Keeps the first n points (0 <= n <= N); otherwise a box and no change.
  void SetN(int n);

  int GetDim() const { return dim; }
  int GetN() const { return N; }

  Doubles points;     // N x dim, row-major
  Doubles distances;  // N x N x dim; null until GetDistances
  Doubles max;        // code design's maximum per code input; null until Standardise
  Doubles min;        // code design's minimum per code input; null until Standardise
  int N = 0;
  int dim = 0;
  // The file's line 1 when it was read as a header line, for the messages
  // about point counts.
  bool hasHeader = false;
  wxString header;

 private:
  bool standardised_ = false;
};

}  // namespace yol

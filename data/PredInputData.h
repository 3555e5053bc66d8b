// The points at which predictions are wanted: numpoints rows of diminput
// values, row-major.
#pragma once

#include "data/Arrays.h"

#include <wx/string.h>

namespace yol {

// At most this many prediction points.
constexpr int kMaxPredPoints = 1000;

class PredInputData {
 public:
  // No points; every point will have dim values.
  explicit PredInputData(int dim) : diminput(dim) {}
  PredInputData(const PredInputData&) = delete;
  PredInputData& operator=(const PredInputData&) = delete;

  // Reads the prediction inputs file, which must have exactly diminput
  // columns; returns the number of points, 0 on failure (then no points).
  int Read(const wxString& path);
  // Maps column j of every point to (x - min[j]) / (max[j] - min[j]); min and
  // max hold diminput entries. No points: nothing happens. Once per read: a
  // second call changes nothing.
  void Standardise(const double* min, const double* max);

  int Getnumpoints() const { return numpoints; }
  int Getdiminput() const { return diminput; }

  Doubles points;  // numpoints x diminput, row-major
  int numpoints = 0;
  int diminput = 0;

 private:
  bool standardised_ = false;
};

}  // namespace yol

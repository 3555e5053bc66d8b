// The joint design of the calibration model: the ncode code points followed
// by the nfield field points, whose calibration-parameter coordinates (the
// first dim - field dim) all follow the current theta, with the table of
// squared per-input differences of all pairs of joint points.
//
// Only the code-to-field entries of the calibration columns depend on theta;
// Update rewrites those of one column for a proposed value (cost ncode x
// nfield) and UndoUpdate restores them from ncode saved values.
#pragma once

#include "data/Arrays.h"

namespace yol {

class CodeInputData;
class FieldInputData;

class InputData {
 public:
  // Both data sets on the [0, 1] scale; the calibration columns of the field
  // points start at 0.
  InputData(const CodeInputData& code, const FieldInputData& field);
  InputData(const InputData&) = delete;
  InputData& operator=(const InputData&) = delete;

  // Sets the code-to-field entries of calibration column index (below
  // dim - field dim) for the parameter value x, keeping the earlier ones.
  // Another column, or a design without code or field points: no change.
  void Update(int index, double x);
  // Puts back the entries the last Update replaced; before any Update it
  // changes nothing. Returns 1.
  int UndoUpdate();

  Doubles points;     // N x dim: code points, then field points
  Doubles distances;  // N x N x dim: (x_ik - x_jk)^2 at (i * N + j) * dim + k
  int ncode = 0;
  int nfield = 0;
  int N = 0;
  int dim = 0;
  int lastindex = -1;  // calibration column of the last Update; -1 before any
  Doubles saved;       // that column's code-to-field entries before the last Update

 private:
  double& Entry(int i, int j, int k) {
    return distances[(static_cast<size_t>(i) * N + j) * dim + k];
  }
  int fielddim_ = 0;
};

}  // namespace yol

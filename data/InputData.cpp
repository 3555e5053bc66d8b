#include "data/InputData.h"

#include "data/CodeInputData.h"
#include "data/FieldInputData.h"

#include <algorithm>

namespace yol {

InputData::InputData(const CodeInputData& code, const FieldInputData& field) {
  // The sizes.
  dim = code.dim;
  fielddim_ = field.dim;
  ncode = code.points ? code.N : 0;
  nfield = field.points && fielddim_ <= dim ? field.N : 0;
  N = ncode + nfield;
  const int ntheta = dim - fielddim_;

  // The joint points: field points have 0 in the calibration columns.
  points = NewDoubles(static_cast<size_t>(N) * dim, "the joint design");
  if (ncode > 0) std::copy(code.points.get(), code.points.get() + ncode * dim, points.get());
  for (int f = 0; f < nfield; ++f) {
    double* row = points.get() + (ncode + f) * dim;
    std::fill(row, row + ntheta, 0.0);
    std::copy(field.points.get() + f * fielddim_, field.points.get() + (f + 1) * fielddim_,
              row + ntheta);
  }

  // The full difference table, symmetric in i and j.
  distances = NewDoubles(static_cast<size_t>(N) * N * dim, "the joint difference table");
  for (int i = 0; i < N; ++i)
    for (int j = i; j < N; ++j)
      for (int k = 0; k < dim; ++k) {
        const double d = points[i * dim + k] - points[j * dim + k];
        Entry(i, j, k) = Entry(j, i, k) = d * d;
      }

  // The store of one calibration column's entries, for UndoUpdate.
  saved = NewDoubles(ncode, "the joint design's saved column");
}

void InputData::Update(int index, double x) {
  if (index < 0 || index >= dim - fielddim_ || ncode == 0 || nfield == 0) return;
  // All field points share one parameter value, so the entries against the
  // first field point are the column's whole state.
  for (int i = 0; i < ncode; ++i) saved[i] = Entry(i, ncode, index);
  // The column that UndoUpdate restores.
  lastindex = index;
  // The new value's squared differences against every code point.
  for (int i = 0; i < ncode; ++i) {
    const double t = x - points[i * dim + index];
    const double d = t * t;
    for (int f = ncode; f < N; ++f) Entry(f, i, index) = Entry(i, f, index) = d;
  }
}

int InputData::UndoUpdate() {
  if (lastindex < 0) return 1;
  for (int i = 0; i < ncode; ++i)
    for (int f = ncode; f < N; ++f) Entry(f, i, lastindex) = Entry(i, f, lastindex) = saved[i];
  return 1;
}

}  // namespace yol

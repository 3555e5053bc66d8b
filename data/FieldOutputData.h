// The field observations of the calibrated output, and their reduction to
// one mean observation per distinct field point with replicate counts and
// the within-replicate sum of squares.
#pragma once

#include "data/Arrays.h"

#include <wx/string.h>

namespace yol {

class FieldInputData;

// Field points whose inputs differ by at most this much in every coordinate
// (in the inputs' own units) are replicates of one point.
constexpr double kReplicateTolerance = 0.005;

class FieldOutputData {
 public:
  // No observations, and the given number of output columns (the Run command
  // passes 1).
  explicit FieldOutputData(int columns) : dim(columns) {}
  FieldOutputData(const FieldOutputData&) = delete;
  FieldOutputData& operator=(const FieldOutputData&) = delete;

  // Reads the field outputs file (one column); returns the number of
  // observations, 0 on failure (then no observations).
  int Read(const wxString& path);
  // Merges replicated points, run on the raw field inputs, which hold the
  // same points as the observations: each observation joins the first
  // distinct point before it that it matches, or becomes a new distinct
  // point. values become the distinct points' mean observations, inputs keep
  // each distinct point's first occurrence; returns the number of distinct
  // points. Once per read: a second call changes nothing. Inputs that do not
  // hold one point per observation: 0 and no change.
  int ReduceToSufficientStats(FieldInputData* inputs);
  // Every value of column col becomes (v - a) / b and the within-replicate
  // sum of squares is divided by b^2; returns 1 (0 for a column outside
  // 0..dim-1).
  int Scale(int col, double a, double b);
  // The value, or 0 for an index outside the observations.
  double GetPoint(int row, int col) const;
  // The replicate count of distinct point i; before the reduction (or for an
  // index outside the points) a box and 0.
  int GetNreps(int i) const;

  int GetDim() const { return dim; }
  int Getnumpoints() const { return numpoints; }
  int GetSumnreps() const { return sumnreps; }
  double GetSsquared() const { return ssquared; }

  Doubles values;       // numpoints x dim: observations, then means per distinct point
  double ssquared = 0;  // within-replicate sum of squares
  int numpoints = 0;    // observations as read, then distinct points
  int dim = 1;          // output columns: 1
  int sumnreps = 0;     // observations before the reduction
  Ints nreps;           // replicate count per distinct point; null until the reduction
  // The file's line 1 when it was read as a header line, for the messages
  // about point counts.
  bool hasHeader = false;
  wxString header;
};

}  // namespace yol

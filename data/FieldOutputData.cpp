#include "data/FieldOutputData.h"

#include "data/Counted.h"
#include "seam/DataFileReader.h"
#include "data/FieldInputData.h"
#include "seam/Display.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace yol {
namespace {

bool Matches(const double* p, const double* q, int a) {
  for (int k = 0; k < a; ++k)
    if (!(std::fabs(p[k] - q[k]) <= kReplicateTolerance)) return false;
  return true;
}

}  // namespace

int FieldOutputData::Read(const wxString& path) {
  // More than 100 observations are refused with the same text, header line or not.
  datafile::ReaderSpec layout = datafile::OutputsLayout("field points", kMaxFieldPoints, 1);
  layout.openBox = "Error opening field outputs file " + path;
  layout.emptyBox = "ERROR: field output file has no points";
  layout.headerLimitLog =
      "ERROR: exceeded maximum number of outputs in header line of field data file";
  layout.firstRowLog = "Invalid character in file " + path;
  layout.columnTests = [](int C) {
    if (C > 1) {
      Show().MessageBox("ERROR: exceeded maximum number of field outputs");
      return false;
    }
    if (C == 0) {
      Show().MessageBox("ERROR: field output file has no columns");
      return false;
    }
    return true;
  };
  layout.successLog = [&path](int n, int) {
    return "opened " + path + " with " + Counted(n, "point") + ", single output";
  };
  layout.notReadBox = "Field outputs file not read";

  datafile::Table table;
  values.reset();
  nreps.reset();
  numpoints = 0;
  sumnreps = 0;
  ssquared = 0;
  hasHeader = false;
  header.clear();
  if (datafile::ReadTable(path, layout, &table) == 0) return 0;
  numpoints = table.points;
  dim = table.columns;
  hasHeader = table.hasHeader;
  header = table.header;
  values = NewDoubles(table.values.size(), "the field observations");
  std::copy(table.values.begin(), table.values.end(), values.get());
  return numpoints;
}

int FieldOutputData::ReduceToSufficientStats(FieldInputData* inputs) {
  if (nreps) return numpoints;
  const int n = numpoints;
  if (!inputs || !values || !inputs->points || inputs->N != n || n == 0) return 0;
  const int a = inputs->dim;
  const double* x = inputs->points.get();

  // Steps 1 and 2 of the replicate reduction (docs/method.md): each point joins the first earlier
  // distinct point it matches, or is a new distinct point.
  std::vector<int> distinct;  // index of each distinct point's first occurrence
  std::vector<int> owner(n);  // distinct point (0..U-1) of each observation
  for (int j = 0; j < n; ++j) {
    int u = 0;
    const int U = static_cast<int>(distinct.size());
    while (u < U && !Matches(x + distinct[u] * a, x + j * a, a)) ++u;
    if (u == U) distinct.push_back(j);
    owner[j] = u;
  }
  const int U = static_cast<int>(distinct.size());

  // Step 3: counts and means.
  std::vector<int> count(U, 0);
  std::vector<double> mean(U, 0.0);
  for (int j = 0; j < n; ++j) {
    ++count[owner[j]];
    mean[owner[j]] += values[j * dim];
  }
  for (int u = 0; u < U; ++u) mean[u] /= count[u];

  // Step 4: the within-replicate sum of squares.
  double ss = 0;
  for (int j = 0; j < n; ++j) {
    const double d = values[j * dim] - mean[owner[j]];
    ss += d * d;
  }

  // Step 5, compaction: distinct[u] >= u, so row u is written only after every
  // row it is read from.
  for (int u = 0; u < U; ++u) {
    values[u * dim] = mean[u];
    std::copy(x + distinct[u] * a, x + distinct[u] * a + a, inputs->points.get() + u * a);
  }

  // Step 6: the reduced object's counts and sum of squares.
  ssquared = ss;
  sumnreps = n;
  numpoints = U;
  nreps = NewInts(U, "the replicate counts");
  std::copy(count.begin(), count.end(), nreps.get());
  inputs->SetN(U);
  return U;
}

int FieldOutputData::Scale(int col, double a, double b) {
  if (col < 0 || col >= dim) return 0;
  if (values)
    for (int i = 0; i < numpoints; ++i) values[i * dim + col] = (values[i * dim + col] - a) / b;
  // The within-replicate sum of squares follows the values onto their new
  // scale, so that it stays the sum of squares of what this object holds.
  ssquared /= b * b;
  return 1;
}

double FieldOutputData::GetPoint(int row, int col) const {
  if (!values || row < 0 || row >= numpoints || col < 0 || col >= dim) return 0;
  return values[row * dim + col];
}

int FieldOutputData::GetNreps(int i) const {
  if (!nreps || i < 0 || i >= numpoints) {
    Show().MessageBox("Error: requested non-existent element in FieldOutputData::GetNreps()");
    return 0;
  }
  return nreps[i];
}

}  // namespace yol

// The pivoted Cholesky factor through which effect realisations are drawn,
// kept as its pivot columns only. The pivots and every value are those of
// Matrix::chol_pivot (the largest remaining standard deviation next, ending
// when none exceeds the tolerance), computed in the same order; the factor's
// other columns, which are zero, are not stored, so a factor of rank r takes
// n r values rather than n^2.
#pragma once

#include <vector>

namespace yol {

struct PivotedFactor {
  int n = 0;
  int rank = 0;
  std::vector<int> order;    // the pivots, in the order taken (rank of them)
  std::vector<double> cols;  // L(j, order[k]) at k n + j: pivot column k
  // Factorises the positive semi-definite a (n x n, row-major, both
  // triangles read) with tolerance tol on the standard deviations.
  void Factor(const double* a, int n_, double tol);
};

}  // namespace yol

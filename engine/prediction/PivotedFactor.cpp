/*
 * Builds a pivoted Cholesky factor one column at a time. Each step picks the unpivoted index with
 * the largest remaining standard deviation, writes that pivot's column, and lowers every other
 * unpivoted deviation by the squared entry of the new column.
 */
#include "engine/prediction/PivotedFactor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace yol {

void PivotedFactor::Factor(const double* a, int n_, double tol) {
  n = n_;
  rank = 0;
  order.clear();
  cols.clear();
  if (n <= 0) return;
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<char> pivoted(N, 0);
  std::vector<double> vars(N), acc(N);
  // vars holds the square root of each remaining diagonal, the standard deviation still
  // unexplained.
  for (std::size_t i = 0; i < N; ++i) vars[i] = std::sqrt(a[i * N + i]);
  for (int i = 0; i < n; ++i) {
    double best = 0.0;
    int p = -1;
    for (int j = 0; j < n; ++j)
      if (!pivoted[j] && vars[j] > best) {
        best = vars[j];
        p = j;
      }
    // Also stops when best is NaN, because the negated comparison then fails.
    if (p < 0 || !(best > tol)) break;
    order.push_back(p);
    pivoted[p] = 1;
    ++rank;
    // Column i is pivot i's, so cols grows by n values for each pivot.
    cols.resize(static_cast<std::size_t>(rank) * N, 0.0);
    double* col = cols.data() + static_cast<std::size_t>(i) * N;
    col[p] = vars[p];
    // After the last pivot there is no remaining index left to update.
    if (i == n - 1) break;
    const double lpp = col[p];
    // Row j's sum over the earlier pivots k of L(j, order[k]) L(p, order[k]),
    // k ascending, for every j at once.
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int k = 0; k < i; ++k) {
      const double* ck = cols.data() + static_cast<std::size_t>(k) * N;
      const double lpk = ck[p];
      for (std::size_t j = 0; j < N; ++j) acc[j] += ck[j] * lpk;
    }
    for (int j = 0; j < n; ++j) {
      if (pivoted[j]) continue;
      col[j] = (a[static_cast<std::size_t>(j) * N + p] - acc[j]) / lpp;
      const double rest = vars[j] * vars[j] - col[j] * col[j];
      // A rounding-negative remainder is clamped to zero so that sqrt stays real.
      vars[j] = rest < 0.0 ? 0.0 : std::sqrt(rest);
    }
  }
}

}  // namespace yol

// Points stored one input at a time, and the exponent of the Gaussian
// correlation built from them.
//
// A correlation row exp(-sum_l r_l (x_il - x_jl)^2) over j reads, for each
// input l, the one contiguous array of that input's coordinates, so it needs
// no table of squared differences (n^2 c values) and vectorises over j.
#pragma once

#include <cstddef>
#include <vector>

namespace yol {

struct ColumnDesign {
  ColumnDesign() = default;
  // From n row-major points of k coordinates (point i, input l at i k + l).
  ColumnDesign(const double* points, int n, int k);

  // Input l of every point: x_il at Column(l)[i].
  const double* Column(int l) const { return x.data() + static_cast<std::size_t>(l) * n; }
  double* Column(int l) { return x.data() + static_cast<std::size_t>(l) * n; }

  int n = 0;              // points
  int k = 0;              // inputs
  std::vector<double> x;  // k x n: x_il at l n + i
};

// out[t] = sum over l in [from, to), in that order, of
// w[l - shift] (x_il - x_jl)^2 with j = j0 + t, for t in [0, count): the
// exponent of the correlation of point i with points j0 .. j0 + count - 1.
// The same sum in the same order as over a table of squared differences, so
// the same value to the last bit.
void KernelExponent(const ColumnDesign& X, int i, int j0, int count, int from, int to,
                    const double* w, int shift, double* out);

// out[t] = exp(-out[t]) for t in [0, count).
void ExpOfMinus(double* out, int count);

}  // namespace yol

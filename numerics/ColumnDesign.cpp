#include "numerics/ColumnDesign.h"

#include <algorithm>
#include <cmath>

namespace yol {

ColumnDesign::ColumnDesign(const double* points, int n_, int k_)
    : n(n_ > 0 ? n_ : 0), k(k_ > 0 ? k_ : 0), x(static_cast<size_t>(n) * k) {
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < k; ++l) x[static_cast<size_t>(l) * n + i] = points[static_cast<size_t>(i) * k + l];
}

void KernelExponent(const ColumnDesign& X, int i, int j0, int count, int from, int to,
                    const double* w, int shift, double* out) {
  std::fill(out, out + count, 0.0);
  for (int l = from; l < to; ++l) {
    const double* col = X.Column(l);
    const double xi = col[i];
    const double wl = w[l - shift];
    const double* xj = col + j0;
    for (int t = 0; t < count; ++t) {
      const double d = xi - xj[t];
      out[t] += wl * (d * d);
    }
  }
}

void ExpOfMinus(double* out, int count) {
  for (int t = 0; t < count; ++t) out[t] = std::exp(-out[t]);
}

}  // namespace yol

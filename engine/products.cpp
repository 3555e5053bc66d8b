#include "engine/products.h"

#include <algorithm>

namespace yol {

double Dot(const double* x, const double* y, int n) {
  // Four running sums let the loop proceed without waiting on each addition.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < n; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

void MatMul(const double* a, int m, int n, const double* b, int p, double* c) {
  std::fill(c, c + static_cast<long>(m) * p, 0.0);
  for (int i = 0; i < m; ++i) {
    double* ci = c + static_cast<long>(i) * p;
    const double* ai = a + static_cast<long>(i) * n;
    for (int k = 0; k < n; ++k) {
      const double aik = ai[k];
      const double* bk = b + static_cast<long>(k) * p;
      for (int j = 0; j < p; ++j) ci[j] += aik * bk[j];
    }
  }
}

void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c,
                      bool upper) {
  for (int i = 0; i < m; ++i) {
    const double* ai = a + static_cast<long>(i) * n;
    double* ci = c + static_cast<long>(i) * p;
    for (int j = upper ? i : 0; j < p; ++j) ci[j] = Dot(ai, b + static_cast<long>(j) * n, n);
  }
}

}  // namespace yol

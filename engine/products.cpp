#include "engine/products.h"

#include <algorithm>
#include <cstddef>

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
}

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

void Gemm(bool transA, bool transB, int m, int p, int n, double alpha, const double* a,
          const double* b, double beta, double* c) {
  if (m <= 0 || p <= 0) return;
  const long size = static_cast<long>(m) * p;
  if (n <= 0) {
    // An empty sum: only the scaling of C is left.
    if (beta == 0)
      std::fill(c, c + size, 0.0);
    else
      for (long i = 0; i < size; ++i) c[i] *= beta;
    return;
  }
  // Read column-major, a row-major array is the transpose of its matrix, so
  // the row-major C = op(A) op(B) is the column-major C' = op(B)' op(A)'.
  const char ta = transA ? 'T' : 'N', tb = transB ? 'T' : 'N';
  const int lda = transA ? m : n, ldb = transB ? n : p;
  dgemm_(&tb, &ta, &p, &m, &n, &alpha, b, &ldb, a, &lda, &beta, c, &p, 1, 1);
}

void MatMul(const double* a, int m, int n, const double* b, int p, double* c) {
  Gemm(false, false, m, p, n, 1.0, a, b, 0.0, c);
}

void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c) {
  Gemm(false, true, m, p, n, 1.0, a, b, 0.0, c);
}

}  // namespace yol

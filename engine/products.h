// Dense products on row-major arrays for the prediction and sensitivity
// covariances, by the BLAS: the quadratic forms t_i' A t_j of many
// correlation vectors are formed as (T A) T' once instead of one double sum
// per element.
#pragma once

namespace yol {

// C (m x p) = alpha op(A) op(B) + beta C, every array row-major: op(A) is
// m x n (A itself, or A' for A stored n x m when transA), op(B) is n x p (B,
// or B' for B stored p x n when transB). With beta 0, C is not read.
void Gemm(bool transA, bool transB, int m, int p, int n, double alpha, const double* a,
          const double* b, double beta, double* c);

// C (m x p) = A (m x n) B (n x p).
void MatMul(const double* a, int m, int n, const double* b, int p, double* c);

// C (m x p) with C_ij = row i of A . row j of B, for A (m x n) and B (p x n):
// C = A B'.
void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c);

// Sum over k < n of x_k y_k.
double Dot(const double* x, const double* y, int n);

}  // namespace yol

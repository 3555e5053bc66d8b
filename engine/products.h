// Dense products on row-major arrays for the prediction and sensitivity
// covariances: the quadratic forms t_i' A t_j of many correlation vectors are
// formed as (T A) T' once instead of one double sum per element.
#pragma once

namespace yol {

// C (m x p) = A (m x n) B (n x p).
void MatMul(const double* a, int m, int n, const double* b, int p, double* c);

// C (m x p) with C_ij = row i of A . row j of B, for A (m x n) and B (p x n):
// C = A B'. With upper set only the elements j >= i are formed.
void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c,
                      bool upper = false);

// Sum over k < n of x_k y_k.
double Dot(const double* x, const double* y, int n);

}  // namespace yol

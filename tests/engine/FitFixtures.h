// Small Gaussian-process fixtures for the emulator tests, and the plain
// linear algebra (Gaussian elimination) that the tests use as an independent
// computation of determinants, solves and quadratic forms.
#pragma once

#include "numerics/Matrix.h"
#include "tests/support/Designs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace yol::test {

using Dense = std::vector<std::vector<double>>;

// ln |det M| by Gaussian elimination with partial pivoting.
inline double LogAbsDet(Dense M) {
  // M is taken by value, so the caller's matrix is untouched. The result is the sum of the logs of
  // the pivots; row swaps only flip the sign of the determinant. Example [[2,1],[4,3]]: the pivot
  // is 4, the factor is 0.5, the second pivot is -0.5, and log 4 + log 0.5 = log 2 = ln|6-4|.
  const size_t n = M.size();
  double sum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    size_t piv = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(M[i][k]) > std::fabs(M[piv][k])) piv = i;
    std::swap(M[k], M[piv]);
    sum += std::log(std::fabs(M[k][k]));
    for (size_t i = k + 1; i < n; ++i) {
      const double f = M[i][k] / M[k][k];
      for (size_t j = k; j < n; ++j) M[i][j] -= f * M[k][j];
    }
  }
  return sum;
}

// M^-1 by Gauss-Jordan elimination with partial pivoting.
inline Dense Inverse(Dense M) {
  const size_t n = M.size();
  Dense I(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) I[i][i] = 1.0;
  for (size_t k = 0; k < n; ++k) {
    size_t piv = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(M[i][k]) > std::fabs(M[piv][k])) piv = i;
    std::swap(M[k], M[piv]);
    // I's rows are swapped with M's so both go through the same sequence of operations.
    std::swap(I[k], I[piv]);
    const double d = M[k][k];
    for (size_t j = 0; j < n; ++j) {
      M[k][j] /= d;
      I[k][j] /= d;
    }
    // The column is cleared in rows above as well as below the pivot, so no back-substitution is
    // needed afterwards.
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = M[i][k];
      for (size_t j = 0; j < n; ++j) {
        M[i][j] -= f * M[k][j];
        I[i][j] -= f * I[k][j];
      }
    }
  }
  return I;
}

inline Dense Product(const Dense& A, const Dense& B) {
  // B[0] is read, so B must be non-empty. The result has A's row count and B's column count.
  Dense C(A.size(), std::vector<double>(B[0].size(), 0.0));
  for (size_t i = 0; i < A.size(); ++i)
    for (size_t k = 0; k < B.size(); ++k)
      for (size_t j = 0; j < B[0].size(); ++j) C[i][j] += A[i][k] * B[k][j];
  return C;
}

inline Dense Transposed(const Dense& A) {
  // A[0] is read, so A must be non-empty.
  Dense T(A[0].size(), std::vector<double>(A.size()));
  for (size_t i = 0; i < A.size(); ++i)
    for (size_t j = 0; j < A[0].size(); ++j) T[j][i] = A[i][j];
  return T;
}

inline std::vector<double> Apply(const Dense& A, const std::vector<double>& v) {
  std::vector<double> out(A.size(), 0.0);
  for (size_t i = 0; i < A.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j) out[i] += A[i][j] * v[j];
  return out;
}

inline double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

inline Dense ToDense(const Matrix& M) {
  Dense D(M.rows, std::vector<double>(M.cols));
  for (int i = 0; i < M.rows; ++i)
    for (int j = 0; j < M.cols; ++j) D[i][j] = M.elements[i * M.cols + j];
  return D;
}

inline std::unique_ptr<Matrix> ToMatrix(const Dense& D) {
  bool failed = false;
  auto M = std::make_unique<Matrix>(static_cast<int>(D.size()),
                                    static_cast<int>(D.empty() ? 0 : D[0].size()), failed);
  // EXPECT_FALSE records a test failure but lets execution continue, so the copy still runs.
  EXPECT_FALSE(failed);
  for (int i = 0; i < M->rows; ++i)
    for (int j = 0; j < M->cols; ++j) M->elements[i * M->cols + j] = D[i][j];
  return M;
}

inline std::unique_ptr<Matrix> NewMatrix(int rows, int cols) {
  bool failed = false;
  auto M = std::make_unique<Matrix>(rows, cols, failed);
  EXPECT_FALSE(failed);
  return M;
}

// Squared-difference table of M points (row-major, k coordinates).
inline std::vector<double> SquaredDifferences(const std::vector<double>& points, int M, int k) {
  // Entry (i, j, l) sits at ((i * M + j) * k + l); the table is symmetric in i and j, with zeros
  // where i equals j. With M = 2, k = 1 and points {0, 3}, it is {0, 9, 9, 0}.
  std::vector<double> D(static_cast<size_t>(M) * M * k);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j)
      for (int l = 0; l < k; ++l) {
        const double d = points[i * k + l] - points[j * k + l];
        D[(static_cast<size_t>(i) * M + j) * k + l] = d * d;
      }
  return D;
}

// n points uniform on [0, 1]^k from a fixed seed.
inline std::vector<double> RandomPoints(int n, int k, unsigned seed) {
  // A fixed seed gives the same points on every run, so results can be reproduced.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n) * k);
  for (double& v : x) v = U(gen);
  return x;
}

// The regression basis (1, x_0, .., x_{k-1}) cut to nreg terms.
inline Dense Basis(const std::vector<double>& x, int n, int k, int nreg) {
  Dense H(n, std::vector<double>(nreg));
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < nreg; ++a) H[i][a] = a == 0 ? 1.0 : x[i * k + a - 1];
  return H;
}

// The Gaussian correlation exp(-sum r_l (u_l - w_l)^2).
inline double Gauss(const double* u, const double* w, const double* r, int k) {
  double s = 0.0;
  // Identical points give exp(0) = 1, and the value shrinks as any roughness-weighted gap grows.
  for (int l = 0; l < k; ++l) s += r[l] * (u[l] - w[l]) * (u[l] - w[l]);
  return std::exp(-s);
}

}  // namespace yol::test

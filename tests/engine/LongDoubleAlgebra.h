// Dense linear algebra in long double for the tests' references: the
// Cholesky factor of a symmetric positive-definite matrix, solves and
// log-determinants through it.
#pragma once

#include <cmath>
#include <vector>

namespace yol::test {

using LD = long double;
using LDense = std::vector<std::vector<LD>>;

// The lower factor L of M = L L'.
inline LDense Cholesky(const LDense& M) {
  const size_t n = M.size();
  LDense L(n, std::vector<LD>(n, 0.0L));
  for (size_t j = 0; j < n; ++j) {
    LD d = M[j][j];
    for (size_t k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
    L[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      LD s = M[i][j];
      for (size_t k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  return L;
}

// M^-1 b from the factor of M.
inline std::vector<LD> Solve(const LDense& L, std::vector<LD> b) {
  const size_t n = L.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < i; ++k) b[i] -= L[i][k] * b[k];
    b[i] /= L[i][i];
  }
  for (size_t i = n; i-- > 0;) {
    for (size_t k = i + 1; k < n; ++k) b[i] -= L[k][i] * b[k];
    b[i] /= L[i][i];
  }
  return b;
}

// ln|M| from the factor of M.
inline LD LogDet(const LDense& L) {
  LD s = 0;
  for (size_t i = 0; i < L.size(); ++i) s += 2 * std::log(L[i][i]);
  return s;
}

inline LD Dot(const std::vector<LD>& a, const std::vector<LD>& b) {
  LD s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace yol::test

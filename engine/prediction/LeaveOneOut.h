// Leave-one-out predictions of the code emulator at fixed hyperparameters and
// regression coefficients beta, from the inverse B = A^-1 of the full
// (jittered) correlation matrix instead of n refits. With run i left out:
//   mean_i = y_i - g_i / B_ii                       (g = B (y - H beta))
//   t' A_-i^-1 t = a_ii - 1 / B_ii                  (t: column i of A without i)
//   H_-i' A_-i^-1 H_-i = M - K_i K_i' / B_ii        (M = H' B H, K = B H)
//   h_i - H_-i' A_-i^-1 t = K_i / B_ii
// so that each prediction takes O(q^2) work past the one factorisation, the
// training set's regression term included.
#pragma once

#include "numerics/Matrix.h"

#include <vector>

namespace yol {

// mean and var (n values each, standardised scale): the predictive mean and
// variance (1 - t' A_-i^-1 t + v' M_-i^-1 v) / precision of each run from the
// others. B = ainv (n x n), K = ainvh (n x q), M = muprec (q x q), y the
// outputs, g = B (y - H beta), aii the diagonal of the factorised matrix
// (jitter included). Returns the number of runs whose M_-i needed the
// factor's fallback.
int LeaveOneOutByIdentities(const Matrix& ainv, const Matrix& ainvh, const Matrix& muprec,
                            const double* y, const double* g, const double* aii, double precision,
                            std::vector<double>& mean, std::vector<double>& var);

}  // namespace yol

/*
 * Computes every run's leave-one-out predictive mean and variance in one pass over the runs, using
 * the full inverse's diagonal and rows and refactorising only the small q x q regression matrix
 * once per run.
 */
#include "engine/prediction/LeaveOneOut.h"

#include "numerics/SpdFactor.h"

namespace yol {

int LeaveOneOutByIdentities(const Matrix& ainv, const Matrix& ainvh, const Matrix& muprec,
                            const double* y, const double* g, const double* aii, double precision,
                            std::vector<double>& mean, std::vector<double>& var) {
  const int n = ainv.rows, q = ainvh.cols;
  mean.assign(n, 0.0);
  var.assign(n, 0.0);
  std::vector<double> Mi(static_cast<size_t>(q) * q), v(q);
  SpdFactor mf;
  int fallbacks = 0;
  for (int i = 0; i < n; ++i) {
    const double bii = ainv.elements[static_cast<size_t>(i) * n + i];
    const double* Ki = ainvh.elements.get() + static_cast<size_t>(i) * q;
    mean[i] = y[i] - g[i] / bii;
    for (int a = 0; a < q; ++a) {
      v[a] = Ki[a] / bii;
      for (int b = 0; b < q; ++b)
        Mi[static_cast<size_t>(a) * q + b] =
            muprec.elements[static_cast<size_t>(a) * q + b] - Ki[a] * Ki[b] / bii;
    }
    // A failed factorisation is only counted; mf is still used below for the quadratic form.
    if (!mf.Factor(Mi.data(), q)) ++fallbacks;
    // With no regression terms (q = 0) there is nothing to add.
    const double reg = q > 0 ? mf.QuadForm(v.data()) : 0.0;
    // This is t' A_-i^-1 t from the diagonal of the factorised matrix and of its inverse.
    const double tat = aii[i] - 1.0 / bii;
    var[i] = (1.0 - tat + reg) / precision;
  }
  return fallbacks;
}

}  // namespace yol

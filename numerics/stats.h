// Stateless statistical functions: sample moments, the calibration chain's
// normal proposal, correlated normal and Student-t vectors, and the normal
// integral. The draws come from the process-wide stream of numerics/random.h.
#pragma once

namespace yol {

class Stats {
 public:
  Stats() {}
  ~Stats() {}

  // Mean and unbiased variance of x[0..n-1], the variance in the corrected
  // two-pass form. A single value has variance 0; no values give mean 0 and
  // variance 0.
  void meanvar(const double* x, int n, double* mean, double* var);
  // Normal random-walk proposal: candidate = rnor(current, sd); logratio = 0.
  void mhnorm(double current, double sd, double* candidate, double* logratio);
  // out = mean + L z with z[0..n-1] standard normal deviates, all drawn
  // first. L is an n x n row-major matrix, used whole (a factor with
  // permuted columns serves directly).
  void rmultnor(const double* mean, const double* L, int n, double* out, double* z);
  // As rmultnor with z[i] independent Student-t deviates of df degrees of freedom.
  void rmultt(const double* mean, const double* L, int n, double* out, double* z, double df);
  // With flag true P(Z <= x), with flag false P(Z > x), Z standard normal.
  double normp(double x, bool flag);
};

}  // namespace yol

// One-dimensional expectations of the emulator's Gaussian correlation
// exp(-r (X - a)^2) of one input X over that input's distribution: normal,
// uniform, or fixed at a value. Every closed-form integral over the input
// distribution (code at the field points, predictions over uncertain inputs,
// effect curves, variance shares) is a product of these factors over the
// inputs.
//
// With X, X' independent draws of the input:
//   E(a)    = E exp(-r (X - a)^2)
//   D(a, b) = E exp(-r (X - a)^2 - r (X - b)^2)
//   U       = E exp(-r (X - X')^2)
//   XE(a)   = E [X exp(-r (X - a)^2)]
//   M(a)    = XE(a) / E(a), the mean of X weighted by the correlation.
//   MeanShift(a) = M(a) - E X
//   LogRatio(a, b) = log(D(a, b) / (E(a) E(b))), so that the covariance of
//            the two correlations is E(a) E(b) expm1(LogRatio(a, b)).
//   Um1     = U - 1
// The last three are differences of nearly equal quantities on narrow
// ranges; each is formed so that it keeps its digits at any width (for the
// uniform law from the power series in the scaled position within the range
// while the correlation varies little across it).
// LogE and LogD are the logarithms of E and D: a product of factors over many
// inputs is then a sum with a single exponential at the end.
#pragma once

namespace yol {

class CorrExpectation {
 public:
  enum class Kind { kNormal, kUniform, kFixed };

  // X normal with mean mu and variance v; v = 0 gives X fixed at mu.
  static CorrExpectation Normal(double r, double mu, double v);
  // X uniform on [lo, hi]; a width hi - lo <= 0 leaves X fixed at mu.
  static CorrExpectation Uniform(double r, double mu, double lo, double hi);
  // X fixed at mu.
  static CorrExpectation Fixed(double r, double mu);

  double E(double a) const;
  double D(double a, double b) const;
  double U() const { return u_; }
  double Um1() const { return um1_; }
  double XE(double a) const;
  double M(double a) const;
  double MeanShift(double a) const;
  double LogRatio(double a, double b) const;
  // LogRatio(x_n, x_m) of the points x_n = x[n stride], n < count, for
  // every m >= n, column after column (n = 0: m = 0 .. count - 1, then
  // n = 1: m = 1 .. count - 1, ...), count (count + 1) / 2 values into out:
  // the same values as LogRatio, each point's own part computed once.
  void LogRatioTriangle(const double* x, int stride, int count, double* out) const;
  // E and the LogRatio triangle in long double arithmetic throughout: the
  // tables of the variance shares, whose forms with the large weights A^-1 e
  // of an ill-conditioned correlation matrix need digits that a double does
  // not hold.
  long double EExtended(double a) const;
  void LogRatioTriangle(const double* x, int stride, int count, long double* out) const;
  // The same on the columns n in [first, last) only, each at its place in
  // the whole triangle that out holds (the same values, so that blocks of
  // columns may be formed side by side).
  void LogRatioTriangle(const double* x, int stride, int count, long double* out, int first,
                        int last) const;
  // The place of column n's first value in the triangle of count points.
  static long TriangleColumnStart(int count, int n);
  // Var X.
  double variance() const { return v_; }
  // Inline: they are called once per input in the innermost loops.
  double LogE(double a) const;
  double LogD(double a, double b) const;
  // out[i] += LogD(a, b[i]) for i < count: the kind is settled once, so the
  // loop runs without branches.
  void AddLogD(double a, const double* b, int count, double* out) const;

  Kind kind() const { return kind_; }
  double roughness() const { return r_; }
  double mean() const { return mu_; }
  // The same distribution and roughness.
  bool operator==(const CorrExpectation& o) const {
    return kind_ == o.kind_ && r_ == o.r_ && mu_ == o.mu_ && v_ == o.v_ && lo_ == o.lo_ &&
           hi_ == o.hi_;
  }

 private:
  CorrExpectation(Kind kind, double r, double mu, double v, double lo, double hi);
  double UniformLogE(double a) const;
  double UniformLogD(double a, double b) const;
  // For the uniform law, X = mu + w xi with xi uniform on [-1/2, 1/2]:
  // exp(-r (X - a)^2) = exp(-r (mu - a)^2) exp(alpha xi - beta xi^2) with
  // alpha = 2 r (a - mu) w, beta = r w^2. True when the series of
  // exp(alpha xi - beta xi^2) is used for a.
  bool Narrow(double alpha) const;
  double Alpha(double a) const { return 2 * r_ * (a - mu_) * (hi_ - lo_); }

  Kind kind_;
  double r_, mu_, v_, lo_, hi_;
  // Per-input constants, computed once.
  double s2_;    // 1 + 2 r v (normal)
  double s4_;    // 1 + 4 r v (normal)
  double ce_;    // constant factor of E
  double cd_;    // constant factor of D
  double lce_;   // log ce_
  double lcd_;   // log cd_
  double sq2r_;  // sqrt(2 r)
  double sq4r_;  // 2 sqrt(r)
  double u_;     // U
  double um1_;   // U - 1
  double beta_;  // r w^2 (uniform)
};

inline double CorrExpectation::LogE(double a) const {
  switch (kind_) {
    case Kind::kNormal:
      return lce_ - r_ * (a - mu_) * (a - mu_) / s2_;
    case Kind::kUniform:
      return UniformLogE(a);
    case Kind::kFixed:
      break;
  }
  return -r_ * (a - mu_) * (a - mu_);
}

inline double CorrExpectation::LogD(double a, double b) const {
  switch (kind_) {
    case Kind::kNormal: {
      const double ab = (a + b) / 2;
      return lcd_ - r_ * ((a - b) * (a - b) / 2 + 2 * (ab - mu_) * (ab - mu_) / s4_);
    }
    case Kind::kUniform:
      return UniformLogD(a, b);
    case Kind::kFixed:
      break;
  }
  return -r_ * ((a - mu_) * (a - mu_) + (b - mu_) * (b - mu_));
}

// Standard normal distribution function P(Z <= x).
double Phi(double x);
// P(a < Z <= b) for a <= b (0 otherwise), to a few ulps relative: from the
// tail that does not cancel, or the series about the midpoint on a narrow
// interval.
double PhiBetween(double a, double b);

}  // namespace yol

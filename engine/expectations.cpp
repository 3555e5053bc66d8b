/*
 * Closed forms for the expectation of the Gaussian correlation exp(-r (a - X)^2) over an input X
 * that is normal, uniform on [lo, hi] or fixed at mu, and of the product of two such correlations
 * at a and b. The constructor computes each kind's constants once: scales, their logarithms and
 * scaled square roots. E, D, XE and M then combine these constants with the point. The uniform
 * forms rest on differences of normal probabilities taken by PhiBetween.
 */
#include "engine/expectations.h"

#include "numerics/stats.h"

#include <algorithm>
#include <cmath>

namespace yol {
namespace {

const double kPi = 3.14159265358979323846;

// P(x2 < Z <= x1) for x1 >= x2. When both points lie above zero the
// difference is taken of the two upper tails, which keeps its digits far in
// the tail instead of cancelling two values close to 1.
double PhiBetween(double x1, double x2) {
  Stats stats;
  // Example: for x1 = 10 and x2 = 9 both lower tails round to 1, so their difference would be 0,
  // while the upper tails keep a positive value.
  if (x2 > 0) return stats.normp(x2, false) - stats.normp(x1, false);
  return stats.normp(x1, true) - stats.normp(x2, true);
}

}  // namespace

double Phi(double x) { return Stats().normp(x, true); }

CorrExpectation::CorrExpectation(Kind kind, double r, double mu, double v, double lo,
                                 double hi)
    : kind_(kind), r_(r), mu_(mu), v_(v), lo_(lo), hi_(hi), s2_(1), s4_(1), ce_(1),
      cd_(1), lce_(0), lcd_(0), sq2r_(0), sq4r_(0), u_(1) {
  switch (kind_) {
    case Kind::kNormal:
      // For X ~ N(mu, v), E exp(-r (a - X)^2) = exp(-r (a - mu)^2 / s2) / sqrt(s2). The pair
      // product needs 2r in place of r, hence s4. Example: r = 1, v = 0.5 give s2 = 2, s4 = 3, ce
      // = 0.7071 and cd = 0.5774.
      s2_ = 1 + 2 * r * v;
      s4_ = 1 + 4 * r * v;
      ce_ = 1 / std::sqrt(s2_);
      cd_ = 1 / std::sqrt(s4_);
      // For two independent normal draws X - X' has variance 2v, so E exp(-r (X - X')^2) is 1 /
      // sqrt(s4), the same as cd.
      u_ = cd_;
      lce_ = -0.5 * std::log(s2_);
      lcd_ = -0.5 * std::log(s4_);
      break;
    case Kind::kUniform: {
      const double w = hi - lo;
      // exp(-r (x - a)^2) integrates over [lo, hi] to sqrt(pi / r) times a difference of Phi at
      // sqrt(2r) (bound - a), and the uniform density adds 1 / w. The pair product uses 2r, hence
      // sqrt(4r) = 2 sqrt(r).
      sq2r_ = std::sqrt(2 * r);
      sq4r_ = 2 * std::sqrt(r);
      ce_ = std::sqrt(kPi / (r * w * w));
      cd_ = std::sqrt(kPi / (2 * r * w * w));
      // 2 Phi(x) - 1 = erf(x / sqrt 2); erf and expm1 keep their digits on
      // narrow ranges, where the two terms (about 2r and -r) would otherwise
      // be rounding noise.
      u_ = (std::erf(std::sqrt(r) * w) * std::sqrt(kPi * r) / w +
            std::expm1(-r * w * w) / (w * w)) /
           r;
      lce_ = std::log(ce_);
      lcd_ = std::log(cd_);
      break;
    }
    case Kind::kFixed:
      break;
  }
}

CorrExpectation CorrExpectation::Normal(double r, double mu, double v) {
  return CorrExpectation(Kind::kNormal, r, mu, v, mu, mu);
}

CorrExpectation CorrExpectation::Uniform(double r, double mu, double lo, double hi) {
  // A range of zero or negative width is taken as a point mass at mu, keeping r.
  if (hi - lo <= 0) return Fixed(r, mu);
  // Without roughness the correlation is 1 whatever X is.
  if (r <= 0) return Fixed(0, mu);
  return CorrExpectation(Kind::kUniform, r, mu, (hi - lo) * (hi - lo) / 12, lo, hi);
}

CorrExpectation CorrExpectation::Fixed(double r, double mu) {
  return CorrExpectation(Kind::kFixed, r, mu, 0, mu, mu);
}

double CorrExpectation::E(double a) const {
  switch (kind_) {
    case Kind::kNormal:
      return ce_ * std::exp(-r_ * (a - mu_) * (a - mu_) / s2_);
    case Kind::kUniform:
      return ce_ * PhiBetween(sq2r_ * (hi_ - a), sq2r_ * (lo_ - a));
    case Kind::kFixed:
      break;
  }
  return std::exp(-r_ * (a - mu_) * (a - mu_));
}

double CorrExpectation::D(double a, double b) const {
  // (a - X)^2 + (b - X)^2 = 2 (X - ab)^2 + (a - b)^2 / 2, so each kind averages only the first
  // term, with 2r, and multiplies by exp(-r (a - b)^2 / 2).
  const double ab = (a + b) / 2;
  switch (kind_) {
    case Kind::kNormal:
      return cd_ * std::exp(-r_ * ((a - b) * (a - b) / 2 + 2 * (ab - mu_) * (ab - mu_) / s4_));
    case Kind::kUniform:
      return cd_ * PhiBetween(sq4r_ * (hi_ - ab), sq4r_ * (lo_ - ab)) *
             std::exp(-r_ * (a - b) * (a - b) / 2);
    case Kind::kFixed:
      break;
  }
  return std::exp(-r_ * ((a - mu_) * (a - mu_) + (b - mu_) * (b - mu_)));
}

double CorrExpectation::UniformLogE(double a) const {
  return lce_ + std::log(PhiBetween(sq2r_ * (hi_ - a), sq2r_ * (lo_ - a)));
}

double CorrExpectation::UniformLogD(double a, double b) const {
  const double ab = (a + b) / 2;
  return lcd_ + std::log(PhiBetween(sq4r_ * (hi_ - ab), sq4r_ * (lo_ - ab))) -
         r_ * (a - b) * (a - b) / 2;
}

// Adds log D(a, b[i]) to each out[i], so out must already hold the starting sums.
void CorrExpectation::AddLogD(double a, const double* b, int count, double* out) const {
  const double r = r_, mu = mu_, s4 = s4_, lcd = lcd_;
  switch (kind_) {
    case Kind::kNormal:
      for (int i = 0; i < count; ++i) {
        const double ab = (a + b[i]) / 2;
        out[i] += lcd - r * ((a - b[i]) * (a - b[i]) / 2 + 2 * (ab - mu) * (ab - mu) / s4);
      }
      return;
    case Kind::kUniform:
      for (int i = 0; i < count; ++i) out[i] += UniformLogD(a, b[i]);
      return;
    case Kind::kFixed:
      break;
  }
  for (int i = 0; i < count; ++i) out[i] += -r * ((a - mu) * (a - mu) + (b[i] - mu) * (b[i] - mu));
}

double CorrExpectation::XE(double a) const {
  if (kind_ == Kind::kUniform) {
    const double w = hi_ - lo_;
    return a * E(a) -
           (std::exp(-r_ * (hi_ - a) * (hi_ - a)) - std::exp(-r_ * (lo_ - a) * (lo_ - a))) /
               (2 * r_ * w);
  }
  return M(a) * E(a);
}

double CorrExpectation::M(double a) const {
  switch (kind_) {
    case Kind::kNormal:
      // Under the weight exp(-r (a - X)^2) the precisions 1 / v and 2r combine, so the mean of X
      // is (mu + 2 r v a) / s2.
      return (mu_ + 2 * r_ * v_ * a) / s2_;
    case Kind::kUniform: {
      const double between = PhiBetween(sq2r_ * (hi_ - a), sq2r_ * (lo_ - a));
      // Far outside the range the weight concentrates on the nearer bound.
      if (!(between > 0)) return std::min(std::max(a, lo_), hi_);
      return a - (std::exp(-r_ * (hi_ - a) * (hi_ - a)) -
                  std::exp(-r_ * (lo_ - a) * (lo_ - a))) /
                     (2 * std::sqrt(kPi * r_) * between);
    }
    case Kind::kFixed:
      break;
  }
  return mu_;
}

}  // namespace yol

#include "engine/integrals/expectations.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace yol {
namespace {

using LD = long double;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr LD kPiL = 3.14159265358979323846264338327950288L;
constexpr LD kSqrtHalfL = 0.70710678118654752440084436210484903928L;

// 1 / k for k < 100, so that the long double series multiply where the
// double ones divide (a long double division costs several multiplications).
struct Reciprocals {
  LD v[100];
  Reciprocals() {
    v[0] = 0;
    for (int k = 1; k < 100; ++k) v[k] = 1.0L / k;
  }
};
const Reciprocals kInv;

// The arithmetic of the narrow-range series in each floating type: double
// runs until the terms fall below its last digits; long double (for the
// tables of the variance shares) further, until they fall below its own.
template <typename T>
struct SeriesIn;
template <>
struct SeriesIn<double> {
  static constexpr int kPhiTerms = 80, kMomentTerms = 60;
  static constexpr double kPhiStop = 1e-17, kMomentStop = 1e-18;
  static constexpr double kPi = yol::kPi, kSqrtHalf = yol::kSqrtHalf;
  // x / k, for 0 < k < 100.
  static double Over(double x, int k) { return x / k; }
};
template <>
struct SeriesIn<LD> {
  static constexpr int kPhiTerms = 100, kMomentTerms = 80;
  static constexpr LD kPhiStop = 1e-21L, kMomentStop = 1e-21L;
  static constexpr LD kPi = kPiL, kSqrtHalf = kSqrtHalfL;
  static LD Over(LD x, int k) { return x * kInv.v[k]; }
};

// P(m - h < Z <= m + h) for a small half-width h: the integral of
// phi(m + t) = phi(m) sum_n He_n(-m) t^n / n! over [-h, h], whose odd terms
// vanish: 2 h phi(m) sum_k He_2k(m) h^2k / ((2k)! (2k + 1)), the Hermite
// polynomials by He_n+1 = m He_n - n He_n-1. c_n = He_n(m) h^n / n! follows
// c_n+1 = (m h c_n - h^2 c_n-1) / (n + 1).
template <typename T>
T NarrowPhiBetween(T m, T h) {
  using S = SeriesIn<T>;
  T cprev = 1, c = m * h, sum = 1;
  for (int n = 1; n < S::kPhiTerms; ++n) {
    const T next = (m * h * c - h * h * cprev) / (n + 1);
    cprev = c;
    c = next;
    if ((n + 1) % 2 == 0) {
      sum += c / (n + 2);
      if (std::fabs(c) + std::fabs(cprev) <= S::kPhiStop * std::fabs(sum)) break;
    }
  }
  return 2 * h * std::exp(T(-0.5) * m * m) / std::sqrt(2 * S::kPi) * sum;
}

// The series of exp(alpha xi - beta xi^2) = sum_n f_n xi^n: f_0 = 1,
// f_1 = alpha, (n + 1) f_n+1 = alpha f_n - 2 beta f_n-1 (from f' = (alpha -
// 2 beta xi) f). Moments of xi uniform on [-1/2, 1/2]: E xi^n = 2^-n / (n + 1)
// for even n, 0 for odd n. Returns E exp(...) - 1 into *m1 and
// E xi exp(...) into *xm (when not null).
template <typename T>
void NarrowMoments(T alpha, T beta, T* m1, T* xm) {
  using S = SeriesIn<T>;
  T fprev = 1, f = alpha, s1 = 0, sx = alpha / 12;  // E xi^2 = 1/12
  T pow2 = T(0.5);                                  // 2^-n for n = 1
  const T twobeta = 2 * beta;
  for (int n = 1; n < S::kMomentTerms; ++n) {
    const T next = S::Over(alpha * f - twobeta * fprev, n + 1);
    fprev = f;
    f = next;
    pow2 *= T(0.5);  // 2^-(n+1)
    const int k = n + 1;
    const T fp = f * pow2;
    if (k % 2 == 0)
      s1 += S::Over(fp, k + 1);
    else
      sx += S::Over(fp * T(0.5), k + 2);  // f_k E xi^(k+1)
    // Two coefficients in a row below the sums' last digits: the rest is
    // smaller still (one alone may vanish, as the odd ones do for alpha 0).
    if ((std::fabs(f) + std::fabs(fprev)) * pow2 <
            S::kMomentStop * (std::fabs(s1) + std::fabs(sx)) &&
        n > 3)
      break;
  }
  *m1 = s1;
  if (xm) *xm = sx;
}

template <typename T>
T PhiBetweenIn(T a, T b) {
  using S = SeriesIn<T>;
  if (!(b > a)) return 0;
  const T h = T(0.5) * (b - a), m = T(0.5) * (a + b);
  if (h * (1 + std::fabs(m)) < T(0.25)) return NarrowPhiBetween(m, h);
  // Same signs: the difference of the two tails beyond zero, which are not
  // close to 1 and so keep their digits.
  if (a >= 0) return T(0.5) * (std::erfc(a * S::kSqrtHalf) - std::erfc(b * S::kSqrtHalf));
  if (b <= 0) return T(0.5) * (std::erfc(-b * S::kSqrtHalf) - std::erfc(-a * S::kSqrtHalf));
  return T(0.5) * (std::erf(b * S::kSqrtHalf) - std::erf(a * S::kSqrtHalf));
}

// P(m - h < Z <= m + h) from the midpoint and half-width, which on a narrow
// interval hold digits its rounded ends would lose.
template <typename T>
T PhiAround(T m, T h) {
  if (!(h > 0)) return 0;
  if (h * (1 + std::fabs(m)) < T(0.25)) return NarrowPhiBetween(m, h);
  return PhiBetweenIn(m - h, m + h);
}

}  // namespace

double PhiBetween(double a, double b) { return PhiBetweenIn(a, b); }

double Phi(double x) { return 0.5 * std::erfc(-x * kSqrtHalf); }

CorrExpectation::CorrExpectation(Kind kind, double r, double mu, double v, double lo, double hi)
    : kind_(kind), r_(r), mu_(mu), v_(v), lo_(lo), hi_(hi), s2_(1), s4_(1), ce_(1), cd_(1), lce_(0),
      lcd_(0), sq2r_(0), sq4r_(0), u_(1), um1_(0), beta_(0) {
  switch (kind_) {
    case Kind::kNormal:
      s2_ = 1 + 2 * r * v;
      s4_ = 1 + 4 * r * v;
      ce_ = 1 / std::sqrt(s2_);
      cd_ = 1 / std::sqrt(s4_);
      u_ = cd_;
      // U - 1 = 1 / sqrt(1 + 4 r v) - 1.
      um1_ = std::expm1(-0.5 * std::log1p(4 * r * v));
      lce_ = -0.5 * std::log(s2_);
      lcd_ = -0.5 * std::log(s4_);
      break;
    case Kind::kUniform: {
      const double w = hi - lo;
      sq2r_ = std::sqrt(2 * r);
      sq4r_ = 2 * std::sqrt(r);
      ce_ = std::sqrt(kPi / (r * w * w));
      cd_ = std::sqrt(kPi / (2 * r * w * w));
      // 2 Phi(x) - 1 = erf(x / sqrt 2); erf and expm1 keep their digits on
      // narrow ranges, where the two terms (about 2r and -r) would otherwise
      // be rounding noise.
      u_ =
          (std::erf(std::sqrt(r) * w) * std::sqrt(kPi * r) / w + std::expm1(-r * w * w) / (w * w)) /
          r;
      beta_ = r * w * w;
      um1_ = u_ - 1;
      if (beta_ < 0.5) {
        // X - X' = w s with density 2 (1 - |s|) on [-1, 1]: U - 1 =
        // E expm1(-z s^2) = sum_k (-z)^k / (k! (2k + 1) (k + 1)), z = r w^2.
        double term = 1, sum = 0;
        for (int k = 1; k < 40; ++k) {
          term *= -beta_ / k;
          const double add = term / ((2.0 * k + 1) * (k + 1));
          sum += add;
          if (std::fabs(add) <= 1e-18 * std::fabs(sum)) break;
        }
        um1_ = sum;
        u_ = 1 + sum;
      }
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
      return ce_ * PhiAround(sq2r_ * (0.5 * (lo_ + hi_) - a), sq2r_ * 0.5 * (hi_ - lo_));
    case Kind::kFixed:
      break;
  }
  return std::exp(-r_ * (a - mu_) * (a - mu_));
}

double CorrExpectation::D(double a, double b) const {
  const double ab = (a + b) / 2;
  switch (kind_) {
    case Kind::kNormal:
      return cd_ * std::exp(-r_ * ((a - b) * (a - b) / 2 + 2 * (ab - mu_) * (ab - mu_) / s4_));
    case Kind::kUniform:
      return cd_ * PhiAround(sq4r_ * (0.5 * (lo_ + hi_) - ab), sq4r_ * 0.5 * (hi_ - lo_)) *
             std::exp(-r_ * (a - b) * (a - b) / 2);
    case Kind::kFixed:
      break;
  }
  return std::exp(-r_ * ((a - mu_) * (a - mu_) + (b - mu_) * (b - mu_)));
}

double CorrExpectation::UniformLogE(double a) const {
  return lce_ + std::log(PhiAround(sq2r_ * (0.5 * (lo_ + hi_) - a), sq2r_ * 0.5 * (hi_ - lo_)));
}

double CorrExpectation::UniformLogD(double a, double b) const {
  const double ab = (a + b) / 2;
  return lcd_ + std::log(PhiAround(sq4r_ * (0.5 * (lo_ + hi_) - ab), sq4r_ * 0.5 * (hi_ - lo_))) -
         r_ * (a - b) * (a - b) / 2;
}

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
  if (kind_ == Kind::kUniform && Narrow(Alpha(a))) return mu_ + MeanShift(a);
  switch (kind_) {
    case Kind::kNormal:
      return (mu_ + 2 * r_ * v_ * a) / s2_;
    case Kind::kUniform: {
      const double between = PhiAround(sq2r_ * (0.5 * (lo_ + hi_) - a), sq2r_ * 0.5 * (hi_ - lo_));
      // Far outside the range the weight concentrates on the nearer bound.
      if (!(between > 0)) return std::min(std::max(a, lo_), hi_);
      return a - (std::exp(-r_ * (hi_ - a) * (hi_ - a)) - std::exp(-r_ * (lo_ - a) * (lo_ - a))) /
                     (2 * std::sqrt(kPi * r_) * between);
    }
    case Kind::kFixed:
      break;
  }
  return mu_;
}

bool CorrExpectation::Narrow(double alpha) const {
  return kind_ == Kind::kUniform && std::fabs(alpha) <= 4 && beta_ <= 2;
}

double CorrExpectation::MeanShift(double a) const {
  switch (kind_) {
    case Kind::kNormal:
      return 2 * r_ * v_ * (a - mu_) / s2_;
    case Kind::kUniform: {
      const double alpha = Alpha(a);
      if (!Narrow(alpha)) return M(a) - mu_;
      // M - mu = w E[xi f] / E f.
      double m1, xm;
      NarrowMoments(alpha, beta_, &m1, &xm);
      return (hi_ - lo_) * xm / (1 + m1);
    }
    case Kind::kFixed:
      break;
  }
  return 0;
}

double CorrExpectation::LogRatio(double a, double b) const {
  switch (kind_) {
    case Kind::kNormal: {
      // With e = 2 r v, s2 = 1 + e, s4 = 1 + 2e and da, db the distances to
      // the mean, log D - log E(a) - log E(b) reduces to
      // log1p(e^2 / s4) / 2 - r [e^2 (da^2 + db^2) / (s2 s4) - 2 e da db / s4],
      // where no term cancels another.
      const double e = 2 * r_ * v_, da = a - mu_, db = b - mu_;
      return 0.5 * std::log1p(e * e / s4_) -
             r_ * (e * e * (da * da + db * db) / (s2_ * s4_) - 2 * e * da * db / s4_);
    }
    case Kind::kUniform: {
      const double aa = Alpha(a), ab = Alpha(b);
      if (!(Narrow(aa) && Narrow(ab) && Narrow(aa + ab))) return LogD(a, b) - LogE(a) - LogE(b);
      // D / (E(a) E(b)) = E[f_a f_b] / (E f_a E f_b), f_a f_b the series of
      // alpha_a + alpha_b and 2 beta; with m1 = E f - 1 the ratio less 1 is
      // (m1_ab - m1_a - m1_b - m1_a m1_b) / ((1 + m1_a) (1 + m1_b)).
      double ma, mb, mab, x;
      NarrowMoments(aa, beta_, &ma, &x);
      NarrowMoments(ab, beta_, &mb, &x);
      NarrowMoments(aa + ab, 2 * beta_, &mab, &x);
      return std::log1p((mab - ma - mb - ma * mb) / ((1 + ma) * (1 + mb)));
    }
    case Kind::kFixed:
      break;
  }
  return 0;
}

void CorrExpectation::LogRatioTriangle(const double* x, int stride, int count, double* out) const {
  if (count <= 0) return;
  if (kind_ != Kind::kUniform) {
    for (int n = 0; n < count; ++n)
      for (int m = n; m < count; ++m) *out++ = LogRatio(x[n * stride], x[m * stride]);
    return;
  }
  // Each point's alpha, whether its series is used, its moment E f - 1 for
  // the series and its log E for the closed forms, as LogRatio takes them.
  std::vector<double> alpha(count), m1(count), loge(count);
  std::vector<char> narrow(count);
  for (int n = 0; n < count; ++n) {
    const double a = x[n * stride];
    alpha[n] = Alpha(a);
    narrow[n] = Narrow(alpha[n]);
    double unused = 0;
    m1[n] = 0;
    if (narrow[n]) NarrowMoments(alpha[n], beta_, &m1[n], &unused);
    loge[n] = LogE(a);
  }
  for (int n = 0; n < count; ++n) {
    const double a = x[n * stride];
    for (int m = n; m < count; ++m) {
      const double b = x[m * stride];
      const double aab = alpha[n] + alpha[m];
      if (!(narrow[n] && narrow[m] && Narrow(aab))) {
        *out++ = LogD(a, b) - loge[n] - loge[m];
        continue;
      }
      double mab, unused;
      NarrowMoments(aab, 2 * beta_, &mab, &unused);
      const double ma = m1[n], mb = m1[m];
      *out++ = std::log1p((mab - ma - mb - ma * mb) / ((1 + ma) * (1 + mb)));
    }
  }
}

}  // namespace yol

namespace yol {

long double CorrExpectation::EExtended(double a) const {
  const LD x = a, mu = mu_, r = r_;
  switch (kind_) {
    case Kind::kNormal: {
      // 1 + 2 r v in long double: the double s2_ would give the exponent,
      // up to r (a - mu)^2 in the tails, an error of a double's rounding.
      const LD s2 = 1 + 2 * r * static_cast<LD>(v_);
      return std::exp(-r * (x - mu) * (x - mu) / s2) / std::sqrt(s2);
    }
    case Kind::kUniform: {
      const LD lo = lo_, hi = hi_, s = std::sqrt(2 * r);
      return std::sqrt(kPiL / (r * (hi - lo) * (hi - lo))) *
             PhiAround<LD>(s * (0.5L * (lo + hi) - x), s * 0.5L * (hi - lo));
    }
    case Kind::kFixed:
      break;
  }
  return std::exp(-r * (x - mu) * (x - mu));
}

void CorrExpectation::LogRatioTriangle(const double* x, int stride, int count,
                                       long double* out) const {
  LogRatioTriangle(x, stride, count, out, 0, count);
}

long CorrExpectation::TriangleColumnStart(int count, int n) {
  return static_cast<long>(n) * count - static_cast<long>(n) * (n - 1) / 2;
}

void CorrExpectation::LogRatioTriangle(const double* x, int stride, int count, long double* out,
                                       int first, int last) const {
  if (count <= 0 || last <= first) return;
  out += TriangleColumnStart(count, first);
  const LD r = r_, mu = mu_;
  if (kind_ == Kind::kFixed) {
    std::fill(out, out + (TriangleColumnStart(count, last) - TriangleColumnStart(count, first)),
              0.0L);
    return;
  }
  if (kind_ == Kind::kNormal) {
    // The closed form of LogRatio, in long double.
    const LD e = 2 * r * static_cast<LD>(v_), s2 = 1 + e, s4 = 1 + 2 * e;
    const LD c0 = 0.5L * std::log1p(e * e / s4), c1 = r * e * e / (s2 * s4), c2 = 2 * r * e / s4;
    for (int n = first; n < last; ++n) {
      const LD da = x[n * stride] - mu;
      for (int m = n; m < count; ++m) {
        const LD db = x[m * stride] - mu;
        *out++ = c0 - c1 * (da * da + db * db) + c2 * da * db;
      }
    }
    return;
  }
  // Uniform: the series while the correlation varies little across the
  // range (the same choice as the double tables), else log D - log E - log E.
  const LD lo = lo_, hi = hi_, w = hi - lo, mid = 0.5L * (lo + hi);
  const LD sq2 = std::sqrt(2 * r), sq4 = 2 * std::sqrt(r), beta = r * w * w;
  const LD lce = 0.5L * std::log(kPiL / (r * w * w)), lcd = 0.5L * std::log(kPiL / (2 * r * w * w));
  // Each point's own part, for the points of these columns and after.
  std::vector<LD> alpha(count), m1(count), loge(count);
  std::vector<char> narrow(count);
  for (int n = first; n < count; ++n) {
    const LD a = x[n * stride];
    alpha[n] = 2 * r * (a - mu) * w;
    narrow[n] = Narrow(Alpha(x[n * stride]));
    m1[n] = 0;
    if (narrow[n]) NarrowMoments<LD>(alpha[n], beta, &m1[n], nullptr);
    loge[n] = lce + std::log(PhiAround<LD>(sq2 * (mid - a), sq2 * 0.5L * w));
  }
  for (int n = first; n < last; ++n) {
    const LD a = x[n * stride];
    const double an = Alpha(x[n * stride]);
    for (int m = n; m < count; ++m) {
      const LD b = x[m * stride];
      if (!(narrow[n] && narrow[m] && Narrow(an + Alpha(x[m * stride])))) {
        const LD ab = 0.5L * (a + b);
        *out++ = lcd + std::log(PhiAround<LD>(sq4 * (mid - ab), sq4 * 0.5L * w)) -
                 r * (a - b) * (a - b) / 2 - loge[n] - loge[m];
        continue;
      }
      LD mab;
      NarrowMoments<LD>(alpha[n] + alpha[m], 2 * beta, &mab, nullptr);
      const LD ma = m1[n], mb = m1[m];
      *out++ = std::log1p((mab - ma - mb - ma * mb) / ((1 + ma) * (1 + mb)));
    }
  }
}

}  // namespace yol

// Plain reference forms of Gaussian-process quantities for the engine's tests:
// dense inverse and solve by Gauss-Jordan elimination, the posterior mean and
// covariance of an emulator written straight from their definitions, and
// composite Simpson quadrature. Slow and obvious on purpose.
#pragma once

#include "numerics/Matrix.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace yol::test::gp {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

inline Mat Zeros(int m, int n) { return Mat(m, Vec(n, 0.0)); }

// Inverse by Gauss-Jordan elimination with partial pivoting.
inline Mat Inverse(Mat a) {
  const int n = static_cast<int>(a.size());
  Mat inv = Zeros(n, n);
  for (int i = 0; i < n; ++i) inv[i][i] = 1;
  for (int col = 0; col < n; ++col) {
    int p = col;
    for (int i = col + 1; i < n; ++i)
      if (std::fabs(a[i][col]) > std::fabs(a[p][col])) p = i;
    std::swap(a[p], a[col]);
    std::swap(inv[p], inv[col]);
    const double d = a[col][col];
    for (int j = 0; j < n; ++j) {
      a[col][j] /= d;
      inv[col][j] /= d;
    }
    for (int i = 0; i < n; ++i) {
      if (i == col) continue;
      const double f = a[i][col];
      for (int j = 0; j < n; ++j) {
        a[i][j] -= f * a[col][j];
        inv[i][j] -= f * inv[col][j];
      }
    }
  }
  return inv;
}

inline Vec Times(const Mat& a, const Vec& x) {
  Vec y(a.size(), 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
  return y;
}

inline Mat Times(const Mat& a, const Mat& b) {
  Mat c = Zeros(static_cast<int>(a.size()), static_cast<int>(b[0].size()));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline Mat Transpose(const Mat& a) {
  Mat t = Zeros(static_cast<int>(a[0].size()), static_cast<int>(a.size()));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
  return t;
}

inline double DotV(const Vec& a, const Vec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// A Matrix holding the values of a.
inline std::unique_ptr<Matrix> ToMatrix(const Mat& a) {
  bool failed = false;
  const int m = static_cast<int>(a.size()), n = m ? static_cast<int>(a[0].size()) : 0;
  auto out = std::make_unique<Matrix>(m, n, failed);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) out->elements[i * n + j] = a[i][j];
  return out;
}

inline double Corr(const double* x, const double* y, const double* r, int dim) {
  double d = 0;
  for (int k = 0; k < dim; ++k) d += r[k] * (x[k] - y[k]) * (x[k] - y[k]);
  return std::exp(-d);
}

// An emulator of N runs of c inputs: constant prior mean (q = 1) or linear
// in every input (q = c + 1), roughness r, precision tau; beta is the
// generalised least-squares estimate unless given.
struct Emulator {
  int N = 0, c = 0, q = 0;
  Vec X, y, r;
  double tau = 1;
  Mat A, Ainv, H, HAH, W, AinvH;
  Vec beta, g;

  Vec h(const double* x) const {
    Vec out(q, 1.0);
    for (int m = 1; m < q; ++m) out[m] = x[m - 1];
    return out;
  }
  Vec t(const double* x) const {
    Vec out(N);
    for (int j = 0; j < N; ++j) out[j] = Corr(x, &X[j * c], r.data(), c);
    return out;
  }
  double Mean(const double* x) const { return DotV(h(x), beta) + DotV(t(x), g); }
  // Posterior covariance sigma2 [c(x, x') - t' A^-1 t' + (h - H'A^-1 t)' W (h' - H'A^-1 t')].
  double Cov(const double* x, const double* x2) const {
    const Vec tx = t(x), tx2 = t(x2);
    Vec u = h(x), u2 = h(x2);
    const Vec at = Times(Ainv, tx2);
    for (int m = 0; m < q; ++m)
      for (int j = 0; j < N; ++j) {
        u[m] -= AinvH[j][m] * tx[j];
        u2[m] -= AinvH[j][m] * tx2[j];
      }
    return (Corr(x, x2, r.data(), c) - DotV(tx, at) + DotV(u, Times(W, u2))) / tau;
  }
};

inline Emulator MakeEmulator(const Vec& X, const Vec& y, const Vec& r, int c, int q, double tau,
                             const Vec* beta = nullptr) {
  Emulator e;
  e.N = static_cast<int>(y.size());
  e.c = c;
  e.q = q;
  e.X = X;
  e.y = y;
  e.r = r;
  e.tau = tau;
  e.A = Zeros(e.N, e.N);
  for (int i = 0; i < e.N; ++i)
    for (int j = 0; j < e.N; ++j) e.A[i][j] = Corr(&X[i * c], &X[j * c], r.data(), c);
  e.Ainv = Inverse(e.A);
  e.H = Zeros(e.N, q);
  for (int i = 0; i < e.N; ++i) e.H[i] = e.h(&X[i * c]);
  e.AinvH = Times(e.Ainv, e.H);
  e.HAH = Times(Transpose(e.H), e.AinvH);
  e.W = Inverse(e.HAH);
  if (beta) {
    e.beta = *beta;
  } else {
    e.beta = Times(e.W, Times(Transpose(e.AinvH), y));
  }
  Vec resid = y;
  for (int i = 0; i < e.N; ++i) resid[i] -= DotV(e.H[i], e.beta);
  e.g = Times(e.Ainv, resid);
  return e;
}

// Composite Simpson rule with n (even) intervals.
inline double Simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int k = 1; k < n; ++k) s += (k % 2 ? 4 : 2) * f(a + k * h);
  return s * h / 3;
}

// One input's law for quadrature: the nodes and weights of its density.
struct Nodes {
  Vec x, w;
};

// The trapezoidal rule on a normal density converges faster than any power
// of the step: steps of 0.8 standard deviations over +-6.4 give about ten
// digits for the smooth integrands of the tests.
inline Nodes NormalNodes(double mu, double v) {
  Nodes out;
  const double sd = std::sqrt(v), h = 0.8;
  for (int k = -8; k <= 8; ++k) {
    out.x.push_back(mu + k * h * sd);
    out.w.push_back(h * std::exp(-0.5 * k * h * k * h) / std::sqrt(2 * 3.14159265358979323846));
  }
  return out;
}

// Gauss-Legendre rule of n points on [lo, hi], weights divided by the width:
// the uniform density. The nodes are the roots of the Legendre polynomial,
// found by Newton's method from the Chebyshev starting points.
inline Nodes UniformNodes(double lo, double hi, int n) {
  Nodes out;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    double z = std::cos(pi * (i + 0.75) / (n + 0.5)), dp = 1;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = z;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    out.x.push_back(lo + (hi - lo) * (z + 1) / 2);
    out.w.push_back(1.0 / ((1 - z * z) * dp * dp));  // 2 / (...) halved for the density
  }
  return out;
}

}  // namespace yol::test::gp

namespace yol::test::gp {

// Points with weights: a quadrature rule over some inputs, the others fixed.
struct NodeSet {
  std::vector<Vec> x;
  Vec w;
};

// The tensor product of one rule per input; an input without a rule is fixed
// at its value in fixed.
inline NodeSet Tensor(const std::vector<const Nodes*>& rules, const Vec& fixed) {
  NodeSet set;
  set.x.push_back(fixed);
  set.w.push_back(1.0);
  for (size_t k = 0; k < rules.size(); ++k) {
    if (!rules[k]) continue;
    NodeSet next;
    for (size_t a = 0; a < set.x.size(); ++a)
      for (size_t b = 0; b < rules[k]->x.size(); ++b) {
        Vec x = set.x[a];
        x[k] = rules[k]->x[b];
        next.x.push_back(x);
        next.w.push_back(set.w[a] * rules[k]->w[b]);
      }
    set = next;
  }
  return set;
}

// Sum of w m(x) over the set.
inline double AverageMean(const Emulator& em, const NodeSet& s) {
  double sum = 0;
  for (size_t a = 0; a < s.x.size(); ++a) sum += s.w[a] * em.Mean(s.x[a].data());
  return sum;
}

// Sum over a in A, b in B of w_a w_b cov(x_a, x_b), the posterior covariance
// written out per pair.
inline double AverageCov(const Emulator& em, const NodeSet& A, const NodeSet& B) {
  struct Pre {
    Vec t, at, u, wu;
  };
  auto prepare = [&](const NodeSet& s) {
    std::vector<Pre> out;
    for (const Vec& x : s.x) {
      Pre p;
      p.t = em.t(x.data());
      p.at = Times(em.Ainv, p.t);
      p.u = em.h(x.data());
      for (int m = 0; m < em.q; ++m)
        for (int j = 0; j < em.N; ++j) p.u[m] -= em.AinvH[j][m] * p.t[j];
      p.wu = Times(em.W, p.u);
      out.push_back(p);
    }
    return out;
  };
  const auto pa = prepare(A), pb = prepare(B);
  double sum = 0;
  for (size_t a = 0; a < A.x.size(); ++a)
    for (size_t b = 0; b < B.x.size(); ++b)
      sum += A.w[a] * B.w[b] *
             (Corr(A.x[a].data(), B.x[b].data(), em.r.data(), em.c) - DotV(pa[a].at, pb[b].t) +
              DotV(pa[a].wu, pb[b].u));
  return sum / em.tau;
}

}  // namespace yol::test::gp

// The sensitivity and uncertainty analysis where the correlation matrix of
// the runs is ill-conditioned (smooth output, dense designs), against
// references computed independently: the analytic variance shares of a test
// function, the closed forms in long double, Monte Carlo over the input
// distribution, and the small-width limit of the conditional variances.
#include "data/CodeInputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/services/Parallel.h"
#include "engine/run/RunEstimate.h"
#include "engine/prediction/PredRealisation.h"
#include "engine/integrals/products.h"
#include "engine/sensitivity/sa.h"
#include "engine/integrals/expectations.h"
#include "numerics/SpdFactor.h"
#include "numerics/random.h"
#include "numerics/stats.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"
#include "tests/support/HeapCount.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <memory>
#include <vector>

namespace yol::test {
namespace {

using Vec = std::vector<double>;
using LVec = std::vector<long double>;

// The test function f = exp(0.7 x1) + 2 x2^2 + 3 x1 x3 and its variance
// shares under independent inputs, all uniform on [0, 1] or all normal.
double TestFunction(const double* x) {
  return std::exp(0.7 * x[0]) + 2 * x[1] * x[1] + 3 * x[0] * x[2];
}

// A wavy three-input function with a strong interaction of x1 and x3 (the
// Ishigami function, inputs mapped from [0, 1] to [-pi, pi]).
double Ishigami(const double* u) {
  const double pi = 3.14159265358979323846;
  const double x1 = -pi + 2 * pi * u[0], x2 = -pi + 2 * pi * u[1], x3 = -pi + 2 * pi * u[2];
  return std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
}

struct Indices {
  double EV;
  double main[3], total[3];
  double joint[3];  // pairs (1,2), (1,3), (2,3)
};

Indices IndicesOf(double V1, double V2, double V3, double V13) {
  Indices s;
  s.EV = V1 + V2 + V3 + V13;
  const double V[3] = {V1, V2, V3};
  const double T[3] = {V1 + V13, V2, V3 + V13};
  for (int i = 0; i < 3; ++i) {
    s.main[i] = 100 * V[i] / s.EV;
    s.total[i] = 100 * T[i] / s.EV;
  }
  s.joint[0] = s.joint[2] = 0;
  s.joint[1] = 100 * V13 / s.EV;
  return s;
}

// Uniform on [0, 1]: with a = 0.7, E e^ax = (e^a - 1) / a, E e^2ax =
// (e^2a - 1) / 2a, E x e^ax = e^a / a - (e^a - 1) / a^2; the main effect of
// x1 is e^ax1 + 1.5 x1.
Indices UniformIndices() {
  const double a = 0.7, ea = std::exp(a);
  const double m = (ea - 1) / a, m2 = (ea * ea - 1) / (2 * a), xm = ea / a - (ea - 1) / (a * a);
  const double V1 = (m2 - m * m) + 3 * (xm - 0.5 * m) + 2.25 / 12;
  return IndicesOf(V1, 4 * (1.0 / 5 - 1.0 / 9), 9.0 / 4 / 12, 9.0 / 144);
}

// Normal with mean mu and variance s2 each: E e^ax = e^(a mu + a^2 s2 / 2),
// Var e^ax = (E e^ax)^2 (e^(a^2 s2) - 1), Cov(e^ax, x) = a s2 E e^ax,
// Var x^2 = 4 mu^2 s2 + 2 s2^2.
Indices NormalIndices(double mu, double s2) {
  const double a = 0.7, m = std::exp(a * mu + a * a * s2 / 2);
  const double V1 = m * m * std::expm1(a * a * s2) + 2 * 3 * mu * a * s2 * m + 9 * mu * mu * s2;
  return IndicesOf(V1, 4 * (4 * mu * mu * s2 + 2 * s2 * s2), 9 * mu * mu * s2, 9 * s2 * s2);
}

// Point n of the Halton sequence in bases 2, 3, 5: designs of 100, 200 and
// 400 runs nest.
Vec Halton(int ncode) {
  const int base[3] = {2, 3, 5};
  Vec X(static_cast<size_t>(ncode) * 3);
  for (int n = 0; n < ncode; ++n)
    for (int k = 0; k < 3; ++k) {
      double f = 1, x = 0;
      for (int i = n + 1; i > 0; i /= base[k]) {
        f /= base[k];
        x += f * (i % base[k]);
      }
      X[n * 3 + k] = x;
    }
  return X;
}

// An emulator of f fitted at fixed roughness as the run fits it: the
// correlation matrix with the run's jitter, beta by generalised least
// squares, sigma2 = e' A^-1 e / (n - nreg); the engine's half forms, and the
// same matrix with its Cholesky factor in long double for the references.
struct Dense {
  int ncode, c = 3, nreg = 4;
  Vec X, y, r;
  Vec A, H;  // A with the jitter on its diagonal, rounded to double
  Vec A0;    // A without it, as the run gives the shares' refinement
  double jitter = 0;
  SpdFactor afactor, wfactor;
  EmulatorHalves halves;
  std::unique_ptr<NorvoParameters> params;
  std::unique_ptr<CodeInputData> design;
  LVec L;  // lower Cholesky factor of A (row-major)
  LVec betaL, gL;
  double sigma2 = 0;

  Dense(const Vec& X_, const Vec& r_, double (*f)(const double*))
      : ncode(X_.size() / 3), X(X_), r(r_) {
    for (int n = 0; n < ncode; ++n) y.push_back(f(&X[n * 3]));
    A.resize(static_cast<size_t>(ncode) * ncode);
    for (int a = 0; a < ncode; ++a)
      for (int b = 0; b < ncode; ++b) A[a * ncode + b] = Corr(&X[a * 3], &X[b * 3]);
    A0 = A;
    jitter = SpdFactor::CorrelationJitter(A.data(), ncode);
    for (int a = 0; a < ncode; ++a) A[a * ncode + a] += jitter;
    H.resize(static_cast<size_t>(ncode) * nreg);
    for (int n = 0; n < ncode; ++n) {
      H[n * nreg] = 1;
      for (int k = 0; k < 3; ++k) H[n * nreg + k + 1] = X[n * 3 + k];
    }
    afactor.Factor(A.data(), ncode);
    Matrix Hm(ncode, nreg, failed_), hah(nreg, nreg, failed_);
    std::copy(H.begin(), H.end(), Hm.elements.get());
    afactor.CrossForm(Hm, hah);
    wfactor.Factor(hah);
    Vec ay(y);
    afactor.Solve(ay.data());
    Vec beta(nreg, 0.0);
    for (int m = 0; m < nreg; ++m)
      for (int n = 0; n < ncode; ++n) beta[m] += H[n * nreg + m] * ay[n];
    wfactor.Solve(beta.data());
    Vec e(ncode);
    for (int n = 0; n < ncode; ++n) {
      e[n] = y[n];
      for (int m = 0; m < nreg; ++m) e[n] -= H[n * nreg + m] * beta[m];
    }
    halves.Set(afactor, wfactor, e.data(), H.data(), ncode, nreg);
    halves.SetMatrix(A0.data(), jitter);
    double ee = 0;
    for (double z : halves.ze) ee += z * z;
    sigma2 = ee / (ncode - nreg);
    params = std::make_unique<NorvoParameters>(3, nreg, 1);
    for (int k = 0; k < 3; ++k) params->roughness[k] = r[k];
    params->precision = 1 / sigma2;
    for (int m = 0; m < nreg; ++m) params->muparams[m] = beta[m];
    design = std::make_unique<CodeInputData>(ncode, 3);
    std::copy(X.begin(), X.end(), design->points.get());
    // Long double: L, g = A^-1 e, beta as above.
    L.assign(static_cast<size_t>(ncode) * ncode, 0.0L);
    for (int i = 0; i < ncode; ++i)
      for (int j = 0; j <= i; ++j) {
        long double s = A[i * ncode + j];
        for (int k = 0; k < j; ++k) s -= L[i * ncode + k] * L[j * ncode + k];
        L[i * ncode + j] = i == j ? std::sqrt(s) : s / L[j * ncode + j];
      }
    betaL.assign(beta.begin(), beta.end());
    LVec el(e.begin(), e.end());
    gL = SolveL(el);
  }
  double Corr(const double* a, const double* b) const {
    double dist = 0;
    for (int k = 0; k < 3; ++k) dist += r[k] * (a[k] - b[k]) * (a[k] - b[k]);
    return std::exp(-dist);
  }
  // A^-1 b in long double.
  LVec SolveL(LVec b) const {
    for (int i = 0; i < ncode; ++i) {
      for (int k = 0; k < i; ++k) b[i] -= L[i * ncode + k] * b[k];
      b[i] /= L[i * ncode + i];
    }
    for (int i = ncode - 1; i >= 0; --i) {
      for (int k = i + 1; k < ncode; ++k) b[i] -= L[k * ncode + i] * b[k];
      b[i] /= L[i * ncode + i];
    }
    return b;
  }
  // 1-norm condition number of A (its inverse from the long double factor).
  double Condition() const {
    long double na = 0, ni = 0;
    for (int j = 0; j < ncode; ++j) {
      LVec ej(ncode, 0.0L);
      ej[j] = 1;
      const LVec col = SolveL(ej);
      long double sa = 0, si = 0;
      for (int i = 0; i < ncode; ++i) {
        sa += std::fabs(A[i * ncode + j]);
        si += std::fabs(col[i]);
      }
      na = std::max(na, sa);
      ni = std::max(ni, si);
    }
    return static_cast<double>(na * ni);
  }
  bool failed_ = false;
};

void SetOptions(bool uniform, int gridsize) {
  NorvoOptions::Initialise();
  NorvoOptions::ninputs = 3;
  NorvoOptions::gridsize = gridsize;
  NorvoOptions::maineff = true;
  NorvoOptions::jointeff = true;
  NorvoOptions::sumeffects = true;
  NorvoOptions::_n_jointselections = 1;
  NorvoOptions::_jointselections[0] = 0;
  NorvoOptions::inputuncertchoice = uniform ? NorvoOptions::kAllUniform : NorvoOptions::kAllNormal;
}

struct Law {
  Vec mu, v, lo, hi;
};

Law UniformLaw(double lo = 0, double hi = 1) {
  const double w = hi - lo;
  return {Vec(3, 0.5 * (lo + hi)), Vec(3, w * w / 12), Vec(3, lo), Vec(3, hi)};
}

// The shares of Sa on the fixture, as the run forms them.
Indices Shares(Dense& dense, Law law, bool uniform, double* varm = nullptr) {
  bool failed = false;
  Sa sa(dense.nreg, *dense.design, failed);
  sa.SetTmat(*dense.design, *dense.params, law.mu.data(), law.v.data(), law.lo.data(),
             law.hi.data());
  std::vector<int> reginds = {0, 1, 2, 3};
  double vm = 0;
  sa.overallmean_reg(dense.halves, dense.params.get(), dense.ncode, reginds.data(), dense.nreg, 3,
                     &vm, law.mu.data(), law.v.data(), law.lo.data(), law.hi.data());
  if (varm) *varm = vm;
  std::vector<std::vector<bool>> sets = {
      {true, true, true},  {true, false, false}, {false, true, true}, {false, true, false},
      {true, false, true}, {false, false, true}, {true, true, false}, {true, true, false},
      {true, false, true}, {false, true, true}};
  const Vec V = sa.EstimateVarSets(sets, *dense.params, dense.halves, dense.ncode, dense.nreg, 3,
                                   law.mu.data(), law.v.data(), law.lo.data(), law.hi.data(),
                                   dense.X.data(), uniform ? 1 : 0);
  Indices s;
  s.EV = V[0];
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(V[1 + 2 * i], 0.0);
    EXPECT_GE(V[2 + 2 * i], 0.0);
    s.main[i] = 100 * V[1 + 2 * i] / s.EV;
    s.total[i] = 100 * (1 - V[2 + 2 * i] / s.EV);
  }
  const int pi[3] = {0, 0, 1}, pj[3] = {1, 2, 2};
  for (int k = 0; k < 3; ++k) s.joint[k] = 100 * V[7 + k] / s.EV - s.main[pi[k]] - s.main[pj[k]];
  return s;
}

// The largest distance of the shares from the reference, in points.
double Deviation(const Indices& s, const Indices& ref) {
  double gap = 0;
  for (int i = 0; i < 3; ++i) {
    gap = std::max(gap, std::fabs(s.main[i] - ref.main[i]));
    gap = std::max(gap, std::fabs(s.total[i] - ref.total[i]));
    gap = std::max(gap, std::fabs(s.joint[i] - ref.joint[i]));
  }
  return gap;
}

// ---- long double closed form of V_J for a Dense emulator.
using LD = long double;

// One input's law in long double: E, D, XE and U by their closed forms.
struct LawL {
  bool uniform;
  LD r, mu, v, lo, hi;
  static LD Phi2(LD a, LD b) {  // P(a < Z <= b)
    const LD s = 0.70710678118654752440084436210484903928L;
    if (a >= 0) return 0.5L * (std::erfc(a * s) - std::erfc(b * s));
    if (b <= 0) return 0.5L * (std::erfc(-b * s) - std::erfc(-a * s));
    return 0.5L * (std::erf(b * s) - std::erf(a * s));
  }
  LD E(LD a) const {
    if (uniform) {
      const LD w = hi - lo, s = std::sqrt(2 * r);
      return std::sqrt(kPiL / (r * w * w)) * Phi2(s * (lo - a), s * (hi - a));
    }
    return std::exp(-r * (a - mu) * (a - mu) / (1 + 2 * r * v)) / std::sqrt(1 + 2 * r * v);
  }
  LD D(LD a, LD b) const {
    const LD ab = (a + b) / 2;
    if (uniform) {
      const LD w = hi - lo, s = 2 * std::sqrt(r);
      return std::sqrt(kPiL / (2 * r * w * w)) * Phi2(s * (lo - ab), s * (hi - ab)) *
             std::exp(-r * (a - b) * (a - b) / 2);
    }
    return std::exp(-r * ((a - b) * (a - b) / 2 + 2 * (ab - mu) * (ab - mu) / (1 + 4 * r * v))) /
           std::sqrt(1 + 4 * r * v);
  }
  LD XE(LD a) const {
    if (uniform) {
      const LD w = hi - lo;
      return a * E(a) - (std::exp(-r * (hi - a) * (hi - a)) - std::exp(-r * (lo - a) * (lo - a))) /
                            (2 * r * w);
    }
    return E(a) * (mu + 2 * r * v * a) / (1 + 2 * r * v);
  }
  LD Var() const { return uniform ? (hi - lo) * (hi - lo) / 12 : v; }
  LD U() const {
    if (uniform) {
      const LD w = hi - lo;
      return (std::erf(std::sqrt(r) * w) * std::sqrt(kPiL * r) / w +
              std::expm1(-r * w * w) / (w * w)) /
             r;
    }
    return 1 / std::sqrt(1 + 4 * r * v);
  }
  static constexpr LD kPiL = 3.14159265358979323846264338327950288L;
};

// The emulator of a Dense fixture in long double: its correlation matrix A
// with the jitter added in long double (the matrix that the shares' refined
// solves take), the Cholesky factor and inverse of A, g = A^-1 e, A^-1 H
// and W.
struct ExactEmulator {
  int ncode, nreg, c;
  LVec A, L, Ainv, g, B, W;  // B = A^-1 H (n x nreg), W = (H' A^-1 H)^-1
  const Dense& dense;
  explicit ExactEmulator(const Dense& dense_)
      : ncode(dense_.ncode), nreg(dense_.nreg), c(dense_.c), dense(dense_) {
    A.assign(dense.A0.begin(), dense.A0.end());
    for (int i = 0; i < ncode; ++i) A[i * ncode + i] += static_cast<LD>(dense.jitter);
    L.assign(A.size(), 0);
    for (int i = 0; i < ncode; ++i)
      for (int j = 0; j <= i; ++j) {
        LD s = A[i * ncode + j];
        for (int k = 0; k < j; ++k) s -= L[i * ncode + k] * L[j * ncode + k];
        L[i * ncode + j] = i == j ? std::sqrt(s) : s / L[j * ncode + j];
      }
    Ainv.assign(A.size(), 0);
    for (int j = 0; j < ncode; ++j) {
      LVec ej(ncode, 0);
      ej[j] = 1;
      const LVec col = Solve(ej);
      for (int i = 0; i < ncode; ++i) Ainv[i * ncode + j] = col[i];
    }
    // The residuals as the emulator holds them (in double).
    const LVec e(dense.halves.e.begin(), dense.halves.e.end());
    g = Solve(e);
    B.assign(static_cast<size_t>(ncode) * nreg, 0);
    for (int m = 0; m < nreg; ++m) {
      LVec hm(ncode);
      for (int n = 0; n < ncode; ++n) hm[n] = dense.H[n * nreg + m];
      const LVec bm = Solve(hm);
      for (int n = 0; n < ncode; ++n) B[n * nreg + m] = bm[n];
    }
    // W by Gauss-Jordan on H' A^-1 H.
    std::vector<LVec> M(nreg, LVec(2 * nreg, 0));
    for (int a = 0; a < nreg; ++a) {
      for (int b = 0; b < nreg; ++b)
        for (int n = 0; n < ncode; ++n) M[a][b] += dense.H[n * nreg + a] * B[n * nreg + b];
      M[a][nreg + a] = 1;
    }
    for (int col = 0; col < nreg; ++col) {
      const LD p = M[col][col];
      for (int j = 0; j < 2 * nreg; ++j) M[col][j] /= p;
      for (int i = 0; i < nreg; ++i) {
        if (i == col) continue;
        const LD f = M[i][col];
        for (int j = 0; j < 2 * nreg; ++j) M[i][j] -= f * M[col][j];
      }
    }
    W.assign(static_cast<size_t>(nreg) * nreg, 0);
    for (int a = 0; a < nreg; ++a)
      for (int b = 0; b < nreg; ++b) W[a * nreg + b] = M[a][nreg + b];
  }
  LVec Solve(LVec b) const {
    for (int i = 0; i < ncode; ++i) {
      for (int k = 0; k < i; ++k) b[i] -= L[i * ncode + k] * b[k];
      b[i] /= L[i * ncode + i];
    }
    for (int i = ncode - 1; i >= 0; --i) {
      for (int k = i + 1; k < ncode; ++k) b[i] -= L[k * ncode + i] * b[k];
      b[i] /= L[i * ncode + i];
    }
    return b;
  }
  // V_J (inJ[k]: input k shared), its mean part into *mean.
  LD V(const std::vector<bool>& inJ, const std::vector<LawL>& laws, LD* mean = nullptr,
       LD* post = nullptr) const {
    const double* X = dense.X.data();
    std::vector<LVec> En(ncode, LVec(c));
    LVec T(ncode, 1);
    for (int n = 0; n < ncode; ++n)
      for (int k = 0; k < c; ++k) {
        En[n][k] = laws[k].E(X[n * c + k]);
        T[n] *= En[n][k];
      }
    LVec C(static_cast<size_t>(ncode) * ncode);
    for (int n = 0; n < ncode; ++n)
      for (int m = n; m < ncode; ++m) {
        LD out = 1, pj = 1, ej = 1;
        for (int k = 0; k < c; ++k) {
          if (inJ[k]) {
            pj *= laws[k].D(X[n * c + k], X[m * c + k]);
            ej *= En[n][k] * En[m][k];
          } else {
            out *= En[n][k] * En[m][k];
          }
        }
        C[n * ncode + m] = C[m * ncode + n] = out * (pj - ej);
      }
    // Cth (n x nreg): Cov(t_n, h_m) over X_J, nonzero for the terms of J.
    LVec Cth(static_cast<size_t>(ncode) * nreg, 0), Chh(static_cast<size_t>(nreg) * nreg, 0);
    for (int k = 0; k < c; ++k) {
      if (!inJ[k]) continue;
      Chh[(k + 1) * nreg + k + 1] = laws[k].Var();
      for (int n = 0; n < ncode; ++n)
        Cth[n * nreg + k + 1] = T[n] * (laws[k].XE(X[n * c + k]) / En[n][k] - laws[k].mu);
    }
    const double* beta = dense.params->muparams.get();
    LD vm = 0;
    for (int a = 0; a < nreg; ++a) vm += Chh[a * nreg + a] * beta[a] * beta[a];
    for (int n = 0; n < ncode; ++n)
      for (int a = 0; a < nreg; ++a) vm += 2 * g[n] * Cth[n * nreg + a] * beta[a];
    for (int n = 0; n < ncode; ++n) {
      LD s = 0;
      for (int m = 0; m < ncode; ++m) s += C[n * ncode + m] * g[m];
      vm += g[n] * s;
    }
    LD UJ = 1, U = 1;
    for (int k = 0; k < c; ++k) {
      U *= laws[k].U();
      if (!inJ[k]) UJ *= laws[k].U();
    }
    LD tr = 0;
    for (size_t a = 0; a < C.size(); ++a) tr += Ainv[a] * C[a];
    // Cov(rho) = Chh - B' Cth - Cth' B + B' C B.
    LVec CB(static_cast<size_t>(ncode) * nreg, 0);
    for (int n = 0; n < ncode; ++n)
      for (int m = 0; m < ncode; ++m)
        for (int a = 0; a < nreg; ++a) CB[n * nreg + a] += C[n * ncode + m] * B[m * nreg + a];
    LD trw = 0;
    for (int a = 0; a < nreg; ++a)
      for (int b = 0; b < nreg; ++b) {
        LD cr = Chh[a * nreg + b];
        for (int n = 0; n < ncode; ++n)
          cr += -B[n * nreg + a] * Cth[n * nreg + b] - Cth[n * nreg + a] * B[n * nreg + b] +
                B[n * nreg + a] * CB[n * nreg + b];
        trw += W[b * nreg + a] * cr;
      }
    const LD vp = (UJ - U) - tr + trw;
    if (mean) *mean = vm;
    if (post) *post = vp;
    return vm + static_cast<LD>(1 / dense.params->precision) * vp;
  }
};

using SaDenseDesignTest = CoreTest;

TEST_F(SaDenseDesignTest, SharesOfAnIllConditionedEmulatorAreItsLongDoubleClosedForm) {
  // 400 runs whose correlation matrix has a condition number above 1e11 and
  // weights |A^-1 e| above 1e5 (up to 1e7 for the wavy function): the
  // engine's EV and shares (main, total as main plus interactions, joint)
  // against every conditional variance of the same emulator in long double,
  // from its own factor and its own tables. In double the forms lose up to a
  // point here.
  struct Case {
    const char* name;
    double (*f)(const double*);
    Vec r;
    bool uniform;
  } cases[] = {
      {"wavy, uniform", Ishigami, {3, 6, 1.5}, true},
      {"smooth, uniform", TestFunction, {0.6, 0.5, 0.4}, true},
      {"smooth, normal", TestFunction, {0.6, 0.5, 0.4}, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    SetOptions(cs.uniform, 3);
    Dense dense(Halton(400), cs.r, cs.f);
    EXPECT_GT(dense.Condition(), 1e11);
    const Law law =
        cs.uniform ? UniformLaw() : Law{Vec(3, 0.5), Vec(3, 0.015), Vec(3, 0.0), Vec(3, 0.0)};
    std::vector<LawL> laws;
    for (int k = 0; k < 3; ++k)
      laws.push_back({cs.uniform, cs.r[k], law.mu[k], law.v[k], law.lo[k], law.hi[k]});
    const ExactEmulator ex(dense);
    LD gmax = 0;
    for (LD v : ex.g) gmax = std::max(gmax, std::fabs(v));
    EXPECT_GT(gmax, 1e5L);
    // Reference: V_J by its closed form, the totals as 1 - V_-i / EV.
    const std::vector<std::vector<bool>> single = {
        {true, false, false}, {false, true, false}, {false, false, true}};
    const std::vector<std::vector<bool>> others = {
        {false, true, true}, {true, false, true}, {true, true, false}};
    const std::vector<std::vector<bool>> pairs = {
        {true, true, false}, {true, false, true}, {false, true, true}};
    const LD EVref = ex.V({true, true, true}, laws);
    Indices ref;
    ref.EV = static_cast<double>(EVref);
    LD Vi[3];
    for (int i = 0; i < 3; ++i) {
      Vi[i] = ex.V(single[i], laws);
      ref.main[i] = static_cast<double>(100 * Vi[i] / EVref);
      ref.total[i] = static_cast<double>(100 * (1 - ex.V(others[i], laws) / EVref));
    }
    const int pi[3] = {0, 0, 1}, pj[3] = {1, 2, 2};
    for (int k = 0; k < 3; ++k)
      ref.joint[k] = static_cast<double>(100 * ex.V(pairs[k], laws) / EVref) - ref.main[pi[k]] -
                     ref.main[pj[k]];
    // The engine, as the run asks: the sets, then the interactions.
    bool failed = false;
    Sa sa(dense.nreg, *dense.design, failed);
    std::vector<std::vector<bool>> sets = {{true, true, true}};
    sets.insert(sets.end(), single.begin(), single.end());
    sets.insert(sets.end(), pairs.begin(), pairs.end());
    const Vec V =
        sa.EstimateVarSets(sets, {0, 1, 2}, *dense.params, dense.halves, dense.ncode, dense.nreg, 3,
                           Vec(law.mu).data(), Vec(law.v).data(), Vec(law.lo).data(),
                           Vec(law.hi).data(), dense.X.data(), cs.uniform ? 1 : 0);
    Indices s;
    s.EV = V[0];
    for (int i = 0; i < 3; ++i) {
      s.main[i] = 100 * V[1 + i] / s.EV;
      s.total[i] = s.main[i] + 100 * V[7 + i] / s.EV;
      EXPECT_GE(V[7 + i], 0.0) << i;
    }
    for (int k = 0; k < 3; ++k) s.joint[k] = 100 * V[4 + k] / s.EV - s.main[pi[k]] - s.main[pj[k]];
    // What the forms reach at condition numbers near 1e13 (docs/method.md):
    // EV to 1.5e-5 relative and the shares to 0.001 points on every BLAS
    // kernel measured; the bounds keep ten times that.
    EXPECT_NEAR(s.EV / ref.EV, 1.0, 2e-4);
    EXPECT_NEAR(Deviation(s, ref), 0.0, 0.01);
    // The interactions as a set of their own agree with EV - V_i - V_-i.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.total[i], ref.total[i], 0.01) << i;
  }
}

TEST_F(SaDenseDesignTest, RefinedWeightsSolveTheMatrixWithItsJitter) {
  // The run gives the shares' refinement the correlation matrix without its
  // jitter and the jitter apart: the residual of the refined weights takes
  // both. On a moderately ill-conditioned emulator (condition about 4e7,
  // jitter 1e-10) the conditional variances are those of the matrix with
  // the jitter to 4e-11 relative on every BLAS kernel measured; a
  // refinement against the matrix without it misses by 2e-6.
  const Vec r = {3, 6, 1.5};
  SetOptions(true, 3);
  Dense dense(Halton(100), r, Ishigami);
  EXPECT_GT(dense.jitter, 0.0);
  EXPECT_GT(dense.Condition(), 1e7);
  const Law law = UniformLaw();
  std::vector<LawL> laws;
  for (int k = 0; k < 3; ++k)
    laws.push_back({true, r[k], law.mu[k], law.v[k], law.lo[k], law.hi[k]});
  const ExactEmulator ex(dense);
  bool failed = false;
  Sa sa(dense.nreg, *dense.design, failed);
  const std::vector<std::vector<bool>> sets = {
      {true, true, true}, {true, false, false}, {false, true, false}, {true, false, true}};
  const Vec V = sa.EstimateVarSets(sets, *dense.params, dense.halves, dense.ncode, dense.nreg, 3,
                                   Vec(law.mu).data(), Vec(law.v).data(), Vec(law.lo).data(),
                                   Vec(law.hi).data(), dense.X.data(), 1);
  for (size_t k = 0; k < sets.size(); ++k)
    EXPECT_NEAR(V[k] / static_cast<double>(ex.V(sets[k], laws)), 1.0, 1e-9) << k;
}

TEST_F(SaDenseDesignTest, SharesConvergeToTheAnalyticIndicesAsTheDesignGrows) {
  // Nested designs of 100, 200 and 400 runs; at 400 the correlation matrix
  // has a condition number above 1e10. The shares approach the function's
  // own, and do not get worse with more data.
  const Vec r = {1.2, 1.0, 0.8};
  const Vec all = Halton(400);
  struct Case {
    bool uniform;
    Law law;
    Indices ref;
  } cases[] = {
      {true, UniformLaw(), UniformIndices()},
      {false, {Vec(3, 0.5), Vec(3, 0.015), Vec(3, 0.0), Vec(3, 0.0)}, NormalIndices(0.5, 0.015)},
  };
  for (const Case& cs : cases) {
    SetOptions(cs.uniform, 3);
    double first = 0;
    for (int ncode : {100, 200, 400}) {
      Dense dense(Vec(all.begin(), all.begin() + 3 * ncode), r, TestFunction);
      if (ncode == 400) {
        EXPECT_GT(dense.Condition(), 1e10);
      }
      const Indices s = Shares(dense, cs.law, cs.uniform);
      const double dev = Deviation(s, cs.ref);
      EXPECT_LT(dev, 3.0) << cs.uniform << " ncode=" << ncode;
      EXPECT_NEAR(s.EV, cs.ref.EV, 0.01 * cs.ref.EV) << cs.uniform << " ncode=" << ncode;
      if (ncode == 100) first = dev;
      if (ncode == 400) {
        EXPECT_LE(dev, first + 0.1) << cs.uniform;
      }
      for (int i = 0; i < 3; ++i) {
        // Main and total of x2, which has no interaction, agree to the
        // digits that the conditioning leaves (about 1e-6 relative).
        EXPECT_GE(s.main[i], 0.0);
        EXPECT_LE(s.main[i], s.total[i] + 1e-3);
        EXPECT_LE(s.total[i], 100.0 + 1e-9);
      }
    }
  }
}

TEST_F(SaDenseDesignTest, EffectCovarianceIsTheLongDoublePosteriorAndItsDrawsFollowIt) {
  // The main effect of x1 on the 400-run design: its covariance on the grid
  // against the closed form in long double, and the spread of its Student-t
  // realisations against the posterior sd.
  SetOptions(true, 5);
  const Vec r = {1.2, 1.0, 0.8};
  Dense dense(Halton(400), r, TestFunction);
  // A small precision makes the posterior spread large enough for the
  // factor's tolerance to keep it (the numerics are those of any precision).
  dense.params->precision = 1e-6;
  const Law law = UniformLaw();
  bool failed = false;
  Sa sa(dense.nreg, *dense.design, failed);
  std::vector<int> reginds = {0, 1, 2, 3};
  const int u = 5, ncode = dense.ncode;
  Vec mean(u), cov(u * u), tminus(ncode), tgrid(static_cast<size_t>(ncode) * u);
  Vec mu = law.mu, v = law.v, lo = law.lo, hi = law.hi;
  sa.meani_reg(dense.halves, dense.params.get(), ncode, dense.X.data(), mean.data(), cov.data(),
               0.0, tminus.data(), tgrid.data(), 0, true, reginds.data(), dense.nreg, 3, mu.data(),
               v.data(), lo.data(), hi.data());
  // Long double: t_k = e^(-r1 (x_n1 - g_k)^2) prod_{k>1} E_k(x_nk), h_k =
  // (1, g_k, 1/2, 1/2); cov = sigma2 [K U' - t' A^-1 t + rr' W rr].
  const double* grid = sa.Getgrid();
  std::vector<LVec> t(u, LVec(ncode)), at(u), rr(u, LVec(4));
  auto uniformE = [](double rk, double a) {
    // E exp(-r (X - a)^2), X uniform on [0, 1], by Simpson in long double.
    const int n = 2000;
    long double s = 0;
    for (int i = 0; i <= n; ++i) {
      const long double x = static_cast<long double>(i) / n;
      const long double wgt = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      s += wgt * std::exp(-rk * (x - a) * (x - a));
    }
    return s / (3 * n);
  };
  LVec other(ncode);
  for (int n = 0; n < ncode; ++n)
    other[n] = uniformE(r[1], dense.X[n * 3 + 1]) * uniformE(r[2], dense.X[n * 3 + 2]);
  for (int k = 0; k < u; ++k) {
    for (int n = 0; n < ncode; ++n) {
      const long double dd = dense.X[n * 3] - grid[k];
      t[k][n] = std::exp(-r[0] * dd * dd) * other[n];
    }
    at[k] = dense.SolveL(t[k]);
    const long double hk[4] = {1, grid[k], 0.5, 0.5};
    for (int m = 0; m < 4; ++m) {
      rr[k][m] = hk[m];
      for (int n = 0; n < ncode; ++n) rr[k][m] -= dense.H[n * 4 + m] * at[k][n];
    }
  }
  // W = (H' A^-1 H)^-1 in long double.
  std::vector<LVec> AH(4);
  for (int m = 0; m < 4; ++m) {
    LVec hm(ncode);
    for (int n = 0; n < ncode; ++n) hm[n] = dense.H[n * 4 + m];
    AH[m] = dense.SolveL(hm);
  }
  long double M[4][8] = {};
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b)
      for (int n = 0; n < ncode; ++n) M[a][b] += dense.H[n * 4 + a] * AH[b][n];
    M[a][4 + a] = 1;
  }
  for (int col = 0; col < 4; ++col) {
    const long double p = M[col][col];
    for (int j = 0; j < 8; ++j) M[col][j] /= p;
    for (int i = 0; i < 4; ++i) {
      if (i == col) continue;
      const long double f = M[i][col];
      for (int j = 0; j < 8; ++j) M[i][j] -= f * M[col][j];
    }
  }
  const double U23 = static_cast<double>([&] {
    // U_k = E exp(-r (X - X')^2) over two uniform draws.
    long double p = 1;
    for (int k = 1; k < 3; ++k) {
      const int n = 400;
      long double s = 0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const long double dx = (i - j) / static_cast<long double>(n);
          s += std::exp(-r[k] * dx * dx);
        }
      p *= s / (static_cast<long double>(n) * n);
    }
    return p;
  }());
  const double s2 = 1 / dense.params->precision;
  for (int k = 0; k < u; ++k) {
    const long double dk = 0;
    (void)dk;
    long double tat = 0;
    for (int n = 0; n < ncode; ++n) tat += t[k][n] * at[k][n];
    long double rwr = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) rwr += rr[k][a] * M[a][4 + b] * rr[k][b];
    const double ref = static_cast<double>(s2 * (U23 - tat + rwr));
    EXPECT_GE(cov[k * u + k], 0.0) << k;
    // The 400 x 400 uniform-pair sum above is a midpoint rule good to about
    // 1e-6 relative of U.
    EXPECT_NEAR(cov[k * u + k], ref, 1e-5 * s2 * U23 + 0.02 * ref) << k;
  }
  // Realisations through the pivoted factor, as the run draws them.
  Matrix cm(u, u, failed);
  std::copy(cov.begin(), cov.end(), cm.elements.get());
  Vec L(u * u);
  std::vector<int> pivot(u);
  int rank = 0;
  cm.chol_pivot(L.data(), pivot.data(), &rank, 1e-5, u);
  srand48(20261215);
  const int draws = 4000;
  const double df = 30;
  Vec sum(u, 0.0), sum2(u, 0.0);
  for (int h = 0; h < draws; ++h) {
    sa.GenerateMRealisation(0, mean.data(), L.data(), df);
    for (int k = 0; k < u; ++k) {
      const double z = sa.Getmaineffects()[k] - mean[k];
      sum[k] += z;
      sum2[k] += z * z;
    }
  }
  for (int k = 0; k < u; ++k) {
    const double sd = std::sqrt(sum2[k] / draws);
    const double expected = std::sqrt(cov[k * u + k] * df / (df - 2));
    EXPECT_NEAR(sd, expected, 0.1 * expected) << k;
  }
}

TEST_F(SaDenseDesignTest, VarianceOfTheMeanIsTheLongDoubleClosedForm) {
  // VarM = sigma2 [U - T' A^-1 T + R' W R] and EM = h' beta + T' A^-1 e on the
  // 400-run design, against the same forms in long double.
  SetOptions(true, 3);
  Dense dense(Halton(400), {1.2, 1.0, 0.8}, TestFunction);
  Law law = UniformLaw();
  bool failed = false;
  Sa sa(dense.nreg, *dense.design, failed);
  sa.SetTmat(*dense.design, *dense.params, law.mu.data(), law.v.data(), law.lo.data(),
             law.hi.data());
  std::vector<int> reginds = {0, 1, 2, 3};
  double varm = 0;
  const double em =
      sa.overallmean_reg(dense.halves, dense.params.get(), dense.ncode, reginds.data(), dense.nreg,
                         3, &varm, law.mu.data(), law.v.data(), law.lo.data(), law.hi.data());
  // T in long double by a product of one-dimensional Simpson sums.
  const int ncode = dense.ncode;
  LVec T(ncode, 1.0L);
  for (int n = 0; n < ncode; ++n)
    for (int k = 0; k < 3; ++k) {
      const int m = 2000;
      long double s = 0;
      for (int i = 0; i <= m; ++i) {
        const long double x = static_cast<long double>(i) / m;
        const long double wgt = (i == 0 || i == m) ? 1 : (i % 2 ? 4 : 2);
        const long double dx = x - dense.X[n * 3 + k];
        s += wgt * std::exp(-dense.r[k] * dx * dx);
      }
      T[n] *= s / (3 * m);
    }
  long double emL = dense.betaL[0] + 0.5L * (dense.betaL[1] + dense.betaL[2] + dense.betaL[3]);
  for (int n = 0; n < ncode; ++n) emL += T[n] * dense.gL[n];
  EXPECT_NEAR(em, static_cast<double>(emL), 1e-9 * std::fabs(static_cast<double>(emL)));
  // The average of f itself.
  const double a = 0.7;
  EXPECT_NEAR(em, (std::exp(a) - 1) / a + 2.0 / 3 + 0.75, 1e-4);
  EXPECT_GE(varm, 0.0);
  EXPECT_LT(varm, 1e-6 * dense.sigma2);
}

TEST_F(SaDenseDesignTest, NarrowRangesKeepTheirVarianceAndShares) {
  // Uniform ranges of width w about 0.4 on every input: as w -> 0 the
  // conditional variances tend to (w^2 / 12) times the posterior expectation
  // of the squared partial derivative at the centre, (d_k m)^2 + sigma2
  // d_k d_k' c**, whose forms are computed here in long double; their
  // relative error is of order r w^2.
  SetOptions(true, 3);
  const Vec r = {1.2, 1.0, 0.8};
  Dense dense(Halton(40), r, TestFunction);
  const int ncode = dense.ncode;
  const double x0[3] = {0.4, 0.4, 0.4};
  // Derivatives at x0 of t (n) and h (nreg) with respect to input k.
  LVec dm(3), dpost(3);
  for (int k = 0; k < 3; ++k) {
    LVec dt(ncode);
    for (int n = 0; n < ncode; ++n)
      dt[n] = -2.0L * r[k] * (x0[k] - dense.X[n * 3 + k]) * dense.Corr(x0, &dense.X[n * 3]);
    const LVec adt = dense.SolveL(dt);
    long double m = dense.betaL[1 + k];
    for (int n = 0; n < ncode; ++n) m += dt[n] * dense.gL[n];
    dm[k] = m;
    long double tat = 0;
    for (int n = 0; n < ncode; ++n) tat += dt[n] * adt[n];
    // Regression part: dr = dh - H' A^-1 dt, W from the engine's factor (nreg
    // is small and H' A^-1 H well conditioned).
    Vec dr(4, 0.0);
    dr[1 + k] = 1;
    for (int mm = 0; mm < 4; ++mm)
      for (int n = 0; n < ncode; ++n) dr[mm] -= static_cast<double>(dense.H[n * 4 + mm] * adt[n]);
    Vec wdr(dr);
    dense.wfactor.Solve(wdr.data());
    long double rwr = 0;
    for (int mm = 0; mm < 4; ++mm) rwr += dr[mm] * wdr[mm];
    dpost[k] = 2.0L * r[k] - tat + rwr;
  }
  for (double w : {1e-3, 1e-5, 1e-7}) {
    const Law law = UniformLaw(0.4 - w / 2, 0.4 + w / 2);
    const double width = law.hi[0] - law.lo[0];
    double V[3], EVref = 0;
    for (int k = 0; k < 3; ++k) {
      V[k] = static_cast<double>(width * width / 12 * (dm[k] * dm[k] + dense.sigma2 * dpost[k]));
      EVref += V[k];
    }
    const Indices s = Shares(dense, law, true);
    const double tol = 1e-5 + 10 * w * w;
    EXPECT_NEAR(s.EV / EVref, 1.0, tol) << w;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(s.main[k], 100 * V[k] / EVref, 100 * tol) << w << " " << k;
      EXPECT_NEAR(s.total[k], 100 * V[k] / EVref, 100 * tol) << w << " " << k;
    }
  }
}

TEST_F(SaDenseDesignTest, PredictionOverUncertainInputsIsTheMonteCarloAverage) {
  // Input 1 known at each point, inputs 0 and 2 uniform: the mean against
  // Monte Carlo over the input distribution of the emulator's mean, and the
  // variance non-negative and far below the prior's.
  SetOptions(true, 3);
  Dense dense(Halton(400), {1.2, 1.0, 0.8}, TestFunction);
  const int ncode = dense.ncode;
  bool failed = false;
  PredRealisation store(3, failed);
  std::vector<int> known = {1}, reginds = {0, 1, 2, 3};
  Vec P = {0.2, 0.55, 0.9}, mean = {0.5, 0.5, 0.45}, lo = {0, 0, 0.2}, hi = {1, 1, 0.7};
  Vec work(ncode), t(3 * ncode);
  store.uncert_uniform_pred(dense.halves, dense.params.get(), ncode, dense.X.data(), work.data(),
                            t.data(), 1, known.data(), P.data(), mean.data(), nullptr, lo.data(),
                            hi.data(), reginds.data(), dense.nreg, 3, true);
  srand48(77);
  Random rnd;
  const int draws = 20000;
  for (int i = 0; i < 3; ++i) {
    double s = 0, s2 = 0;
    for (int h = 0; h < draws; ++h) {
      const double x[3] = {lo[0] + (hi[0] - lo[0]) * rnd.runi(), P[i],
                           lo[2] + (hi[2] - lo[2]) * rnd.runi()};
      const double f = TestFunction(x);
      s += f;
      s2 += f * f;
    }
    const double m = s / draws, sd = std::sqrt(s2 / draws - m * m);
    EXPECT_NEAR(store.Getmean(i), m, 4 * sd / std::sqrt(draws)) << i;
    EXPECT_GE(store.Getvariance(i), 0.0) << i;
    EXPECT_LT(store.Getvariance(i), 1e-6 * dense.sigma2) << i;
  }
  // The same store's covariance stays positive semi-definite to rounding.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_LE(std::fabs(store.Getcovariance(i, j)),
                std::sqrt(store.Getvariance(i) * store.Getvariance(j)) * (1 + 1e-6) + 1e-15);
}

// The memory estimate of the variance shares against the heap the shares
// really take at their peak (the tables, the emulator in long double and
// each thread's storage), at two sizes of the design, with the sets and
// interactions of a run: on one processor within a few percent, and on the
// machine's own processors (each thread with its storage) never below.
TEST_F(SaDenseDesignTest, VarianceShareEstimateMatchesTheHeapTheSharesTake) {
  if (!HeapCounted()) GTEST_SKIP() << "the heap is counted outside AddressSanitizer only";
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (const int N : {150, 400})
    for (const bool single : {true, false}) {
      SCOPED_TRACE(::testing::Message() << N << (single ? " on one processor" : ""));
      SetOptions(true, 3);
      Dense dense(Halton(N), {1.2, 1.0, 0.8}, TestFunction);
      const Law law = UniformLaw();
      bool failed = false;
      Sa sa(dense.nreg, *dense.design, failed);
      const std::vector<std::vector<bool>> sets = {
          {true, true, true},  {true, false, false}, {false, true, false}, {false, false, true},
          {true, true, false}, {true, false, true},  {false, true, true}};
      const std::vector<int> interacting = {0, 1, 2};
      Vec mu = law.mu, v = law.v, lo = law.lo, hi = law.hi;
      ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), single ? &one : &own), 0);
      const int threads = ThreadsFor(10);
      StartHeapCount();
      const Vec V = sa.EstimateVarSets(sets, interacting, *dense.params, dense.halves, dense.ncode,
                                       dense.nreg, 3, mu.data(), v.data(), lo.data(), hi.data(),
                                       dense.X.data(), 1);
      const double peak = StopHeapCount();
      ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
      ASSERT_EQ(V.size(), 10u);
      const double estimate = VarianceShareBytes(N, 3, dense.nreg, threads);
      // The estimate counts what grows with the counts: not the threads'
      // few hundred bytes of bookkeeping.
      EXPECT_GE(estimate + 65536, peak);
      if (single) {
        EXPECT_LE(estimate, 1.05 * peak);
      }
    }
}
}  // namespace
}  // namespace yol::test

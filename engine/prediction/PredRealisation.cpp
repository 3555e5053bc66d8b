#include "engine/prediction/PredRealisation.h"

#include "data/CodeInputData.h"
#include "data/FieldInputData.h"
#include "engine/results/LogBatch.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/results/ResultFile.h"
#include "engine/integrals/expectations.h"
#include "engine/integrals/products.h"
#include "numerics/format.h"
#include "numerics/stats.h"
#include "seam/Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace yol {
namespace {

// Weighted squared distance sum over k < dim of w_k (u_k - v_k)^2.
double WeightedDistance(const double* u, const double* v, const double* w, int dim) {
  double d = 0;
  for (int k = 0; k < dim; ++k) d += w[k] * (u[k] - v[k]) * (u[k] - v[k]);
  return d;
}

}  // namespace

PredRealisation::PredRealisation(int n, bool& failed)
    : gridsize(n), mean(2 * static_cast<size_t>(n), 0.0), cov(2 * n, 2 * n, failed),
      realisation(2 * static_cast<size_t>(n), 0.0), code_realisation(n, 0.0),
      bias_realisation(n, 0.0), work(2 * static_cast<size_t>(n), 0.0),
      chol(4 * static_cast<size_t>(n) * n, 0.0), pivot(2 * static_cast<size_t>(n), 0), rank(0) {
  if (cov.elements.get()) std::fill(cov.elements.get(), cov.elements.get() + 4L * n * n, 0.0);
}

double PredRealisation::Getmean(int i) {
  if (i < 0 || i >= gridsize) {
    Show().MessageBox("Error: invalid index in PredRealisation::GetMean");
    return 0;
  }
  return mean[i];
}

double PredRealisation::Getvariance(int i) {
  if (i < 0 || i >= gridsize) {
    Show().MessageBox("Error: invalid index in PredRealisation::Getvariance");
    return 0;
  }
  return cov.elements[static_cast<long>(i) * gridsize + i];
}

double PredRealisation::Getcovariance(int i, int j) {
  if (i < 0 || i >= gridsize || j < 0 || j >= gridsize) {
    Show().MessageBox("Error: invalid index in PredRealisation::Getcovariance");
    return 0;
  }
  return cov.elements[static_cast<long>(i) * gridsize + j];
}

// The quadratic forms t_i' ainv t_j are the elements of (T ainv) T', and the
// regression terms v_i' W v_j those of (V W) V' with V = Hp - T ainvh: two
// products each instead of a double sum per element.
void PredRealisation::CalculateMeanCov(NorvoParameters& params, double* g, Matrix* ainv, Matrix& Hp,
                                       double* t, int ncode, int dim, int nreg, double* X,
                                       double* P, const Matrix& ainvh, const Matrix& inv_hainvh,
                                       bool regcorr, const SpdFactor* factor) {
  const int n = gridsize;
  const double* r = params.roughness.get();
  const double tau = params.precision;
  fill_ = Fill::kCode;
  factored_ = false;

  for (int i = 0; i < n; ++i)
    for (int j = 0; j < ncode; ++j)
      t[static_cast<long>(i) * ncode + j] = std::exp(-WeightedDistance(
          P + static_cast<long>(i) * dim, X + static_cast<long>(j) * dim, r, dim));

  for (int i = 0; i < n; ++i) {
    const double* ti = t + static_cast<long>(i) * ncode;
    double m = Dot(g, ti, ncode);
    double reg = 0;
    for (int k = 0; k < nreg; ++k) reg += params.muparams[k] * Hp.elements[i * nreg + k];
    mean[i] = m + reg;
  }

  // With the factor: s_i = Z' t_i (A^-1 = Z Z'), each a row of sz (n x zrank,
  // the directions the factor keeps).
  std::vector<double> tainv, sz;
  int zrank = 0;
  if (factor) {
    zrank = factor->Rank();
    std::vector<double> tt(static_cast<size_t>(ncode) * n), half(static_cast<size_t>(zrank) * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < ncode; ++j)
        tt[static_cast<size_t>(j) * n + i] = t[static_cast<long>(i) * ncode + j];
    factor->HalfSolve(tt.data(), n, half.data());
    sz.resize(static_cast<size_t>(n) * zrank);
    for (int k = 0; k < zrank; ++k)
      for (int i = 0; i < n; ++i)
        sz[static_cast<size_t>(i) * zrank + k] = half[static_cast<size_t>(k) * n + i];
  } else {
    tainv.resize(static_cast<size_t>(n) * ncode);
    MatMul(t, n, ncode, ainv->elements.get(), ncode, tainv.data());
  }
  std::vector<double> v, vw;
  if (regcorr) {
    v.resize(static_cast<size_t>(n) * nreg);
    vw.resize(static_cast<size_t>(n) * nreg);
    MatMul(t, n, ncode, ainvh.elements.get(), nreg, v.data());
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < nreg; ++k) v[i * nreg + k] = Hp.elements[i * nreg + k] - v[i * nreg + k];
    MatMul(v.data(), n, nreg, inv_hainvh.elements.get(), nreg, vw.data());
  }

  double* c = cov.elements.get();
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const double tat = factor ? Dot(sz.data() + static_cast<long>(i) * zrank,
                                      sz.data() + static_cast<long>(j) * zrank, zrank)
                                : Dot(tainv.data() + static_cast<long>(i) * ncode,
                                      t + static_cast<long>(j) * ncode, ncode);
      double e = std::exp(-WeightedDistance(P + static_cast<long>(i) * dim,
                                            P + static_cast<long>(j) * dim, r, dim)) -
                 tat;
      if (regcorr) e += Dot(vw.data() + i * nreg, v.data() + j * nreg, nreg);
      c[static_cast<long>(i) * n + j] = c[static_cast<long>(j) * n + i] = e / tau;
    }
  }
}

void PredRealisation::PointMoments(const PointEmulator& em, const PointRows& points, bool regcorr,
                                   double* means, double* vars) {
  const NorvoParameters& params = em.params;
  const int ncode = em.ncode, dim = em.dim, nreg = em.nreg, n = points.n;
  const double* r = params.roughness.get();
  const double tau = params.precision;
  const int zrank = em.factor.Rank();
  // Each block's correlation vectors, their transpose (ncode x block) for
  // the half-solve, and per point the regression terms, their residual v
  // after the fit's share and v (H' A^-1 H)^-1; one storage for every block.
  constexpr int kBlock = 128;
  const int block = std::min(kBlock, std::max(n, 1));
  std::vector<double> t(static_cast<size_t>(block) * ncode), tt(t.size()),
      half(static_cast<size_t>(zrank) * block), sz(zrank), hp(static_cast<size_t>(block) * nreg),
      v(hp.size()), vw(hp.size());
  for (int i0 = 0; i0 < n; i0 += block) {
    const int b = std::min(block, n - i0);
    for (int i = 0; i < b; ++i) {
      const double* point = points.P + static_cast<size_t>(i0 + i) * points.pstride;
      double* ti = t.data() + static_cast<size_t>(i) * ncode;
      for (int j = 0; j < ncode; ++j)
        ti[j] = std::exp(-WeightedDistance(point, em.X + static_cast<long>(j) * dim, r, dim));
      RegressionRow(em.reginds, nreg, point, hp.data() + static_cast<size_t>(i) * nreg);
    }
    for (int i = 0; i < b; ++i)
      for (int j = 0; j < ncode; ++j)
        tt[static_cast<size_t>(j) * b + i] = t[static_cast<size_t>(i) * ncode + j];
    em.factor.HalfSolve(tt.data(), b, half.data());
    if (regcorr) {
      MatMul(t.data(), b, ncode, em.ainvh.elements.get(), nreg, v.data());
      for (int k = 0; k < b * nreg; ++k) v[k] = hp[k] - v[k];
      MatMul(v.data(), b, nreg, em.inv_hainvh.elements.get(), nreg, vw.data());
    }
    for (int i = 0; i < b; ++i) {
      const double* point = points.P + static_cast<size_t>(i0 + i) * points.pstride;
      const double* hpi = hp.data() + static_cast<size_t>(i) * nreg;
      double reg = 0;
      for (int k = 0; k < nreg; ++k) reg += params.muparams[k] * hpi[k];
      means[i0 + i] = Dot(em.g, t.data() + static_cast<size_t>(i) * ncode, ncode) + reg;
      for (int k = 0; k < zrank; ++k) sz[k] = half[static_cast<size_t>(k) * b + i];
      double e =
          std::exp(-WeightedDistance(point, point, r, dim)) - Dot(sz.data(), sz.data(), zrank);
      if (regcorr)
        e += Dot(vw.data() + static_cast<size_t>(i) * nreg,
                 v.data() + static_cast<size_t>(i) * nreg, nreg);
      vars[i0 + i] = e / tau;
    }
  }
}

namespace {

// The sizes and parameters of a code-plus-bias fill at n points: f data
// points (ncode code runs, then nfield field points), q calibration
// parameters and nfi field inputs; nreg code and nfreg bias regression
// terms, ndatareg of the combined model.
struct CodeBiasLayout {
  int n, ncode, nfield, f, ninputs, q, nfi, nreg, nfreg, ndatareg;
  const double* r;  // the code roughnesses
  const double* b;  // the bias roughnesses
  double tau, taub, rho;
};

// The correlation vectors of the points with the data points from their
// squared distances (n x f x ninputs): tcode of the code, tbias of the bias
// (scaled by tau / taub), each n x f.
void CodeBiasCorrelations(const CodeBiasLayout& L, const double* distances, double* tcode,
                          double* tbias) {
  for (int i = 0; i < L.n; ++i) {
    for (int j = 0; j < L.f; ++j) {
      const double* d = distances + (static_cast<long>(i) * L.f + j) * L.ninputs;
      const long at = static_cast<long>(i) * L.f + j;
      if (j < L.ncode) {
        double s = 0;
        for (int k = 0; k < L.ninputs; ++k) s += L.r[k] * d[k];
        tcode[at] = std::exp(-s);
        tbias[at] = 0;
      } else {
        double sc = 0, sb = 0;
        for (int k = L.q; k < L.ninputs; ++k) {
          sc += L.r[k] * d[k];
          sb += L.b[k - L.q] * d[k];
        }
        tcode[at] = L.rho * std::exp(-sc);
        tbias[at] = (L.tau / L.taub) * std::exp(-sb);
      }
    }
  }
}

// The means of the code (mean[0 .. n - 1]) and of the bias (mean[n .. 2n - 1]).
void CodeBiasMeans(const CodeBiasLayout& L, const double* data_muparams, const Matrix& Hp,
                   const Matrix& Hpb, const double* g, const double* tcode, const double* tbias,
                   double* mean) {
  const int n = L.n, f = L.f, nreg = L.nreg, nfreg = L.nfreg;
  for (int i = 0; i < n; ++i) {
    double m = 0;
    for (int k = 0; k < nreg; ++k) m += data_muparams[k] * Hp.elements[i * nreg + k];
    mean[i] = m + Dot(tcode + static_cast<long>(i) * f, g, f);
    double mb = 0;
    for (int k = 0; k < nfreg; ++k) mb += data_muparams[nreg + k] * Hpb.elements[i * nfreg + k];
    mean[n + i] = mb + Dot(tbias + static_cast<long>(i) * f + L.ncode, g + L.ncode, L.nfield);
  }
}

// The regression terms of the covariance (n x ndatareg each): u and w the
// residuals of the code and bias regression rows after V^-1 Hfull, ud and
// wd those times (Hfull' V^-1 Hfull)^-1.
struct CodeBiasRegression {
  std::vector<double> u, w, ud, wd;
};

CodeBiasRegression CodeBiasRegressionTerms(const CodeBiasLayout& L, const Matrix& Hp,
                                           const Matrix& Hpb, const double* tcode,
                                           const double* tbias, const Matrix& vinvh,
                                           const Matrix& invd) {
  const int n = L.n, f = L.f, nreg = L.nreg, nfreg = L.nfreg, ndatareg = L.ndatareg;
  CodeBiasRegression t;
  const size_t size = static_cast<size_t>(n) * ndatareg;
  t.u.resize(size);
  t.w.resize(size);
  t.ud.resize(size);
  t.wd.resize(size);
  MatMul(tcode, n, f, vinvh.elements.get(), ndatareg, t.u.data());
  MatMul(tbias, n, f, vinvh.elements.get(), ndatareg, t.w.data());
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < ndatareg; ++k) {
      const double hc = k < nreg ? Hp.elements[i * nreg + k] : 0.0;
      const double hb =
          (k >= nreg && k < nreg + nfreg) ? Hpb.elements[i * nfreg + (k - nreg)] : 0.0;
      t.u[i * ndatareg + k] = hc - t.u[i * ndatareg + k];
      t.w[i * ndatareg + k] = hb - t.w[i * ndatareg + k];
    }
  }
  MatMul(t.u.data(), n, ndatareg, invd.elements.get(), ndatareg, t.ud.data());
  MatMul(t.w.data(), n, ndatareg, invd.elements.get(), ndatareg, t.wd.data());
  return t;
}

// Row i of left times row j of right (ndatareg each); 0 without regcorr.
double RegressionForm(const std::vector<double>& left, int i, const std::vector<double>& right,
                      int j, int ndatareg, bool regcorr) {
  return regcorr ? Dot(left.data() + i * ndatareg, right.data() + j * ndatareg, ndatareg) : 0.0;
}

// The code block of the covariance c (2n x 2n) at the points P, with 1e-5 on
// its diagonal; bc = tcode V^-1.
void CodeBlock(const CodeBiasLayout& L, const double* P, const double* tcode,
               const std::vector<double>& bc, const CodeBiasRegression& t, bool regcorr,
               double* c) {
  const int n = L.n, f = L.f, nfi = L.nfi;
  const long stride = 2L * n;
  for (int i = 0; i < n; ++i) {
    const double* pi = P + static_cast<long>(i) * nfi;
    for (int j = i; j < n; ++j) {
      const double* pj = P + static_cast<long>(j) * nfi;
      const double e =
          (std::exp(-WeightedDistance(pi, pj, L.r + L.q, nfi)) -
           Dot(bc.data() + static_cast<long>(i) * f, tcode + static_cast<long>(j) * f, f) +
           RegressionForm(t.ud, i, t.u, j, L.ndatareg, regcorr)) /
          L.tau;
      c[i * stride + j] = c[j * stride + i] = e;
    }
    c[i * stride + i] += 1e-5;
  }
}

// The bias block of c, with 1e-5 on its diagonal; bb = tbias V^-1.
void BiasBlock(const CodeBiasLayout& L, const double* P, const double* tbias,
               const std::vector<double>& bb, const CodeBiasRegression& t, bool regcorr,
               double* c) {
  const int n = L.n, f = L.f, nfi = L.nfi;
  const long stride = 2L * n;
  for (int i = 0; i < n; ++i) {
    const double* pi = P + static_cast<long>(i) * nfi;
    for (int j = i; j < n; ++j) {
      const double* pj = P + static_cast<long>(j) * nfi;
      const double e =
          std::exp(-WeightedDistance(pi, pj, L.b, nfi)) / L.taub +
          (-Dot(bb.data() + static_cast<long>(i) * f, tbias + static_cast<long>(j) * f, f) +
           RegressionForm(t.wd, i, t.w, j, L.ndatareg, regcorr)) /
              L.tau;
      c[(n + i) * stride + n + j] = c[(n + j) * stride + n + i] = e;
    }
    c[(n + i) * stride + n + i] += 1e-5;
  }
}

// The code-bias blocks of c.
void CrossBlocks(const CodeBiasLayout& L, const double* tbias, const std::vector<double>& bc,
                 const CodeBiasRegression& t, bool regcorr, double* c) {
  const int n = L.n, f = L.f;
  const long stride = 2L * n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double e =
          (-Dot(bc.data() + static_cast<long>(i) * f, tbias + static_cast<long>(j) * f, f) +
           RegressionForm(t.ud, i, t.w, j, L.ndatareg, regcorr)) /
          L.tau;
      c[i * stride + n + j] = c[(n + j) * stride + i] = e;
    }
  }
}

}  // namespace

void PredRealisation::CalculateMeanCovCodeBias(NorvoParameters& params, double* g, Matrix* vinv,
                                               Matrix& Hp, Matrix& Hpb, double* tcode,
                                               double* tbias, int ncode, int nfield, int ninputs,
                                               int ntheta, int ndatareg, int nreg, int nfreg,
                                               double*, double*, double* P, const Matrix& vinvh,
                                               const Matrix& invd, bool regcorr) {
  const int n = gridsize;
  const int f = ncode + nfield;
  const CodeBiasLayout L{n,
                         ncode,
                         nfield,
                         f,
                         ninputs,
                         ntheta,
                         ninputs - ntheta,
                         nreg,
                         nfreg,
                         ndatareg,
                         params.roughness.get(),
                         params.bias_roughness.get(),
                         params.precision,
                         params.bias_precision,
                         params.rho};
  fill_ = Fill::kCodeBias;
  factored_ = false;

  CodeBiasCorrelations(L, pred_data_distances.data(), tcode, tbias);
  CodeBiasMeans(L, params.data_muparams.get(), Hp, Hpb, g, tcode, tbias, mean.data());

  std::vector<double> bc(static_cast<size_t>(n) * f), bb(static_cast<size_t>(n) * f);
  MatMul(tcode, n, f, vinv->elements.get(), f, bc.data());
  MatMul(tbias, n, f, vinv->elements.get(), f, bb.data());
  CodeBiasRegression t;
  if (regcorr) t = CodeBiasRegressionTerms(L, Hp, Hpb, tcode, tbias, vinvh, invd);

  double* c = cov.elements.get();
  CodeBlock(L, P, tcode, bc, t, regcorr, c);
  BiasBlock(L, P, tbias, bb, t, regcorr, c);
  CrossBlocks(L, tbias, bc, t, regcorr, c);
}

void PredRealisation::uncert_norm_pred(const EmulatorHalves& h, NorvoParameters* params, int ncode,
                                       double* X, double* work_, double* t, int nknown, int* known,
                                       double* P, double* mean_, double* var, bool, int* reginds,
                                       int nreg, int ninputs, bool regcorr) {
  FillUncertain(false, h, params, ncode, X, work_, t, nknown, known, P, mean_, var, nullptr,
                nullptr, reginds, nreg, ninputs, regcorr);
}

void PredRealisation::uncert_uniform_pred(const EmulatorHalves& h, NorvoParameters* params,
                                          int ncode, double* X, double* work_, double* t,
                                          int nknown, int* known, double* P, double* mean_, double*,
                                          double* lo, double* hi, int* reginds, int nreg,
                                          int ninputs, bool regcorr) {
  FillUncertain(true, h, params, ncode, X, work_, t, nknown, known, P, mean_, nullptr, lo, hi,
                reginds, nreg, ninputs, regcorr);
}

namespace {

// The inputs that are not known, in increasing order, the laws of their
// correlations' expectations and the product of the laws' U, the factor of
// the prior covariance they leave.
struct UnknownInputs {
  std::vector<int> inputs;
  std::vector<CorrExpectation> laws;
  double bfactor = 1;
};

// Each unknown input normal with mean inmean and variance var, or uniform on
// [lo, hi]; the roughnesses r.
UnknownInputs UnknownInputLaws(bool uniform, const double* r, int ninputs, int nknown,
                               const int* known, const double* inmean, const double* var,
                               const double* lo, const double* hi) {
  std::vector<bool> isknown(ninputs, false);
  for (int idx = 0; idx < nknown; ++idx)
    if (known[idx] >= 0 && known[idx] < ninputs) isknown[known[idx]] = true;
  UnknownInputs u;
  for (int k = 0; k < ninputs; ++k) {
    if (isknown[k]) continue;
    u.inputs.push_back(k);
    u.laws.push_back(uniform ? CorrExpectation::Uniform(r[k], inmean[k], lo[k], hi[k])
                             : CorrExpectation::Normal(r[k], inmean[k], var[k]));
    u.bfactor *= u.laws.back().U();
  }
  return u;
}

// Expected correlation of each of the ncode runs X over the unknown inputs, into e.
void ExpectedCorrelations(const UnknownInputs& u, const double* X, int ncode, int ninputs,
                          double* e) {
  for (int j = 0; j < ncode; ++j) {
    double p = 1;
    for (size_t a = 0; a < u.inputs.size(); ++a)
      p *= u.laws[a].E(X[static_cast<long>(j) * ninputs + u.inputs[a]]);
    e[j] = p;
  }
}

// The regression rows at the n points (n x nreg): the unknown inputs at
// their means, the known ones at the points' values.
std::vector<double> UncertainRegressionRows(int n, int nreg, const int* reginds,
                                            const double* inmean, int nknown, const int* known,
                                            const double* P) {
  std::vector<double> h(static_cast<size_t>(n) * nreg);
  for (int i = 0; i < n; ++i) {
    double* hi_ = h.data() + i * nreg;
    RegressionRow(reginds, nreg, inmean, hi_);
    if (nreg > 1)
      for (int idx = 0; idx < nknown; ++idx)
        if (known[idx] + 1 < nreg) hi_[known[idx] + 1] = P[i * nknown + idx];
  }
  return h;
}

// The weighted squared distance over the known inputs between a and b (nknown
// values): a is a design point (all its inputs) when design, else a point
// of nknown values.
double KnownDistance(const double* a, bool design, const double* b, int nknown, const int* known,
                     const double* r) {
  double d = 0;
  for (int idx = 0; idx < nknown; ++idx) {
    const double av = design ? a[known[idx]] : a[idx];
    d += r[known[idx]] * (av - b[idx]) * (av - b[idx]);
  }
  return d;
}

// t (n x ncode) row i for point i, the expected correlations e times the
// correlations over the known inputs, and its transpose tcols for the
// half-solves.
void KnownCorrelations(int n, int ncode, int ninputs, const double* e, const double* X,
                       const double* P, int nknown, const int* known, const double* r, double* t,
                       double* tcols) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < ncode; ++j) {
      const double v =
          e[j] * std::exp(-KnownDistance(X + static_cast<long>(j) * ninputs, true,
                                         P + static_cast<long>(i) * nknown, nknown, known, r));
      t[static_cast<long>(i) * ncode + j] = v;
      tcols[static_cast<size_t>(j) * n + i] = v;
    }
}

// The prior covariance of the n points (n x n) in units of the variance.
std::vector<double> PriorCovariance(int n, double bfactor, const double* P, int nknown,
                                    const int* known, const double* r) {
  std::vector<double> prior(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      prior[static_cast<size_t>(i) * n + j] =
          bfactor * std::exp(-KnownDistance(P + static_cast<long>(i) * nknown, false,
                                            P + static_cast<long>(j) * nknown, nknown, known, r));
  return prior;
}

// The covariance c (n x n) from its parts: the prior, the form of the
// half-solves tat and (with regcorr) the regression term reg, which stands
// for tat in the sum, over the precision tau. With log, every correlation,
// mean and covariance element formed goes to it.
void CombineCovariance(int n, const std::vector<double>& prior, const std::vector<double>& tat,
                       const std::vector<double>& reg, bool regcorr, double tau, double* c,
                       LogBatch* log) {
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const size_t at = static_cast<size_t>(i) * n + j;
      const double u = prior[at];
      const double t0 = tat[at];
      const double rest = regcorr ? reg[at] : t0;
      c[at] = c[static_cast<size_t>(j) * n + i] = (u + rest) / tau;
      if (log) {
        log->Add("got initial u = %g and t0 =%g", u, t0);
        log->Add("got a cov element = (%g + %g)/%g", u, rest, tau);
      }
    }
  }
}

}  // namespace

void PredRealisation::FillUncertain(bool uniform, const EmulatorHalves& halves,
                                    NorvoParameters* params, int ncode, double* X, double* e,
                                    double* t, int nknown, int* known, double* P, double* inmean,
                                    double* var, double* lo, double* hi, int* reginds, int nreg,
                                    int ninputs, bool regcorr) {
  const int n = gridsize;
  const double* r = params->roughness.get();
  const double tau = params->precision;
  fill_ = Fill::kCode;
  factored_ = false;

  const UnknownInputs unknown =
      UnknownInputLaws(uniform, r, ninputs, nknown, known, inmean, var, lo, hi);
  ExpectedCorrelations(unknown, X, ncode, ninputs, e);
  const std::vector<double> h = UncertainRegressionRows(n, nreg, reginds, inmean, nknown, known, P);
  std::vector<double> tcols(static_cast<size_t>(ncode) * n);
  KnownCorrelations(n, ncode, ninputs, e, X, P, nknown, known, r, t, tcols.data());

  for (int i = 0; i < n; ++i) {
    double m = 0;
    for (int l = 0; l < nreg; ++l) m += h[i * nreg + l] * params->muparams[l];
    mean[i] = m;
  }
  // The prior covariance, the form -s_i' s_j of the half-solves s = Z' t
  // and the regression term, each kept apart for the log.
  const std::vector<double> prior = PriorCovariance(n, unknown.bfactor, P, nknown, known, r);
  std::vector<double> tat(static_cast<size_t>(n) * n, 0.0), reg(static_cast<size_t>(n) * n, 0.0), s;
  PosteriorMoments(halves, tcols.data(), h.data(), n, 1.0, mean.data(), tat.data(), s, false);
  if (regcorr) PosteriorMoments(halves, tcols.data(), h.data(), n, 1.0, nullptr, reg.data(), s);

  std::unique_ptr<LogBatch> log;
  if (uniform) {
    log = std::make_unique<LogBatch>();
    for (long a = 0; a < static_cast<long>(n) * ncode; ++a) log->Add("got tmati[%ld]=%g", a, t[a]);
    for (int i = 0; i < n; ++i) log->Add("got a mean element = %g", mean[i]);
  }
  CombineCovariance(n, prior, tat, reg, regcorr, tau, cov.elements.get(), log.get());
}

void PredRealisation::GenerateRealisation(bool useT, double df, double shift, double scale) {
  const int n = gridsize;
  const int nv = fill_ == Fill::kCodeBias ? 2 * n : n;
  // The factor depends only on the covariance, so repeated draws from one
  // fill reuse it.
  if (!factored_) {
    cov.chol_pivot(chol.data(), pivot.data(), &rank, 1e-5, nv);
    factored_ = true;
  }
  Stats stats;
  if (useT)
    stats.rmultt(mean.data(), chol.data(), nv, realisation.data(), work.data(), df);
  else
    stats.rmultnor(mean.data(), chol.data(), nv, realisation.data(), work.data());
  for (int i = 0; i < n; ++i) {
    realisation[i] = shift + scale * realisation[i];
    code_realisation[i] = realisation[i];
  }
  if (fill_ == Fill::kCodeBias) {
    for (int i = 0; i < n; ++i) {
      realisation[n + i] = scale * realisation[n + i];
      bias_realisation[i] = realisation[n + i];
    }
  }
}

void PredRealisation::WriteLine(const wxString& file, int index, const double* values,
                                ResultSeries* series) {
  ResultFile out(file, "the realisations",
                 index != 0 ? ResultFile::Part::kNext : ResultFile::Part::kFirst, series);
  for (int i = 0; i < gridsize; ++i) out.PutValue(values[i], "%lf ");
  out.Put("\n");
}

void PredRealisation::Write(const wxString& file, int index, ResultSeries* series) {
  WriteLine(file, index, realisation.data(), series);
}

void PredRealisation::Write(const wxString& codefile, const wxString& biasfile, int index,
                            ResultSeries* series) {
  WriteLine(codefile, index, code_realisation.data(), series);
  WriteLine(biasfile, index, bias_realisation.data(), series);
}

int PredRealisation::Setpred_data_distances(double* theta, double* P, CodeInputData& codeinputs,
                                            FieldInputData& fieldinputs) {
  const int n = gridsize;
  if (n == 0) return 0;
  const int ncode = codeinputs.N;
  const int ninputs = codeinputs.dim;
  const int nfield = fieldinputs.N;
  const int nfi = fieldinputs.dim;
  const int q = ninputs - nfi;
  const int f = ncode + nfield;
  const size_t size = static_cast<size_t>(n) * f * ninputs;
  if (pred_data_distances.size() < size) pred_data_distances.resize(size);
  const double* X = codeinputs.points.get();
  const double* F = fieldinputs.points.get();
  for (int i = 0; i < n; ++i) {
    const double* pi = P + static_cast<long>(i) * nfi;
    for (int j = 0; j < f; ++j) {
      double* d = pred_data_distances.data() + (static_cast<long>(i) * f + j) * ninputs;
      for (int k = 0; k < ninputs; ++k) {
        double diff;
        if (j < ncode)
          diff = (k < q ? theta[k] : pi[k - q]) - X[static_cast<long>(j) * ninputs + k];
        else
          diff = k < q ? 0.0 : pi[k - q] - F[static_cast<long>(j - ncode) * nfi + (k - q)];
        d[k] = diff * diff;
      }
    }
  }
  return f;
}

int PredRealisation::Updatepred_data_distances(double* theta, int ntheta, int ninputs, int ncode,
                                               int ntotal, CodeInputData& codeinputs) {
  const double* X = codeinputs.points.get();
  for (int j = 0; j < ncode; ++j) {
    for (int k = 0; k < ntheta; ++k) {
      const double diff = theta[k] - X[static_cast<long>(j) * ninputs + k];
      const double value = diff * diff;
      for (int i = 0; i < gridsize; ++i)
        pred_data_distances[(static_cast<long>(i) * ntotal + j) * ninputs + k] = value;
    }
  }
  return ncode;
}

}  // namespace yol

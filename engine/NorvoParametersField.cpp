// The code emulator at the field points, with the calibration parameters
// theta integrated out over independent normals N(m_k, v_k): its mean at
// every field point and its covariance between every two.
//
// Every expectation over theta is a product over the inputs of the
// one-dimensional factors of CorrExpectation: E for the expected correlation
// of a field point with a design point, D for the expected product of two
// such correlations, M for the weighted mean of theta_k in the basis; the
// field inputs are fixed at the field point's coordinates. The factors p and
// Z are the constant parts of E and D and travel inside them. Products over
// many inputs are taken as sums of LogE or LogD and one exponential.
//
// Every per-pair matrix of the closed form factorises over the design points:
//   Z P_jj' = P0_jj' u_i2,j u_i,j'   with u_ij = exp(-sum_l r_(q+l) (z_il - x_j,q+l)^2)
// and P0 free of the field points, and Q and R are p t times a basis factor.
// So the traces for all pairs come from a few products of nf x n and n x n
// matrices instead of an n x n product per pair; they are the same sums.
#include "engine/NorvoParameters.h"

#include "engine/expectations.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace yol {

void NorvoParameters::get_fieldcodeMV(int c, int n, const double* x, Matrix& Ainv, Matrix& Ht,
                                      Matrix& AinvH, Matrix& W, const double* g,
                                      const double* mean, const double* var, const double* z,
                                      int d) {
  const int nf = nfield;
  if (nf == 0) return;
  const int q = c - d;
  const int m = nreg;
  const double* r = roughness.get();
  const double* a = Ainv.elements.get();

  bool failed = false;
  Matrix HtAinv(m, n, failed);  // H' A^-1, the transpose of A^-1 H
  Matrix X(n, m, failed);       // A^-1 H W
  Matrix Y(m, n, failed);       // W H' A^-1
  Matrix Cm(n, n, failed);      // A^-1 H W H' A^-1
  Matrix P0(n, n, failed);
  Matrix G(n, n, failed);
  if (failed) return;
  (void)Ht;
  AinvH.transpose(HtAinv);
  AinvH.multiply(W, X);
  W.multiply(HtAinv, Y);
  X.multiply(HtAinv, Cm);

  // One factor per calibration parameter, theta_k ~ N(m_k, v_k), and one per
  // coordinate of each field point, input q + l fixed at z_il.
  std::vector<CorrExpectation> cal, fld;
  cal.reserve(q);
  for (int k = 0; k < q; ++k) cal.push_back(CorrExpectation::Normal(r[k], mean[k], var[k]));
  fld.reserve(static_cast<size_t>(nf) * d);
  for (int i = 0; i < nf; ++i)
    for (int l = 0; l < d; ++l)
      fld.push_back(CorrExpectation::Fixed(r[q + l], z[static_cast<size_t>(i) * d + l]));
  const int ncal = std::max(0, std::min(m - 1, q));  // calibration terms in the basis
  const int nfld = std::max(0, std::min(m - 1 - q, d));  // field terms in the basis

  // pt_ij = p t_ij = E over theta of the correlation of (z_i, theta) with x_j,
  // and u_ij, its field part (nf x n).
  std::vector<double> pt(static_cast<size_t>(nf) * n), u(static_cast<size_t>(nf) * n);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<size_t>(j) * c;
    double lcal = 0.0;
    for (int k = 0; k < q; ++k) lcal += cal[k].LogE(xj[k]);
    for (int i = 0; i < nf; ++i) {
      const CorrExpectation* fi = fld.data() + static_cast<size_t>(i) * d;
      double lfld = 0.0;
      for (int l = 0; l < d; ++l) lfld += fi[l].LogE(xj[q + l]);
      pt[static_cast<size_t>(i) * n + j] = std::exp(lcal + lfld);
      u[static_cast<size_t>(i) * n + j] = std::exp(lfld);
    }
  }

  // hbar_i, the expected basis at (z_i, theta).
  std::vector<double> hbar(static_cast<size_t>(nf) * m);
  for (int i = 0; i < nf; ++i) {
    double* h = &hbar[static_cast<size_t>(i) * m];
    h[0] = 1.0;
    for (int a1 = 0; a1 < ncal; ++a1) h[1 + a1] = cal[a1].mean();
    for (int l = 0; l < nfld; ++l) h[1 + q + l] = z[static_cast<size_t>(i) * d + l];
  }

  // The mean: hbar_i' mu + sum_j p t_ij g_j.
  for (int i = 0; i < nf; ++i) {
    double fit = 0.0;
    for (int k = 0; k < m; ++k) fit += hbar[static_cast<size_t>(i) * m + k] * muparams[k];
    double krig = 0.0;
    for (int j = 0; j < n; ++j) krig += pt[static_cast<size_t>(i) * n + j] * g[j];
    codeFieldMean[i] = fit + krig;
  }

  // P0_jj' = Z exp(-1/2 sum_k<q (r_k (x_jk - x_j'k)^2 + (m_k - (x_jk + x_j'k)/2)^2 / (1/(4 r_k) + v_k))),
  // the product over theta_k of D(x_jk, x_j'k): the sums of LogD are
  // gathered one parameter at a time over the upper triangle, then raised.
  double* p0 = P0.elements.get();
  std::fill(p0, p0 + static_cast<size_t>(n) * n, 0.0);
  std::vector<double> col(n);
  for (int k = 0; k < q; ++k) {
    for (int j = 0; j < n; ++j) col[j] = x[static_cast<size_t>(j) * c + k];
    for (int j = 0; j < n; ++j)
      cal[k].AddLogD(col[j], &col[j], n - j, p0 + static_cast<size_t>(j) * n + j);
  }
  for (int j = 0; j < n; ++j)
    for (int j2 = j; j2 < n; ++j2)
      p0[static_cast<size_t>(j) * n + j2] = p0[static_cast<size_t>(j2) * n + j] =
          std::exp(p0[static_cast<size_t>(j) * n + j2]);

  // For a matrix C (n x n): tr(P C) for the pair (i, i2) is u_i2' G u_i with
  // G_jj' = P0_jj' C_j'j; returned for all pairs as S(i, i2).
  auto pair_traces = [&](const double* cm, std::vector<double>& S) {
    double* gm = G.elements.get();
    for (int j = 0; j < n; ++j)
      for (int j2 = 0; j2 < n; ++j2)
        gm[static_cast<size_t>(j) * n + j2] =
            p0[static_cast<size_t>(j) * n + j2] * cm[static_cast<size_t>(j2) * n + j];
    // Gu_i = G u_i for every i, then S(i, i2) = u_i2 . Gu_i.
    std::vector<double> gu(static_cast<size_t>(nf) * n);
    for (int i = 0; i < nf; ++i) {
      const double* ui = &u[static_cast<size_t>(i) * n];
      double* out = &gu[static_cast<size_t>(i) * n];
      for (int j = 0; j < n; ++j) {
        const double* row = gm + static_cast<size_t>(j) * n;
        double sum = 0.0;
        for (int j2 = 0; j2 < n; ++j2) sum += row[j2] * ui[j2];
        out[j] = sum;
      }
    }
    S.assign(static_cast<size_t>(nf) * nf, 0.0);
    for (int i = 0; i < nf; ++i)
      for (int i2 = i; i2 < nf; ++i2) {
        const double* ui2 = &u[static_cast<size_t>(i2) * n];
        const double* gui = &gu[static_cast<size_t>(i) * n];
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += ui2[j] * gui[j];
        S[static_cast<size_t>(i) * nf + i2] = sum;
      }
  };
  std::vector<double> trAP, trHAPAHW;
  pair_traces(a, trAP);                     // Z tr(A^-1 P)
  pair_traces(Cm.elements.get(), trHAPAHW);  // Z tr(H' A^-1 P A^-1 H W)

  // p tr(W H' A^-1 Q) = sum_j p t_i2,j (alpha_j + beta_ij) with Y = W H' A^-1, and
  // p tr(A^-1 H W R) = sum_j p t_ij (alpha'_j + beta'_i2,j) with X = A^-1 H W:
  // alpha from the constant and calibration terms (the calibration basis
  // factor is M(x_j,a-1) = (s x_j,a-1 + m_a-1) / (s + 1), s = 2 r v), beta from
  // the field terms.
  const double* yv = Y.elements.get();
  const double* xv = X.elements.get();
  std::vector<double> bq(static_cast<size_t>(nf) * n), br(static_cast<size_t>(nf) * n);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<size_t>(j) * c;
    double alpha = yv[j], alpha2 = xv[static_cast<size_t>(j) * m];
    for (int a1 = 0; a1 < ncal; ++a1) {
      const double phi = cal[a1].M(xj[a1]);
      alpha += yv[static_cast<size_t>(1 + a1) * n + j] * phi;
      alpha2 += xv[static_cast<size_t>(j) * m + 1 + a1] * phi;
    }
    for (int i = 0; i < nf; ++i) {
      const double* zi = z + static_cast<size_t>(i) * d;
      double beta = 0.0, beta2 = 0.0;
      for (int l = 0; l < nfld; ++l) {
        beta += yv[static_cast<size_t>(1 + q + l) * n + j] * zi[l];
        beta2 += xv[static_cast<size_t>(j) * m + 1 + q + l] * zi[l];
      }
      bq[static_cast<size_t>(i) * n + j] = alpha + beta;
      br[static_cast<size_t>(i) * n + j] = alpha2 + beta2;
    }
  }

  const double* w = W.elements.get();
  double* cov = codeFieldCov.elements.get();
  for (int i = 0; i < nf; ++i) {
    const CorrExpectation* fi = fld.data() + static_cast<size_t>(i) * d;
    const double* hi = &hbar[static_cast<size_t>(i) * m];
    const double* ti = &pt[static_cast<size_t>(i) * n];
    const double* bqi = &bq[static_cast<size_t>(i) * n];
    for (int i2 = i; i2 < nf; ++i2) {
      const double* zi2 = z + static_cast<size_t>(i2) * d;
      const double* hi2 = &hbar[static_cast<size_t>(i2) * m];
      const double* ti2 = &pt[static_cast<size_t>(i2) * n];
      const double* bri2 = &br[static_cast<size_t>(i2) * n];
      // c0: the code at the two field points with the same theta.
      double lc0 = 0.0;
      for (int l = 0; l < d; ++l) lc0 += fi[l].LogE(zi2[l]);
      const double c0 = std::exp(lc0);
      // tr(W E) = hbar_i' W hbar_i2 + sum over calibration terms of W_aa v_a-1.
      double trWE = 0.0;
      for (int a1 = 0; a1 < m; ++a1)
        for (int b1 = 0; b1 < m; ++b1) trWE += w[a1 * m + b1] * hi[a1] * hi2[b1];
      for (int a1 = 0; a1 < ncal; ++a1) trWE += w[(1 + a1) * m + 1 + a1] * var[a1];
      double trQ = 0.0, trR = 0.0;
      for (int j = 0; j < n; ++j) {
        trQ += ti2[j] * bqi[j];
        trR += ti[j] * bri2[j];
      }
      const size_t pair = static_cast<size_t>(i) * nf + i2;
      double K = c0;
      K -= trAP[pair];
      K += trHAPAHW[pair];
      K += trWE;
      K -= trQ;
      K -= trR;
      cov[pair] = K / precision;
    }
  }
  // Both triangles hold the same values: the matrix is symmetric as stored.
  for (int i = 0; i < nf; ++i)
    for (int i2 = i + 1; i2 < nf; ++i2)
      cov[static_cast<size_t>(i2) * nf + i] = cov[static_cast<size_t>(i) * nf + i2];
}

}  // namespace yol

// The code emulator at the field points, with the calibration parameters
// theta integrated out over independent normals N(m_k, v_k): its mean at
// every field point and its covariance between every two.
//
// Every per-pair matrix of the closed form factorises over the design points:
//   P_jj' = P0_jj' u_i2,j u_i,j'   with u_ij = exp(-sum_l r_(q+l) (z_il - x_j,q+l)^2)
// and P0 free of the field points, and Q and R are t times a basis factor.
// So the traces for all pairs come from a few products of nf x n and n x n
// matrices instead of an n x n product per pair; they are the same sums.
#include "engine/NorvoParameters.h"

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
  Matrix HtAinv(m, n, failed);  // H' A^-1
  Matrix X(n, m, failed);       // A^-1 H W
  Matrix Y(m, n, failed);       // W H' A^-1
  Matrix Cm(n, n, failed);      // A^-1 H W H' A^-1
  Matrix P0(n, n, failed);
  Matrix G(n, n, failed);
  if (failed) return;
  Ht.multiply(Ainv, HtAinv);
  AinvH.multiply(W, X);
  W.multiply(HtAinv, Y);
  X.multiply(HtAinv, Cm);

  // The factors p and Z, and the basis factor of each calibration term at
  // each design point, Phi_aj = (s x_j,a-1 + m_a-1) / (s + 1), s = 2 r v.
  double p = 1.0, Z = 1.0;
  for (int k = 0; k < q; ++k) {
    p *= std::pow(1.0 + 2.0 * r[k] * var[k], -0.5);
    Z *= std::pow(1.0 + 4.0 * r[k] * var[k], -0.5);
  }
  const int ncal = std::max(0, std::min(m - 1, q));  // calibration terms in the basis
  const int nfld = std::max(0, std::min(m - 1 - q, d));  // field terms in the basis

  // t_ij and u_ij (nf x n).
  std::vector<double> t(static_cast<size_t>(nf) * n), u(static_cast<size_t>(nf) * n);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<size_t>(j) * c;
    double cal = 0.0;
    for (int k = 0; k < q; ++k) {
      const double dev = mean[k] - xj[k];
      cal += dev * dev / (1.0 / r[k] + 2.0 * var[k]);
    }
    for (int i = 0; i < nf; ++i) {
      const double* zi = z + static_cast<size_t>(i) * d;
      double sum = cal, fld = 0.0;
      for (int l = 0; l < d; ++l) {
        const double dev = zi[l] - xj[q + l];
        sum += r[q + l] * dev * dev;
        fld += r[q + l] * dev * dev;
      }
      t[static_cast<size_t>(i) * n + j] = std::exp(-sum);
      u[static_cast<size_t>(i) * n + j] = std::exp(-fld);
    }
  }

  // hbar_i, the expected basis at (z_i, theta).
  std::vector<double> hbar(static_cast<size_t>(nf) * m);
  for (int i = 0; i < nf; ++i) {
    double* h = &hbar[static_cast<size_t>(i) * m];
    h[0] = 1.0;
    for (int a1 = 0; a1 < ncal; ++a1) h[1 + a1] = mean[a1];
    for (int l = 0; l < nfld; ++l) h[1 + q + l] = z[static_cast<size_t>(i) * d + l];
  }

  // The mean: hbar_i' mu + p sum_j t_ij g_j.
  for (int i = 0; i < nf; ++i) {
    double fit = 0.0;
    for (int k = 0; k < m; ++k) fit += hbar[static_cast<size_t>(i) * m + k] * muparams[k];
    double krig = 0.0;
    for (int j = 0; j < n; ++j) krig += t[static_cast<size_t>(i) * n + j] * g[j];
    codeFieldMean[i] = fit + p * krig;
  }

  // P0_jj' = exp(-1/2 sum_k<q (r_k (x_jk - x_j'k)^2 + (m_k - (x_jk + x_j'k)/2)^2 / (1/(4 r_k) + v_k))).
  double* p0 = P0.elements.get();
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<size_t>(j) * c;
    for (int j2 = j; j2 < n; ++j2) {
      const double* xj2 = x + static_cast<size_t>(j2) * c;
      double sum = 0.0;
      for (int k = 0; k < q; ++k) {
        const double dx = xj[k] - xj2[k];
        const double dm = mean[k] - 0.5 * (xj[k] + xj2[k]);
        sum += r[k] * dx * dx + dm * dm / (1.0 / (4.0 * r[k]) + var[k]);
      }
      p0[static_cast<size_t>(j) * n + j2] = p0[static_cast<size_t>(j2) * n + j] =
          std::exp(-0.5 * sum);
    }
  }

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
  pair_traces(a, trAP);                     // tr(A^-1 P)
  pair_traces(Cm.elements.get(), trHAPAHW);  // tr(H' A^-1 P A^-1 H W)

  // tr(W H' A^-1 Q) = sum_j t_i2,j (alpha_j + beta_ij) with Y = W H' A^-1, and
  // tr(A^-1 H W R) = sum_j t_ij (alpha'_j + beta'_i2,j) with X = A^-1 H W:
  // alpha from the constant and calibration terms, beta from the field terms.
  const double* yv = Y.elements.get();
  const double* xv = X.elements.get();
  std::vector<double> bq(static_cast<size_t>(nf) * n), br(static_cast<size_t>(nf) * n);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<size_t>(j) * c;
    double alpha = yv[j], alpha2 = xv[static_cast<size_t>(j) * m];
    for (int a1 = 0; a1 < ncal; ++a1) {
      const double s = 2.0 * r[a1] * var[a1];
      const double phi = (s * xj[a1] + mean[a1]) / (s + 1.0);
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
    const double* zi = z + static_cast<size_t>(i) * d;
    const double* hi = &hbar[static_cast<size_t>(i) * m];
    const double* ti = &t[static_cast<size_t>(i) * n];
    const double* bqi = &bq[static_cast<size_t>(i) * n];
    for (int i2 = i; i2 < nf; ++i2) {
      const double* zi2 = z + static_cast<size_t>(i2) * d;
      const double* hi2 = &hbar[static_cast<size_t>(i2) * m];
      const double* ti2 = &t[static_cast<size_t>(i2) * n];
      const double* bri2 = &br[static_cast<size_t>(i2) * n];
      // c0: the code at the two field points with the same theta.
      double dist = 0.0;
      for (int l = 0; l < d; ++l) {
        const double dev = zi[l] - zi2[l];
        dist += r[q + l] * dev * dev;
      }
      const double c0 = std::exp(-dist);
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
      K -= Z * trAP[pair];
      K += Z * trHAPAHW[pair];
      K += trWE;
      K -= p * trQ;
      K -= p * trR;
      cov[pair] = K / precision;
    }
  }
}

}  // namespace yol

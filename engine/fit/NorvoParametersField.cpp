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
//
// Every product with A^-1 is taken from the factor of A through its half Z
// (A^-1 = Z Z'), never from an explicit inverse: with P0 = F F' (its
// eigendecomposition), tr(A^-1 P) = sum_k (Z'(u_i2 o f_k)) . (Z'(u_i o f_k))
// and tr(H'A^-1 P A^-1 H W) = sum_k a_i2k' W a_ik with a_ik = (Z'H)' Z'(u_i o f_k);
// the Q and R traces are W-weighted forms of (Z'H)' Z'(p t_i o basis factor).
// Differences of these near-equal terms are then accurate to rounding, and the
// covariance stays positive semi-definite where the correlation matrix is
// nearly singular (a code nearly linear in its inputs).
#include "engine/fit/NorvoParameters.h"

#include "engine/integrals/expectations.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace yol {
namespace {

// The tables of one call of get_fieldcodeMV, filled step by step: the
// expectation factors, the expected correlations and basis of the field
// points, the traces of the covariance's terms for every pair.
struct FieldCodeTables {
  FieldCodeTables(int inputs, int runs, int fieldruns, int fieldinputs, int terms,
                  const double* codepoints, const double* fieldpoints, const double* variances,
                  const SpdFactor& factor, const double* wmat)
      : c(inputs), n(runs), nf(fieldruns), q(inputs - fieldinputs), d(fieldinputs), m(terms),
        x(codepoints), z(fieldpoints), var(variances), Af(factor), w(wmat) {}

  int c, n, nf, q, d, m;
  const double* x;    // the n code points, c coordinates
  const double* z;    // the nf field points, d coordinates
  const double* var;  // the inputs' variances (the first q used)
  const SpdFactor& Af;
  const double* w;         // W = (H' A^-1 H)^-1, m x m
  int rank = 0;            // of Af
  int ncal = 0;            // calibration terms in the basis
  int nfld = 0;            // field terms in the basis
  int nt = 0;              // 1 + ncal: the basis factors of the Q and R traces
  std::vector<double> bz;  // Z'H (rank x m)
  std::vector<CorrExpectation> cal, fld;
  std::vector<double> pt, u;  // nf x n: p t_ij and its field part u_ij
  std::vector<double> hbar;   // nf x m: the expected basis
  std::vector<double> trAP,
      trHAPAHW;            // nf x nf (upper triangle): Z tr(A^-1 P), Z tr(H'A^-1PA^-1HW)
  std::vector<double> cw;  // (nf nt) x m: W H' A^-1 (p t_i o phi_t)

  // One factor per calibration parameter, theta_k ~ N(m_k, v_k), and one per
  // coordinate of each field point, input q + l fixed at z_il.
  void Factors(const double* r, const double* mean) {
    cal.reserve(q);
    for (int k = 0; k < q; ++k) cal.push_back(CorrExpectation::Normal(r[k], mean[k], var[k]));
    fld.reserve(static_cast<size_t>(nf) * d);
    for (int i = 0; i < nf; ++i)
      for (int l = 0; l < d; ++l)
        fld.push_back(CorrExpectation::Fixed(r[q + l], z[static_cast<size_t>(i) * d + l]));
    ncal = std::max(0, std::min(m - 1, q));
    nfld = std::max(0, std::min(m - 1 - q, d));
  }

  // pt_ij = p t_ij = E over theta of the correlation of (z_i, theta) with x_j,
  // and u_ij, its field part (nf x n).
  void Correlations() {
    pt.assign(static_cast<size_t>(nf) * n, 0.0);
    u.assign(static_cast<size_t>(nf) * n, 0.0);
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
  }

  // hbar_i, the expected basis at (z_i, theta).
  void Basis() {
    hbar.assign(static_cast<size_t>(nf) * m, 0.0);
    for (int i = 0; i < nf; ++i) {
      double* h = &hbar[static_cast<size_t>(i) * m];
      h[0] = 1.0;
      for (int a1 = 0; a1 < ncal; ++a1) h[1 + a1] = cal[a1].mean();
      for (int l = 0; l < nfld; ++l) h[1 + q + l] = z[static_cast<size_t>(i) * d + l];
    }
  }

  // The mean at field point i: hbar_i' mu + sum_j p t_ij g_j.
  double Mean(int i, const double* mu, const double* g) const {
    double fit = 0.0;
    for (int k = 0; k < m; ++k) fit += hbar[static_cast<size_t>(i) * m + k] * mu[k];
    double krig = 0.0;
    for (int j = 0; j < n; ++j) krig += pt[static_cast<size_t>(i) * n + j] * g[j];
    return fit + krig;
  }

  // P0_jj' = Z exp(-1/2 sum_k<q (r_k (x_jk - x_j'k)^2 + (m_k - (x_jk + x_j'k)/2)^2 / (1/(4 r_k) +
  // v_k))), the product over theta_k of D(x_jk, x_j'k): the sums of LogD are gathered one parameter
  // at a time over the upper triangle, then raised.
  void ProductFactor(Matrix& P0) const {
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
  }

  // Z tr(A^-1 P) and Z tr(H' A^-1 P A^-1 H W) for every pair, one
  // eigen-column f_k of P0 at a time: s_ik = Z'(u_i o f_k), a_ik = (Z'H)' s_ik.
  void ProductTraces(const Matrix& P0) {
    std::vector<double> F;
    const int r0 = SpdFactor::GramFactor(P0.elements.get(), n, F);
    trAP.assign(static_cast<size_t>(nf) * nf, 0.0);
    trHAPAHW = trAP;
    std::vector<double> bk(static_cast<size_t>(n) * nf), sk(static_cast<size_t>(rank) * nf);
    std::vector<double> ak(static_cast<size_t>(nf) * m), wak(static_cast<size_t>(nf) * m);
    for (int k = 0; k < r0; ++k) {
      for (int j = 0; j < n; ++j) {
        const double fjk = F[static_cast<size_t>(j) * r0 + k];
        for (int i = 0; i < nf; ++i)
          bk[static_cast<size_t>(j) * nf + i] = u[static_cast<size_t>(i) * n + j] * fjk;
      }
      Af.HalfSolve(bk.data(), nf, sk.data());
      std::fill(ak.begin(), ak.end(), 0.0);
      for (int j = 0; j < rank; ++j) {
        const double* bj = &bz[static_cast<size_t>(j) * m];
        const double* sj = &sk[static_cast<size_t>(j) * nf];
        for (int i = 0; i < nf; ++i)
          for (int b1 = 0; b1 < m; ++b1) ak[static_cast<size_t>(i) * m + b1] += bj[b1] * sj[i];
      }
      for (int i = 0; i < nf; ++i)
        for (int a1 = 0; a1 < m; ++a1) {
          double sum = 0.0;
          for (int b1 = 0; b1 < m; ++b1)
            sum += w[a1 * m + b1] * ak[static_cast<size_t>(i) * m + b1];
          wak[static_cast<size_t>(i) * m + a1] = sum;
        }
      for (int j = 0; j < rank; ++j) {
        const double* sj = &sk[static_cast<size_t>(j) * nf];
        for (int i = 0; i < nf; ++i) {
          double* row = &trAP[static_cast<size_t>(i) * nf];
          for (int i2 = i; i2 < nf; ++i2) row[i2] += sj[i] * sj[i2];
        }
      }
      for (int i = 0; i < nf; ++i)
        for (int i2 = i; i2 < nf; ++i2) {
          double sum = 0.0;
          for (int b1 = 0; b1 < m; ++b1)
            sum += ak[static_cast<size_t>(i) * m + b1] * wak[static_cast<size_t>(i2) * m + b1];
          trHAPAHW[static_cast<size_t>(i) * nf + i2] += sum;
        }
    }
  }

  // (Z'H)' Z' of the columns of v (n x cols, row-major) times W: out (cols x m),
  // row t = W (Z'H)' Z' v_t.
  void WeightedForms(const std::vector<double>& v, int cols, std::vector<double>& out) const {
    std::vector<double> half(static_cast<size_t>(rank) * cols);
    Af.HalfSolve(v.data(), cols, half.data());
    out.assign(static_cast<size_t>(cols) * m, 0.0);
    std::vector<double> hb(m);
    for (int t = 0; t < cols; ++t) {
      std::fill(hb.begin(), hb.end(), 0.0);
      for (int j = 0; j < rank; ++j) {
        const double hj = half[static_cast<size_t>(j) * cols + t];
        const double* bj = &bz[static_cast<size_t>(j) * m];
        for (int b1 = 0; b1 < m; ++b1) hb[b1] += bj[b1] * hj;
      }
      for (int a1 = 0; a1 < m; ++a1) {
        double sum = 0.0;
        for (int b1 = 0; b1 < m; ++b1) sum += w[a1 * m + b1] * hb[b1];
        out[static_cast<size_t>(t) * m + a1] = sum;
      }
    }
  }

  // cw(i, t) = W H' A^-1 (p t_i o phi_t), phi_0 = 1 and phi_(1+a) = M_a(x_j),
  // the calibration basis factor M(x_j,a) = (s x_j,a + m_a) / (s + 1), s = 2 r v.
  void BasisForms() {
    nt = 1 + ncal;
    std::vector<double> v(static_cast<size_t>(n) * nf * nt);
    for (int j = 0; j < n; ++j) {
      const double* xj = x + static_cast<size_t>(j) * c;
      for (int i = 0; i < nf; ++i) {
        const double ptij = pt[static_cast<size_t>(i) * n + j];
        double* vj = &v[(static_cast<size_t>(j) * nf + i) * nt];
        vj[0] = ptij;
        for (int a1 = 0; a1 < ncal; ++a1) vj[1 + a1] = ptij * cal[a1].M(xj[a1]);
      }
    }
    WeightedForms(v, nf * nt, cw);
  }

  // p tr(W H' A^-1 Q) for the pair (i, i2):
  //   cw(i2, 0)_0 + sum_a cw(i2, 1 + a)_(1+a) + sum_l z_il cw(i2, 0)_(1+q+l);
  // p tr(A^-1 H W R) is the same with i and i2 exchanged.
  double TraceQ(int i, int i2) const {
    const double* c0w = &cw[static_cast<size_t>(i2) * nt * m];
    double sum = c0w[0];
    for (int a1 = 0; a1 < ncal; ++a1)
      sum += cw[(static_cast<size_t>(i2) * nt + 1 + a1) * m + 1 + a1];
    const double* zi = z + static_cast<size_t>(i) * d;
    for (int l = 0; l < nfld; ++l) sum += zi[l] * c0w[1 + q + l];
    return sum;
  }

  // K of the pair i <= i2, on the correlation scale.
  double CorrelationScaleCovariance(int i, int i2) const {
    const CorrExpectation* fi = fld.data() + static_cast<size_t>(i) * d;
    const double* hi = &hbar[static_cast<size_t>(i) * m];
    const double* zi2 = z + static_cast<size_t>(i2) * d;
    const double* hi2 = &hbar[static_cast<size_t>(i2) * m];
    // c0: the code at the two field points with the same theta.
    double lc0 = 0.0;
    for (int l = 0; l < d; ++l) lc0 += fi[l].LogE(zi2[l]);
    const double c0 = std::exp(lc0);
    // tr(W E) = hbar_i' W hbar_i2 + sum over calibration terms of W_aa v_a-1.
    double trWE = 0.0;
    for (int a1 = 0; a1 < m; ++a1)
      for (int b1 = 0; b1 < m; ++b1) trWE += w[a1 * m + b1] * hi[a1] * hi2[b1];
    for (int a1 = 0; a1 < ncal; ++a1) trWE += w[(1 + a1) * m + 1 + a1] * var[a1];
    const double trQ = TraceQ(i, i2), trR = TraceQ(i2, i);
    const size_t pair = static_cast<size_t>(i) * nf + i2;
    double K = c0;
    K -= trAP[pair];
    K += trHAPAHW[pair];
    K += trWE;
    K -= trQ;
    K -= trR;
    return K;
  }
};

}  // namespace

void NorvoParameters::get_fieldcodeMV(int c, int n, const double* x, const SpdFactor& Af,
                                      Matrix& Ht, Matrix& W, const double* g, const double* mean,
                                      const double* var, const double* z, int d) {
  const int nf = nfield;
  if (nf == 0) return;
  const int m = nreg;
  bool failed = false;
  Matrix P0(n, n, failed);
  Matrix H(n, m, failed);
  if (failed) return;
  Ht.transpose(H);
  FieldCodeTables t(c, n, nf, d, m, x, z, var, Af, W.elements.get());
  t.rank = Af.Rank();
  t.bz.resize(static_cast<size_t>(t.rank) * m);
  Af.HalfSolve(H.elements.get(), m, t.bz.data());

  t.Factors(roughness.get(), mean);
  t.Correlations();
  t.Basis();
  for (int i = 0; i < nf; ++i) codeFieldMean[i] = t.Mean(i, muparams.get(), g);

  t.ProductFactor(P0);
  t.ProductTraces(P0);
  t.BasisForms();
  double* cov = codeFieldCov.elements.get();
  for (int i = 0; i < nf; ++i)
    for (int i2 = i; i2 < nf; ++i2)
      cov[static_cast<size_t>(i) * nf + i2] = t.CorrelationScaleCovariance(i, i2) / precision;
  // Both triangles hold the same values: the matrix is symmetric as stored.
  for (int i = 0; i < nf; ++i)
    for (int i2 = i + 1; i2 < nf; ++i2)
      cov[static_cast<size_t>(i2) * nf + i] = cov[static_cast<size_t>(i) * nf + i2];
}

}  // namespace yol

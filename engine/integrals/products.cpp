#include "engine/integrals/products.h"

#include "numerics/SpdFactor.h"

#include <algorithm>
#include <cstddef>

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t, std::size_t);
}

namespace yol {

void RegressionRow(const int* terms, int nreg, const double* x, double* h) {
  for (int m = 0; m < nreg; ++m) h[m] = terms[m] == 0 ? 1.0 : x[terms[m] - 1];
}

double Dot(const double* x, const double* y, int n) {
  // Four running sums let the loop proceed without waiting on each addition.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < n; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

void Gemm(bool transA, bool transB, int m, int p, int n, double alpha, const double* a,
          const double* b, double beta, double* c) {
  if (m <= 0 || p <= 0) return;
  const long size = static_cast<long>(m) * p;
  if (n <= 0) {
    // An empty sum: only the scaling of C is left.
    if (beta == 0)
      std::fill(c, c + size, 0.0);
    else
      for (long i = 0; i < size; ++i) c[i] *= beta;
    return;
  }
  // Read column-major, a row-major array is the transpose of its matrix, so
  // the row-major C = op(A) op(B) is the column-major C' = op(B)' op(A)'.
  const char ta = transA ? 'T' : 'N', tb = transB ? 'T' : 'N';
  const int lda = transA ? m : n, ldb = transB ? n : p;
  dgemm_(&tb, &ta, &p, &m, &n, &alpha, b, &ldb, a, &lda, &beta, c, &p, 1, 1);
}

void MatMul(const double* a, int m, int n, const double* b, int p, double* c) {
  Gemm(false, false, m, p, n, 1.0, a, b, 0.0, c);
}

void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c) {
  Gemm(false, true, m, p, n, 1.0, a, b, 0.0, c);
}

void SymmetricTimes(int m, int p, const double* a, int lda, const double* b, double* c) {
  if (m <= 0 || p <= 0) return;
  // Read column-major, B and C are B' and C' (p x m): C' = B' A, with the
  // row-major triangle j >= i of A its column-major lower one.
  const double one = 1.0, zero = 0.0;
  dsymm_("R", "L", &p, &m, &one, a, &lda, b, &p, &zero, c, &p, 1, 1);
}

namespace {
// The row-major upper triangle of C (m x m) from its lower one, by blocks so
// that the transposed reads stay in cache.
void MirrorLowerToUpper(int m, double* c) {
  const int b = 64;
  for (int i0 = 0; i0 < m; i0 += b)
    for (int j0 = i0; j0 < m; j0 += b)
      for (int i = i0; i < std::min(i0 + b, m); ++i)
        for (int j = std::max(j0, i + 1); j < std::min(j0 + b, m); ++j)
          c[static_cast<long>(i) * m + j] = c[static_cast<long>(j) * m + i];
}

// The lower (row-major) triangle of C = alpha A' A + beta C.
void GramLower(int m, int k, double alpha, const double* a, double beta, double* c) {
  if (k <= 0) {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j <= i; ++j) {
        double& e = c[static_cast<long>(i) * m + j];
        e = beta == 0 ? 0.0 : beta * e;
      }
    return;
  }
  // A (k x m row-major) read column-major is A' (m x k): C = (A')(A')'. The
  // column-major upper triangle is the row-major lower one.
  dsyrk_("U", "N", &m, &k, &alpha, a, &m, &beta, c, &m, 1, 1);
}
}  // namespace

void GramUpdate(int m, int k, double alpha, const double* a, double beta, double* c) {
  if (m <= 0) return;
  GramLower(m, k, alpha, a, beta, c);
  MirrorLowerToUpper(m, c);
}

void EmulatorHalves::Set(const SpdFactor& afactor, const SpdFactor& wfactor, const double* e_,
                         const double* H_, int n_, int nreg_) {
  a = &afactor;
  w = &wfactor;
  n = n_;
  nreg = nreg_;
  rank = afactor.Rank();
  e.assign(e_, e_ + n_);
  H.assign(H_, H_ + static_cast<size_t>(n_) * nreg_);
  ze.assign(rank, 0.0);
  zh.assign(static_cast<size_t>(rank) * nreg, 0.0);
  afactor.HalfSolve(e_, 1, ze.data());
  afactor.HalfSolve(H_, nreg, zh.data());
}

void EmulatorHalves::SetMatrix(const double* A, double jitter_) {
  amat.assign(A, A + static_cast<size_t>(n) * n);
  jitter = jitter_;
}

namespace {
// PosteriorMoments from s = Z' tcols.
void MomentsOfHalves(const EmulatorHalves& h, const double* s, const double* hbar, int m,
                     double sigma2, double* mean, double* cov, bool regression, MomentsWork* work) {
  const int r = h.rank, nreg = h.nreg;
  if (mean && r > 0) Gemm(true, false, m, 1, r, 1.0, s, h.ze.data(), 1.0, mean);
  if (!cov) return;
  // Lower triangle first (scaled by sigma2 on the way), mirrored once.
  GramLower(m, r, -sigma2, s, sigma2, cov);
  if (nreg <= 0 || !regression) {
    MirrorLowerToUpper(m, cov);
    return;
  }
  // R = hbar' - zh' s (nreg x m), then its half Zw' R.
  MomentsWork own;
  std::vector<double>&R = (work ? *work : own).R, &wr = (work ? *work : own).wr;
  R.resize(static_cast<size_t>(nreg) * m);
  wr.resize(static_cast<size_t>(h.w->Rank()) * m);
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < nreg; ++k)
      R[static_cast<size_t>(k) * m + j] = hbar[static_cast<long>(j) * nreg + k];
  Gemm(true, false, nreg, m, r, -1.0, h.zh.data(), s, 1.0, R.data());
  h.w->HalfSolve(R.data(), m, wr.data());
  GramLower(m, h.w->Rank(), sigma2, wr.data(), 1.0, cov);
  MirrorLowerToUpper(m, cov);
}
}  // namespace

void PosteriorMoments(const EmulatorHalves& h, const double* tcols, const double* hbar, int m,
                      double sigma2, double* mean, double* cov, std::vector<double>& s,
                      bool regression, MomentsWork* work) {
  const int r = h.rank;
  s.resize(static_cast<size_t>(r) * m);
  if (m <= 0) return;
  if (r > 0) h.a->HalfSolve(tcols, m, s.data());
  MomentsOfHalves(h, s.data(), hbar, m, sigma2, mean, cov, regression, work);
}

void PosteriorMomentsInPlace(const EmulatorHalves& h, double* tcols, const double* hbar, int m,
                             double sigma2, double* mean, double* cov, bool regression,
                             MomentsWork* work) {
  if (m <= 0) return;
  if (h.rank > 0) h.a->HalfSolveInPlace(tcols, m);
  MomentsOfHalves(h, tcols, hbar, m, sigma2, mean, cov, regression, work);
}

}  // namespace yol

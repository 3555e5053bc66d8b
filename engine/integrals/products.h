// Dense products on row-major arrays for the prediction and sensitivity
// covariances, by the BLAS: the quadratic forms t_i' A t_j of many
// correlation vectors are formed as (T A) T' once instead of one double sum
// per element.
#pragma once

#include <vector>

namespace yol {

class SpdFactor;

// C (m x p) = alpha op(A) op(B) + beta C, every array row-major: op(A) is
// m x n (A itself, or A' for A stored n x m when transA), op(B) is n x p (B,
// or B' for B stored p x n when transB). With beta 0, C is not read.
void Gemm(bool transA, bool transB, int m, int p, int n, double alpha, const double* a,
          const double* b, double beta, double* c);

// C (m x p) = A (m x n) B (n x p).
void MatMul(const double* a, int m, int n, const double* b, int p, double* c);

// C (m x p) with C_ij = row i of A . row j of B, for A (m x n) and B (p x n):
// C = A B'.
void MatMulTransposed(const double* a, int m, int n, const double* b, int p, double* c);

// C (m x p) = A B for the symmetric A of order m held in the triangle j >= i
// of a (row stride lda; the other triangle is not read) and B (m x p), both
// row-major.
void SymmetricTimes(int m, int p, const double* a, int lda, const double* b, double* c);

// Sum over k < n of x_k y_k.
double Dot(const double* x, const double* y, int n);

// C (m x m) = alpha A' A + beta C for A (k x m), both triangles written (one
// symmetric product). With beta 0, C is not read.
void GramUpdate(int m, int k, double alpha, const double* a, double beta, double* c);

// The regression terms h(x) of one point x (nreg values): term m is 1 when
// terms[m] is 0, else input terms[m] - 1 of x (NorvoOptions::reginds).
void RegressionRow(const int* terms, int nreg, const double* x, double* h);

// The fitted emulator in half-solved form. With A^-1 = Z Z' from the factor
// of the correlation matrix A of the n runs and (H' A^-1 H)^-1 = Zw Zw' from
// the factor of H' A^-1 H (H the n x nreg regression terms of the runs):
//   ze = Z' e, e = y - H beta the residuals, so that t' A^-1 e = (Z' t)' ze;
//   zh = Z' H (rank x nreg).
// Every form of a correlation vector with A^-1 is then a product of two
// bounded half-solves, never a large weight g = A^-1 e times a rounded value.
struct EmulatorHalves {
  const SpdFactor* a = nullptr;
  const SpdFactor* w = nullptr;
  int n = 0, nreg = 0, rank = 0;
  std::vector<double> ze, zh;
  // The residuals e and H themselves, for forms taken in extended precision,
  // and (when SetMatrix has given it) the correlation matrix A that the
  // factor took, without its jitter (n x n row-major): those forms refine
  // their solves against it.
  std::vector<double> e, H, amat;
  double jitter = 0;

  // From the two factors, the residuals e (n) and H (n x nreg row-major).
  void Set(const SpdFactor& afactor, const SpdFactor& wfactor, const double* e, const double* H,
           int n_, int nreg_);
  // A (n x n, row-major, without the jitter that its factor added to the
  // diagonal) for the refinement of the extended-precision solves.
  void SetMatrix(const double* A, double jitter_);
};

// The work arrays of the regression term of PosteriorMoments, for a caller
// that keeps them from call to call: resized, never cleared (every value
// read is written first).
struct MomentsWork {
  std::vector<double> R, wr;
};

// Posterior moments of m points (or averages over inputs) of the emulator
// from their correlation vectors with the runs, column j of tcols (n x m),
// and their regression terms, row j of hbar (m x nreg):
//   s = Z' tcols (rank x m), written to s;
//   mean[j] += s_j' ze (when mean is not null);
//   cov (m x m) = sigma2 [cov - s' s + (Zw' R)' (Zw' R)], R = hbar' - zh' s,
// cov holding the prior covariance on entry (when cov is not null; only its
// lower triangle is read, both are written); without
// regression the last term (the uncertainty of beta) is left out. The work
// arrays of that term are those of work, else the call's own.
void PosteriorMoments(const EmulatorHalves& h, const double* tcols, const double* hbar, int m,
                      double sigma2, double* mean, double* cov, std::vector<double>& s,
                      bool regression = true, MomentsWork* work = nullptr);
// The same with s formed in place of tcols (its first rank rows), which is
// overwritten.
void PosteriorMomentsInPlace(const EmulatorHalves& h, double* tcols, const double* hbar, int m,
                             double sigma2, double* mean, double* cov, bool regression = true,
                             MomentsWork* work = nullptr);

}  // namespace yol

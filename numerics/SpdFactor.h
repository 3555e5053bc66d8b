// The factorisation of a symmetric positive definite matrix, and everything
// taken from it: solves, quadratic and crossed forms, the log-determinant and,
// where a file or a later step needs the matrix itself, the explicit inverse.
//
// The factor is the Cholesky factor A = L L' from LAPACK. Where that fails (A
// is not positive definite to working precision) the factor is a
// symmetric eigendecomposition A = V diag(lambda) V' that keeps the
// eigenvalues above n eps lambda_max, the numerical-rank tolerance: every
// product is then that of the pseudo-inverse, and the log-determinant is that
// of what is kept.
//
// Both factors are held as a "half" Z with A^-1 = Z Z' (Z = L^-T, or
// V_k diag(lambda_k)^-1/2): every form B' A^-1 C is (Z'B)' (Z'C), so forms
// of a matrix with itself are positive semi-definite by construction.
#pragma once

#include "numerics/Matrix.h"
#include "numerics/ParallelLoop.h"

#include <vector>

namespace yol {

// The numerical library (OpenBLAS) runs on the calling thread alone: the
// program starts with OPENBLAS_NUM_THREADS=1 in its environment, so that the
// library starts no threads of its own as it is loaded (at the user's process
// limit they could not start, and exit would wait for them). Each thread
// inside one of its calls takes a work buffer of the library's, mapped the
// first time that many calls run at once and kept for the process's life;
// the library retries a mapping that fails for ever.
constexpr double kBlasBufferBytes = 128.0 * 1024 * 1024;
constexpr double kBlasBufferMargin = 32.0 * 1024 * 1024;
// Maps the buffers of threads calls of the library at once, where they are
// not mapped yet, each only once the address space has been seen to hold it
// with kBlasBufferMargin to spare (for what other threads, such as the
// toolkit's, may map meanwhile): afterwards that many threads can call the
// library side by side without it mapping anything. Returns how many are
// mapped: fewer than threads when the address space cannot hold them all.
// Called before a run's threads start, while no other thread calls the
// library.
int ReserveBlasBuffers(int threads);

class SpdFactor {
 public:
  SpdFactor() = default;

  // Factorises the symmetric matrix a of order n (row stride n; only its
  // triangle j >= i is read, never changed) after adding `jitter` to the first `jittered` diagonal
  // elements (all of them when jittered < 0). Returns false when the
  // Cholesky factorisation failed and the eigendecomposition stands in, or
  // when a value of that triangle is not finite (then nothing is
  // factorised: Ok() is false).
  bool Factor(const double* a, int n, double jitter = 0.0, int jittered = -1);
  bool Factor(const Matrix& A, double jitter = 0.0, int jittered = -1) {
    return Factor(A.elements.get(), A.rows, jitter, jittered);
  }
  // The same factorisation with its work on `loop` (without one, as above).
  // From the order kLoopOrder on, the Cholesky factor is formed by blocks of
  // order kBlock: at each step the diagonal block's factor, then the blocks
  // below it (L_ik = A_ik L_kk^-T) and then the trailing blocks
  // (A_ij -= L_ik L_jk', j <= i), each block an item of the loop, each item
  // one call of the BLAS on one thread. The blocks are fixed by the order
  // alone, so no bit of the factor depends on the threads behind the loop;
  // it is the factor of the unblocked form to rounding.
  bool Factor(const double* a, int n, double jitter, int jittered, ParallelLoop* loop);
  bool Factor(const Matrix& A, double jitter, int jittered, ParallelLoop* loop) {
    return Factor(A.elements.get(), A.rows, jitter, jittered, loop);
  }
  static constexpr int kBlock = 64;
  static constexpr int kLoopOrder = 2 * kBlock;

  // The same factorisation for a matrix a whose leading block of order lead
  // (jitter included) equals that of the matrix this factor last took, as a
  // Cholesky factor: that block's factor L11 is kept, and only the rows below
  // it are computed, L21 = A21 L11^-T by one triangular solve and L22 from
  // the Schur complement A22 - L21 L21' (order n - lead). The result is the
  // Cholesky factor of a to rounding. Where the last factor was not a
  // Cholesky factor of order n, or the Schur complement is not positive
  // definite, this is Factor(a, n, jitter, lead).
  bool FactorTrailing(const double* a, int n, int lead, double jitter);
  bool FactorTrailing(const Matrix& A, int lead, double jitter) {
    return FactorTrailing(A.elements.get(), A.rows, lead, jitter);
  }

  // The order of the leading block that the last FactorTrailing kept from
  // the factor before it; 0 when the last factorisation formed every row
  // (Factor, or FactorTrailing's own fallback to it).
  int KeptLead() const { return kept_; }

  // A factor is held (the last Factor had finite input).
  bool Ok() const { return ok_; }
  // The last Factor fell back to the eigendecomposition.
  bool Pseudo() const { return pseudo_; }
  int Order() const { return n_; }
  // The directions kept: n for Cholesky, the numerical rank otherwise.
  int Rank() const { return rank_; }
  // ln|A| (the sum of the logs of the kept eigenvalues for the fallback).
  double LogDet() const { return logdet_; }

  // b (row-major n x nrhs) becomes A^-1 b.
  void Solve(double* b, int nrhs = 1) const;
  // out (row-major Rank() x nrhs) = Z' b for b of n x nrhs.
  void HalfSolve(const double* b, int nrhs, double* out) const;
  // The same with the columns of b in pieces of kColumns on `loop` (without
  // one, as above), each piece one call of the BLAS: the pieces are fixed by
  // nrhs alone, so no bit of out depends on the threads behind the loop.
  void HalfSolve(const double* b, int nrhs, double* out, ParallelLoop* loop) const;
  static constexpr int kColumns = 4;
  // The rows [lead, n) of Z' b for the Cholesky factor, from its rows
  // [0, lead), which depend on the leading block of the factor and of b
  // alone: given head (lead x nrhs, those rows of Z' b for a factor with this
  // leading block) and b2 ((n - lead) x nrhs, the rows [lead, n) of b),
  // out ((n - lead) x nrhs) = L22^-1 (b2 - L21 head). The Cholesky factor's
  // Z' b to rounding, at the cost of the trailing rows alone.
  void HalfSolveTrailing(const double* head, const double* b2, int nrhs, int lead,
                         double* out) const;
  // The same in place: b (n x nrhs) becomes Z' b in its first Rank() rows.
  void HalfSolveInPlace(double* b, int nrhs) const;
  // x' A^-1 x.
  double QuadForm(const double* x) const;
  // x' A^-1 y.
  double Form(const double* x, const double* y) const;
  // out = B' A^-1 B (B of n x m, out m x m, both triangles written).
  void CrossForm(const Matrix& B, Matrix& out) const { CrossForm(B, out, nullptr); }
  // The same, its half-solve on `loop`.
  void CrossForm(const Matrix& B, Matrix& out, ParallelLoop* loop) const;
  // out = Z' P Z (Rank() x Rank(), both triangles written) for the symmetric
  // P of order n: the form of P with every pair of half-solved directions,
  // tr(out) = tr(A^-1 P) and z' out z = (Z z)' P (Z z).
  void Sandwich(const double* p, double* out) const;
  // The same form on one triangle, in place: p (row stride n) holds the
  // symmetric P in its triangle j >= i (the other triangle is neither read
  // nor kept); on return the triangle j >= i of its leading Rank() x Rank()
  // block holds Z' P Z, entry (a, b) at a n + b. For the Cholesky factor this
  // is one symmetric reduction, half the work of two triangular solves.
  void SandwichTriangle(double* p) const;
  // out = A^-1 (n x n, both triangles written).
  void Inverse(Matrix& out) const;

  // The same products in long double arithmetic on this (double) factor, for
  // forms whose large weights need more digits than a double holds (all
  // arrays row-major): out (Rank() x nrhs) = Z' b for b of n x nrhs; out
  // (n x nrhs) = Z z for z of Rank() x nrhs; out (n x n) = Z Z' = A^-1.
  void HalfSolve(const long double* b, int nrhs, long double* out) const;
  void HalfApply(const long double* z, int nrhs, long double* out) const;
  void Inverse(long double* out) const;

  // The same products in pieces that may be formed side by side, each
  // giving the bits of the whole. The half-solve and its application on the
  // columns [first, last) of b and out only (every column's arithmetic is
  // that of the whole product; the other columns are neither read nor
  // written).
  void HalfSolveColumns(const long double* b, int nrhs, long double* out, int first,
                        int last) const;
  void HalfApplyColumns(const long double* z, int nrhs, long double* out, int first,
                        int last) const;
  // The inverse in long double: StartInverse holds the identity and Z'
  // (n x n and Rank() x n); InverseColumns forms the columns [first, last)
  // of Z'; once every column is formed, InverseRows writes the rows
  // [first, last) of out (n x n) on and above the diagonal; once every row
  // is written, FinishInverse mirrors the triangle.
  struct InverseWork {
    std::vector<long double> eye, zt;
  };
  InverseWork StartInverse() const;
  void InverseColumns(InverseWork& work, int first, int last) const;
  void InverseRows(const InverseWork& work, long double* out, int first, int last) const;
  void FinishInverse(long double* out) const;

  // A factor F (row-major n x r) of the positive semi-definite matrix a of
  // order n with a = F F', from its eigendecomposition: the eigenvalues above
  // n eps lambda_max, each column an eigenvector times the root of its
  // eigenvalue. Returns r (0 when the decomposition fails).
  static int GramFactor(const double* a, int n, std::vector<double>& F);

  // The jitter that the code correlation matrix takes on its diagonal:
  // 1e-10 times the mean of the diagonal of its first `count` rows.
  static double CorrelationJitter(const double* a, int n, int count = -1);
  static constexpr double kJitterScale = 1e-10;

 private:
  void Eigen();  // the fallback on work_, a copy of the jittered matrix (destroyed)
  // dpotrf's info for factor_ in place: 0 when the Cholesky factor is formed.
  int Cholesky(ParallelLoop* loop);

  // The log-determinant's partial sum over the first lead diagonal terms of
  // the Cholesky factor (headlead_ = lead; -1 when none is held).
  void HoldHead(int lead) {
    headlead_ = lead;
    headlogdet_ = logdet_;
  }
  int headlead_ = -1;
  int kept_ = 0;
  double headlogdet_ = 0.0;

  int n_ = 0;
  int rank_ = 0;
  bool ok_ = false;
  bool pseudo_ = false;
  double logdet_ = 0.0;
  // Column-major: the lower Cholesky factor L (n x n), or Z = V_k
  // diag(lambda_k)^-1/2 (n x rank) for the fallback.
  std::vector<double> factor_;
  std::vector<double> work_;
};

}  // namespace yol

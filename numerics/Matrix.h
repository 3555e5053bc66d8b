// The engine's one matrix type: a dense row-major matrix of doubles, its
// products, transpose, trace and file writer, and general decompositions (SVD
// inverse, LU log-determinant, pivoted Cholesky). Every inverse, solve and
// log-determinant of the analysis comes from numerics/SpdFactor instead; of
// these, the pivoted Cholesky factor serves the draws of realisations.
//
// Products accumulate straight into their output, which must therefore not be
// one of the inputs. A product whose sizes do not conform shows its box and
// leaves the output as it was. No routine resizes its output.
#pragma once

#include <wx/string.h>

#include <memory>

namespace yol {

class Matrix {
 public:
  // Allocates rows x cols values, left uninitialised. On failure logs a line
  // and sets failed; it never clears failed, so one flag can collect several
  // constructions.
  Matrix(int rows, int cols, bool& failed);
  ~Matrix() = default;

  // Copies would share nothing but the cost; assignment copies the values.
  Matrix(const Matrix&) = delete;
  // Takes the source's counts and values. The array grows when it is too small
  // and never shrinks; when growing fails the target stays as it was.
  Matrix& operator=(const Matrix& source);

  // C = M B.
  void multiply(const Matrix& B, Matrix& C) const;
  // C = M B for a raw row-major B of brows x bcols; C is rows x bcols.
  void multiply(const double* B, int brows, int bcols, double* C) const;
  // The bilinear form x' M y (x of rows values, y of cols values).
  double multiply(const double* x, const double* y) const;
  // D = M B C.
  void multiply(const Matrix& B, const Matrix& C, Matrix& D) const;
  // T = M'; T must have cols rows and rows columns (its counts are not read).
  void transpose(Matrix& T) const;

  // svdinverse, logdet, trace, svdcmp, svbksb and ludcmpd live in
  // MatrixDecompositions.cpp: the analysis factorises through SpdFactor instead.

  // Inverse of this square matrix by singular value decomposition, written to
  // inv with row stride rows. Singular values below 1e-4 times the largest
  // contribute nothing; the result says whether any was dropped.
  bool svdinverse(Matrix& inv) const;
  // Natural log of the absolute value of the determinant, by LU decomposition.
  double logdet() const;
  // Sum of the diagonal elements.
  double trace() const;
  // Writes the matrix as text, one line per row, each value "%lg " where that
  // reads back to it, else in its shortest exact form; 1 on success, 0 on
  // failure.
  int write(const wxString& path) const;

  // Singular value decomposition of a raw m x n matrix a (row stride n, m >= n):
  // a becomes U, w the n singular values (non-negative, unsorted), v holds V
  // (n x n) so that a = U diag(w) V'.
  void svdcmp(double* a, int m, int n, double* w, double* v) const;
  // Solves A x = b from svdcmp's u, w and v; a zero w drops its direction.
  void svbksb(const double* u, const double* w, const double* v, int m, int n, const double* b,
              double* x) const;
  // Crout LU decomposition with implicit partial pivoting of a raw n x n
  // matrix in place; indx receives the pivot rows, d the parity (+1 or -1).
  // A row of zeros ends the program after writing this matrix to
  // "badmatrix.txt".
  void ludcmpd(double* a, int n, int* indx, double* d) const;
  // Pivoted Cholesky factor of this matrix's first n x n elements (stride n):
  // L (n x n, each column in the place of its matrix column), the pivot
  // columns in order (-1 beyond the rank) and the rank. Pivots stop once the
  // largest remaining standard deviation is not above tol.
  void chol_pivot(double* L, int* order, int* rank, double tol, int n) const;

  std::unique_ptr<double[]> elements;
  int rows;
  int cols;
};

}  // namespace yol

/*
 * Storage handling, products, transpose, text writer and pivoted Cholesky factor of the dense
 * row-major matrix. Element arrays come from matrix_storage, and a null array counts as an
 * allocation failure. Products zero each output row, then accumulate in a fixed index order. Size
 * and allocation errors are shown through the display and return without touching the output.
 */
#include "numerics/Matrix.h"
#include "numerics/MatrixStorage.h"

#include "seam/TextWriter.h"

#include "numerics/format.h"
#include "seam/Display.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

namespace yol {
namespace {

using matrix_storage::Array;
using matrix_storage::Count;
using matrix_storage::NewDoubles;

}  // namespace

Matrix::Matrix(int rows_, int cols_, bool& failed)
    : elements(NewDoubles(Count(rows_, cols_))), rows(rows_), cols(cols_) {
  // failed is only ever set here; rows and cols keep the asked sizes even when elements is null.
  if (!elements) {
    Show().LogLine("Error: cannot allocate memory for Matrix elements");
    failed = true;
  }
}

Matrix& Matrix::operator=(const Matrix& source) {
  if (this == &source) {
    Show().MessageBox("Warning: Assignment to self");
    return *this;
  }
  const std::size_t count = Count(source.rows, source.cols);
  // The current array is reused whenever it holds at least count values: assigning a 2x3 to a 3x3
  // keeps the 9-slot array and sets the counts to 2x3.
  if (!elements || Count(rows, cols) < count) {
    Array grown(NewDoubles(count));
    if (!grown) {
      Show().MessageBox("Error: cannot allocate memory for Matrix elements assignment");
      return *this;
    }
    elements = std::move(grown);
  }
  rows = source.rows;
  cols = source.cols;
  for (std::size_t i = 0; i < count; ++i) elements[i] = source.elements[i];
  return *this;
}

void Matrix::multiply(const Matrix& B, Matrix& C) const {
  if (cols != B.rows || rows != C.rows || B.cols != C.cols) {
    Show().MessageBox("matrices don't conform for multiplication, routine 1");
    return;
  }
  multiply(B.elements.get(), B.rows, B.cols, C.elements.get());
}

void Matrix::multiply(const double* B, int brows, int bcols, double* C) const {
  // Only brows is checked; C must already hold rows x bcols values, since its size cannot be seen
  // here.
  if (brows != cols) {
    Show().MessageBox("matrices don't conform for multiplication, routine 2");
    return;
  }
  // Row i of C gathers the rows of B weighted by row i of M; every C_ij still
  // accumulates its terms in increasing k.
  for (int i = 0; i < rows; ++i) {
    double* c = C + static_cast<std::size_t>(i) * bcols;
    const double* m = elements.get() + static_cast<std::size_t>(i) * cols;
    for (int j = 0; j < bcols; ++j) c[j] = 0.0;
    for (int k = 0; k < cols; ++k) {
      const double mik = m[k];
      const double* b = B + static_cast<std::size_t>(k) * bcols;
      for (int j = 0; j < bcols; ++j) c[j] += mik * b[j];
    }
  }
}

double Matrix::multiply(const double* x, const double* y) const {
  double sum = 0.0;
  for (int i = 0; i < rows; ++i) {
    const double* m = elements.get() + static_cast<std::size_t>(i) * cols;
    // One running sum over rows, then columns: for M = [1 2], x = [3], y = [4 5] it is 3*1*4 +
    // 3*2*5 = 42.
    for (int j = 0; j < cols; ++j) sum += x[i] * m[j] * y[j];
  }
  return sum;
}

void Matrix::multiply(const Matrix& B, const Matrix& C, Matrix& D) const {
  if (cols != B.rows || C.rows != B.cols || rows != D.rows || C.cols != D.cols) {
    Show().MessageBox("matrices don't conform for multiplication, routine 3");
    return;
  }
  // D_ij = sum_k sum_l M_ik B_kl C_lj, every D_ij accumulating in (k, l) order.
  const int n = D.cols;
  for (int i = 0; i < rows; ++i) {
    double* d = D.elements.get() + static_cast<std::size_t>(i) * n;
    for (int j = 0; j < n; ++j) d[j] = 0.0;
    for (int k = 0; k < cols; ++k) {
      const double mik = elements[static_cast<std::size_t>(i) * cols + k];
      const double* b = B.elements.get() + static_cast<std::size_t>(k) * B.cols;
      for (int l = 0; l < B.cols; ++l) {
        // f = M_ik B_kl is formed once and spread over row l of C, so no intermediate M B matrix
        // is needed.
        const double f = mik * b[l];
        const double* c = C.elements.get() + static_cast<std::size_t>(l) * n;
        for (int j = 0; j < n; ++j) d[j] += f * c[j];
      }
    }
  }
}

void Matrix::transpose(Matrix& T) const {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      T.elements[static_cast<std::size_t>(j) * rows + i] =
          elements[static_cast<std::size_t>(i) * cols + j];
}

int Matrix::write(const wxString& path) const {
  TextWriter out(path);
  if (!out.IsOpen()) {
    Show().MessageBox(out.ReadOnly() ? "cannot write result file " + path + ": " + out.Reason()
                                     : OpenFailedBox(path, out.Reason()));
    return 0;
  }
  // Non-finite values are still written; they only turn the result into 0 after the file has
  // closed.
  long long nonfinite = 0;
  const NumberFormat format("%lg ");
  // The whole text in one buffer and one write (a very large matrix in
  // pieces of a few megabytes).
  constexpr std::size_t kPiece = std::size_t{1} << 23;
  std::string text;
  text.reserve(std::min(kPiece, static_cast<std::size_t>(rows > 0 ? rows : 0) *
                                    (static_cast<std::size_t>(cols > 0 ? cols : 0) * 24 + 1)) +
               64);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double v = elements[static_cast<std::size_t>(i) * cols + j];
      if (!std::isfinite(v)) ++nonfinite;
      format.AppendExact(v, text);
    }
    text += '\n';
    // Flushes only at row ends, so a piece may run past kPiece by up to one row.
    if (text.size() >= kPiece) {
      out.Put(text);
      text.clear();
    }
  }
  out.Put(text);
  if (!out.Close()) {
    Show().MessageBox("cannot write result file " + path + ": " + out.Reason());
    return 0;
  }
  if (nonfinite > 0) {
    Show().MessageBox(wxString::Format("the matrix: %lld value(s) are not finite numbers (nan "
                                       "or inf) in the result file ",
                                       nonfinite) +
                      path);
    return 0;
  }
  return 1;
}

void Matrix::chol_pivot(double* L, int* order, int* rank, double tol, int n) const {
  // orig_col[j] is the step at which column j became a pivot (-1 while free); vars[j] is column
  // j's remaining standard deviation given the pivots so far.
  std::unique_ptr<int[]> orig_col(new (std::nothrow) int[static_cast<std::size_t>(n > 0 ? n : 0)]);
  if (!orig_col) {
    Show().MessageBox("Error in chol_pivot: cannot allocate memory for orig_col");
    return;
  }
  Array vars(NewDoubles(static_cast<std::size_t>(n > 0 ? n : 0)));
  if (!vars) {
    Show().MessageBox("Error in chol_pivot: cannot allocate memory for vars");
    return;
  }
  const double* A = elements.get();
  auto at = [n](int r, int c) { return static_cast<std::size_t>(r) * n + c; };
  for (int i = 0; i < n; ++i) {
    orig_col[i] = -1;
    order[i] = -1;
    vars[i] = std::sqrt(A[at(i, i)]);
  }
  // Entries that no step writes stay 0.
  for (std::size_t i = 0; i < Count(n, n); ++i) L[i] = 0.0;
  *rank = 0;

  for (int i = 0; i < n; ++i) {
    double best = 0.0;
    int p = -1;
    for (int j = 0; j < n; ++j) {
      if (orig_col[j] == -1 && vars[j] > best) {
        best = vars[j];
        p = j;
      }
    }
    order[i] = p;
    // E.g. A = diag(4, 0.25), tol 1: vars {2, 0.5}; step 0 pivots column 0, step 1 finds 0.5 not
    // above 1 and stops with rank 1. p stays -1 when every free deviation is 0.
    if (p < 0 || !(best > tol)) {
      order[i] = -1;
      break;
    }
    L[at(p, p)] = vars[p];
    orig_col[p] = i;
    ++*rank;
    if (i == n - 1) break;
    const double lpp = L[at(p, p)];
    const double* lp = L + at(p, 0);
    for (int j = 0; j < n; ++j) {
      if (orig_col[j] != -1) continue;
      double* lj = L + at(j, 0);
      double sum = 0.0;
      // The inner product of rows j and p of L over the columns already filled, taken in pivot
      // order.
      for (int k = 0; k < i; ++k) sum += lj[order[k]] * lp[order[k]];
      lj[p] = (A[at(j, p)] - sum) / lpp;
      const double rest = vars[j] * vars[j] - lj[p] * lj[p];
      // Rounding can push the remaining variance below 0; clamping makes such a column drop out of
      // the pivot choice.
      vars[j] = rest < 0.0 ? 0.0 : std::sqrt(rest);
    }
  }
}

}  // namespace yol

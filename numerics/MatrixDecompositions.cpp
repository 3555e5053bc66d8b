// The decompositions of Matrix and what is built on them: the inverse by
// singular value decomposition (svdinverse, svdcmp, svbksb), the
// log-determinant by LU decomposition (logdet, ludcmpd), and the trace.
// The analysis itself factorises through numerics/SpdFactor; these stay as
// the matrix type's general operations. Work arrays are allocated per call.
#include "numerics/Matrix.h"
#include "numerics/MatrixStorage.h"

#include "seam/Display.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

namespace yol {
namespace {

using matrix_storage::Array;
using matrix_storage::Count;
using matrix_storage::NewDoubles;

// Hypotenuse as the plain square root of the sum of squares.
double pythag(double a, double b) { return std::sqrt(a * a + b * b); }

// |a| with the sign of b, a zero b counting as positive.
double WithSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Replaces columns p and q of the rows x stride array x by
// (x_p c + x_q s, x_q c - x_p s): the plane rotation of the QR sweeps.
void RotateColumns(double* x, int rows, int stride, int p, int q, double c, double s) {
  for (int r = 0; r < rows; ++r) {
    double* row = x + static_cast<std::size_t>(r) * stride;
    const double xp = row[p];
    const double xq = row[q];
    row[p] = xp * c + xq * s;
    row[q] = xq * c - xp * s;
  }
}

// The same rotation on rows p and q of a row-major array held transposed:
// (x_p c + x_q s, x_q c - x_p s) element by element, over len elements.
void RotateRows(double* x, int len, int stride, int p, int q, double c, double s) {
  double* __restrict xp = x + static_cast<std::size_t>(p) * stride;
  double* __restrict xq = x + static_cast<std::size_t>(q) * stride;
  for (int t = 0; t < len; ++t) {
    const double yp = xp[t];
    const double yq = xq[t];
    xp[t] = yp * c + yq * s;
    xq[t] = yq * c - yp * s;
  }
}

void TransposeSquare(double* x, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      double& p = x[static_cast<std::size_t>(i) * n + j];
      double& q = x[static_cast<std::size_t>(j) * n + i];
      const double t = p;
      p = q;
      q = t;
    }
}
}  // namespace

bool Matrix::svdinverse(Matrix& inv) const {
  const int n = rows;
  const std::size_t nn = Count(n, n);
  Array c(NewDoubles(nn));
  if (!c) {
    Show().MessageBox("Error in svdinverse: cannot allocate memory for c");
    return false;
  }
  Array d(NewDoubles(n));
  if (!d) {
    Show().MessageBox("Error in svdinverse: cannot allocate memory for d");
    return false;
  }
  Array f(NewDoubles(n));
  if (!f) {
    Show().MessageBox("Error in svdinverse: cannot allocate memory for f");
    return false;
  }
  Array sol(NewDoubles(n));
  if (!sol) {
    Show().MessageBox("Error in svdinverse: cannot allocate memory for sol");
    return false;
  }
  Array e(NewDoubles(nn));
  if (!e) {
    Show().MessageBox("Error in svdinverse: cannot allocate memory for e");
    return false;
  }
  for (std::size_t i = 0; i < nn; ++i) c[i] = elements[i];

  svdcmp(c.get(), n, n, f.get(), e.get());

  double wmax = 0.0;
  for (int j = 0; j < n; ++j)
    if (f[j] > wmax) wmax = f[j];
  const double wmin = 1e-4 * wmax;
  bool dropped = false;
  for (int j = 0; j < n; ++j) {
    if (f[j] < wmin) {
      f[j] = 0.0;
      dropped = true;
    }
  }

  // Column j of the inverse is the back-substitution of the j-th unit vector.
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) d[k] = 0.0;
    d[j] = 1.0;
    svbksb(c.get(), f.get(), e.get(), n, n, d.get(), sol.get());
    for (int i = 0; i < n; ++i) inv.elements[static_cast<std::size_t>(i) * n + j] = sol[i];
  }
  return dropped;
}

void Matrix::svbksb(const double* u, const double* w, const double* v, int m, int n,
                    const double* b, double* x) const {
  Array tmp(NewDoubles(n));
  if (!tmp) {
    Show().MessageBox("Error in svbksb: cannot allocate memory for tmp");
    return;
  }
  // tmp = U' b, gathered row by row of U; each tmp_j still sums in increasing i.
  for (int j = 0; j < n; ++j) tmp[j] = 0.0;
  for (int i = 0; i < m; ++i) {
    const double* row = u + static_cast<std::size_t>(i) * n;
    const double bi = b[i];
    for (int j = 0; j < n; ++j) tmp[j] += row[j] * bi;
  }
  for (int j = 0; j < n; ++j) tmp[j] = (w[j] != 0.0) ? tmp[j] / w[j] : 0.0;
  for (int i = 0; i < n; ++i) {
    const double* row = v + static_cast<std::size_t>(i) * n;
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += row[j] * tmp[j];
    x[i] = s;
  }
}

namespace {

// Element (r, c) of a row-major array of n columns.
inline double& At(double* x, int n, int r, int c) { return x[static_cast<std::size_t>(r) * n + c]; }

// What a Householder step of the bidiagonalisation leaves: g, the new
// diagonal or superdiagonal element before its scale, and the scale.
struct Reflection {
  double g = 0.0, scale = 0.0;
};

// Left reflection of step i: zeroes column i of a (m x n) below the diagonal.
Reflection ReflectColumn(double* a, int m, int n, int i, double* dot) {
  auto A = [a, n](int r, int c) -> double& { return At(a, n, r, c); };
  const int l = i + 1;
  Reflection out;
  double& g = out.g;
  double& scale = out.scale;
  double s = 0.0;
  for (int k = i; k < m; ++k) scale += std::fabs(A(k, i));
  if (scale == 0.0) return out;
  for (int k = i; k < m; ++k) {
    A(k, i) /= scale;
    s += A(k, i) * A(k, i);
  }
  const double f = A(i, i);
  g = -WithSign(std::sqrt(s), f);
  const double h = f * g - s;
  A(i, i) = f - g;
  for (int j = l; j < n; ++j) dot[j] = 0.0;
  for (int k = i; k < m; ++k) {
    const double aki = A(k, i);
    for (int j = l; j < n; ++j) dot[j] += aki * A(k, j);
  }
  for (int j = l; j < n; ++j) dot[j] /= h;
  for (int k = i; k < m; ++k) {
    const double aki = A(k, i);
    for (int j = l; j < n; ++j) A(k, j) += dot[j] * aki;
  }
  for (int k = i; k < m; ++k) A(k, i) *= scale;
  return out;
}

// Right reflection of step i: zeroes row i of a beyond the superdiagonal;
// its vector goes to e[i + 1 .. n - 1].
Reflection ReflectRow(double* a, int m, int n, int i, double* e) {
  auto A = [a, n](int r, int c) -> double& { return At(a, n, r, c); };
  const int l = i + 1;
  Reflection out;
  double& g = out.g;
  double& scale = out.scale;
  double s = 0.0;
  for (int k = l; k < n; ++k) scale += std::fabs(A(i, k));
  if (scale == 0.0) return out;
  for (int k = l; k < n; ++k) {
    A(i, k) /= scale;
    s += A(i, k) * A(i, k);
  }
  const double f = A(i, l);
  g = -WithSign(std::sqrt(s), f);
  const double h = f * g - s;
  A(i, l) = f - g;
  for (int k = l; k < n; ++k) e[k] = A(i, k) / h;
  // Row j takes sj e, sj its inner product with row i. Four rows at a
  // time, so that their sums (each still taken in increasing k) overlap.
  const double* ai = &A(i, 0);
  int j = l;
  for (; j + 4 <= m; j += 4) {
    double* r0 = &A(j, 0);
    double* r1 = r0 + n;
    double* r2 = r1 + n;
    double* r3 = r2 + n;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int k = l; k < n; ++k) {
      const double aik = ai[k];
      s0 += r0[k] * aik;
      s1 += r1[k] * aik;
      s2 += r2[k] * aik;
      s3 += r3[k] * aik;
    }
    for (int k = l; k < n; ++k) {
      const double ek = e[k];
      r0[k] += s0 * ek;
      r1[k] += s1 * ek;
      r2[k] += s2 * ek;
      r3[k] += s3 * ek;
    }
  }
  for (; j < m; ++j) {
    double sj = 0.0;
    for (int k = l; k < n; ++k) sj += A(j, k) * A(i, k);
    for (int k = l; k < n; ++k) A(j, k) += sj * e[k];
  }
  for (int k = l; k < n; ++k) A(i, k) *= scale;
  return out;
}

// Householder reduction of a (m x n) to upper bidiagonal form: the diagonal
// in w, the superdiagonal in e (e[0] = 0), the reflections' vectors left in
// a. Returns the largest |w_i| + |e_i|, the norm the negligible elements are
// judged against.
double Bidiagonalise(double* a, int m, int n, double* w, double* e, double* dot) {
  Reflection right;  // of the previous step: gives e[i]
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    e[i] = right.scale * right.g;
    const Reflection left = i < m ? ReflectColumn(a, m, n, i, dot) : Reflection();
    w[i] = left.scale * left.g;
    right = (i < m && i != n - 1) ? ReflectRow(a, m, n, i, e) : Reflection();
    const double size = std::fabs(w[i]) + std::fabs(e[i]);
    if (size > anorm) anorm = size;
  }
  return anorm;
}

// Right-hand transformations into v (n x n), accumulated from the last one
// back. Step i works on rows and columns beyond i only and leaves row and
// column i zero off the diagonal, so V starts as zeros and the Householder
// vector of the step is kept apart (hv) instead of in column i.
void AccumulateRight(double* a, int n, const double* e, double* v, double* dot, double* hv) {
  auto A = [a, n](int r, int c) -> double& { return At(a, n, r, c); };
  auto V = [v, n](int r, int c) -> double& { return At(v, n, r, c); };
  for (std::size_t t = 0; t < Count(n, n); ++t) v[t] = 0.0;
  double g = 0.0;  // e[i + 1]: the last step (i = n - 1) has no reflection
  for (int i = n - 1, l = n; i >= 0; --i) {
    if (i < n - 1 && g != 0.0) {
      // Double division avoids a possible underflow.
      for (int j = l; j < n; ++j) hv[j] = (A(i, j) / A(i, l)) / g;
      for (int j = l; j < n; ++j) dot[j] = 0.0;
      for (int k = l; k < n; ++k) {
        const double aik = A(i, k);
        for (int j = l; j < n; ++j) dot[j] += aik * V(k, j);
      }
      for (int k = l; k < n; ++k) {
        const double vki = hv[k];
        for (int j = l; j < n; ++j) V(k, j) += dot[j] * vki;
      }
    }
    V(i, i) = 1.0;
    g = e[i];
    l = i;
  }
}

// Left-hand transformations, turning a into U.
void AccumulateLeft(double* a, int m, int n, const double* w, double* dot) {
  auto A = [a, n](int r, int c) -> double& { return At(a, n, r, c); };
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    const int l = i + 1;
    double g = w[i];
    for (int j = l; j < n; ++j) A(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) dot[j] = 0.0;
      for (int k = l; k < m; ++k) {
        const double aki = A(k, i);
        for (int j = l; j < n; ++j) dot[j] += aki * A(k, j);
      }
      for (int j = l; j < n; ++j) dot[j] = (dot[j] / A(i, i)) * g;
      for (int k = i; k < m; ++k) {
        const double aki = A(k, i);
        for (int j = l; j < n; ++j) A(k, j) += dot[j] * aki;
      }
      for (int j = i; j < m; ++j) A(j, i) *= g;
    } else {
      for (int j = i; j < m; ++j) A(j, i) = 0.0;
    }
    ++A(i, i);
  }
}

// The diagonalisation's view of the bidiagonal form and of U and V: the
// rotations mix pairs of columns of U and V, which are held transposed
// meanwhile (U only when square, in place) so that each rotation runs along
// two rows.
struct BidiagonalQr {
  double* a;  // U, m x n
  int m, n;
  double* w;  // the diagonal
  double* e;  // the superdiagonal
  double* v;  // V transposed, n x n
  double anorm;
  bool u_transposed;

  void RotateU(int p, int q, double c, double s) {
    if (u_transposed)
      RotateRows(a, m, n, p, q, c, s);
    else
      RotateColumns(a, m, n, p, q, c, s);
  }

  // The l that splits off the block ending at k: e[l] negligible (a split,
  // cancel false), or w[l-1] negligible (cancel true: e[l] must be
  // cancelled). e[0] is zero by construction, so the search always stops at
  // l = 0.
  int FindSplit(int k, bool& cancel) const {
    cancel = true;
    int l = k;
    for (; l >= 0; --l) {
      if (l == 0 || std::fabs(e[l]) + anorm == anorm) {
        cancel = false;
        break;
      }
      if (std::fabs(w[l - 1]) + anorm == anorm) break;
    }
    return l;
  }

  // w[l-1] is negligible: chases e[l] out with rotations from the left.
  void Cancel(int l, int k) {
    const int nm = l - 1;
    double c = 0.0, s = 1.0;
    for (int i = l; i <= k; ++i) {
      const double f = s * e[i];
      e[i] = c * e[i];
      if (std::fabs(f) + anorm == anorm) break;
      const double g = w[i];
      double h = pythag(f, g);
      w[i] = h;
      h = 1.0 / h;
      c = g * h;
      s = -f * h;
      RotateU(nm, i, c, s);
    }
  }

  // One QR sweep on the block l .. k, shifted from its trailing 2 x 2 minor,
  // chasing the bulge down the bidiagonal.
  void Sweep(int l, int k) {
    double z = w[k];
    double x = w[l];
    const int nm = k - 1;
    double y = w[nm];
    double g = e[nm];
    double h = e[k];
    double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = pythag(f, 1.0);
    f = ((x - z) * (x + z) + h * ((y / (f + WithSign(g, f))) - h)) / x;
    double c = 1.0, s = 1.0;
    for (int j = l; j <= nm; ++j) {
      const int i = j + 1;
      g = e[i];
      y = w[i];
      h = s * g;
      g = c * g;
      z = pythag(f, h);
      e[j] = z;
      c = f / z;
      s = h / z;
      f = x * c + g * s;
      g = g * c - x * s;
      h = y * s;
      y *= c;
      RotateRows(v, n, n, j, i, c, s);
      z = pythag(f, h);
      w[j] = z;
      if (z != 0.0) {
        z = 1.0 / z;
        c = f * z;
        s = h * z;
      }
      f = c * g + s * y;
      x = c * y - s * g;
      RotateU(j, i, c, s);
    }
    e[l] = 0.0;
    e[k] = f;
    w[k] = x;
  }

  // One singular value at a time from the bottom: at most 30 shifted QR
  // sweeps each.
  void Diagonalise() {
    for (int k = n - 1; k >= 0; --k) {
      for (int its = 1; its <= 30; ++its) {
        bool cancel;
        const int l = FindSplit(k, cancel);
        if (cancel) Cancel(l, k);
        if (l == k) {
          // Converged: make the singular value non-negative.
          const double z = w[k];
          if (z < 0.0) {
            w[k] = -z;
            for (int j = 0; j < n; ++j) At(v, n, k, j) = -At(v, n, k, j);  // column k of V
          }
          break;
        }
        if (its == 30) Show().StandardOutput("no convergence in 30 svdcmp iterations\n");
        Sweep(l, k);
      }
    }
  }
};

}  // namespace

// Golub-Reinsch: Householder reduction to upper bidiagonal form (diagonal in
// w, superdiagonal in e), accumulation of the right-hand transformations in v
// and of the left-hand ones in a, then implicitly shifted QR sweeps that drive
// the superdiagonal to zero from the bottom up.
void Matrix::svdcmp(double* a, int m, int n, double* w, double* v) const {
  if (m < n) Fatal("You must augment a with extra zero rows");
  // rv1 holds the superdiagonal; behind it lie the inner products and the
  // vector of one Householder step, so that a and v are walked row by row.
  Array rv1(NewDoubles(3 * static_cast<std::size_t>(n)));
  if (!rv1) {
    Show().MessageBox("Error in svdcmp: cannot allocated memory for rv1");
    // Nothing decomposed: no singular values, and V zero.
    for (int i = 0; i < n; ++i) w[i] = 0.0;
    for (std::size_t t = 0; t < Count(n, n); ++t) v[t] = 0.0;
    return;
  }
  double* e = rv1.get();
  double* dot = e + n;
  double* hv = dot + n;

  const double anorm = Bidiagonalise(a, m, n, w, e, dot);
  AccumulateRight(a, n, e, v, dot, hv);
  AccumulateLeft(a, m, n, w, dot);

  BidiagonalQr qr{a, m, n, w, e, v, anorm, m == n};
  TransposeSquare(v, n);
  if (qr.u_transposed) TransposeSquare(a, n);
  qr.Diagonalise();
  TransposeSquare(v, n);
  if (qr.u_transposed) TransposeSquare(a, n);
}

double Matrix::logdet() const {
  const int n = rows;
  Array lu(NewDoubles(Count(n, n)));
  if (!lu) {
    Show().MessageBox("Error in logdet: failed to allocate memory for lu");
    return 0.0;
  }
  std::unique_ptr<int[]> indx(new (std::nothrow) int[static_cast<std::size_t>(n > 0 ? n : 0) + 1]);
  if (!indx) {
    Show().MessageBox("Error in logdet: failed to allocate memory for indx");
    return 0.0;
  }
  const std::size_t nn = Count(n, n);
  for (std::size_t i = 0; i < nn; ++i) lu[i] = elements[i];
  double d = 1.0;
  ludcmpd(lu.get(), n, indx.get(), &d);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::log(std::fabs(lu[static_cast<std::size_t>(i) * n + i]));
  return sum;
}

// Crout's method with implicit partial pivoting. The elimination is done a
// pivot row at a time over the trailing rows (right-looking), which walks a by
// rows; every element still receives its subtractions in increasing k and its
// scaling by the reciprocal pivot, exactly as the column-by-column form.
void Matrix::ludcmpd(double* a, int n, int* indx, double* d) const {
  Array vv(NewDoubles(static_cast<std::size_t>(n > 0 ? n : 0)));
  if (!vv) {
    Show().MessageBox("Error in ludcmpd: cannot allocate memory for vv");
    return;
  }
  auto A = [a, n](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * n + c]; };
  *d = 1.0;
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
      const double t = std::fabs(A(i, j));
      if (t > big) big = t;
    }
    if (big == 0.0) {
      write("badmatrix.txt");
      Fatal("Singular matrix in routine LUDCMPD. Written to badmatrix.txt");
    }
    vv[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    // Column j is complete on and below the diagonal: choose the pivot, the
    // later row winning a tie.
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      const double t = vv[i] * std::fabs(A(i, j));
      if (t >= big) {
        big = t;
        imax = i;
      }
    }
    if (imax != j) {
      double* rj = a + static_cast<std::size_t>(j) * n;
      double* ri = a + static_cast<std::size_t>(imax) * n;
      for (int k = 0; k < n; ++k) {
        const double t = ri[k];
        ri[k] = rj[k];
        rj[k] = t;
      }
      *d = -(*d);
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (A(j, j) == 0.0) A(j, j) = 1e-20;
    if (j != n - 1) {
      const double dum = 1.0 / A(j, j);
      const double* rj = a + static_cast<std::size_t>(j) * n;
      for (int i = j + 1; i < n; ++i) {
        double* ri = a + static_cast<std::size_t>(i) * n;
        ri[j] *= dum;
        const double lij = ri[j];
        for (int k = j + 1; k < n; ++k) ri[k] -= lij * rj[k];
      }
    }
  }
}
double Matrix::trace() const {
  // The diagonal of a matrix with more rows than columns ends at its last column.
  const int n = rows < cols ? rows : cols;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += elements[static_cast<std::size_t>(i) * cols + i];
  return sum;
}

}  // namespace yol

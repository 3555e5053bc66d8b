// The LP-tau sequence: each coordinate is an exclusive-or of direction numbers
// taken from cumulative tables, built once from the primitive polynomials and
// initial values of each dimension.
#include "design/Mmlh.h"

#include "seam/Display.h"
#include "seam/ProcessState.h"

namespace yol {
namespace {

constexpr int kBits = 30;
constexpr int kDims = 51;

// One dimension: the degree s of its primitive polynomial, the polynomial with
// x^s as its highest bit and the constant term as its lowest, and m_1 .. m_s.
struct DirectionInit {
  int degree;
  int poly;
  int m[8];
};

// Dimension 1 (degree 0) has every m_k = 1.
constexpr DirectionInit kInit[kDims] = {
    {0, 0, {1}},
    {1, 3, {1}},
    {2, 7, {1, 1}},
    {3, 11, {1, 3, 7}},
    {3, 13, {1, 1, 5}},
    {4, 19, {1, 3, 1, 1}},
    {4, 25, {1, 1, 3, 7}},
    {5, 37, {1, 3, 3, 9, 9}},
    {5, 59, {1, 3, 7, 13, 3}},
    {5, 47, {1, 1, 5, 11, 27}},
    {5, 61, {1, 3, 5, 1, 15}},
    {5, 55, {1, 1, 7, 3, 29}},
    {5, 41, {1, 3, 7, 7, 21}},
    {6, 67, {1, 1, 1, 9, 23, 37}},
    {6, 97, {1, 3, 3, 5, 19, 33}},
    {6, 91, {1, 1, 3, 13, 11, 7}},
    {6, 109, {1, 1, 7, 13, 25, 5}},
    {6, 103, {1, 3, 5, 11, 7, 11}},
    {6, 115, {1, 1, 1, 3, 13, 39}},
    {7, 131, {1, 3, 1, 15, 17, 63, 13}},
    {7, 193, {1, 1, 5, 5, 1, 27, 33}},
    {7, 137, {1, 3, 3, 3, 25, 17, 115}},
    {7, 145, {1, 1, 3, 15, 29, 15, 41}},
    {7, 143, {1, 3, 1, 7, 3, 23, 79}},
    {7, 241, {1, 3, 7, 9, 31, 29, 17}},
    {7, 157, {1, 1, 5, 13, 11, 3, 29}},
    {7, 185, {1, 3, 1, 9, 5, 21, 119}},
    {7, 167, {1, 1, 3, 1, 23, 13, 75}},
    {7, 229, {1, 3, 3, 11, 27, 31, 73}},
    {7, 171, {1, 1, 7, 7, 19, 25, 105}},
    {7, 213, {1, 3, 5, 5, 21, 9, 7}},
    {7, 191, {1, 1, 1, 15, 5, 49, 59}},
    {7, 253, {1, 1, 1, 1, 1, 33, 65}},
    {7, 203, {1, 3, 5, 15, 17, 19, 21}},
    {7, 211, {1, 1, 7, 11, 13, 29, 3}},
    {7, 239, {1, 3, 7, 5, 7, 11, 113}},
    {7, 247, {1, 1, 5, 3, 15, 19, 61}},
    {8, 285, {1, 3, 1, 1, 9, 27, 89, 7}},
    {8, 369, {1, 1, 3, 7, 31, 15, 45, 23}},
    {8, 299, {1, 3, 3, 9, 9, 25, 107, 39}},
    {8, 425, {1, 3, 7, 13, 3, 3, 25, 55}},
    {8, 301, {1, 1, 5, 11, 27, 21, 5, 71}},
    {8, 361, {1, 3, 5, 1, 15, 51, 49, 87}},
    {8, 333, {1, 1, 7, 3, 29, 19, 111, 103}},
    {8, 357, {1, 3, 7, 7, 21, 29, 119, 119}},
    {8, 351, {1, 1, 1, 9, 23, 5, 33, 135}},
    {8, 501, {1, 3, 3, 5, 19, 1, 67, 153}},
    {8, 355, {1, 1, 3, 13, 11, 39, 101, 169}},
    {8, 397, {1, 1, 7, 13, 25, 37, 19, 185}},
    {8, 391, {1, 3, 5, 11, 7, 43, 39, 201}},
    {8, 451, {1, 1, 1, 3, 13, 7, 91, 217}},
};

struct DirectTable {
  int v[kBits][kDims];
};

// m_k for k = 1 .. 30 by the recurrence over the primitive polynomial
// x^s + a_1 x^(s-1) + ... + a_(s-1) x + 1:
//   m_k = 2 a_1 m_(k-1) ^ 4 a_2 m_(k-2) ^ ... ^ 2^(s-1) a_(s-1) m_(k-s+1)
//         ^ 2^s m_(k-s) ^ m_(k-s),
// then v_(k-1) = m_k shifted left by 30 - k, and the cumulative exclusive-ors.
constexpr DirectTable BuildDirect() {
  DirectTable t{};
  for (int j = 0; j < kDims; ++j) {
    const DirectionInit& d = kInit[j];
    int m[kBits + 1] = {};
    for (int k = 1; k <= kBits; ++k) {
      if (d.degree == 0) {
        m[k] = 1;
      } else if (k <= d.degree) {
        m[k] = d.m[k - 1];
      } else {
        const int s = d.degree;
        int value = (m[k - s] << s) ^ m[k - s];
        for (int i = 1; i < s; ++i) {
          const int a = (d.poly >> (s - i)) & 1;
          if (a) value ^= m[k - i] << i;
        }
        m[k] = value;
      }
    }
    int cumulative = 0;
    for (int i = 0; i < kBits; ++i) {
      cumulative ^= m[i + 1] << (kBits - 1 - i);
      t.v[i][j] = cumulative;
    }
  }
  return t;
}

constexpr DirectTable kDirect = BuildDirect();

void ResetLptauState() {
  PRVNUM = -2;
  PRVDIM = 0;
  for (int& m : MASKV) m = 0;
}

StateResetRegistration reg(&ResetLptauState);

}  // namespace

int PRVNUM = -2;
int PRVDIM = 0;
int MASKV[51] = {};

const int (&DIRECT)[30][51] = kDirect.v;

bool lptau(int n, int dim, double* x) {
  if (n < 0 || dim <= 0 || n > 1073741823 || dim > kDims) {
    Show().MessageBox("Error: LP-TAU call failed");
    return false;
  }
  if (n == PRVNUM + 1 && PRVDIM >= dim) {
    int c = 0;
    while (!((n >> c) & 1)) ++c;
    for (int j = 0; j < dim; ++j) MASKV[j] ^= DIRECT[c][j];
  } else {
    for (int j = 0; j < dim; ++j) MASKV[j] = 0;
    const int g = n ^ (n >> 1);
    for (int i = 0; i < kBits; ++i) {
      if ((g >> i) & 1) {
        for (int j = 0; j < dim; ++j) MASKV[j] ^= DIRECT[i][j];
      }
    }
  }
  for (int j = 0; j < dim; ++j) x[j] = MASKV[j] / 1073741824.0;
  PRVNUM = n;
  PRVDIM = dim;
  return true;
}

int min_criterion(int* design, int n, int dim, int npairs, int* dist) {
  int p = 0;
  for (int a = 0; a < n - 1; ++a) {
    for (int b = a + 1; b < n; ++b) {
      int s = 0;
      for (int k = 0; k < dim; ++k) {
        const int diff = design[a * dim + k] - design[b * dim + k];
        s += diff * diff;
      }
      dist[p++] = s;
    }
  }
  if (npairs < 1) return 0;
  int smallest = dist[0];
  for (int i = 1; i < npairs; ++i)
    if (dist[i] < smallest) smallest = dist[i];
  return -smallest;
}

}  // namespace yol

// Points stored one input at a time, and the exponent of the Gaussian
// correlation built from them.
//
// A correlation row exp(-sum_l r_l (x_il - x_jl)^2) over j reads, for each
// input l, the one contiguous array of that input's coordinates, so it needs
// no table of squared differences (n^2 c values) and vectorises over j.
#pragma once

#include <cstddef>
#include <vector>

namespace yol {

struct ColumnDesign {
  ColumnDesign() = default;
  // From n row-major points of k coordinates (point i, input l at i k + l).
  ColumnDesign(const double* points, int n, int k);

  // Input l of every point: x_il at Column(l)[i].
  const double* Column(int l) const { return x.data() + static_cast<std::size_t>(l) * n; }
  double* Column(int l) { return x.data() + static_cast<std::size_t>(l) * n; }

  int n = 0;              // points
  int k = 0;              // inputs
  std::vector<double> x;  // k x n: x_il at l n + i
};

// out[t] = sum over l in [from, to), in that order, of
// w[l - shift] (x_il - x_jl)^2 with j = j0 + t, for t in [0, count): the
// exponent of the correlation of point i with points j0 .. j0 + count - 1.
// The same sum in the same order as over a table of squared differences, so
// the same value to the last bit.
void KernelExponent(const ColumnDesign& X, int i, int j0, int count, int from, int to,
                    const double* w, int shift, double* out);

// out[t] = exp(-out[t]) for t in [0, count).
void ExpOfMinus(double* out, int count);

}  // namespace yol

namespace yol {

// The correlations of n code points x_i (k inputs) with nf field points
// whose first q coordinates all equal the calibration parameters theta and
// whose others are the field inputs z_f (k - q of them):
//   exp(-sum_l r_l (x_il - z_fl)^2) = a_i(theta) e_if,
//   a_i(theta) = exp(-sum_{l<q} r_l (x_il - theta_l)^2),
//   e_if = exp(-sum_{l>=q} r_l (x_il - z_f,l-q)^2).
// e (n x nf) does not depend on theta and is formed once; a value of theta
// then costs n q terms, n exps and n nf products.
class CrossKernel {
 public:
  CrossKernel() = default;
  // code: the n code points, k inputs; field: the nf field points, the
  // last k - q of those inputs; r: the k roughnesses.
  void Set(const ColumnDesign& code, const ColumnDesign& field, const double* r);
  // Set was last called with these two designs (the same objects, of the
  // same sizes) and roughnesses of the same values.
  bool Matches(const ColumnDesign& code, const ColumnDesign& field, const double* r) const;
  // out[i * ld + f] = scale a_i(theta) e_if for i < n, f < nf; with outT,
  // the same values also at outT[f * ldT + i].
  void Fill(const double* theta, double scale, double* out, std::size_t ld, double* outT = nullptr,
            std::size_t ldT = 0);

  int n = 0;   // code points
  int nf = 0;  // field points
  int k = 0;   // inputs
  int q = 0;   // calibration parameters

 private:
  std::vector<double> r_;      // the roughnesses of Set
  std::vector<double> theta_;  // q x n: x_il at l n + i, l < q
  std::vector<double> e_;      // n x nf: e_if at i nf + f
  std::vector<double> et_;     // nf x n: e_if at f n + i
  std::vector<double> a_;      // n: scale a_i(theta) of the last Fill
  const void* code_ = nullptr;
  const void* field_ = nullptr;
};

}  // namespace yol

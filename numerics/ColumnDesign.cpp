#include "numerics/ColumnDesign.h"

#include <algorithm>
#include <cmath>

namespace yol {

ColumnDesign::ColumnDesign(const double* points, int n_, int k_)
    : n(n_ > 0 ? n_ : 0), k(k_ > 0 ? k_ : 0), x(static_cast<size_t>(n) * k) {
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < k; ++l)
      x[static_cast<size_t>(l) * n + i] = points[static_cast<size_t>(i) * k + l];
}

// Four inputs per pass over the row: each sum still takes its terms one at a
// time in the order of the inputs, held in a register between them. The AVX2
// clone (chosen at load time where the processor has it) has no fused
// multiply-add, so both clones round alike.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void KernelExponent(const ColumnDesign& X, int i, int j0, int count, int from, int to,
                    const double* w, int shift, double* out) {
  if (to - from < 4) std::fill(out, out + count, 0.0);
  int l = from;
  for (; l + 4 <= to; l += 4) {
    const bool first = l == from;  // the sums start here at 0
    const double* c0 = X.Column(l) + j0;
    const double* c1 = X.Column(l + 1) + j0;
    const double* c2 = X.Column(l + 2) + j0;
    const double* c3 = X.Column(l + 3) + j0;
    const double x0 = X.Column(l)[i], x1 = X.Column(l + 1)[i];
    const double x2 = X.Column(l + 2)[i], x3 = X.Column(l + 3)[i];
    const double w0 = w[l - shift], w1 = w[l + 1 - shift];
    const double w2 = w[l + 2 - shift], w3 = w[l + 3 - shift];
    for (int t = 0; t < count; ++t) {
      const double d0 = x0 - c0[t], d1 = x1 - c1[t], d2 = x2 - c2[t], d3 = x3 - c3[t];
      double s = first ? 0.0 : out[t];
      s += w0 * (d0 * d0);
      s += w1 * (d1 * d1);
      s += w2 * (d2 * d2);
      s += w3 * (d3 * d3);
      out[t] = s;
    }
  }
  for (; l < to; ++l) {
    const double* col = X.Column(l) + j0;
    const double xi = X.Column(l)[i];
    const double wl = w[l - shift];
    for (int t = 0; t < count; ++t) {
      const double d = xi - col[t];
      out[t] += wl * (d * d);
    }
  }
}

void ExpOfMinus(double* out, int count) {
  for (int t = 0; t < count; ++t) out[t] = std::exp(-out[t]);
}

}  // namespace yol

namespace yol {

void CrossKernel::Set(const ColumnDesign& code, const ColumnDesign& field, const double* r) {
  n = code.n;
  nf = field.n;
  k = code.k;
  q = std::max(k - field.k, 0);
  code_ = &code;
  field_ = &field;
  r_.assign(r, r + k);
  theta_.assign(code.x.begin(), code.x.begin() + static_cast<size_t>(q) * n);
  // Each exponent takes its terms in the order of the inputs, from 0.
  e_.assign(static_cast<size_t>(n) * nf, 0.0);
  for (int l = q; l < k; ++l) {
    const double* xl = code.Column(l);
    const double* zl = field.Column(l - q);
    const double rl = r[l];
    for (int i = 0; i < n; ++i) {
      double* row = e_.data() + static_cast<size_t>(i) * nf;
      for (int f = 0; f < nf; ++f) {
        const double d = xl[i] - zl[f];
        row[f] += rl * (d * d);
      }
    }
  }
  ExpOfMinus(e_.data(), n * nf);
  et_.resize(e_.size());
  for (int i = 0; i < n; ++i)
    for (int f = 0; f < nf; ++f)
      et_[static_cast<size_t>(f) * n + i] = e_[static_cast<size_t>(i) * nf + f];
  a_.resize(n);
}

bool CrossKernel::Matches(const ColumnDesign& code, const ColumnDesign& field,
                          const double* r) const {
  return code_ == &code && field_ == &field && n == code.n && nf == field.n && k == code.k &&
         q == std::max(k - field.k, 0) && std::equal(r_.begin(), r_.end(), r);
}

void CrossKernel::Fill(const double* theta, double scale, double* out, std::size_t ld, double* outT,
                       std::size_t ldT) {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int l = 0; l < q; ++l) {
      const double d = theta[l] - theta_[static_cast<size_t>(l) * n + i];
      s += r_[l] * (d * d);
    }
    const double a = scale * std::exp(-s);
    a_[i] = a;
    const double* e = e_.data() + static_cast<size_t>(i) * nf;
    double* row = out + i * ld;
    for (int f = 0; f < nf; ++f) row[f] = a * e[f];
  }
  if (!outT) return;
  // The same products, row by row of the transposed block.
  for (int f = 0; f < nf; ++f) {
    const double* e = et_.data() + static_cast<size_t>(f) * n;
    double* row = outT + f * ldT;
    for (int i = 0; i < n; ++i) row[i] = a_[i] * e[i];
  }
}

}  // namespace yol

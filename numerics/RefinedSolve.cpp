/*
 * Solves the jittered system on the double factor in long double, then refines the solution
 * against the unjittered matrix. SolvePiece fills x one piece of columns at a time. Each round,
 * RoundPiece forms every piece's correction, and only then does Step add it to x. Pieces write
 * only their own columns of half_, res_ and dx_, so they may run side by side.
 */
#include "numerics/RefinedSolve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace yol {

RefinedSolve::RefinedSolve(const SpdFactor& factor, int p, const long double* b, long double* x)
    : factor_(factor), n_(factor.Order()), p_(p), b_(b), x_(x),
      half_(static_cast<size_t>(factor.Rank()) * p) {}

void RefinedSolve::RefineAgainst(const double* a, double jitter) {
  a_ = a;
  jitter_ = jitter;
  res_.resize(static_cast<size_t>(n_) * p_);
  dx_.resize(static_cast<size_t>(n_) * p_);
}

void RefinedSolve::SolvePiece(int b) {
  // With p = 10, piece 2 covers columns 8 and 9, because last is clamped to p.
  const int first = b * kColumns, last = std::min(p_, first + kColumns);
  factor_.HalfSolveColumns(b_, p_, half_.data(), first, last);
  factor_.HalfApplyColumns(half_.data(), p_, x_, first, last);
}

void RefinedSolve::RoundPiece(int b) {
  const int first = b * kColumns, last = std::min(p_, first + kColumns);
  const size_t p = static_cast<size_t>(p_);
  for (int n = 0; n < n_; ++n) {
    const double* an = a_ + static_cast<size_t>(n) * n_;
    long double* rn = res_.data() + n * p;
    const long double* xn = x_ + n * p;
    // The jitter term is subtracted here because a_ holds A without it.
    for (int c = first; c < last; ++c) rn[c] = b_[n * p + c] - jitter_ * xn[c];
    for (int m = 0; m < n_; ++m) {
      const long double anm = an[m];
      const long double* xm = x_ + m * p;
      for (int c = first; c < last; ++c) rn[c] -= anm * xm[c];
    }
  }
  factor_.HalfSolveColumns(res_.data(), p_, half_.data(), first, last);
  factor_.HalfApplyColumns(half_.data(), p_, dx_.data(), first, last);
}

bool RefinedSolve::Step() {
  long double big = 0, step = 0;
  for (size_t a = 0; a < dx_.size(); ++a) {
    x_[a] += dx_[a];
    big = std::max(big, std::fabs(x_[a]));
    step = std::max(step, std::fabs(dx_[a]));
  }
  ++rounds_;
  // An all-zero x and step also pass the test, since 0 <= 0.
  return step <= 1e-18L * big;
}

bool RefinedSolve::FinishRounds(const Loop& loop) {
  rounds_ = 0;
  if (!Refines()) return true;
  // The caller already ran the first round's pieces, so only its step remains; at most kRounds - 1
  // further rounds follow.
  if (Step()) return true;
  for (int round = 1; round < kRounds; ++round) {
    if (!loop(Pieces(), [this](int b) { RoundPiece(b); })) return false;
    if (Step()) break;
  }
  return true;
}

void RefinedSolve::Run() {
  const int pieces = Pieces();
  for (int b = 0; b < pieces; ++b) SolvePiece(b);
  rounds_ = 0;
  if (!Refines()) return;
  for (int b = 0; b < pieces; ++b) RoundPiece(b);
  FinishRounds([](int count, const std::function<void(int)>& body) {
    for (int i = 0; i < count; ++i) body(i);
    return true;
  });
}

}  // namespace yol

// Solves (A + jitter I) X = B for p right-hand sides in long double on the
// double factor of A + jitter I, refined against A itself.
//
// The solve X = Z (Z' B) on the double factor is that of A + jitter I to the
// factor's rounding only: a relative error of about cond eps_double. Each
// round of refinement forms the residuals R = B - jitter X - A X in long
// double and adds their solve Z (Z' R) on the same factor, which shrinks the
// error by about cond eps_double a round, down to the rounding of long
// double. The rounds stop once a step is below 1e-18 of the largest
// solution, or after kRounds.
//
// The work goes in pieces of kColumns right-hand sides that may be formed
// side by side, each giving the bits of the whole: every column's solve and
// residual are its own, and a round takes its step over every column once
// its pieces are done. Cost: n^2 p long double products a round for the
// residuals, and the same for each solve.
#pragma once

#include "numerics/SpdFactor.h"

#include <functional>
#include <vector>

namespace yol {

class RefinedSolve {
 public:
  static constexpr int kColumns = 4;  // right-hand sides of a piece
  static constexpr int kRounds = 4;   // the most rounds of refinement

  // factor: that of A + jitter I, of order n; b (n x p row-major) the
  // right-hand sides, x (n x p) the solutions, written by the solve. Both
  // stay the caller's and must outlive this object.
  RefinedSolve(const SpdFactor& factor, int p, const long double* b, long double* x);
  // The matrix A (n x n row-major, without the jitter) that the rounds
  // refine against; without it the solve is not refined.
  void RefineAgainst(const double* a, double jitter);
  bool Refines() const { return a_ != nullptr; }

  int Pieces() const { return (p_ + kColumns - 1) / kColumns; }
  // The solve Z (Z' B) on the columns of piece b of x.
  void SolvePiece(int b);
  // One round's residuals and their solve (the step) on the columns of
  // piece b, from the solutions as they stand.
  void RoundPiece(int b);
  // Once every piece of a round is done: x += the step; true when the step
  // is below the solutions' rounding.
  bool Step();

  // A loop that runs body(i) for every i in [0, count), the items possibly
  // side by side; false when it was stopped before the end.
  using Loop = std::function<bool(int count, const std::function<void(int)>& body)>;
  // Given the first round's pieces done (RoundPiece), its step and the
  // further rounds, each round's pieces on loop; false when loop stopped.
  bool FinishRounds(const Loop& loop);
  // The whole: the solve, then the rounds (with a matrix), one piece after
  // another.
  void Run();
  // The rounds taken by the last FinishRounds or Run.
  int Rounds() const { return rounds_; }

 private:
  const SpdFactor& factor_;
  const int n_, p_;
  const long double* b_;
  long double* x_;
  const double* a_ = nullptr;
  double jitter_ = 0;
  std::vector<long double> half_;      // Z' of what is solved (Rank() x p)
  std::vector<long double> res_, dx_;  // a round's residuals and step (n x p)
  int rounds_ = 0;
};

}  // namespace yol

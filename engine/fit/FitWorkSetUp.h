// The work record of one maximisation stage, filled from its matrices and
// vectors in one place (see FitWork in NorvoParameters.h for their roles).
// Its loop is a pool of Workers() threads of its own, which start with the
// first loop that has more than one item (a stage whose matrices are too
// small for the blocks starts none).
#pragma once

#include "engine/fit/NorvoParameters.h"
#include "engine/services/Parallel.h"

#include <memory>

namespace yol {

inline FitWork MakeFitWork(const ColumnDesign& X, Matrix& A, Matrix& Ainv, Matrix& H, Matrix& Ht,
                           Matrix& HAH, Matrix& HAHinv, Matrix& AinvH, const HyperParams& hp, int n,
                           int k, const double* y, double* e, double* r, double* s, bool nugget,
                           int sumnreps = 0) {
  FitWork w;
  w.X = &X;
  w.A = &A;
  w.Ainv = &Ainv;
  w.H = &H;
  w.Ht = &Ht;
  w.HAH = &HAH;
  w.HAHinv = &HAHinv;
  w.AinvH = &AinvH;
  w.hp = &hp;
  w.n = n;
  w.k = k;
  w.y = y;
  w.e = e;
  w.r = r;
  w.s = s;
  w.nugget = nugget;
  w.sumnreps = sumnreps;
  w.pool = std::make_shared<WorkerPool>();
  w.loop = w.pool.get();
  return w;
}

}  // namespace yol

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

// The matrices of one stage: stage 1 A, Ainv (n x n), H (n x nreg), H',
// HAH, HAHinv (nreg x nreg) and AinvH (n x nreg); stage 2 B, Vinv, Hb, Hb',
// HbVHb, its inverse and Vinv Hb.
struct FitMatrices {
  Matrix* A = nullptr;
  Matrix* Ainv = nullptr;
  Matrix* H = nullptr;
  Matrix* Ht = nullptr;
  Matrix* HAH = nullptr;
  Matrix* HAHinv = nullptr;
  Matrix* AinvH = nullptr;
};

// The data and work vectors of one stage: y the n outputs (stage 1) or
// field observations (stage 2); e the residuals, r (n values) and s (nreg
// or nfreg values).
struct FitVectors {
  const double* y = nullptr;
  double* e = nullptr;
  double* r = nullptr;
  double* s = nullptr;
};

// The work record over the n points of X in k coordinates.
inline FitWork MakeFitWork(const ColumnDesign& X, const FitMatrices& m, const HyperParams& hp,
                           int n, int k, const FitVectors& v, bool nugget) {
  FitWork w;
  w.X = &X;
  w.A = m.A;
  w.Ainv = m.Ainv;
  w.H = m.H;
  w.Ht = m.Ht;
  w.HAH = m.HAH;
  w.HAHinv = m.HAHinv;
  w.AinvH = m.AinvH;
  w.hp = &hp;
  w.n = n;
  w.k = k;
  w.y = v.y;
  w.e = v.e;
  w.r = v.r;
  w.s = v.s;
  w.nugget = nugget;
  w.mu.assign(m.H->cols, 0.0);
  w.pool = std::make_shared<WorkerPool>();
  w.loop = w.pool.get();
  return w;
}

}  // namespace yol

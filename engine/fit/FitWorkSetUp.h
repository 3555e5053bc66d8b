// The work record of one maximisation stage, filled from its matrices and
// vectors in one place (see FitWork in NorvoParameters.h for their roles).
#pragma once

#include "engine/fit/NorvoParameters.h"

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
  return w;
}

}  // namespace yol

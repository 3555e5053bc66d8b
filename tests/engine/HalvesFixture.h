// The reference emulator of GpReference.h in the half-solved form that the
// sensitivity analysis and the predictions over uncertain inputs take.
#pragma once

#include "engine/integrals/products.h"
#include "numerics/SpdFactor.h"
#include "tests/engine/GpReference.h"

namespace yol::test {

struct FittedHalves {
  SpdFactor a, w;
  EmulatorHalves h;

  explicit FittedHalves(const gp::Emulator& em) {
    gp::Vec A, hah, H, e(em.N);
    for (const auto& row : em.A) A.insert(A.end(), row.begin(), row.end());
    for (const auto& row : em.HAH) hah.insert(hah.end(), row.begin(), row.end());
    for (const auto& row : em.H) H.insert(H.end(), row.begin(), row.end());
    for (int n = 0; n < em.N; ++n) e[n] = em.y[n] - gp::DotV(em.H[n], em.beta);
    a.Factor(A.data(), em.N);
    w.Factor(hah.data(), em.q);
    h.Set(a, w, e.data(), H.data(), em.N, em.q);
  }
  FittedHalves(const FittedHalves&) = delete;
  FittedHalves& operator=(const FittedHalves&) = delete;
};

}  // namespace yol::test

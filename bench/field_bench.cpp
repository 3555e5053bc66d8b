// Timings of the code emulator at the field points (theta integrated out):
// one call for n code runs of c inputs, the last two of them field inputs,
// at nf field points, with the constant and the linear mean.
#include "engine/fit/NorvoParameters.h"
#include "project/NorvoOptions.h"
#include "tests/support/Designs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using yol::Matrix;

// Builds once everything get_fieldcodeMV reads: a Latin design, random field points for the last d
// inputs, the factored correlation matrix A, the basis H and W, the inverse of H^T A^-1 H.
struct FieldSetUp {
  int n, c, d = 2, nf, nreg;
  std::vector<double> x, z, mean, var, g;
  bool failed = false;
  Matrix A, Ainv, H, Ht, AinvH, HAH, W;
  yol::SpdFactor Af;
  std::unique_ptr<yol::NorvoParameters> p;

  FieldSetUp(int n_, int c_, int nf_, int nreg_)
      : n(n_), c(c_), nf(nf_), nreg(nreg_), A(n, n, failed), Ainv(n, n, failed), H(n, nreg, failed),
        Ht(nreg, n, failed), AinvH(n, nreg, failed), HAH(nreg, nreg, failed),
        W(nreg, nreg, failed) {
    // The global field-input count is set to d before the parameters are built.
    yol::NorvoOptions::nfieldinputs = d;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    x = yol::test::LatinPoints(n, c, gen);
    for (int i = 0; i < nf * d; ++i) z.push_back(U(gen));
    for (int k = 0; k < c; ++k) {
      // Only the first c - d inputs get mean 0.5 and variance 0.02; the field inputs get zeros.
      mean.push_back(k < c - d ? 0.5 : 0.0);
      var.push_back(k < c - d ? 0.02 : 0.0);
    }
    p = std::make_unique<yol::NorvoParameters>(c, nreg, nf, 0.0, 1, 1);
    for (int k = 0; k < c; ++k) p->roughness[k] = 2.0;
    for (int k = 0; k < nreg; ++k) p->muparams[k] = 0.1 * k;
    p->precision = 1.0;
    p->GenerateCorrMat(A, yol::ColumnDesign(x.data(), n, c), false);
    yol::SpdFactor HAHf;
    // The jitter passed to Factor is computed from A's own elements.
    Af.Factor(A, yol::SpdFactor::CorrelationJitter(A.elements.get(), n));
    Af.Inverse(Ainv);
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < nreg; ++a)
        H.elements[static_cast<size_t>(i) * nreg + a] =
            a == 0 ? 1.0 : x[static_cast<size_t>(i) * c + a - 1];
    H.transpose(Ht);
    AinvH = H;
    Af.Solve(AinvH.elements.get(), nreg);
    // HAH = H^T A^-1 H, which is factored and inverted into W.
    Af.CrossForm(H, HAH);
    HAHf.Factor(HAH);
    HAHf.Inverse(W);
    for (int i = 0; i < n; ++i) g.push_back(std::sin(3.0 * i));
  }
  void Run() {
    p->get_fieldcodeMV(c, n, x.data(), Af, Ht, W, g.data(), mean.data(), var.data(), z.data(), d);
  }
};

// Arguments: n, c, nf, nreg.
void BM_FieldCodeMV(benchmark::State& state) {
  FieldSetUp st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  for (auto _ : state) {
    st.Run();
    // Keeps one element of the result live, so the timed call is not optimised away.
    benchmark::DoNotOptimize(st.p->codeFieldCov.elements[0]);
  }
}

}  // namespace

// Arguments are n, c, nf and nreg; the last case uses the mean that is linear in all 30 inputs.
BENCHMARK(BM_FieldCodeMV)
    ->Args({100, 5, 30, 1})
    ->Args({400, 5, 100, 1})
    ->Args({400, 5, 100, 6})
    ->Args({400, 20, 100, 1})
    ->Args({400, 30, 100, 31})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

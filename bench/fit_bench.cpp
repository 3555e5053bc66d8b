// Timings of the code-emulator fit (stage 1 of the maximisation, without the
// nugget): one evaluation of the objective, and a whole fit from the usual
// start (roughness 3, constant mean), for n runs of a Latin hypercube in c
// inputs on the smooth test function y = sum_k sin(2 x_k + k) / (k + 1).
// A whole fit at n = 400 takes minutes: run it with --benchmark_filter.
#include "engine/FitWorkSetUp.h"
#include "engine/NorvoParameters.h"
#include "project/NorvoOptions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using yol::Matrix;

struct Stage1 {
  int n, c, nreg = 1;
  std::vector<double> x, D, y, e, r, s;
  bool failed = false;
  Matrix A, Ainv, H, Ht, HAH, HAHinv, AinvH;
  yol::HyperParams hp;
  yol::NorvoParameters p;

  Stage1(int n_, int c_)
      : n(n_), c(c_), A(n, n, failed), Ainv(n, n, failed), H(n, 1, failed), Ht(1, n, failed),
        HAH(1, 1, failed), HAHinv(1, 1, failed), AinvH(n, 1, failed), hp(c), p(c, 1, 1) {
    std::mt19937 gen(7);
    x.resize(static_cast<size_t>(n) * c);
    std::vector<int> perm(n);
    for (int l = 0; l < c; ++l) {
      for (int i = 0; i < n; ++i) perm[i] = i;
      std::shuffle(perm.begin(), perm.end(), gen);
      for (int i = 0; i < n; ++i) x[i * c + l] = (perm[i] + 0.5) / n;
    }
    D.resize(static_cast<size_t>(n) * n * c);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int l = 0; l < c; ++l) {
          const double d = x[i * c + l] - x[j * c + l];
          D[(static_cast<size_t>(i) * n + j) * c + l] = d * d;
        }
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int k = 0; k < c; ++k) v += std::sin(2.0 * x[i * c + k] + k) / (k + 1);
      y.push_back(v);
    }
    e.resize(n);
    r.resize(n);
    s.resize(1);
    for (int i = 0; i < n; ++i) H.elements[i] = Ht.elements[i] = 1.0;
    p.precision = 1.0;
  }
  void Fit() {
    for (int k = 0; k < c; ++k) p.roughness[k] = 3.0;
    p.Maximise(nullptr, D.data(), A, Ainv, H, Ht, HAH, HAHinv, hp, n, c, y.data(), e.data(),
               r.data(), s.data(), false);
  }
  double Evaluate() {
    yol::FitWork w = yol::MakeFitWork(D.data(), A, Ainv, H, Ht, HAH, HAHinv, AinvH, hp, n, c,
                                      y.data(), e.data(), r.data(), s.data(), false);
    std::vector<double> xv(c, std::log(3.0));
    return p.ObjectiveFn2(xv.data(), w);
  }
};

void BM_Stage1Evaluation(benchmark::State& state) {
  Stage1 st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(st.Evaluate());
}

void BM_Stage1Fit(benchmark::State& state) {
  Stage1 st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) st.Fit();
  state.counters["r0"] = st.p.roughness[0];
}

}  // namespace

BENCHMARK(BM_Stage1Evaluation)
    ->Args({100, 5})
    ->Args({200, 10})
    ->Args({400, 10})
    ->Args({400, 30})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage1Fit)
    ->Args({100, 5})
    ->Args({200, 10})
    ->Args({400, 10})
    ->Args({400, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

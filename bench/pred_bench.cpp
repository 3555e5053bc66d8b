// Timings of the largest closed-form computations: a code-only prediction
// fill at 1000 points from 400 runs, the logged fill over uniform inputs at
// the same size, and one joint-effect pair (mean and covariance on the
// 30 x 30 grid) from 400 runs.
#include "data/CodeInputData.h"
#include "engine/NorvoParameters.h"
#include "engine/PredRealisation.h"
#include "engine/sa.h"
#include "numerics/SpdFactor.h"
#include "project/NorvoOptions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace yol;

constexpr int kRuns = 400;
constexpr int kInputs = 5;

// Deterministic filler values on [0, 1].
double Fill(long k) { return std::fmod(0.6180339887498949 * (k + 1) + 0.1 * std::sin(k), 1.0); }

struct Emulator {
  int N = kRuns, c = kInputs, q = kInputs + 1;
  std::unique_ptr<NorvoParameters> params;
  std::unique_ptr<Matrix> ainv, ainvh, W;
  std::vector<double> X, g;
  SpdFactor afactor, wfactor;
  EmulatorHalves halves;

  Emulator() {
    bool failed = false;
    params = std::make_unique<NorvoParameters>(c, q, 1);
    for (int k = 0; k < c; ++k) params->roughness[k] = 1.0 + k;
    params->precision = 2.0;
    for (int m = 0; m < q; ++m) params->muparams[m] = 0.1 * m;
    X.resize(static_cast<size_t>(N) * c);
    for (size_t k = 0; k < X.size(); ++k) X[k] = Fill(static_cast<long>(k));
    g.resize(N);
    for (int j = 0; j < N; ++j) g[j] = Fill(7L * j) - 0.5;
    // Any symmetric matrices of the right sizes serve for timing.
    ainv = std::make_unique<Matrix>(N, N, failed);
    for (int a = 0; a < N; ++a)
      for (int b = 0; b <= a; ++b)
        ainv->elements[a * N + b] = ainv->elements[b * N + a] =
            (a == b ? 2.0 : 0.0) + 0.001 * Fill(a + b);
    ainvh = std::make_unique<Matrix>(N, q, failed);
    for (int a = 0; a < N * q; ++a) ainvh->elements[a] = Fill(3L * a) - 0.5;
    W = std::make_unique<Matrix>(q, q, failed);
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) W->elements[a * q + b] = a == b ? 1.0 : 0.01;
    afactor.Factor(*ainv);
    wfactor.Factor(*W);
    halves.Set(afactor, wfactor, g.data(), ainvh->elements.get(), N, q);
  }
};

void BM_PredictionFill(benchmark::State& state) {
  const int n = 1000;
  Emulator em;
  bool failed = false;
  PredRealisation store(n, failed);
  Matrix Hp(n, em.q, failed);
  std::vector<double> P(static_cast<size_t>(n) * em.c), t(static_cast<size_t>(n) * em.N);
  for (size_t k = 0; k < P.size(); ++k) P[k] = Fill(static_cast<long>(k) + 99991);
  for (int i = 0; i < n; ++i) {
    Hp.elements[i * em.q] = 1;
    for (int k = 0; k < em.c; ++k) Hp.elements[i * em.q + k + 1] = P[i * em.c + k];
  }
  for (auto _ : state) {
    store.CalculateMeanCov(*em.params, em.g.data(), em.ainv.get(), Hp, t.data(), em.N, em.c, em.q,
                           em.X.data(), P.data(), *em.ainvh, *em.W, true);
    benchmark::DoNotOptimize(store.Getvariance(n - 1));
  }
}
BENCHMARK(BM_PredictionFill)->Unit(benchmark::kMillisecond);

// The fill over uniform unknown inputs writes about 900,000 log lines at
// this size; they go to the display in batches.
void BM_UniformFillWithLog(benchmark::State& state) {
  const int n = 1000;
  Emulator em;
  bool failed = false;
  PredRealisation store(n, failed);
  std::vector<int> known = {0, 2};
  std::vector<double> P(static_cast<size_t>(n) * 2), t(static_cast<size_t>(n) * em.N), work(em.N);
  for (size_t k = 0; k < P.size(); ++k) P[k] = Fill(static_cast<long>(k) + 4242);
  std::vector<double> mean(em.c, 0.5), lo(em.c, 0.1), hi(em.c, 0.9);
  std::vector<int> reginds(31);
  for (int m = 0; m < 31; ++m) reginds[m] = m;
  for (auto _ : state) {
    store.uncert_uniform_pred(em.halves, em.params.get(), em.N, em.X.data(), work.data(), t.data(),
                              2, known.data(), P.data(), mean.data(), nullptr, lo.data(), hi.data(),
                              reginds.data(), em.q, em.c, true);
    benchmark::DoNotOptimize(store.Getvariance(n - 1));
  }
}
BENCHMARK(BM_UniformFillWithLog)->Unit(benchmark::kMillisecond);

void BM_JointEffectPair(benchmark::State& state) {
  const int u = 30;
  Emulator em;
  NorvoOptions::ninputs = em.c;
  NorvoOptions::gridsize = u;
  NorvoOptions::maineff = true;
  NorvoOptions::jointeff = true;
  NorvoOptions::_n_jointselections = 1;
  NorvoOptions::_jointselections[0] = 0;
  NorvoOptions::inputuncertchoice = 0;
  CodeInputData design(em.N, em.c);
  for (int k = 0; k < em.N * em.c; ++k) design.points[k] = em.X[k];
  bool failed = false;
  Sa sa(em.q, design, failed);
  std::vector<double> mu(em.c, 0.5), v(em.c, 0.04), lo(em.c, 0.0), hi(em.c, 1.0);
  std::vector<int> reginds(31);
  for (int m = 0; m < 31; ++m) reginds[m] = m;
  const int u2 = u * u;
  std::vector<double> mean(u2), cov(static_cast<size_t>(u2) * u2), tminus(em.N),
      tgrid(static_cast<size_t>(u2) * em.N);
  for (auto _ : state) {
    sa.jointij_reg(em.halves, em.params.get(), em.N, em.X.data(), mean.data(), cov.data(), 0.0,
                   tminus.data(), tgrid.data(), 1, 3, true, reginds.data(), em.q, em.c, mu.data(),
                   v.data(), lo.data(), hi.data());
    benchmark::DoNotOptimize(cov[u2 * u2 - 1]);
  }
}
BENCHMARK(BM_JointEffectPair)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

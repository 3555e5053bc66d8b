// Timings of the largest closed-form computations: a code-only prediction
// fill at 1000 points from 400 runs, the logged fill over uniform inputs at
// the same size, one joint-effect pair (mean and covariance on the 30 x 30
// grid) from 400 runs, and the predictive mean and variance of each of 1000
// points on its own from 400 runs of 30 inputs (the predictions phase at the
// limits), with its floor.
#include "data/CodeInputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/prediction/PredRealisation.h"
#include "engine/sensitivity/sa.h"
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

  explicit Emulator(int inputs = kInputs) : c(inputs), q(inputs + 1) {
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
  Sa::PairScratch scratch;  // kept from pair to pair, as by a worker of the run
  for (auto _ : state) {
    sa.jointij_reg(em.halves, em.params.get(), em.N, em.X.data(), mean.data(), cov.data(), 0.0,
                   tminus.data(), tgrid.data(), 1, 3, true, reginds.data(), em.q, em.c, mu.data(),
                   v.data(), lo.data(), hi.data(), &scratch);
    benchmark::DoNotOptimize(cov[u2 * u2 - 1]);
  }
}
BENCHMARK(BM_JointEffectPair)->Unit(benchmark::kMillisecond);

// The predictions phase at the limits: 1000 points of 30 inputs, a mean
// linear in every input.
struct PointSet {
  static constexpr int kPoints = 1000, kDim = 30;
  Emulator em{kDim};
  std::vector<double> P, means, vars;
  std::vector<int> reginds;
  PointSet() : P(static_cast<size_t>(kPoints) * kDim), means(kPoints), vars(kPoints) {
    for (size_t k = 0; k < P.size(); ++k) P[k] = Fill(static_cast<long>(k) + 99991);
    for (int m = 0; m < em.q; ++m) reginds.push_back(m);
  }
};

void BM_PointPredictions(benchmark::State& state) {
  PointSet s;
  for (auto _ : state) {
    const PredRealisation::PointEmulator em{
        *s.em.params, s.em.g.data(),    s.em.X.data(), s.em.N,  s.em.c,
        s.em.q,       s.reginds.data(), *s.em.ainvh,   *s.em.W, s.em.afactor};
    PredRealisation::PointMoments(em, {s.P.data(), s.kPoints, s.kDim}, true, s.means.data(),
                                  s.vars.data());
    benchmark::DoNotOptimize(s.vars.back());
  }
}
BENCHMARK(BM_PointPredictions)->Unit(benchmark::kMillisecond);

// The floor: what no way of computing the moments avoids, the correlation
// vectors of all points (one exponential per point and run), their
// half-solve by the factor in one triangular solve, and their products with
// A^-1 H for the regression terms.
void BM_PointPredictionsFloor(benchmark::State& state) {
  PointSet s;
  const int n = s.kPoints, N = s.em.N, c = s.em.c;
  const double* r = s.em.params->roughness.get();
  std::vector<double> t(static_cast<size_t>(N) * n), half(t.size()),
      v(static_cast<size_t>(n) * s.em.q);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < N; ++j) {
        double d = 0;
        for (int k = 0; k < c; ++k) {
          const double u =
              s.P[static_cast<size_t>(i) * c + k] - s.em.X[static_cast<size_t>(j) * c + k];
          d += r[k] * u * u;
        }
        t[static_cast<size_t>(j) * n + i] = std::exp(-d);
      }
    s.em.afactor.HalfSolve(t.data(), n, half.data());
    Gemm(true, false, n, s.em.q, N, 1.0, t.data(), s.em.ainvh->elements.get(), 0.0, v.data());
    benchmark::DoNotOptimize(half.back());
    benchmark::DoNotOptimize(v.back());
  }
}
BENCHMARK(BM_PointPredictionsFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

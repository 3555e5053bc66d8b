// Timings of the sensitivity analysis at the data model's limits: 400 runs of
// 30 uniform inputs, a mean linear in every input, the effect grid of 30.
//   BM_VarianceShares: every conditional variance of the uncertainty
//     analysis as the run takes them (EV, V_i of each input, V_ij of each
//     of the 435 pairs, the interactions of each input), on the threads the process may take
//     (taskset -c n for one).
//   BM_JointEffectPairTask: one pair's whole task as a worker does it: mean
//     and covariance on the 30 x 30 grid, its pivoted factor and 20
//     realisation lines.
//   BM_JointEffectPairStep: the steps of that task alone.
//   BM_ConditionalVarianceOf: one set alone (0: one input, 1: a pair, 2:
//     every input but one).
#include "data/CodeInputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/prediction/PivotedFactor.h"
#include "engine/integrals/products.h"
#include "engine/sensitivity/sa.h"
#include "numerics/Matrix.h"
#include "numerics/SpdFactor.h"
#include "project/NorvoOptions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace yol;

constexpr int kRuns = 400;
constexpr int kInputs = 30;
constexpr int kGrid = 30;
constexpr int kSamples = 20;

// Deterministic filler values on [0, 1].
double Fill(long k) { return std::fmod(0.6180339887498949 * (k + 1) + 0.1 * std::sin(k), 1.0); }

// A fitted-looking emulator: the correlation matrix of the design with the
// run's jitter, its factor, H = (1, x), beta by least squares on a smooth
// output, and the halves.
struct LimitsEmulator {
  int ncode = kRuns, c = kInputs, nreg = kInputs + 1;
  std::unique_ptr<NorvoParameters> params;
  std::unique_ptr<CodeInputData> design;
  std::vector<double> X, H, e;
  SpdFactor afactor, wfactor;
  EmulatorHalves halves;
  std::vector<double> mu, v, lo, hi;
  std::vector<int> reginds;

  LimitsEmulator() {
    params = std::make_unique<NorvoParameters>(c, nreg, 1);
    for (int k = 0; k < c; ++k) params->roughness[k] = k < 6 ? 2.0 + 0.3 * k : 0.05 + 0.01 * k;
    params->precision = 2.0;
    X.resize(static_cast<size_t>(ncode) * c);
    for (size_t k = 0; k < X.size(); ++k) X[k] = Fill(static_cast<long>(k));
    design = std::make_unique<CodeInputData>(ncode, c);
    for (size_t k = 0; k < X.size(); ++k) design->points[k] = X[k];
    std::vector<double> A(static_cast<size_t>(ncode) * ncode);
    for (int a = 0; a < ncode; ++a)
      for (int b = 0; b < ncode; ++b) {
        double s = 0;
        for (int k = 0; k < c; ++k) {
          const double dx = X[a * c + k] - X[b * c + k];
          s += params->roughness[k] * dx * dx;
        }
        A[static_cast<size_t>(a) * ncode + b] = std::exp(-s);
      }
    afactor.Factor(A.data(), ncode, SpdFactor::CorrelationJitter(A.data(), ncode));
    H.assign(static_cast<size_t>(ncode) * nreg, 1.0);
    std::vector<double> y(ncode);
    for (int n = 0; n < ncode; ++n) {
      const double* x = &X[static_cast<size_t>(n) * c];
      for (int k = 0; k < c; ++k) H[static_cast<size_t>(n) * nreg + 1 + k] = x[k];
      y[n] = 2 * std::sin(M_PI * x[0]) + 1.5 * x[1] * x[2] + (x[3] - 0.5) * (x[3] - 0.5);
    }
    // beta = 0.1 m and the residuals of that mean: any values serve for timing.
    for (int m = 0; m < nreg; ++m) params->muparams[m] = 0.1 * m;
    e.resize(ncode);
    for (int n = 0; n < ncode; ++n) {
      double f = 0;
      for (int m = 0; m < nreg; ++m)
        f += H[static_cast<size_t>(n) * nreg + m] * params->muparams[m];
      e[n] = y[n] - f;
    }
    std::vector<double> hah(static_cast<size_t>(nreg) * nreg),
        zh(static_cast<size_t>(ncode) * nreg);
    afactor.HalfSolve(H.data(), nreg, zh.data());
    GramUpdate(nreg, ncode, 1.0, zh.data(), 0.0, hah.data());
    wfactor.Factor(hah.data(), nreg);
    halves.Set(afactor, wfactor, e.data(), H.data(), ncode, nreg);
    // As the run gives it: the shares refine their solves against A.
    halves.SetMatrix(A.data(), SpdFactor::CorrelationJitter(A.data(), ncode));
    mu.assign(c, 0.5);
    v.assign(c, 1.0 / 12);
    lo.assign(c, 0.0);
    hi.assign(c, 1.0);
    reginds.resize(nreg);
    for (int m = 0; m < nreg; ++m) reginds[m] = m;
  }
};

void SetOptions(int c) {
  NorvoOptions::ninputs = c;
  NorvoOptions::gridsize = kGrid;
  NorvoOptions::maineff = true;
  NorvoOptions::jointeff = true;
  NorvoOptions::_n_jointselections = 1;
  NorvoOptions::_jointselections[0] = 0;
  NorvoOptions::inputuncertchoice = 1;
}

// Every input of c, and every pair.
std::vector<int> EveryInput(int c) {
  std::vector<int> inputs(c);
  for (int i = 0; i < c; ++i) inputs[i] = i;
  return inputs;
}
std::vector<std::pair<int, int>> EveryPair(int c) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < c; ++a)
    for (int b = a + 1; b < c; ++b) pairs.emplace_back(a, b);
  return pairs;
}

void BM_VarianceShares(benchmark::State& state) {
  LimitsEmulator em;
  SetOptions(em.c);
  bool failed = false;
  Sa sa(em.nreg, *em.design, failed);
  const std::vector<int> inputs = EveryInput(em.c);
  const auto sets = Sa::UncertaintySets(em.c, inputs, EveryPair(em.c));
  for (auto _ : state) {
    const auto V =
        sa.EstimateVarSets(sets, inputs, *em.params, em.halves, em.ncode, em.nreg, em.c,
                           em.mu.data(), em.v.data(), em.lo.data(), em.hi.data(), em.X.data(), 1);
    benchmark::DoNotOptimize(V.back());
  }
}
BENCHMARK(BM_VarianceShares)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ConditionalVarianceOf(benchmark::State& state) {
  LimitsEmulator em;
  SetOptions(em.c);
  bool failed = false;
  Sa sa(em.nreg, *em.design, failed);
  std::vector<bool> set(em.c, state.range(0) == 2);
  if (state.range(0) == 2)
    set[4] = false;
  else
    set[4] = true;
  if (state.range(0) == 1) set[7] = true;
  // The tables of the design are built once for every set.
  const std::vector<std::vector<bool>> first(1, set);
  sa.EstimateVarSets(first, *em.params, em.halves, em.ncode, em.nreg, em.c, em.mu.data(),
                     em.v.data(), em.lo.data(), em.hi.data(), em.X.data(), 1);
  const std::vector<std::vector<bool>> sets(8, set);
  for (auto _ : state) {
    const auto V =
        sa.EstimateVarSets(sets, *em.params, em.halves, em.ncode, em.nreg, em.c, em.mu.data(),
                           em.v.data(), em.lo.data(), em.hi.data(), em.X.data(), 1);
    benchmark::DoNotOptimize(V.back());
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ConditionalVarianceOf)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_JointEffectPairTask(benchmark::State& state) {
  LimitsEmulator em;
  SetOptions(em.c);
  bool failed = false;
  Sa sa(em.nreg, *em.design, failed);
  const int u2 = kGrid * kGrid;
  std::vector<double> mean(u2), tminus(em.ncode), tgrid(static_cast<size_t>(u2) * em.ncode),
      z(static_cast<size_t>(kSamples) * u2);
  Matrix cov(u2, u2, failed);
  sa.DrawJointDeviates(10.0, kSamples, z.data());
  PivotedFactor pf;
  Sa::PairScratch scratch;  // kept from pair to pair, as by a worker of the run
  for (auto _ : state) {
    sa.jointij_reg(em.halves, em.params.get(), em.ncode, em.X.data(), mean.data(),
                   cov.elements.get(), 0.0, tminus.data(), tgrid.data(), 1, 3, true,
                   em.reginds.data(), em.nreg, em.c, em.mu.data(), em.v.data(), em.lo.data(),
                   em.hi.data(), &scratch);
    pf.Factor(cov.elements.get(), u2, 1e-5);
    const auto lines =
        sa.JointRealisationLines(0, mean.data(), pf, z.data(), kSamples, 1.0, 2.0, &scratch);
    benchmark::DoNotOptimize(lines.back().size());
  }
  state.counters["rank"] = pf.rank;
}
BENCHMARK(BM_JointEffectPairTask)->Unit(benchmark::kMillisecond);

// The three steps of the pair's task alone: 0 the mean and covariance, 1 the
// pivoted factor, 2 the realisation lines.
void BM_JointEffectPairStep(benchmark::State& state) {
  LimitsEmulator em;
  SetOptions(em.c);
  bool failed = false;
  Sa sa(em.nreg, *em.design, failed);
  const int u2 = kGrid * kGrid;
  std::vector<double> mean(u2), tminus(em.ncode), tgrid(static_cast<size_t>(u2) * em.ncode),
      factor(static_cast<size_t>(u2) * u2), z(static_cast<size_t>(kSamples) * u2);
  std::vector<int> pivot(u2);
  Matrix cov(u2, u2, failed);
  sa.DrawJointDeviates(10.0, kSamples, z.data());
  int rank = 0;
  Sa::PairScratch scratch;  // kept from pair to pair, as by a worker of the run
  auto moments = [&] {
    sa.jointij_reg(em.halves, em.params.get(), em.ncode, em.X.data(), mean.data(),
                   cov.elements.get(), 0.0, tminus.data(), tgrid.data(), 1, 3, true,
                   em.reginds.data(), em.nreg, em.c, em.mu.data(), em.v.data(), em.lo.data(),
                   em.hi.data(), &scratch);
  };
  moments();
  cov.chol_pivot(factor.data(), pivot.data(), &rank, 1e-5, u2);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      moments();
    } else if (state.range(0) == 1) {
      cov.chol_pivot(factor.data(), pivot.data(), &rank, 1e-5, u2);
    } else {
      const auto lines = sa.JointRealisationLines(0, mean.data(), factor.data(), z.data(), kSamples,
                                                  1.0, 2.0, &scratch);
      benchmark::DoNotOptimize(lines.back().size());
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_JointEffectPairStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Timings of the pivoted Cholesky factor (the realisations' factor) on
// Gaussian correlation matrices of n random points in [0,1]^5; then the
// fit's factor of the same matrices at n = 100, 200 and 400 three ways:
// whole by one LAPACK call on one BLAS thread, by blocks on a WorkerPool of
// 1, 2, 4 and 8 threads (each block one BLAS call on one thread), and whole
// on 2, 4 and 8 of the BLAS library's own threads.
// Roughness 10 in every direction keeps the matrices well conditioned
// (condition numbers of about 1e3 up to n = 500), so every pivot is taken.
#include "engine/services/Parallel.h"
#include "numerics/Matrix.h"
#include "numerics/SpdFactor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

extern "C" void openblas_set_num_threads(int);

namespace {

std::unique_ptr<yol::Matrix> Correlation(int n) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n) * 5);
  for (double& v : x) v = unit(gen);
  bool failed = false;
  auto m = std::make_unique<yol::Matrix>(n, n, failed);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double d2 = 0.0;
      for (int k = 0; k < 5; ++k) {
        const double d = x[i * 5 + k] - x[j * 5 + k];
        d2 += d * d;
      }
      m->elements[static_cast<std::size_t>(i) * n + j] = std::exp(-10.0 * d2);
    }
  return m;
}

void BM_chol_pivot(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto a = Correlation(n);
  std::vector<double> L(static_cast<std::size_t>(n) * n);
  std::vector<int> order(n);
  int rank = 0;
  for (auto _ : state) {
    a->chol_pivot(L.data(), order.data(), &rank, 1e-5, n);
    benchmark::DoNotOptimize(rank);
    benchmark::DoNotOptimize(L[0]);
  }
}

void BM_FactorWhole(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto a = Correlation(n);
  yol::SpdFactor f;
  for (auto _ : state) benchmark::DoNotOptimize(f.Factor(*a, 1e-10));
}

void BM_FactorBlocked(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto a = Correlation(n);
  yol::SpdFactor f;
  yol::WorkerPool pool(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(f.Factor(*a, 1e-10, -1, &pool));
}

// The BLAS library's threads are set for this benchmark only: the program
// calls it on one thread.
void BM_FactorBlasThreads(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto a = Correlation(n);
  yol::SpdFactor f;
  openblas_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(f.Factor(*a, 1e-10));
  openblas_set_num_threads(1);
}

}  // namespace

BENCHMARK(BM_FactorWhole)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FactorBlocked)
    ->ArgsProduct({{100, 200, 400}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FactorBlasThreads)
    ->ArgsProduct({{100, 200, 400}, {2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_chol_pivot)->Arg(100)->Arg(200)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

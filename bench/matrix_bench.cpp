// Timings of the pivoted Cholesky factor (the realisations' factor) on
// Gaussian correlation matrices of n random points in [0,1]^5.
// Roughness 10 in every direction keeps the matrices well conditioned
// (condition numbers of about 1e3 up to n = 500), so every pivot is taken.
#include "numerics/Matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK(BM_chol_pivot)->Arg(100)->Arg(200)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

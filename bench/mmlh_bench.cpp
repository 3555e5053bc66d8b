// Maximin Latin hypercube generation at the sizes the design command allows:
// the whole search, from the reseed to the last of the trials without improvement.
#include "engine/design/Mmlh.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_Maximin(benchmark::State& state) {
  const int npoints = static_cast<int>(state.range(0));
  const int ninputs = static_cast<int>(state.range(1));
  const std::vector<double> mins(ninputs, 0.0), maxs(ninputs, 1.0);
  for (auto _ : state) {
    yol::Mmlh design(npoints, ninputs, mins.data(), maxs.data(), yol::MMLH_DESIGN);
    benchmark::DoNotOptimize(design.points.data());
  }
}

BENCHMARK(BM_Maximin)
    ->Args({100, 5})
    ->Args({400, 10})
    ->Args({400, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

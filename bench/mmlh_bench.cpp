// Space-filling design generation at the sizes the design command allows:
// the maximin search, from the reseed to the last of the trials without
// improvement; and an LP-tau design of 400 points in 30 inputs with its
// design file, beside its floor.
#include "design/Mmlh.h"
#include "seam/TextWriter.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <unistd.h>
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

// The design file goes to a scratch file of its own.
std::string ScratchPath() {
  return "/tmp/mmlh_bench_" + std::to_string(static_cast<long>(getpid())) + ".txt";
}

// Ranges that are not powers of two, so that the values take their full
// digits, as most do.
struct LptauRanges {
  static constexpr int kPoints = 400, kInputs = 30;
  std::vector<double> mins, maxs;
  LptauRanges() {
    for (int j = 0; j < kInputs; ++j) {
      mins.push_back(0.1 * j);
      maxs.push_back(0.1 * j + 0.7 + 0.3 * j);
    }
  }
};

void BM_LptauWithWrite(benchmark::State& state) {
  const LptauRanges r;
  const std::string path = ScratchPath();
  for (auto _ : state) {
    yol::Mmlh design(r.kPoints, r.kInputs, r.mins.data(), r.maxs.data(), yol::LPTAU_DESIGN);
    benchmark::DoNotOptimize(design.Write(path, r.kPoints, r.kInputs));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LptauWithWrite)->Unit(benchmark::kMillisecond);

// The floor: the same design and a file of the same values, each written by
// one std::to_chars in its shortest form, through the same writer.
void BM_LptauWithWriteFloor(benchmark::State& state) {
  const LptauRanges r;
  const std::string path = ScratchPath();
  for (auto _ : state) {
    yol::Mmlh design(r.kPoints, r.kInputs, r.mins.data(), r.maxs.data(), yol::LPTAU_DESIGN);
    yol::TextWriter out(path);
    std::string line;
    char buf[64];
    for (int i = 0; i < r.kPoints; ++i) {
      line.clear();
      for (int j = 0; j < r.kInputs; ++j) {
        line += ' ';
        const auto res = std::to_chars(buf, buf + sizeof buf,
                                       design.points[static_cast<size_t>(i) * r.kInputs + j]);
        line.append(buf, res.ptr);
      }
      line += '\n';
      out.Put(line);
    }
    benchmark::DoNotOptimize(out.Close());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LptauWithWriteFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

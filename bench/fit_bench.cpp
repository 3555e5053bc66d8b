// Timings of the code-emulator fit (stage 1 of the maximisation, without the
// nugget): one evaluation of the objective, its floor, and a whole fit from
// the usual start (roughness 3, constant mean), for n runs of a Latin
// hypercube in c inputs on the smooth test function
// y = sum_k sin(2 x_k + k) / (k + 1).
// The floor of an evaluation is what no way of computing it avoids: the
// exponentials of the n (n + 1) / 2 correlations, the Cholesky factor
// (dpotrf, on a copy), the solves for A^-1 y and the half-solve of H, and
// the log-determinant. Goal: evaluation <= 1.5 x floor.
// A whole fit at n = 400 takes minutes: run it with --benchmark_filter.
// Then the emulator export at the limits (400 runs of 30 inputs, a mean
// linear in every input: 185,826 numbers in seven files) beside its floor,
// the same numbers each written by one std::to_chars (shortest, and the
// fixed six decimals of "%lf" for the result vector g) into one buffer a
// file, written as the writers write it: one write through the same
// TextWriter. Counter "bytes": the size of the seven files.
#include "data/CodeInputData.h"
#include "engine/fit/FitWorkSetUp.h"
#include "engine/fit/NorvoParameters.h"
#include "numerics/SpdFactor.h"
#include "project/NorvoOptions.h"
#include "seam/TextWriter.h"
#include "tests/support/Designs.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, size_t, size_t, size_t, size_t);
}

namespace {

using yol::Matrix;

struct Stage1 {
  int n, c, nreg = 1;
  std::vector<double> x, y, e, r, s;
  yol::ColumnDesign X;
  bool failed = false;
  Matrix A, Ainv, H, Ht, HAH, HAHinv, AinvH;
  yol::HyperParams hp;
  yol::NorvoParameters p;

  Stage1(int n_, int c_)
      : n(n_), c(c_), A(n, n, failed), Ainv(n, n, failed), H(n, 1, failed), Ht(1, n, failed),
        HAH(1, 1, failed), HAHinv(1, 1, failed), AinvH(n, 1, failed), hp(c), p(c, 1, 1) {
    x = yol::test::LatinPoints(n, c, 7u);
    X = yol::ColumnDesign(x.data(), n, c);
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
    p.Maximise(nullptr, X, A, Ainv, H, Ht, HAH, HAHinv, hp, n, c, y.data(), e.data(), r.data(),
               s.data(), false);
  }
  // One work record for every evaluation, as a search keeps it (with its
  // pool of threads).
  double Evaluate() {
    if (!w.loop)
      w = yol::MakeFitWork(X, {&A, &Ainv, &H, &Ht, &HAH, &HAHinv, &AinvH}, hp, n, c,
                           {y.data(), e.data(), r.data(), s.data()}, false);
    std::vector<double> xv(c, std::log(3.0));
    return p.ObjectiveFn2(xv.data(), w);
  }
  yol::FitWork w;
};

void BM_Stage1Evaluation(benchmark::State& state) {
  Stage1 st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(st.Evaluate());
}

// The floor at the same point (roughness 3), from the exponents and the
// correlation matrix computed once beforehand.
void BM_Stage1Floor(benchmark::State& state) {
  Stage1 st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int n = st.n;
  for (int k = 0; k < st.c; ++k) st.p.roughness[k] = 3.0;
  st.p.GenerateCorrMat(st.A, st.X, false);
  const double* a = st.A.elements.get();
  std::vector<double> exponents, values(static_cast<size_t>(n) * (n + 1) / 2);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) exponents.push_back(-std::log(a[static_cast<size_t>(i) * n + j]));
  std::vector<double> L(static_cast<size_t>(n) * n), b(n), h(n);
  const double one = 1.0;
  const int nrhs = 1;
  for (auto _ : state) {
    for (size_t t = 0; t < exponents.size(); ++t) values[t] = std::exp(-exponents[t]);
    std::copy(a, a + static_cast<size_t>(n) * n, L.begin());
    int info = 0;
    dpotrf_("L", &n, L.data(), &n, &info, 1);
    double logdet = 0.0;
    for (int i = 0; i < n; ++i) logdet += 2.0 * std::log(L[static_cast<size_t>(i) * n + i]);
    std::copy(st.y.begin(), st.y.end(), b.begin());
    std::fill(h.begin(), h.end(), 1.0);
    dtrsm_("R", "L", "T", "N", &nrhs, &n, &one, L.data(), &n, b.data(), &nrhs, 1, 1, 1, 1);
    dtrsm_("R", "L", "N", "N", &nrhs, &n, &one, L.data(), &n, b.data(), &nrhs, 1, 1, 1, 1);
    dtrsm_("R", "L", "T", "N", &nrhs, &n, &one, L.data(), &n, h.data(), &nrhs, 1, 1, 1, 1);
    benchmark::DoNotOptimize(logdet + b[0] + h[0] + values[values.size() / 2]);
  }
}

void BM_Stage1Fit(benchmark::State& state) {
  Stage1 st(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) st.Fit();
  state.counters["r0"] = st.p.roughness[0];
}

// The export's matrices and vectors from the correlation matrix of the
// 400 x 30 design at roughness 3, written into a scratch folder.
struct Export {
  static constexpr int kRuns = 400, kInputs = 30, kReg = kInputs + 1;
  Stage1 st{kRuns, kInputs};
  bool failed = false;
  Matrix ainv{kRuns, kRuns, failed}, ainvh{kRuns, kReg, failed}, inv_hainvh{kReg, kReg, failed};
  std::vector<double> g;
  double scale[2] = {0.4321987654321, 1.23456789012345};
  yol::CodeInputData design{kRuns, kInputs};
  std::string folder, home;

  Export() {
    for (int k = 0; k < kInputs; ++k) st.p.roughness[k] = 3.0;
    st.p.GenerateCorrMat(st.A, st.X, false);
    yol::SpdFactor a;
    a.Factor(st.A, yol::SpdFactor::CorrelationJitter(st.A.elements.get(), kRuns));
    a.Inverse(ainv);
    Matrix H(kRuns, kReg, failed), hah(kReg, kReg, failed);
    for (int i = 0; i < kRuns; ++i) {
      H.elements[i * kReg] = 1.0;
      for (int k = 0; k < kInputs; ++k) H.elements[i * kReg + k + 1] = st.x[i * kInputs + k];
    }
    ainvh = H;
    a.Solve(ainvh.elements.get(), kReg);
    a.CrossForm(H, hah);
    yol::SpdFactor w;
    w.Factor(hah);
    w.Inverse(inv_hainvh);
    g = st.y;
    a.Solve(g.data());
    for (int i = 0; i < kRuns * kInputs; ++i) design.points[i] = st.x[i];
    for (int k = 0; k < kInputs; ++k) {
      design.min[k] = 0.0;
      design.max[k] = 1.0;
    }
    yol::NorvoOptions::nreg = kReg;
    char name[] = "/tmp/fit_bench_XXXXXX";
    folder = mkdtemp(name);
    char* here = getcwd(nullptr, 0);
    home = here;
    std::free(here);
    if (chdir(folder.c_str()) != 0) std::abort();
  }
  ~Export() {
    for (const char* f : kFiles) std::remove(f);
    if (chdir(home.c_str()) != 0) std::abort();
    rmdir(folder.c_str());
  }
  static constexpr const char* kFiles[] = {
      "emulator_ainv.txt",           "emulator_ainvh.txt",      "emulator_g.txt",
      "emulator_scale.txt",          "emulator_inv_hainvh.txt", "emulator_minmax.txt",
      "emulator_training_inputs.txt"};
};

double FileBytes() {
  double bytes = 0;
  for (const char* f : Export::kFiles) {
    struct stat st;
    if (stat(f, &st) == 0) bytes += static_cast<double>(st.st_size);
  }
  return bytes;
}

void BM_Export(benchmark::State& state) {
  Export e;
  for (auto _ : state) {
    const bool written =
        e.ainv.write("emulator_ainv.txt") && e.ainvh.write("emulator_ainvh.txt") &&
        yol::NorvoParameters::dwritevec("emulator_g.txt", e.g.data(), 1, e.kRuns, false) &&
        yol::NorvoParameters::dwritevec("emulator_scale.txt", e.scale, 1, 2, false) &&
        e.inv_hainvh.write("emulator_inv_hainvh.txt") && e.design.Export();
    if (!written) state.SkipWithError("a file was not written");
  }
  state.counters["bytes"] = FileBytes();
}

// The values by std::to_chars, shortest or (fixed) with six decimals, each
// followed by a space, a line a row, into one buffer and one write.
void WriteFloor(const char* path, const double* values, int rows, int cols,
                const char* head = nullptr, bool fixed = false) {
  yol::TextWriter out(path);
  std::string text;
  text.reserve(static_cast<size_t>(rows) * (static_cast<size_t>(cols) * 24 + 1) + 64);
  char buf[64];
  if (head) text = std::string(head) + "\n";
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double v = values[static_cast<size_t>(i) * cols + j];
      const auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6)
                             : std::to_chars(buf, buf + sizeof buf, v);
      text.append(buf, res.ptr);
      text += ' ';
    }
    text += '\n';
  }
  out.Put(text);
  benchmark::DoNotOptimize(out.Close());
}

void BM_ExportFloor(benchmark::State& state) {
  Export e;
  std::vector<double> ranges(e.design.min.get(), e.design.min.get() + e.kInputs);
  ranges.insert(ranges.end(), e.design.max.get(), e.design.max.get() + e.kInputs);
  for (auto _ : state) {
    WriteFloor("emulator_ainv.txt", e.ainv.elements.get(), e.kRuns, e.kRuns);
    WriteFloor("emulator_ainvh.txt", e.ainvh.elements.get(), e.kRuns, e.kReg);
    WriteFloor("emulator_g.txt", e.g.data(), 1, e.kRuns, nullptr, true);
    WriteFloor("emulator_scale.txt", e.scale, 1, 2, nullptr, true);
    WriteFloor("emulator_inv_hainvh.txt", e.inv_hainvh.elements.get(), e.kReg, e.kReg);
    WriteFloor("emulator_minmax.txt", ranges.data(), 2, e.kInputs);
    WriteFloor("emulator_training_inputs.txt", e.design.points.get(), e.kRuns, e.kInputs,
               "400 30 31");
  }
  state.counters["bytes"] = FileBytes();
}

}  // namespace

BENCHMARK(BM_Stage1Evaluation)
    ->Args({100, 5})
    ->Args({200, 10})
    ->Args({400, 10})
    ->Args({400, 30})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage1Floor)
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
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

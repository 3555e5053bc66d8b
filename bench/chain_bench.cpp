// Timings of the covariance step of one proposal of the calibration chain:
// a new theta for the field points, the field-with-code block of the joint
// covariance and its factor (the code block's factor kept), for n code runs
// of c inputs (the last d of them field inputs) and nf field points. "Table"
// moves one calibration column of the joint difference table and builds the
// block from it; "Points" builds it from the points (the exponent split at
// the calibration columns).
#include "data/CodeInputData.h"
#include "data/FieldInputData.h"
#include "data/InputData.h"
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

struct ChainSetUp {
  int n, c, d, nf, N;
  std::vector<double> x, z;
  yol::ColumnDesign X, Z;
  bool failed = false;
  yol::Matrix V;
  yol::SpdFactor Vf;
  std::unique_ptr<yol::NorvoParameters> p;
  std::mt19937 gen{13};
  std::uniform_real_distribution<double> U{0.0, 1.0};

  ChainSetUp(int n_, int c_, int d_, int nf_)
      : n(n_), c(c_), d(d_), nf(nf_), N(n_ + nf_), V(N, N, failed) {
    yol::NorvoOptions::nfieldinputs = d;
    x = yol::test::LatinPoints(n, c, gen);
    for (int i = 0; i < nf * d; ++i) z.push_back(U(gen));
    X = yol::ColumnDesign(x.data(), n, c);
    Z = yol::ColumnDesign(z.data(), nf, d);
    p = std::make_unique<yol::NorvoParameters>(c, 1, nf, 0.0, 1, 1);
    for (int k = 0; k < c; ++k) p->roughness[k] = 2.0;
    for (int k = 0; k < c - d; ++k) p->theta[k] = 0.5;
    p->precision = 1.0;
    p->bias_precision = 2.0;
    p->error_precision = 50.0;
  }
};

void BM_ProposalTable(benchmark::State& state) {
  ChainSetUp s(state.range(0), state.range(1), state.range(2), state.range(3));
  const int q = s.c - s.d;
  yol::CodeInputData code(s.c);
  code.N = s.n;
  code.points = yol::NewDoubles(s.x.size(), "code");
  std::copy(s.x.begin(), s.x.end(), code.points.get());
  yol::FieldInputData field(s.d);
  field.N = s.nf;
  field.points = yol::NewDoubles(s.z.size(), "field");
  std::copy(s.z.begin(), s.z.end(), field.points.get());
  yol::InputData joint(code, field);
  for (int k = 0; k < q; ++k) joint.Update(k, s.p->theta[k]);
  s.p->GenerateDataCovMat(s.V, s.Vf, s.n, s.N, joint.distances.get(), s.c, q);
  int k = 0;
  for (auto _ : state) {
    k = (k + 1) % q;
    s.p->theta[k] = 0.3 + 0.4 * s.U(s.gen);
    joint.Update(k, s.p->theta[k]);
    s.p->UpdateDataCovMat12(s.V, s.Vf, s.n, s.N, joint.distances.get(), s.c);
    benchmark::DoNotOptimize(s.Vf.LogDet());
  }
}

void BM_ProposalPoints(benchmark::State& state) {
  ChainSetUp s(state.range(0), state.range(1), state.range(2), state.range(3));
  const int q = s.c - s.d;
  s.p->GenerateDataCovMat(s.V, s.Vf, s.X, s.Z);
  int k = 0;
  for (auto _ : state) {
    k = (k + 1) % q;
    s.p->theta[k] = 0.3 + 0.4 * s.U(s.gen);
    s.p->UpdateDataCovMat12(s.V, s.Vf, s.X, s.Z);
    benchmark::DoNotOptimize(s.Vf.LogDet());
  }
}

// A whole candidate's covariance and regression step, as the chain's target
// takes it: the covariance step above, then the generalised least squares
// fit of y on a constant for the code and one for the bias, its half-solve
// over every row (range(4) = 0) or over the field rows alone, the code rows'
// kept from the first factor (1). Against the floor: the covariance step
// and the trailing rows' half-solve alone (2).
void BM_ProposalGls(benchmark::State& state) {
  ChainSetUp s(state.range(0), state.range(1), state.range(2), state.range(3));
  const int q = s.c - s.d, mode = static_cast<int>(state.range(4));
  bool failed = false;
  yol::Matrix H(s.N, 2, failed), HVH(2, 2, failed);
  std::vector<double> y(s.N), mu(2), resid(s.N);
  for (int i = 0; i < s.N; ++i) {
    y[i] = std::sin(3.0 * i / s.N);
    H.elements[i * 2] = 1.0;
    H.elements[i * 2 + 1] = i < s.n ? 0.0 : 1.0;
  }
  s.p->GenerateDataCovMat(s.V, s.Vf, s.X, s.Z);
  s.Vf.CrossForm(H, HVH);
  yol::SpdFactor W;
  W.Factor(HVH);
  const std::vector<double> head = yol::NorvoParameters::GlsHead(s.Vf, y.data(), H, s.n);
  std::vector<double> b2(static_cast<size_t>(s.nf) * 3), tail(b2.size());
  for (int f = 0; f < s.nf; ++f) {
    b2[f * 3] = y[s.n + f];
    b2[f * 3 + 1] = b2[f * 3 + 2] = 1.0;
  }
  int k = 0;
  for (auto _ : state) {
    k = (k + 1) % q;
    s.p->theta[k] = 0.3 + 0.4 * s.U(s.gen);
    s.p->UpdateDataCovMat12(s.V, s.Vf, s.X, s.Z);
    double Q = 0.0;
    if (mode == 0)
      Q = yol::NorvoParameters::HalfSolvedGls(s.Vf, y.data(), H, W, mu.data(), resid.data());
    else if (mode == 1)
      Q = yol::NorvoParameters::HalfSolvedGls(s.Vf, y.data(), H, W, head, s.n, mu.data(),
                                              resid.data());
    else
      s.Vf.HalfSolveTrailing(head.data(), b2.data(), 3, s.n, tail.data());
    benchmark::DoNotOptimize(Q + s.Vf.LogDet() + tail[0]);
  }
}

// n, c, d, nf: the chain project's size, and the data model's limits.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({200, 3, 1, 30})->Args({400, 30, 10, 30})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ProposalTable)->Apply(Sizes);
BENCHMARK(BM_ProposalPoints)->Apply(Sizes);
BENCHMARK(BM_ProposalGls)
    ->Args({200, 3, 1, 30, 0})
    ->Args({200, 3, 1, 30, 1})
    ->Args({200, 3, 1, 30, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

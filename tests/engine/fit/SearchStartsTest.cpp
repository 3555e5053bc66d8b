// The searches from several starts run side by side on worker threads, each
// on a parameter set of its own: the fit they give is the fit of the same
// searches run in turn on one thread, to the last bit (one binary, one
// machine), for the nugget fit's starts and the discrepancy fit's.
#include "engine/fit/NorvoParameters.h"

#include "engine/services/Parallel.h"
#include "project/NorvoOptions.h"
#include "tests/engine/FitFixtures.h"
#include "tests/support/CoreTest.h"
#include "tests/support/Designs.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace yol::test {
namespace {

using SearchStartsTest = CoreTest;

// What a fit reports: every estimate and coefficient, in one list.
using Estimates = std::vector<double>;

// The code fit with the nugget on n runs of a noisy code of c inputs, on the
// threads that Workers() allows.
Estimates NuggetFit(int n, int c, unsigned seed) {
  const std::vector<double> x = LatinPoints(n, c, seed);
  const ColumnDesign X(x.data(), n, c);
  std::vector<double> y;
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.1);
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    for (int k = 0; k < c; ++k) v += std::sin(3.0 * x[i * c + k] + k) / (k + 1);
    y.push_back(v + noise(gen));
  }
  std::vector<double> e(n), r(n), s(1);
  auto A = NewMatrix(n, n), Ainv = NewMatrix(n, n), H = ToMatrix(Basis(x, n, c, 1)),
       Ht = NewMatrix(1, n), HAH = NewMatrix(1, 1), HAHinv = NewMatrix(1, 1);
  H->transpose(*Ht);
  HyperParams hp(c);
  NorvoParameters p(c, 1, 1);
  p.precision = 1.0;
  p.nprecision = 1.0;
  p.Maximise(nullptr, X, *A, *Ainv, *H, *Ht, *HAH, *HAHinv, hp, n, c, y.data(), e.data(), r.data(),
             s.data(), true);
  Estimates out(p.roughness.get(), p.roughness.get() + c);
  out.insert(out.end(), {p.precision, p.nprecision, p.muparams[0]});
  return out;
}

// The discrepancy fit on nf field means of up to three replicates in d
// inputs, the code emulator's mean and covariance at the points given.
Estimates DiscrepancyFit(int nf, int d, unsigned seed) {
  NorvoOptions::nfieldinputs = d;
  NorvoOptions::nfieldreg = 1;
  const std::vector<double> z = LatinPoints(nf, d, seed);
  const ColumnDesign Z(z.data(), nf, d);
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> y;
  std::vector<int> nreps;
  int sumnreps = 0;
  double ssquared = 0.0;
  for (int j = 0; j < nf; ++j) {
    const int m = 1 + j % 3;
    nreps.push_back(m);
    sumnreps += m;
    const double mean = std::sin(3.0 * z[j * d]) + 0.4 * std::cos(5.0 * z[j * d]);
    double sum = 0.0, sq = 0.0;
    for (int t = 0; t < m; ++t) {
      const double o = mean + noise(gen);
      sum += o;
      sq += o * o;
    }
    y.push_back(sum / m);
    ssquared += sq - sum * sum / m;
  }
  std::vector<double> resid(nf), r(nf), s(1);
  auto B = NewMatrix(nf, nf), Vinv = NewMatrix(nf, nf),
       Hb = ToMatrix(Dense(nf, std::vector<double>{1.0})), Hbt = NewMatrix(1, nf),
       HbVHb = NewMatrix(1, 1), HbVHbinv = NewMatrix(1, 1);
  Hb->transpose(*Hbt);
  HyperParams hp(d + 1);
  NorvoParameters p(d + 1, 1, nf, ssquared, 1, 1);
  for (int i = 0; i < nf; ++i) {
    p.codeFieldMean[i] = std::sin(3.0 * z[i * d]);
    for (int j = 0; j < nf; ++j) {
      double dist = 0.0;
      for (int k = 0; k < d; ++k) dist += std::pow(z[i * d + k] - z[j * d + k], 2);
      p.codeFieldCov.elements[i * nf + j] = 0.01 * std::exp(-2.0 * dist);
    }
  }
  p.bias_precision = 10.0;
  p.error_precision = 1.0;
  p.nreps = nreps;
  p.sumnreps = sumnreps;
  p.Maximise_bias(nullptr, Z, *B, *Vinv, *Hb, *Hbt, *HbVHb, *HbVHbinv, hp, nf, d, y.data(),
                  resid.data(), r.data(), s.data(), false);
  Estimates out(p.bias_roughness.get(), p.bias_roughness.get() + d);
  out.insert(out.end(), {p.bias_precision, p.error_precision, p.bias_muparams[0]});
  return out;
}

TEST_F(SearchStartsTest, StartsOnWorkersGiveTheFitOfTheStartsInTurn) {
  // Sizes on both sides of the factor's blocked order (kLoopOrder).
  struct Case {
    const char* name;
    std::function<Estimates()> fit;
  };
  const Case cases[] = {
      {"nugget, 40 runs of 2 inputs", [] { return NuggetFit(40, 2, 3); }},
      {"nugget, 150 runs of 3 inputs", [] { return NuggetFit(150, 3, 4); }},
      {"discrepancy, 20 points of 1 input", [] { return DiscrepancyFit(20, 1, 5); }},
      {"discrepancy, 30 points of 2 inputs", [] { return DiscrepancyFit(30, 2, 6); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LimitWorkers(1);
    const Estimates inturn = k.fit();
    LimitWorkers(0);
    const Estimates side = k.fit();
    // The same bits: the same evaluations in the same order within each
    // search, whatever the threads.
    EXPECT_EQ(side, inturn);
    EXPECT_TRUE(recorder.Boxes().empty());
  }
}

}  // namespace
}  // namespace yol::test

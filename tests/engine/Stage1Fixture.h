// The work set of a stage-1 (code emulator) fit for the fit's tests: a
// design, its outputs, the matrices that Maximise and the objectives take,
// and a parameter set at an analysis run's start values.
#pragma once

#include "engine/fit/FitWorkSetUp.h"
#include "engine/fit/NorvoParameters.h"
#include "tests/engine/FitFixtures.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace yol::test {

// Standard normal draws by Box-Muller from the 32-bit words of a Mersenne
// twister, whose sequence the standard fixes (the library's distributions
// are not fixed across standard libraries).
struct NormalDraws {
  std::mt19937 gen;
  explicit NormalDraws(unsigned seed) : gen(seed) {}
  double Uniform() { return (gen() + 0.5) / 4294967296.0; }
  double operator()() {
    const double u = Uniform(), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

struct Stage1Data {
  int n, c, nreg;
  std::vector<double> x, y, e, r, s;
  ColumnDesign X;
  std::unique_ptr<Matrix> A, Ainv, H, Ht, HAH, HAHinv, AinvH;
  std::unique_ptr<NorvoParameters> p;

  // The n row-major points of c inputs and their outputs, as given.
  Stage1Data(std::vector<double> points, std::vector<double> outputs, int c_, int nreg_)
      : n(static_cast<int>(outputs.size())), c(c_), nreg(nreg_), x(std::move(points)),
        y(std::move(outputs)) {
    SetUp();
  }
  // A Latin design of n points from seed, outputs f(x) plus noise times
  // standard normal draws (from seed + 1000); standardised (mean 0,
  // variance 1 with divisor n - 1) when asked, as an analysis run does.
  Stage1Data(int n_, int c_, int nreg_, const std::function<double(const double*)>& f,
             unsigned seed, double noise = 0.0, bool standardise = false)
      : n(n_), c(c_), nreg(nreg_), x(LatinPoints(n_, c_, seed)) {
    NormalDraws draw(seed + 1000);
    for (int i = 0; i < n; ++i) y.push_back(f(&x[i * c]) + (noise > 0.0 ? noise * draw() : 0.0));
    if (standardise) {
      double mean = 0, var = 0;
      for (double v : y) mean += v / n;
      for (double v : y) var += (v - mean) * (v - mean) / (n - 1);
      for (double& v : y) v = (v - mean) / std::sqrt(var);
    }
    SetUp();
  }
  Stage1Data(const Stage1Data&) = delete;
  Stage1Data& operator=(const Stage1Data&) = delete;

  void Fit(const HyperParams& hp, bool nugget) {
    p->Maximise(nullptr, X, *A, *Ainv, *H, *Ht, *HAH, *HAHinv, hp, n, c, y.data(), e.data(),
                r.data(), s.data(), nugget);
  }
  // The work record of the objectives; hp must outlive it.
  FitWork Work(const HyperParams& hp, bool nugget) {
    return MakeFitWork(
        X, {A.get(), Ainv.get(), H.get(), Ht.get(), HAH.get(), HAHinv.get(), AinvH.get()}, hp, n, c,
        {y.data(), e.data(), r.data(), s.data()}, nugget);
  }
  // The search point of the fit in p: ln r, and with the nugget ln tau_n and
  // ln tau (ObjectiveFn2's coordinates).
  std::vector<double> Reported(bool nugget) const {
    std::vector<double> z;
    for (int k = 0; k < c; ++k) z.push_back(std::log(p->roughness[k]));
    if (nugget) {
      z.push_back(std::log(p->nprecision));
      z.push_back(std::log(p->precision));
    }
    return z;
  }
  // The emulator's mean at a point w with the fitted parameters (after Fit,
  // which leaves A^-1 in Ainv).
  double Predict(const double* w) const {
    std::vector<double> mu(p->muparams.get(), p->muparams.get() + nreg);
    const std::vector<double> fit = Apply(ToDense(*H), mu);
    std::vector<double> res(n);
    for (int i = 0; i < n; ++i) res[i] = y[i] - fit[i];
    const std::vector<double> g = Apply(ToDense(*Ainv), res);
    double m = mu[0];
    for (int a = 1; a < nreg; ++a) m += mu[a] * w[a - 1];
    for (int j = 0; j < n; ++j) m += Gauss(w, &x[j * c], p->roughness.get(), c) * g[j];
    return m;
  }

 private:
  void SetUp() {
    X = ColumnDesign(x.data(), n, c);
    e.resize(n);
    r.resize(n);
    s.resize(nreg);
    A = NewMatrix(n, n);
    Ainv = NewMatrix(n, n);
    H = ToMatrix(Basis(x, n, c, nreg));
    Ht = NewMatrix(nreg, n);
    H->transpose(*Ht);
    HAH = NewMatrix(nreg, nreg);
    HAHinv = NewMatrix(nreg, nreg);
    AinvH = NewMatrix(n, nreg);
    // The start values of an analysis run.
    p = std::make_unique<NorvoParameters>(c, nreg, 1);
    p->precision = 1.0;
    p->nprecision = 1.0;
  }
};

}  // namespace yol::test

// fit-compare TRAIN TEST: the code-emulator fit (stage 1 of the maximisation,
// constant mean, no nugget, from the usual start) on the runs of TRAIN, then
// its predictive means at the points of TEST; the harness of
// bench/compare_fit.py.
//
// TRAIN holds one run per line: the c inputs (on [0, 1]) and the output, which
// the caller has already standardised; TEST holds points of c inputs. Prints
// "seconds S" (the fit alone, wall clock), "roughness r_1 ... r_c",
// "sigma2 S2" and "logpost L" (minus the objective at the fit), then one
// predictive mean per line of TEST.
#include "engine/fit/FitWorkSetUp.h"
#include "engine/fit/NorvoParameters.h"
#include "project/NorvoOptions.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, int* info, std::size_t);
}

namespace {

std::vector<std::vector<double>> ReadRows(const char* path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fit-compare TRAIN TEST\n");
    return 2;
  }
  const auto train = ReadRows(argv[1]);
  const auto test = ReadRows(argv[2]);
  if (train.empty() || train[0].size() < 2) {
    std::fprintf(stderr, "no runs in %s\n", argv[1]);
    return 1;
  }
  const int n = static_cast<int>(train.size());
  const int c = static_cast<int>(train[0].size()) - 1;
  std::vector<double> x(static_cast<size_t>(n) * c), y(n);
  for (int i = 0; i < n; ++i) {
    if (static_cast<int>(train[i].size()) != c + 1) {
      std::fprintf(stderr, "run %d has %zu values, not %d\n", i + 1, train[i].size(), c + 1);
      return 1;
    }
    for (int k = 0; k < c; ++k) x[static_cast<size_t>(i) * c + k] = train[i][k];
    y[i] = train[i][c];
  }
  const yol::ColumnDesign X(x.data(), n, c);

  yol::NorvoOptions::nreg = 1;
  bool failed = false;
  yol::Matrix A(n, n, failed), Ainv(n, n, failed), H(n, 1, failed), Ht(1, n, failed),
      HAH(1, 1, failed), HAHinv(1, 1, failed);
  if (failed) return 1;
  for (int i = 0; i < n; ++i) H.elements[i] = Ht.elements[i] = 1.0;
  yol::HyperParams hp(c);
  yol::NorvoParameters p(c, 1, 1);
  p.precision = 1.0;
  std::vector<double> e(n), r(n), s(1);

  const auto start = std::chrono::steady_clock::now();
  p.Maximise(nullptr, X, A, Ainv, H, Ht, HAH, HAHinv, hp, n, c, y.data(), e.data(), r.data(),
             s.data(), false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The objective at the fitted roughness, and the generalised-least-squares
  // predictor there: beta = 1'A^-1 y / 1'A^-1 1, mean(x) = beta + t(x)'A^-1 (y - beta).
  yol::Matrix AinvH(n, 1, failed);
  yol::FitWork w = yol::MakeFitWork(X, {&A, &Ainv, &H, &Ht, &HAH, &HAHinv, &AinvH}, hp, n, c,
                                    {y.data(), e.data(), r.data(), s.data()}, false);
  std::vector<double> logr(c);
  for (int k = 0; k < c; ++k) logr[k] = std::log(p.roughness[k]);
  const double logpost = -p.ObjectiveFn2(logr.data(), w);
  p.GenerateCorrMat(A, X, false);
  std::vector<double> rhs(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    rhs[i] = y[i];
    rhs[n + i] = 1.0;
  }
  int info = 0, two = 2;
  dposv_("L", &n, &two, A.elements.get(), &n, rhs.data(), &n, &info, 1);
  if (info != 0) {
    std::fprintf(stderr, "the fitted correlation matrix is not positive definite\n");
    return 1;
  }
  double ay = 0, a1 = 0;
  for (int i = 0; i < n; ++i) {
    ay += rhs[i];
    a1 += rhs[n + i];
  }
  const double beta = ay / a1;
  std::vector<double> weights(n);
  for (int i = 0; i < n; ++i) weights[i] = rhs[i] - beta * rhs[n + i];

  std::printf("seconds %.6f\nroughness", seconds);
  for (int k = 0; k < c; ++k) std::printf(" %.9g", p.roughness[k]);
  std::printf("\nsigma2 %.9g\nlogpost %.9g\n", 1.0 / p.precision, logpost);
  for (const auto& point : test) {
    if (static_cast<int>(point.size()) != c) {
      std::fprintf(stderr, "a test point has %zu values, not %d\n", point.size(), c);
      return 1;
    }
    double m = beta;
    for (int i = 0; i < n; ++i) {
      double d = 0;
      for (int k = 0; k < c; ++k) {
        const double diff = point[k] - x[static_cast<size_t>(i) * c + k];
        d += p.roughness[k] * diff * diff;
      }
      m += std::exp(-d) * weights[i];
    }
    std::printf("%.12g\n", m);
  }
  return 0;
}

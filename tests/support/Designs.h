// Random designs that the tests and the benchmarks share.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace yol::test {

// A Latin hypercube of n points in k coordinates on [0, 1], point i's
// coordinate l at i k + l: the cell midpoints, one shuffle of the n cells a
// coordinate, drawn from gen.
inline std::vector<double> LatinPoints(int n, int k, std::mt19937& gen) {
  std::vector<double> x(static_cast<size_t>(n) * k);
  std::vector<int> perm(n);
  for (int l = 0; l < k; ++l) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), gen);
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i) * k + l] = (perm[i] + 0.5) / n;
  }
  return x;
}

// The same from a fixed seed.
inline std::vector<double> LatinPoints(int n, int k, unsigned seed) {
  std::mt19937 gen(seed);
  return LatinPoints(n, k, gen);
}

}  // namespace yol::test

#include "engine/prediction/PivotedFactor.h"
#include "numerics/Matrix.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <vector>

namespace yol::test {
namespace {

using PivotedFactorTest = CoreTest;

// Gram matrices G G' of rank 1, 3 and full, the last with a tie of two equal
// variances and a row of zero variance: the pivot columns hold, to the bit,
// the columns of Matrix::chol_pivot's factor at its pivots, in its order and
// to its rank, and every other column of that factor is zero.
TEST_F(PivotedFactorTest, HoldsThePivotColumnsOfTheProgramsPivotedFactor) {
  const int n = 9;
  for (int k : {1, 3, n}) {
    std::vector<double> g(n * k);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < k; ++c) g[i * k + c] = std::sin(0.7 * i + 1.3 * c) + 0.2 * (i == c);
    // Rows 2 and 5 alike (equal variances), row 7 zero.
    for (int c = 0; c < k; ++c) {
      g[5 * k + c] = g[2 * k + c];
      g[7 * k + c] = 0;
    }
    bool failed = false;
    Matrix a(n, n, failed);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int c = 0; c < k; ++c) s += g[i * k + c] * g[j * k + c];
        a.elements[i * n + j] = s;
      }
    std::vector<double> L(n * n);
    std::vector<int> order(n);
    int rank = 0;
    a.chol_pivot(L.data(), order.data(), &rank, 1e-5, n);
    PivotedFactor f;
    f.Factor(a.elements.get(), n, 1e-5);
    ASSERT_EQ(f.rank, rank) << k;
    ASSERT_EQ(static_cast<int>(f.order.size()), rank);
    ASSERT_EQ(f.cols.size(), static_cast<size_t>(rank) * n);
    std::vector<char> pivot(n, 0);
    for (int c = 0; c < rank; ++c) {
      EXPECT_EQ(f.order[c], order[c]) << k << " " << c;
      pivot[order[c]] = 1;
      for (int j = 0; j < n; ++j)
        EXPECT_EQ(f.cols[c * n + j], L[j * n + order[c]]) << k << " " << c << " " << j;
    }
    for (int j = 0; j < n; ++j)
      for (int c = 0; c < n; ++c)
        if (!pivot[c]) {
          EXPECT_EQ(L[j * n + c], 0.0);
        }
  }
  // Nothing above the tolerance: rank 0 and no columns.
  bool failed = false;
  Matrix z(3, 3, failed);
  for (int i = 0; i < 9; ++i) z.elements[i] = 0;
  PivotedFactor f;
  f.Factor(z.elements.get(), 3, 1e-5);
  EXPECT_EQ(f.rank, 0);
  EXPECT_TRUE(f.cols.empty());
}

}  // namespace
}  // namespace yol::test

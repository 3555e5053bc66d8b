#include "design/Mmlh.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace yol::test {
namespace {

using LptauTest = CoreTest;

constexpr double kScale = 1073741824.0;  // 2^30

std::vector<double> Point(int n, int dim) {
  std::vector<double> x(dim, -1.0);
  EXPECT_TRUE(lptau(n, dim, x.data())) << "n " << n << " dim " << dim;
  return x;
}

// The point in its natural order: the exclusive-or of the direction numbers
// v_k over the set bits k of n, with v_k recovered from the cumulative table.
std::vector<double> NaturalOrderPoint(int n, int dim) {
  std::vector<double> x(dim);
  for (int j = 0; j < dim; ++j) {
    int acc = 0;
    for (int k = 0; k < 30; ++k) {
      if ((n >> k) & 1) acc ^= DIRECT[k][j] ^ (k > 0 ? DIRECT[k - 1][j] : 0);
    }
    x[j] = acc / kScale;
  }
  return x;
}

TEST_F(LptauTest, FirstPointsInUpToFiveDimensions) {
  // Dimensions 1 to 4 as published; dimension 5 from its polynomial
  // x^3 + x^2 + 1 with m = 1, 1, 5: v = 1/2, 1/4, 5/8.
  const std::vector<std::vector<double>> expected = {
      {0, 0, 0, 0, 0},
      {0.5, 0.5, 0.5, 0.5, 0.5},
      {0.25, 0.75, 0.25, 0.75, 0.25},
      {0.75, 0.25, 0.75, 0.25, 0.75},
      {0.125, 0.625, 0.875, 0.875, 0.625},
      {0.625, 0.125, 0.375, 0.375, 0.125},
  };
  for (int dim : {2, 4, 5}) {
    ResetProcessState();
    for (int n = 0; n < 6; ++n) {
      std::vector<double> want(expected[n].begin(), expected[n].begin() + dim);
      EXPECT_EQ(Point(n, dim), want) << "n " << n << " dim " << dim;
    }
  }
  // Point 8 is v_3, the first direction number beyond the initial values of
  // dimensions 1 to 5, worked by hand from each recurrence: m_4 = 1, 15, 11, 5, 3.
  EXPECT_EQ(Point(8, 5), (std::vector<double>{1 / 16.0, 15 / 16.0, 11 / 16.0, 5 / 16.0, 3 / 16.0}));
}

TEST_F(LptauTest, IncrementalAndFromScratchPathsBothGiveNaturalOrder) {
  const int count = 1024;
  // Consecutive indices: every point after the first takes the incremental path.
  for (int n = 0; n < count; ++n) {
    ASSERT_EQ(Point(n, 51), NaturalOrderPoint(n, 51)) << n;
    EXPECT_EQ(PRVNUM, n);
    EXPECT_EQ(PRVDIM, 51);
  }
  // Descending indices: every point is computed from scratch.
  for (int n = count - 1; n >= 0; --n) ASSERT_EQ(Point(n, 7), NaturalOrderPoint(n, 7)) << n;
  // A consecutive index in a higher dimension than the last point cannot reuse
  // the stale coordinates; a lower one can.
  for (int n = 0; n < 64; ++n) {
    const int dim = 1 + (n * 7) % 51;
    ASSERT_EQ(Point(n, dim), NaturalOrderPoint(n, dim)) << n << " " << dim;
  }
  // Large indices, including the last one allowed, both ways.
  for (int n : {536870912 + 12345, 1073741822, 1073741823}) {
    EXPECT_EQ(Point(n, 51), NaturalOrderPoint(n, 51)) << n;
  }
  ResetProcessState();
  EXPECT_EQ(Point(1073741823, 51), NaturalOrderPoint(1073741823, 51));
}

TEST_F(LptauTest, FirstPowerOfTwoPointsArePermutationsOfTheGridInEveryDimension) {
  for (int m = 0; m <= 12; ++m) {
    const int count = 1 << m;
    std::vector<std::vector<int>> seen(51);
    for (int n = 0; n < count; ++n) {
      std::vector<double> x = Point(n, 51);
      for (int j = 0; j < 51; ++j) {
        const double scaled = x[j] * count;
        ASSERT_EQ(scaled, static_cast<int>(scaled)) << "m " << m << " dim " << j + 1;
        seen[j].push_back(static_cast<int>(scaled));
      }
    }
    for (int j = 0; j < 51; ++j) {
      std::sort(seen[j].begin(), seen[j].end());
      for (int k = 0; k < count; ++k) ASSERT_EQ(seen[j][k], k) << "m " << m << " dim " << j + 1;
    }
  }
}

TEST_F(LptauTest, RefusesIndicesAndDimensionsOutsideTheLimits) {
  struct Case {
    int n, dim;
  };
  const Case refused[] = {{-1, 2}, {INT_MIN, 2}, {1073741824, 2}, {INT_MAX, 2},
                          {0, 0},  {5, -1},      {5, 52},         {0, INT_MAX}};
  Point(6, 3);  // a state that the refusals must leave as it is
  std::vector<int> mask(MASKV, MASKV + 51);
  for (const Case& c : refused) {
    recorder.Clear();
    std::vector<double> x(60, 42.0);
    EXPECT_FALSE(lptau(c.n, c.dim, x.data())) << c.n << " " << c.dim;
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error: LP-TAU call failed"});
    EXPECT_EQ(x, std::vector<double>(60, 42.0));
    EXPECT_EQ(PRVNUM, 6);
    EXPECT_EQ(PRVDIM, 3);
    EXPECT_EQ(std::vector<int>(MASKV, MASKV + 51), mask);
  }
  // The state still serves the next consecutive point.
  EXPECT_EQ(Point(7, 3), NaturalOrderPoint(7, 3));
  // The limits themselves are accepted.
  recorder.Clear();
  Point(1073741823, 51);
  Point(0, 1);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(LptauTest, ResetRestoresStartState) {
  Point(9, 4);
  ResetProcessState();
  EXPECT_EQ(PRVNUM, -2);
  EXPECT_EQ(PRVDIM, 0);
  EXPECT_EQ(std::vector<int>(MASKV, MASKV + 51), std::vector<int>(51, 0));
}

TEST_F(LptauTest, MinCriterionIsMinusSmallestOfTheFirstPairs) {
  // Three points in two inputs: pairs (0,1), (0,2), (1,2).
  int design[] = {0, 0, 3, 4, 1, 1};
  int dist[3] = {};
  EXPECT_EQ(min_criterion(design, 3, 2, 3, dist), -2);
  EXPECT_EQ(std::vector<int>(dist, dist + 3), (std::vector<int>{25, 2, 13}));
  EXPECT_EQ(min_criterion(design, 3, 2, 1, dist), -25);
}

}  // namespace
}  // namespace yol::test

/*
 * Tests FieldOutputData, which reads one column of field observations, and its reduction of
 * replicate observations to sufficient statistics. Read accepts at most 100 points, with or
 * without a header line; on a refusal it shows its messages and drops its values.
 * ReduceToSufficientStats merges each observation into the first distinct point whose field inputs
 * lie within 0.005 of its own in every coordinate. It shrinks the observations and the
 * FieldInputData to the distinct points and stores the replicate counts and the pooled sum of
 * squares about the means. Scale then rescales the values and that sum of squares together.
 */
#include "data/FieldOutputData.h"

#include "data/FieldInputData.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

#include <random>

namespace yol::test {
namespace {

class FieldOutputDataTest : public CoreTest {
 protected:
  int ReadText(const std::string& text) {
    // Each call rewrites obs.txt and reads it into data, replacing what it held.
    WriteText("obs.txt", text);
    return data.Read("obs.txt");
  }
  // Field inputs of a coordinates per point and one observation per point.
  void Load(const std::vector<double>& x, int a, const std::vector<double>& y) {
    // The project option is set to a before reading, so the input file has the width the reader
    // expects; each number is written with ShortestRoundTrip so that the values read back compare
    // equal to the doubles given.
    NorvoOptions::nfieldinputs = a;
    std::string xs, ys;
    for (size_t i = 0; i < y.size(); ++i) {
      for (int k = 0; k < a; ++k) xs += ShortestRoundTrip(x[i * a + k]) + " ";
      xs += "\n";
      ys += ShortestRoundTrip(y[i]) + "\n";
    }
    WriteText("fx.txt", xs);
    WriteText("fy.txt", ys);
    inputs = std::make_unique<FieldInputData>(a);
    // Both files must load every point, because a reduction refuses inputs and observations of
    // different sizes.
    ASSERT_EQ(inputs->Read("fx.txt"), static_cast<int>(y.size()));
    ASSERT_EQ(data.Read("fy.txt"), static_cast<int>(y.size()));
  }
  FieldOutputData data{1};
  std::unique_ptr<FieldInputData> inputs;
};

TEST_F(FieldOutputDataTest, ReadsOneColumnOfObservations) {
  EXPECT_EQ(data.Getnumpoints(), 0);
  EXPECT_EQ(data.GetSsquared(), 0);
  EXPECT_EQ(data.GetDim(), 1);
  EXPECT_EQ(ReadText("y\r\n1.5\r\n-2\r\n"), 2);
  EXPECT_EQ(data.Getnumpoints(), 2);
  EXPECT_EQ(data.GetPoint(1, 0), -2);
  EXPECT_EQ(
      Messages(recorder),
      (std::vector<std::string>{
          "log: line 1 of obs.txt, \"y\", is read as a header line: the points start at line 2",
          "log: opened obs.txt with 2 points, single output"}));
  EXPECT_EQ(ReadText("y\n" + Rows(100, "3")), 100);
  EXPECT_EQ(ReadText(Rows(100, "3")), 100);
  EXPECT_EQ(ReadText("1\n2 ignored\n"), 2);  // values beyond the column are ignored
}

TEST_F(FieldOutputDataTest, RefusedFilesGiveTheirMessagesAndKeepNothing) {
  // One message serves both a headed file of 101 rows and a headless one, because the limit is 100
  // points either way.
  const std::string tooMany =
      "box: ERROR: exceeded maximum field points. Should not exceed header line + 100 points (file "
      "obs.txt)";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty", "", {"box: ERROR: field output file has no points (file obs.txt)"}},
      // A header line alone: no points, however many names it holds.
      {"header only",
       "y\n",
       {"box: ERROR: field output file has no points: line 1 of obs.txt is a header line and no "
        "data row follows it"}},
      {"header of two names only",
       "y obs\n",
       {"box: ERROR: field output file has no points: line 1 of obs.txt is a header line and no "
        "data row follows it"}},
      {"102 lines", "y\n" + Rows(101, "1"), {tooMany}},
      // 101 observations are more than the field inputs can hold: refused as well
      {"101 observations", Rows(101, "1"), {tooMany}},
      // room for one name only
      {"two names",
       "y obs\n1\n",
       {"box: ERROR: exceeded maximum number of outputs in header line of field data file (file "
        "obs.txt)"}},
      {"two columns", "1 2\n3 4\n", {"box: ERROR: exceeded maximum number of field outputs"}},
      {"bad first row", "1 x\n", {"box: Invalid character in file obs.txt on line 1"}},
      {"no columns",
       "y\n\n1\n",
       {"log: line 1 of obs.txt, \"y\", is read as a header line: the points start at line 2",
        "box: ERROR: field output file has no columns"}},
      {"bad value",
       "1\n2\n1,5\n",
       {"box: Field outputs file not read: there is a non-float value on line 3 of obs.txt"}},
      {"empty row",
       "1\n\n2\n",
       {"box: Field outputs file not read: line 2 of obs.txt has 0 columns. Should be 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first loads two valid points, so the checks after the refusal show that the old
    // values were discarded.
    ASSERT_EQ(ReadText("4\n5\n"), 2);
    recorder.Clear();
    EXPECT_EQ(ReadText(c.text), 0);
    EXPECT_EQ(Messages(recorder), c.messages);
    EXPECT_EQ(data.Getnumpoints(), 0);
    EXPECT_FALSE(data.values);
  }
  recorder.Clear();
  EXPECT_EQ(data.Read("missing.txt"), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening field outputs file missing.txt in the folder " +
                                     scratch + ": No such file or directory"});
}

// One reduction scenario: x holds a coordinates per point, row-major, y holds one observation per
// point, and the expected fields list the distinct points in order of first appearance.
struct ReduceCase {
  const char* name;
  int a;                     // coordinates per point
  std::vector<double> x;     // field inputs
  std::vector<double> y;     // observations
  std::vector<int> nreps;    // expected counts of the distinct points
  std::vector<double> mean;  // expected means
  std::vector<double> kept;  // expected field inputs of the distinct points
  double ssquared;
};

TEST_F(FieldOutputDataTest, ReplicatesJoinTheFirstDistinctPointTheyMatch) {
  // In "one replicate pair", 0 and 0.003 lie within 0.005, so 2 and 4 pool to mean 3 with sum of
  // squares 1 + 1 = 2. In "interleaved", 0, 3 and 6 give mean 3 and 9 + 0 + 9 = 18, while 10 and
  // 20 give mean 15 and 25 + 25 = 50, for 68 in total.
  const ReduceCase cases[] = {
      {"one replicate pair", 1, {0, 0.003, 1}, {2, 4, 7}, {2, 1}, {3, 7}, {0, 1}, 2},
      // 0.008 matches 0.004 but not 0: a distinct point of its own
      {"chain", 1, {0, 0.004, 0.008}, {1, 3, 8}, {2, 1}, {2, 8}, {0, 0.008}, 2},
      // 0.003 matches both distinct points: it joins the first only
      {"between two", 1, {0, 0.006, 0.003}, {1, 5, 3}, {2, 1}, {2, 5}, {0, 0.006}, 2},
      {"tolerance is inclusive", 1, {0, 0.005}, {1, 2}, {2}, {1.5}, {0}, 0.5},
      {"just beyond", 1, {0, 0.0051}, {1, 2}, {1, 1}, {1, 2}, {0, 0.0051}, 0},
      {"all distinct", 1, {3, 1, 2}, {1, 2, 3}, {1, 1, 1}, {1, 2, 3}, {3, 1, 2}, 0},
      {"all one point", 1, {5, 5, 5, 5}, {1, 2, 3, 6}, {4}, {3}, {5}, 14},
      // every coordinate must match
      {"two inputs",
       2,
       {0, 0, 0.001, 0.5, 0.002, -0.004, 0.5, 0.5},
       {1, 2, 3, 4},
       {2, 1, 1},
       {2, 2, 4},
       {0, 0, 0.001, 0.5, 0.5, 0.5},
       2},
      {"interleaved",
       1,
       {1, 2, 1.001, 2.001, 1.002},
       {0, 10, 3, 20, 6},
       {3, 2},
       {3, 15},
       {1, 2},
       68},
      {"single point", 1, {4}, {9}, {1}, {9}, {4}, 0},
  };
  for (const ReduceCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOutputData obs(1);
    data.values.swap(obs.values);  // start from an unreduced object each time
    // Dropping nreps as well returns data to its unreduced state, because the counts exist only
    // after a reduction.
    data.nreps.reset();
    Load(c.x, c.a, c.y);
    // U is the number of distinct points: both the observations and the field inputs shrink to U,
    // while GetSumnreps still counts every original observation.
    const int U = data.ReduceToSufficientStats(inputs.get());
    ASSERT_EQ(U, static_cast<int>(c.nreps.size()));
    EXPECT_EQ(data.Getnumpoints(), U);
    EXPECT_EQ(inputs->GetN(), U);
    EXPECT_EQ(data.GetSumnreps(), static_cast<int>(c.y.size()));
    int total = 0;
    for (int u = 0; u < U; ++u) {
      EXPECT_EQ(data.GetNreps(u), c.nreps[u]) << u;
      EXPECT_DOUBLE_EQ(data.GetPoint(u, 0), c.mean[u]) << u;
      for (int k = 0; k < c.a; ++k) EXPECT_EQ(inputs->points[u * c.a + k], c.kept[u * c.a + k]);
      total += data.GetNreps(u);
    }
    EXPECT_EQ(total, data.GetSumnreps());
    EXPECT_NEAR(data.GetSsquared(), c.ssquared, 1e-12);
    EXPECT_TRUE(recorder.Boxes().empty());
  }
}

// Clusters far apart (centres at least 0.1 apart) with replicates within
// 0.002 of their centre: the distinct points are the clusters in order of
// first appearance, counted directly.
TEST_F(FieldOutputDataTest, RandomClustersAgainstADirectCount) {
  // A fixed seed makes every trial repeatable.
  std::mt19937 gen(11);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // The trial number sets a from 1 to 3 and the cluster count from 1 to 7; the generator picks 1
    // to 100 points.
    const int a = 1 + trial % 3, clusters = 1 + trial % 7, n = 1 + static_cast<int>(gen() % 100);
    std::uniform_int_distribution<int> pick(0, clusters - 1);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002), obs(-10, 10);
    std::vector<double> x, y;
    std::vector<int> cluster(n);
    for (int i = 0; i < n; ++i) {
      cluster[i] = pick(gen);
      // Coordinate k is cluster * 0.1 + k plus jitter of at most 0.002. Two replicates therefore
      // differ by at most 0.004, inside the tolerance, while different clusters differ by at least
      // 0.1 - 0.004 in every coordinate.
      for (int k = 0; k < a; ++k) x.push_back(cluster[i] * 0.1 + k + jitter(gen));
      y.push_back(obs(gen));
    }
    // direct count: order of first appearance, counts, sums
    std::vector<int> order;
    std::vector<int> count(clusters, 0);
    std::vector<double> sum(clusters, 0);
    for (int i = 0; i < n; ++i) {
      // The post-increment tests the count before this point, so a cluster is appended to order
      // only on its first appearance, which matches the order of the distinct points.
      if (count[cluster[i]]++ == 0) order.push_back(cluster[i]);
      sum[cluster[i]] += y[i];
    }
    double ss = 0;
    for (int i = 0; i < n; ++i) {
      // ss is the pooled sum of squares of each observation about its own cluster's mean.
      const double d = y[i] - sum[cluster[i]] / count[cluster[i]];
      ss += d * d;
    }

    FieldOutputData fresh(1);
    data.values.swap(fresh.values);
    data.nreps.reset();
    Load(x, a, y);
    const int U = data.ReduceToSufficientStats(inputs.get());
    ASSERT_EQ(U, static_cast<int>(order.size()));
    EXPECT_EQ(data.GetSumnreps(), n);
    for (int u = 0; u < U; ++u) {
      EXPECT_EQ(data.GetNreps(u), count[order[u]]);
      EXPECT_NEAR(data.GetPoint(u, 0), sum[order[u]] / count[order[u]], 1e-12);
    }
    EXPECT_NEAR(data.GetSsquared(), ss, 1e-9);
  }
}

TEST_F(FieldOutputDataTest, CountsExistOnlyAfterTheReduction) {
  Load({0, 0.001, 2}, 1, {1, 2, 3});
  // Before a reduction no counts exist, so any index is refused with a box and returns 0.
  EXPECT_EQ(data.GetNreps(0), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{
                "Error: requested non-existent element in FieldOutputData::GetNreps()"});
  ASSERT_EQ(data.ReduceToSufficientStats(inputs.get()), 2);
  recorder.Clear();
  // After the reduction, indices outside 0 to U - 1 return 0, and each one shows a box.
  EXPECT_EQ(data.GetNreps(2), 0);  // beyond the distinct points
  EXPECT_EQ(data.GetNreps(-1), 0);
  EXPECT_EQ(recorder.Count("box"), 2);
  // a second reduction changes nothing
  EXPECT_EQ(data.ReduceToSufficientStats(inputs.get()), 2);
  EXPECT_EQ(data.GetNreps(0), 2);
  EXPECT_EQ(data.GetSumnreps(), 3);
  // Points 0 and 0.001 pool observations 1 and 2 into mean 1.5 with sum of squares 0.25 + 0.25 =
  // 0.5, while point 2 stays alone.
  EXPECT_DOUBLE_EQ(data.GetSsquared(), 0.5);
}

TEST_F(FieldOutputDataTest, InputsOfAnotherSizeAreNotReduced) {
  Load({0, 0.001, 2}, 1, {1, 2, 3});
  inputs->SetN(2);
  // With 2 inputs against 3 observations the reduction returns 0 and leaves the observations
  // uncounted and unshrunk; a null inputs pointer is refused as well.
  EXPECT_EQ(data.ReduceToSufficientStats(inputs.get()), 0);
  EXPECT_EQ(data.Getnumpoints(), 3);
  EXPECT_FALSE(data.nreps);
  EXPECT_EQ(data.ReduceToSufficientStats(nullptr), 0);
}

TEST_F(FieldOutputDataTest, ScaleAndBoundsOfGetPoint) {
  ASSERT_EQ(ReadText("3\n7\n-1\n"), 3);
  // Scale(0, 1, 2) maps each value v of column 0 to (v - 1) / 2, so 3 becomes 1, 7 becomes 3 and
  // -1 stays -1; the call returns 1.
  EXPECT_EQ(data.Scale(0, 1, 2), 1);
  EXPECT_EQ(data.GetPoint(0, 0), 1);
  EXPECT_EQ(data.GetPoint(1, 0), 3);
  EXPECT_EQ(data.GetPoint(2, 0), -1);
  // A row or column outside the data makes GetPoint return 0 without showing a box.
  EXPECT_EQ(data.GetPoint(3, 0), 0);
  EXPECT_EQ(data.GetPoint(0, 1), 0);
  EXPECT_EQ(data.GetPoint(-1, 0), 0);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(FieldOutputDataTest, ScaleTakesTheReplicateSumOfSquaresAlong) {
  // Observations 2, 4 at one point and 7 at another: means 3 and 7, sum of
  // squares 2; scaled by (v - 1) / 2 the means are 1 and 3 and the
  // observations 0.5, 1.5, so the sum of squares is 2 / 4.
  Load({0, 0.003, 1}, 1, {2, 4, 7});
  ASSERT_EQ(data.ReduceToSufficientStats(inputs.get()), 2);
  EXPECT_EQ(data.Scale(0, 1, 2), 1);
  EXPECT_EQ(data.GetPoint(0, 0), 1);
  EXPECT_EQ(data.GetPoint(1, 0), 3);
  EXPECT_DOUBLE_EQ(data.GetSsquared(), 0.5);
}

}  // namespace
}  // namespace yol::test

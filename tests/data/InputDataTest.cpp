/*
 * Checks the joint input table that InputData builds from a code design and field points. In that
 * table the field rows take the calibration values in their leading columns, and distances holds
 * the squared difference for each pair of points in each column. The fixture fills both designs
 * with seeded uniform values, and Scratch rebuilds the expected table for a given theta.
 * ExpectTable then compares every entry after construction, Update and UndoUpdate. The cases are a
 * worked example, refused column indices, a random accept-or-reject chain and a design with no
 * field points.
 */
#include "data/InputData.h"

#include "data/CodeInputData.h"
#include "data/FieldInputData.h"
#include "tests/support/CoreTest.h"

#include <random>

namespace yol::test {
namespace {

class InputDataTest : public CoreTest {
 protected:
  // A code design of n points of d inputs and nf field points of fd inputs.
  void Make(int n, int d, int nf, int fd, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    code = std::make_unique<CodeInputData>(n, d);
    for (int i = 0; i < n * d; ++i) code->points[i] = u(gen);
    // FieldInputData is built from its width alone, so the fixture allocates its points and sets N
    // here.
    field = std::make_unique<FieldInputData>(fd);
    field->points = NewDoubles(nf * fd, "test");
    field->N = nf;
    for (int i = 0; i < nf * fd; ++i) field->points[i] = u(gen);
  }
  // The table rebuilt from scratch with theta in the field points'
  // calibration columns.
  std::vector<double> Scratch(const std::vector<double>& theta) const {
    // The joint table has N = n + nf rows: the code points first, then the field points.
    const int n = code->N, nf = field->N, d = code->dim, fd = field->dim, N = n + nf;
    std::vector<double> p(N * d);
    for (int i = 0; i < n * d; ++i) p[i] = code->points[i];
    // For example, with d = 3 and fd = 1, columns 0 and 1 of each field row take theta[0] and
    // theta[1], and column 2 takes field->points[f].
    for (int f = 0; f < nf; ++f)
      for (int k = 0; k < d; ++k)
        p[(n + f) * d + k] = k < d - fd ? theta[k] : field->points[f * fd + k - (d - fd)];
    // Entry (i, j, k) sits at (i * N + j) * d + k, and both orders of each pair are stored.
    std::vector<double> t(N * N * d);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < d; ++k) {
          double diff = p[i * d + k] - p[j * d + k];
          // field points share theta: their calibration entries are 0
          if (i >= n && j >= n && k < d - fd) diff = 0;
          t[(i * N + j) * d + k] = diff * diff;
        }
    return t;
  }
  void ExpectTable(const InputData& joint, const std::vector<double>& theta) {
    const std::vector<double> t = Scratch(theta);
    // ASSERT stops at the first mismatch, and the failing index is streamed with it.
    for (size_t e = 0; e < t.size(); ++e) ASSERT_DOUBLE_EQ(joint.distances[e], t[e]) << e;
  }
  std::unique_ptr<CodeInputData> code;
  std::unique_ptr<FieldInputData> field;
};

TEST_F(InputDataTest, UpdateAndUndoOnTheSmallExample) {
  Make(2, 2, 1, 1, 0);
  const double c[] = {0.2, 0.5, 0.6, 0.1};
  std::copy(c, c + 4, code->points.get());
  field->points[0] = 0.3;
  InputData joint(*code, *field);
  EXPECT_EQ(joint.ncode, 2);
  EXPECT_EQ(joint.nfield, 1);
  EXPECT_EQ(joint.N, 3);
  EXPECT_EQ(joint.dim, 2);
  // The field row starts with 0 in its calibration column, followed by its field input 0.3.
  const double p[] = {0.2, 0.5, 0.6, 0.1, 0, 0.3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(joint.points[i], p[i]);
  auto entry = [&](int i, int j, int k) { return joint.distances[(i * 3 + j) * 2 + k]; };
  // (0.2 - 0)^2 = 0.04 and (0.6 - 0)^2 = 0.36.
  EXPECT_DOUBLE_EQ(entry(0, 2, 0), 0.04);
  EXPECT_DOUBLE_EQ(entry(1, 2, 0), 0.36);
  // Setting calibration column 0 to 0.5 gives (0.2 - 0.5)^2 = 0.09 and (0.6 - 0.5)^2 = 0.01, and
  // both (i, j) and (j, i) change.
  joint.Update(0, 0.5);
  EXPECT_EQ(joint.lastindex, 0);
  EXPECT_DOUBLE_EQ(entry(0, 2, 0), 0.09);
  EXPECT_DOUBLE_EQ(entry(2, 0, 0), 0.09);
  EXPECT_DOUBLE_EQ(entry(1, 2, 0), 0.01);
  EXPECT_DOUBLE_EQ(entry(2, 1, 0), 0.01);
  EXPECT_DOUBLE_EQ(entry(0, 2, 1), 0.04);  // field column untouched
  EXPECT_EQ(joint.points[4], 0);           // points untouched
  EXPECT_EQ(joint.UndoUpdate(), 1);
  EXPECT_DOUBLE_EQ(entry(0, 2, 0), 0.04);
  EXPECT_DOUBLE_EQ(entry(2, 0, 0), 0.04);
  EXPECT_DOUBLE_EQ(entry(1, 2, 0), 0.36);
  EXPECT_DOUBLE_EQ(entry(2, 1, 0), 0.36);
}

TEST_F(InputDataTest, ConstructorBuildsTheFullTable) {
  Make(6, 4, 3, 2, 1);
  InputData joint(*code, *field);
  // The constructor starts the d - fd = 2 calibration columns at zero.
  ExpectTable(joint, {0, 0});
}

TEST_F(InputDataTest, UndoBeforeAnyUpdateChangesNothing) {
  Make(4, 3, 2, 1, 2);
  InputData joint(*code, *field);
  EXPECT_EQ(joint.lastindex, -1);
  EXPECT_EQ(joint.UndoUpdate(), 1);
  ExpectTable(joint, {0, 0});
}

TEST_F(InputDataTest, OnlyCalibrationColumnsAreUpdated) {
  Make(4, 3, 2, 1, 3);
  InputData joint(*code, *field);
  // With d = 3 and fd = 1 only columns 0 and 1 are calibration, so these three calls change
  // nothing and lastindex stays -1.
  joint.Update(2, 0.7);  // a field input column
  joint.Update(-1, 0.7);
  joint.Update(3, 0.7);
  EXPECT_EQ(joint.lastindex, -1);
  ExpectTable(joint, {0, 0});
}

// A chain of proposals, each accepted or rejected, against the table rebuilt
// from scratch for the current theta after every step.
TEST_F(InputDataTest, ChainOfUpdatesMatchesATableRebuiltFromScratch) {
  Make(9, 4, 5, 2, 4);
  InputData joint(*code, *field);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> theta = {0, 0};
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // Only the calibration indices 0 and 1 are proposed.
    const int index = static_cast<int>(gen() % 2);
    const double x = u(gen);
    joint.Update(index, x);
    std::vector<double> proposed = theta;
    proposed[index] = x;
    ExpectTable(joint, proposed);
    // Each proposal is kept with probability one half, and each undo follows exactly one Update.
    if (u(gen) < 0.5) {
      theta = proposed;  // accepted
    } else {
      joint.UndoUpdate();  // rejected
      ExpectTable(joint, theta);
    }
  }
}

TEST_F(InputDataTest, DesignWithoutFieldPoints) {
  // With nf = 0 there are no field rows, so the table holds code pairs only and Update has nothing
  // in the table to change.
  Make(3, 2, 0, 1, 6);
  InputData joint(*code, *field);
  EXPECT_EQ(joint.N, 3);
  joint.Update(0, 0.5);
  EXPECT_EQ(joint.UndoUpdate(), 1);
  ExpectTable(joint, {0});
}

}  // namespace
}  // namespace yol::test

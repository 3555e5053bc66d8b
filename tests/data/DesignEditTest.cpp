#include "data/DesignEdit.h"

#include "data/CodeInputData.h"
#include "tests/support/CoreTest.h"

#include <cmath>

namespace yol::test {
namespace {

class DesignEditTest : public CoreTest {
 protected:
  // A design of the given columns (all of one length), recorded ranges as given.
  void Make(const std::vector<std::vector<double>>& columns, const std::vector<double>& lo,
            const std::vector<double>& hi) {
    const int dim = static_cast<int>(columns.size());
    const int n = static_cast<int>(columns[0].size());
    data = std::make_unique<CodeInputData>(n, dim);
    for (int k = 0; k < dim; ++k) {
      data->min[k] = lo[k];
      data->max[k] = hi[k];
      for (int i = 0; i < n; ++i) data->points[i * dim + k] = columns[k][i];
    }
  }
  std::vector<double> Column(int k) const {
    std::vector<double> out;
    for (int i = 0; i < data->N; ++i) out.push_back(data->points[i * data->dim + k]);
    return out;
  }
  std::unique_ptr<CodeInputData> data;
};

// --- rescaling maps from the column's current smallest and largest value

TEST_F(DesignEditTest, RescaleMapsTheColumnRangeOntoTarget) {
  Make({{2, 3, 4}, {7, 8, 9}}, {2, 7}, {4, 9});
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, 0, 1));
  EXPECT_EQ(Column(0), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(data->min[0], 0);
  EXPECT_EQ(data->max[0], 1);
  EXPECT_EQ(Column(1), (std::vector<double>{7, 8, 9}));  // other column untouched
  EXPECT_EQ(data->min[1], 7);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(DesignEditTest, RescaleAfterAnEditUsesTheValuesNotTheRecordedRange) {
  // A cell of a column recorded as [0, 1] edited to 10, then rescaled onto [0, 2].
  Make({{0, 10, 1}}, {0}, {1});
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, 0, 2));
  EXPECT_EQ(Column(0), (std::vector<double>{0, 2, 0.2}));
  EXPECT_EQ(data->min[0], 0);
  EXPECT_EQ(data->max[0], 2);
  // Edits that move both ends: recorded [0, 1], values now in [-4, 6].
  Make({{-4, 1, 6}}, {0}, {1});
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, 0, 1));
  EXPECT_EQ(Column(0), (std::vector<double>{0, 0.5, 1}));
}

TEST_F(DesignEditTest, WhetherAColumnIsConstantGoesByItsValues) {
  // Recorded as [0, 1] but edited to one value: only a single target value fits.
  Make({{3, 3}}, {0}, {1});
  EXPECT_FALSE(RescaleDesignColumn(*data, 0, 0, 1));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Cannot rescale a constant column"});
  EXPECT_EQ(Column(0), (std::vector<double>{3, 3}));
  // Recorded as constant but edited apart: an ordinary rescale.
  recorder.Clear();
  Make({{5, 7}}, {5}, {5});
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, 10, 20));
  EXPECT_EQ(Column(0), (std::vector<double>{10, 20}));
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(DesignEditTest, RescaleAgreesWithTheDirectFormula) {
  Make({{-1.5, 0.25, 3.75, 2}}, {-1.5}, {3.75});
  const double a = -10, b = 0.3;
  const std::vector<double> before = Column(0);
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, a, b));
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(Column(0)[i], a + (before[i] + 1.5) / 5.25 * (b - a), 1e-14) << i;
}

TEST_F(DesignEditTest, ConstantColumn) {
  // Onto a range of non-zero width: refused with a box, nothing changes.
  Make({{5, 5}}, {5}, {5});
  EXPECT_FALSE(RescaleDesignColumn(*data, 0, 0, 1));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Cannot rescale a constant column"});
  EXPECT_EQ(Column(0), (std::vector<double>{5, 5}));
  EXPECT_EQ(data->min[0], 5);
  EXPECT_EQ(data->max[0], 5);
  // Onto a single value: every value becomes it.
  recorder.Clear();
  EXPECT_TRUE(RescaleDesignColumn(*data, 0, 2, 2));
  EXPECT_EQ(Column(0), (std::vector<double>{2, 2}));
  EXPECT_EQ(data->min[0], 2);
  EXPECT_EQ(data->max[0], 2);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(DesignEditTest, EqualTargetBoundsMakeAColumnConstant) {
  Make({{1, 2, 3}}, {1}, {3});
  ASSERT_TRUE(RescaleDesignColumn(*data, 0, 5, 5));
  EXPECT_EQ(Column(0), (std::vector<double>{5, 5, 5}));
}

TEST_F(DesignEditTest, ColumnOutsideTheDesignChangesNothing) {
  Make({{1, 2}}, {1}, {2});
  for (int col : {-1, 1}) {
    EXPECT_FALSE(RescaleDesignColumn(*data, col, 0, 1)) << col;
    EXPECT_FALSE(IntegerDesignColumn(*data, col)) << col;
  }
  CodeInputData empty;
  EXPECT_FALSE(RescaleDesignColumn(empty, 0, 0, 1));
  EXPECT_FALSE(IntegerDesignColumn(empty, 0));
  EXPECT_EQ(Column(0), (std::vector<double>{1, 2}));
  EXPECT_TRUE(recorder.Boxes().empty());
}

// --- rounding: halves round up, the recorded range too

TEST_F(DesignEditTest, IntegerRoundsHalvesUp) {
  Make({{2.5, -2.5, 0.49, -0.51, 7}}, {-2.5}, {2.5});
  ASSERT_TRUE(IntegerDesignColumn(*data, 0));
  EXPECT_EQ(Column(0), (std::vector<double>{3, -2, 0, -1, 7}));
  EXPECT_EQ(data->min[0], -2);
  EXPECT_EQ(data->max[0], 3);
}

// --- cell texts and typed numbers

TEST_F(DesignEditTest, CellTextHasTheDigitsOfTheValue) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},
               {3, "3"},
               {1234567, "1234567"},
               {-1e-7, "-1e-07"},
               {17.661217, "17.661217"},
               {13.6842105, "13.6842105"},
               {0.1 + 0.2, "0.30000000000000004"},
               {20, "20"},
               {-250, "-250"},
               {0.001, "0.001"},
               {2000000, "2000000"},
               {-3e14, "-300000000000000"},
               {1e20, "1e+20"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DesignCellText(c.value), c.text) << c.value;
    // The text reads back to the value itself.
    double back = 0;
    ASSERT_TRUE(ParseEditedValue(DesignCellText(c.value), &back));
    EXPECT_EQ(back, c.value);
  }
}

TEST_F(DesignEditTest, EditedValueMustBeWhollyAFiniteNumber) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},  {"-2e3", true, -2000}, {".25", true, 0.25}, {"1.5x", false, 0},
      {"", false, 0},      {"abc", false, 0},     {"inf", false, 0},   {"nan", false, 0},
      {"1e999", false, 0}, {"0x10", false, 0},    {"1,5", false, 0},   {" 1", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(ParseEditedValue(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(DesignEditTest, RangesParseAndOrder) {
  std::vector<double> lo, hi;
  // Rescale accepts equal bounds, generation wants the maximum strictly above.
  EXPECT_TRUE(ParseRanges({{"5", "5"}}, false, &lo, &hi));
  EXPECT_EQ(lo, std::vector<double>{5});
  EXPECT_EQ(hi, std::vector<double>{5});
  EXPECT_FALSE(ParseRanges({{"1", "1"}}, true, &lo, &hi));
  EXPECT_TRUE(ParseRanges({{"0", "1"}, {"-2", "3.5"}}, true, &lo, &hi));
  EXPECT_EQ(lo, (std::vector<double>{0, -2}));
  EXPECT_EQ(hi, (std::vector<double>{1, 3.5}));
  // One bad row spoils all.
  const std::vector<std::vector<RangeTexts>> bad = {
      {{"0", ""}}, {{"", "1"}}, {{"0", "1"}, {"2", "1"}}, {{"a", "1"}}, {{"0", "1"}, {"0", "x"}}};
  for (bool strict : {false, true})
    for (const auto& rows : bad) EXPECT_FALSE(ParseRanges(rows, strict, &lo, &hi));
  EXPECT_TRUE(ParseRanges({}, true, &lo, &hi));
}

}  // namespace
}  // namespace yol::test

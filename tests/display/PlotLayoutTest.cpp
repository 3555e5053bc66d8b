#include "display/MainPlotBox.h"
#include "display/PlotLayout.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using PlotLayoutTest = CoreTest;

TEST(PlotGrid, ColumnsAreTheFloorOfTheRootRowsWhatIsLeft) {
  struct Case {
    int m, ncols, nrows;
  } cases[] = {{1, 1, 1}, {2, 1, 2},  {3, 1, 3},  {4, 2, 2}, {5, 2, 3},
               {9, 3, 3}, {10, 3, 4}, {30, 5, 6}, {0, 0, 0}, {-2, 0, 0}};
  for (const Case& c : cases) {
    const PlotGrid grid = PlotGridFor(c.m);
    EXPECT_EQ(grid.ncols, c.ncols) << "m = " << c.m;
    EXPECT_EQ(grid.nrows, c.nrows) << "m = " << c.m;
    if (c.m > 0) {
      EXPECT_GE(grid.ncols * grid.nrows, c.m);        // every plotted input has a cell
      EXPECT_LT(grid.ncols * (grid.nrows - 1), c.m);  // and no row is wasted
    }
  }
}

TEST(PlotPosition, KnownInputsAreSkippedInStepWithTheList) {
  const std::vector<int> known = {1, 4};
  auto entry = [&](int k) { return known[k]; };
  // Inputs 0, 2, 3 and 5 take positions 0 to 3.
  const int expected[][2] = {{0, 0}, {2, 1}, {3, 2}, {5, 3}};
  for (const auto& e : expected) EXPECT_EQ(PlotPosition(e[0], 2, entry), e[1]) << e[0];
  // Without a list each input keeps its number.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PlotPosition(i, 0, entry), i);
}

TEST(PlotPosition, EachKnownEntryIsReadOnce) {
  int reads = 0;
  const std::vector<int> known = {0, 2, 3};
  EXPECT_EQ(PlotPosition(10, 3,
                         [&](int k) {
                           ++reads;
                           return known[k];
                         }),
            7);
  EXPECT_EQ(reads, 3);
}

TEST_F(PlotLayoutTest, ChoiceThreeWithInputsOneAndFourKnown) {
  NorvoOptions::inputuncertchoice = NorvoOptions::kKnownNormal;
  NorvoOptions::_nknown = 2;
  NorvoOptions::_knowninputs[0] = 1;
  NorvoOptions::_knowninputs[1] = 4;
  const PlotGrid grid = PlotGridFor(6 - NorvoOptions::_nknown);
  EXPECT_EQ(grid.ncols, 2);
  EXPECT_EQ(grid.nrows, 2);
  EXPECT_EQ(PlotPosition(3), 2);
  // Window 404 x 304: cells of 200 x 150; input 3 goes to column 1, row 0.
  const PlotRect r = PlotFrame(PlotPosition(3), grid, 404, 304);
  EXPECT_EQ(r.x, 227);
  EXPECT_EQ(r.y, 27);
  EXPECT_EQ(r.w, 150);
  EXPECT_EQ(r.h, 100);
  const PlotRect last = PlotFrame(PlotPosition(5), grid, 404, 304);
  EXPECT_EQ(last.x, 227);
  EXPECT_EQ(last.y, 177);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PlotLayoutTest, NoKnownListGivesEachInputItsOwnPosition) {
  for (int choice : {0, 1}) {
    NorvoOptions::inputuncertchoice = choice;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PlotPosition(i), i);
  }
}

TEST_F(PlotLayoutTest, StaleKnownListUnderAllUnknownChoiceStillFitsTheGrid) {
  // A project file may keep a known list with choice 0 or 1; the run then
  // plots the inputs not in the list, and the grid has n - _nknown cells.
  NorvoOptions::inputuncertchoice = NorvoOptions::kAllNormal;
  NorvoOptions::_nknown = 2;
  NorvoOptions::_knowninputs[0] = 0;
  NorvoOptions::_knowninputs[1] = 3;
  const PlotGrid grid = PlotGridFor(6 - 2);
  for (int i : {1, 2, 4, 5}) {
    const PlotRect r = PlotFrame(PlotPosition(i), grid, 404, 304);
    EXPECT_LT(r.x + r.w, 404) << "input " << i;
    EXPECT_LT(r.y + r.h, 304) << "input " << i;
  }
  EXPECT_EQ(PlotPosition(5), 3);
}

TEST_F(PlotLayoutTest, UnreadableKnownEntryLogsAndCountsAsInputZero) {
  NorvoOptions::inputuncertchoice = NorvoOptions::kKnownUniform;
  NorvoOptions::_nknown = 31;  // one entry beyond the 30 slots
  for (int k = 0; k < kMaxInputs; ++k) NorvoOptions::_knowninputs[k] = k;
  // Inputs 0..29 are known; entry 30 reads as 0 and matches nothing later.
  EXPECT_EQ(PlotPosition(35), 5);
  EXPECT_TRUE(recorder.Has("log", "ERROR: tried to get illegal knowninputs item"));
}

TEST(PlotFrame, CellsFillColumnByColumnWithTheirMargins) {
  const PlotGrid grid{3, 2};  // 3 rows, 2 columns
  // Window 304 x 454: cells of 150 x 150.
  const int expected[][3] = {{0, 27, 27},  {1, 27, 177},  {2, 27, 327},
                             {3, 177, 27}, {4, 177, 177}, {5, 177, 327}};
  for (const auto& e : expected) {
    const PlotRect r = PlotFrame(e[0], grid, 304, 454);
    EXPECT_EQ(r.x, e[1]) << "position " << e[0];
    EXPECT_EQ(r.y, e[2]) << "position " << e[0];
    EXPECT_EQ(r.w, 100);
    EXPECT_EQ(r.h, 100);
  }
  // The cell width is truncated: (403 - 4) / 2 = 199.
  EXPECT_EQ(PlotFrame(3, grid, 403, 454).x, 199 + 27);
}

TEST(PlotFrame, MarginsForTheAxisTextsKeepEveryTextInItsCell) {
  const PlotMargins m = PlotMarginsFor(15, 9);
  // Left and below: tick texts and title with their gaps and the cell edge.
  EXPECT_EQ(m.left, kTickGap + 9 + kTitleGap + 15 + kCellEdge);
  EXPECT_EQ(m.bottom, m.left);
  const PlotGrid grid{2, 1};
  const PlotRect last = PlotFrame(1, grid, 304, 404, m);
  // The bottom frame's x title ends within the window.
  EXPECT_LE(last.y + last.h + kTickGap + 9 + kTitleGap + 15, 404);
  EXPECT_EQ(last.x, m.left);
  EXPECT_EQ(last.w, 300 - m.left - m.right);
}

TEST(TickDigits, FewestDigitsThatShowEveryValueToTheTolerance) {
  struct Case {
    std::vector<double> values;
    double tolerance;
    std::vector<std::string> texts;
  } cases[] = {
      // Ranges like those the plots get: the ends read as the data's range does.
      {{123.456, 126.663, 129.87}, 6.414 / 200, {"123.46", "126.66", "129.87"}},
      {{0.0123, 0.25605, 0.4998, 0.74355, 0.9873},
       0.975 / 400,
       {"0.0123", "0.256", "0.5", "0.744", "0.987"}},
      {{0, 0.25, 0.5, 0.75, 1}, 1.0 / 200, {"0", "0.25", "0.5", "0.75", "1"}},
      {{-2, 0, 2}, 4.0 / 200, {"-2", "0", "2"}},
      // A narrow range far from zero needs many digits.
      {{1000.001, 1000.0015, 1000.002}, 0.001 / 400, {"1000.001", "1000.0015", "1000.002"}},
      // No usable tolerance: six digits.
      {{1.0 / 3}, 0.0, {"0.333333"}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.values.size());
    const int digits = TickDigits(c.values.data(), n, c.tolerance);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(TickText(c.values[i], digits), c.texts[i]) << c.values[i];
      // Independently: the text reads back within the tolerance (or six digits).
      if (c.tolerance > 0) {
        EXPECT_LE(std::fabs(std::strtod(c.texts[i].c_str(), nullptr) - c.values[i]), c.tolerance);
      }
    }
  }
  const double odd[] = {std::nan(""), 1.5};
  EXPECT_EQ(TickDigits(odd, 2, 0.01), 2);
}

TEST(MainPlotBox, RangeEndsMapToTheFrameEdges) {
  const MainPlotBox box(27, 27, 101, 51, 0.0, 1.0, -2.0, 2.0, "x", "y", 5, 3);
  struct Case {
    double X, Y;
    int px, py;
  } cases[] = {
      {0.0, -2.0, 27, 78},   // xmin, ymin: left, bottom
      {1.0, 2.0, 128, 27},   // xmax, ymax: right, top
      {0.5, 0.0, 78, 53},    // 77.5 and 52.5: halves away from zero
      {0.25, 1.0, 52, 40},   // 52.25 and 39.75
      {-0.5, 0.0, -24, 53},  // -23.5 rounds to -24
  };
  for (const Case& c : cases) {
    const wxPoint p = box.ToPixel(wxRealPoint(c.X, c.Y));
    EXPECT_EQ(p.x, c.px) << c.X;
    EXPECT_EQ(p.y, c.py) << c.Y;
  }
}

TEST(MainPlotBox, TickValuesAndPixels) {
  const MainPlotBox box(27, 27, 101, 51, 0.0, 1.0, -2.0, 2.0, "x", "y", 5, 3);
  const double xv[] = {0, 0.25, 0.5, 0.75, 1};
  const int xp[] = {27, 52, 77, 102, 128};
  const char* xt[] = {"0", "0.25", "0.5", "0.75", "1"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(box.xtickval[i], xv[i]);
    EXPECT_EQ(box.xtickpix[i], xp[i]);
    EXPECT_EQ(TickText(box.xtickval[i], TickDigits(box.xtickval.get(), 5, 0.5 / box.xscale)),
              xt[i]);
  }
  // y: bottom, middle, top.
  const int yp[] = {78, 52, 27};
  const char* yt[] = {"-2", "0", "2"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(box.ytickpix[i], yp[i]);
    EXPECT_EQ(TickText(box.ytickval[i], TickDigits(box.ytickval.get(), 3, 0.5 / -box.yscale)),
              yt[i]);
  }
}

TEST(MainPlotBox, TickLeftByRoundingShowsAsZero) {
  // -0.3 + 0.4 * 3 / 4 leaves 5.55e-17 instead of 0.
  const MainPlotBox box(0, 0, 100, 100, -0.3, 0.1, -0.9, 0.3, "", "", 5, 3);
  ASSERT_NE(-0.3 + (0.1 - -0.3) * 3 / 4, 0.0);
  EXPECT_EQ(box.xtickval[3], 0.0);
  EXPECT_FALSE(std::signbit(box.xtickval[3]));
  EXPECT_EQ(TickText(box.xtickval[3], 6), "0");
  const MainPlotBox tiny(0, 0, 100, 100, 1e-17, 1.0, -1e-17, 1.0, "", "", 5, 3);
  EXPECT_EQ(TickText(tiny.xtickval[0], 6), "0");
  EXPECT_EQ(TickText(tiny.ytickval[0], 6), "0");
}

TEST(MainPlotBox, TextPositions) {
  const MainPlotBox box(27, 27, 101, 51, 0.0, 1.0, -2.0, 2.0, "x", "y", 5, 3);
  const int tick = 9;
  // Titles centred beyond the tick texts.
  EXPECT_EQ(box.XLabelAt(20, tick), wxPoint(27 + 40, 27 + 51 + kTickGap + tick + kTitleGap));
  EXPECT_EQ(box.YLabelAt(30, 12, tick), wxPoint(27 - kTickGap - tick - kTitleGap - 12, 27 + 40));
  // Middle ticks centred on their pixel, just beside the frame.
  EXPECT_EQ(box.XTickTextAt(1, 7), wxPoint(48, 78 + kTickGap));         // trunc(52 - 3.5)
  EXPECT_EQ(box.YTickTextAt(1, 9, 8), wxPoint(27 - kTickGap - 8, 56));  // trunc(52 + 4.5)
  // The end texts stay within the frame's extent: the lowest y text and the
  // leftmost x text no longer meet at the corner.
  EXPECT_EQ(box.XTickTextAt(0, 20).x, 27);
  EXPECT_EQ(box.XTickTextAt(4, 20).x, 27 + 101 - 20);
  EXPECT_EQ(box.YTickTextAt(0, 20, 8).y, 27 + 51);  // reads upwards from the bottom
  EXPECT_EQ(box.YTickTextAt(2, 20, 8).y, 27 + 20);  // ends at the top
}

TEST(MainPlotBox, ZeroWidthRangeDrawsAtTheMiddle) {
  const MainPlotBox box(10, 20, 100, 60, 3.0, 3.0, 5.0, 5.0, "", "", 5, 3);
  for (double v : {3.0, -1e300, 7.0}) {
    const wxPoint p = box.ToPixel(wxRealPoint(v, v));
    EXPECT_EQ(p, wxPoint(60, 50)) << v;
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(box.xtickval[i], 3.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box.ytickval[i], 5.0);
}

TEST(MainPlotBox, PixelRunsAreTheRoundedPointsForOrdinaryCurves) {
  const MainPlotBox box(27, 27, 100, 50, 0.0, 1.0, 0.0, 1.0, "", "", 5, 3);
  const wxRealPoint pts[] = {{0, 0}, {0.5, 2.0}, {1.0, -3.0}, {0.25, 0.5}};
  const auto runs = box.PixelRuns(4, pts);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(runs[0][i], box.ToPixel(pts[i])) << i;
}

TEST(MainPlotBox, FarPointsAreCutToTheFrameKeepingDirection) {
  const MainPlotBox box(0, 0, 100, 100, 0.0, 1.0, 0.0, 1.0, "", "", 5, 3);
  // From the centre towards a point 1e10 units to the right and up.
  const wxRealPoint pts[] = {{0.5, 0.5}, {1e10, 0.5 + 1e10}, {0.25, 0.25}};
  const auto runs = box.PixelRuns(3, pts);
  ASSERT_EQ(runs.size(), 2u);
  // First segment: from (50, 50) along 45 degrees (up-right) to the widened frame.
  ASSERT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[0][0], wxPoint(50, 50));
  EXPECT_EQ(runs[0][1], wxPoint(101, -1));
  // Return segment comes back in through the top-right corner region to (25, 75).
  ASSERT_EQ(runs[1].size(), 2u);
  EXPECT_EQ(runs[1][1], wxPoint(25, 75));
  EXPECT_LE(runs[1][0].x, 101);
  EXPECT_GE(runs[1][0].y, -1);
}

TEST(MainPlotBox, NonFinitePointsBreakTheLine) {
  const MainPlotBox box(0, 0, 100, 100, 0.0, 1.0, 0.0, 1.0, "", "", 5, 3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const wxRealPoint pts[] = {{0, 0},     {0.1, 0.1},      {nan, 0.5}, {0.5, 0.5},
                             {0.6, 0.6}, {0.7, HUGE_VAL}, {0.8, 0.8}};
  const auto runs = box.PixelRuns(7, pts);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[1].size(), 2u);
  EXPECT_EQ(runs[1][0], wxPoint(50, 50));
  // A segment far outside that misses the frame draws nothing.
  const wxRealPoint away[] = {{1e9, 1e9}, {2e9, 1e9}};
  EXPECT_TRUE(box.PixelRuns(2, away).empty());
}

}  // namespace
}  // namespace yol::test

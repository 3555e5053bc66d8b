// Layout of the printed report: which lines appear, where, how long lists
// wrap and how the table continues on further pages. Text is measured with a
// fixed advance per character so positions follow from a direct count.
#include "app/ReportLayout.h"

#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace yol {
namespace {

using O = NorvoOptions;

constexpr int kH = 10;          // line height
constexpr double kAdvance = 7;  // logical units per character
double FixedWidth(const wxString& text) { return kAdvance * text.length(); }

class ReportLayoutTest : public test::CoreTest {
 protected:
  void SetUp() override {
    previous_ = &Show();
    CoreTest::SetUp();
    O::Reset();
    O::ninputs = 2;
    O::nreg = 1;
    O::nfieldinputs = 0;
    O::outputchoice = 1;
    O::addnugget = false;
    O::donecrossvalidations = false;
    report.AddProjectName("proj");
    report.AddPrecision(4);
    report.AddNprecision(2);
    report.AddBiasPrecision(8);
    report.AddErrorPrecision(10);
    report.AddRho(0.75);
    const double rough[2] = {0.5, 1.5};
    report.AddRoughness(2, rough);
    const double mu[1] = {3.25};
    report.AddMuparams(1, mu);
    report.AddBiasMuparams(-1);
    report.SetBiasFitted(true);
    table.labels = {"Input name", "Variance (%)", "Total effect"};
    table.labelHeight = 18;
  }
  void TearDown() override {
    CoreTest::TearDown();
    SetDisplay(previous_);
  }

  std::vector<ReportPage> Layout() { return LayoutReport(report, table, A4(), kH, FixedWidth); }
  static ReportGeometry A4() { return MakeReportGeometry(600, 96, 210, 297); }
  void AddRows(int n) {
    for (int i = 0; i < n; ++i) {
      table.rows.push_back({wxString::Format("X%d", i + 1), wxString::Format("%d.5", i), "1"});
      table.rowHeights.push_back(20);
    }
  }

  static const ReportText* Find(const ReportPage& page, const wxString& start) {
    for (const ReportText& t : page.texts)
      if (t.text.StartsWith(start)) return &t;
    return nullptr;
  }

  ModelReport report;
  ReportTable table;
  Display* previous_ = nullptr;
};

TEST_F(ReportLayoutTest, GeometryFollowsTheScreenResolution) {
  const ReportGeometry g = A4();
  const double a = 96 / 25.1;  // the printer resolution cancels out
  EXPECT_NEAR(g.a, a, 1e-5);
  EXPECT_EQ(g.left, static_cast<int>(20 * a));
  EXPECT_EQ(g.right, static_cast<int>(190 * a));
  EXPECT_EQ(g.bottom, static_cast<int>(277 * a));
  EXPECT_NEAR(g.widthLimit, 190 * a, 1e-3);
  EXPECT_NEAR(g.bottomLimit, 277 * a, 1e-3);
}

TEST_F(ReportLayoutTest, LinesAndSpacingOfTheFittedBlock) {
  const std::vector<ReportPage> pages = Layout();
  ASSERT_EQ(pages.size(), 1u);
  struct Expected {
    int y;
    const char* text;
  };
  // Title then 3h; heading 2h; lines h + 3; the block's last line 2h.
  const int l = kH + 3;
  int y = 90;
  const Expected lines[] = {
      {y, "OUTPUT REPORT FOR PROJECT: proj output 2"},
      {y += 3 * kH, "FITTED MODEL PARAMETERS (based on standardised input/output)"},
      {y += 2 * kH, "sigma-squared = 0.25"},
      {y += l, "roughness = 0.5 1.5 "},
      {y += l, "mean parameters = 3.25 "},
      {y += l, "rho = 0.75"},
      {y += l, "bias sigma-squared = 0.125"},
      {y += l, "error sigma-squared = 0.1"},
      {y += l, "bias roughness = "},
      {y += l, "bias mean = -1"},
      {y += 2 * kH, "OUTPUT VARIANCE PERCENTAGES"},
  };
  const std::vector<ReportText>& texts = pages[0].texts;
  ASSERT_GE(texts.size(), std::size(lines));
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_EQ(texts[i].text, lines[i].text);
    EXPECT_EQ(texts[i].x, 70);
    EXPECT_EQ(texts[i].y, lines[i].y);
  }
  // No nugget, accuracy or uncertainty lines.
  EXPECT_EQ(Find(pages[0], "nugget"), nullptr);
  EXPECT_EQ(Find(pages[0], "EMULATOR ACCURACY"), nullptr);
  EXPECT_EQ(Find(pages[0], "UNCERTAINTY ANALYSIS RESULTS"), nullptr);
}

// A project without field data has no fitted discrepancy: its lines say so,
// with no infinite variance or zero rho and roughness.
TEST_F(ReportLayoutTest, UnfittedDiscrepancyLinesSayNotFitted) {
  O::nfieldinputs = 2;
  report.SetBiasFitted(false);
  const std::vector<ReportPage> pages = Layout();
  ASSERT_EQ(pages.size(), 1u);
  const int l = kH + 3;
  int y = 90 + 3 * kH + 2 * kH + 3 * l;  // below "mean parameters = "
  const char* const lines[] = {"rho not fitted", "bias sigma-squared not fitted",
                               "error sigma-squared not fitted", "bias roughness not fitted",
                               "bias mean not fitted"};
  const std::vector<ReportText>& texts = pages[0].texts;
  ASSERT_GE(texts.size(), 5u + std::size(lines) + 1u);
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(texts[5 + i].text, lines[i]);
    EXPECT_EQ(texts[5 + i].y, y);
    y += i + 1 < std::size(lines) ? l : 2 * kH;
  }
  EXPECT_EQ(texts[5 + std::size(lines)].text, "OUTPUT VARIANCE PERCENTAGES");
  EXPECT_EQ(texts[5 + std::size(lines)].y, y);
  for (const ReportText& t : texts) {
    EXPECT_EQ(t.text.Find("inf"), wxNOT_FOUND) << t.text;
    EXPECT_FALSE(t.text.StartsWith("rho = ")) << t.text;
  }
}

// Optional blocks: the nugget line, the accuracy block (only after
// cross-validations were done, whatever the project asks for) and the
// uncertainty block (only with a positive total variance).
TEST_F(ReportLayoutTest, OptionalLinesAndBlocks) {
  struct Case {
    bool addnugget, done;
    int cvchoice;
    double ev;
  };
  const Case cases[] = {
      {true, false, 1, 0}, {false, true, 0, -1}, {true, true, 2, 0.5}, {false, false, 1, 1e-9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.addnugget << c.done << c.cvchoice << c.ev);
    O::addnugget = c.addnugget;
    O::donecrossvalidations = c.done;
    O::cvchoice = c.cvchoice;
    report.AddUAResults(2.5, 0.125, c.ev);
    report.AddCVRMSE(0.1, 2.5, 0.9);
    report.AddCVmaxSE(3.5, 7);
    const ReportPage page = Layout().at(0);
    const ReportText* nugget = Find(page, "nugget sigma-squared = ");
    EXPECT_EQ(nugget != nullptr, c.addnugget);
    if (nugget) {
      EXPECT_EQ(nugget->text, "nugget sigma-squared = 0.5");
    }
    EXPECT_EQ(Find(page, "EMULATOR ACCURACY") != nullptr, c.done);
    if (c.done) {
      EXPECT_NE(Find(page, "Cross-validation root mean squared error = 0.1"), nullptr);
      EXPECT_NE(Find(page, "Cross-validation root mean squared relative error = 2.5 percent"),
                nullptr);
      EXPECT_NE(Find(page, "Cross-validation root mean squared standardised error = 0.9"), nullptr);
      EXPECT_NE(Find(page, "Largest cross-validation standardised error = 3.5 for data point 7"),
                nullptr);
    }
    const bool ua = c.ev > 0;
    EXPECT_EQ(Find(page, "UNCERTAINTY ANALYSIS RESULTS") != nullptr, ua);
    if (ua) {
      EXPECT_NE(Find(page, "Mean and variance of expected code output = 2.5, 0.125"), nullptr);
      EXPECT_NE(Find(page, wxString::Format("Mean of total variance in code output = %g", c.ev)),
                nullptr);
    }
  }
}

// 30 roughness values do not fit one line: the list continues on lines that
// begin with four blanks, each within the printable width, and no value is
// lost or cut.
TEST_F(ReportLayoutTest, LongListsWrapWithoutLosingValues) {
  O::ninputs = 30;
  std::vector<double> rough(30);
  for (int i = 0; i < 30; ++i) rough[i] = 1.0 / (i + 3);
  report.AddRoughness(30, rough.data());
  const ReportGeometry g = A4();
  const ReportPage page = Layout().at(0);
  size_t first = 0;
  while (first < page.texts.size() && !page.texts[first].text.StartsWith("roughness = ")) ++first;
  ASSERT_LT(first, page.texts.size());
  wxString joined = page.texts[first].text.Mid(12);
  size_t i = first + 1;
  for (; i < page.texts.size() && page.texts[i].text.StartsWith("    "); ++i) {
    EXPECT_EQ(page.texts[i].y, page.texts[i - 1].y + kH + 3);
    joined += page.texts[i].text.Mid(4);
  }
  EXPECT_GT(i - first, 1u) << "the list should need more than one line";
  for (size_t k = first; k < i; ++k)
    EXPECT_LE(FixedWidth(page.texts[k].text) + 20 * g.a, g.widthLimit) << page.texts[k].text;
  wxString expected;
  for (double v : rough) expected << wxString::Format("%g ", v);
  EXPECT_EQ(joined, expected);
  EXPECT_TRUE(page.texts[i].text.StartsWith("mean parameters = "));
}

// A table longer than the page continues on further pages: each repeats the
// heading at the top and the column labels, and every row is printed once,
// in order, above the bottom limit.
TEST_F(ReportLayoutTest, LongTableContinuesOnFurtherPages) {
  AddRows(30 + 435 + 1);  // 30 inputs, all their pairs, the total row
  const ReportGeometry g = A4();
  const std::vector<ReportPage> pages = Layout();
  ASSERT_GT(pages.size(), 2u);
  std::vector<wxString> names;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const ReportPage& page = pages[p];
    const ReportText* heading = Find(page, "OUTPUT VARIANCE PERCENTAGES");
    ASSERT_NE(heading, nullptr);
    if (p > 0) {
      EXPECT_EQ(page.texts[0].text, "OUTPUT VARIANCE PERCENTAGES");
      EXPECT_EQ(page.texts[0].x, 70);
      EXPECT_EQ(page.texts[0].y, 90);
    }
    const size_t at = heading - page.texts.data();
    ASSERT_GE(page.texts.size(), at + 4);
    const int labelsY = heading->y + 2 * kH;
    const int xs[3] = {70, 70 + static_cast<int>(g.a * 50), 70 + static_cast<int>(g.a * 100)};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(page.texts[at + 1 + c].text, table.labels[c]);
      EXPECT_EQ(page.texts[at + 1 + c].x, xs[c]);
      EXPECT_EQ(page.texts[at + 1 + c].y, labelsY);
    }
    int expectedY = labelsY + table.labelHeight + 10;
    for (size_t k = at + 4; k + 2 < page.texts.size(); k += 3) {
      EXPECT_EQ(page.texts[k].y, expectedY);
      EXPECT_EQ(page.texts[k].x, xs[0]);
      EXPECT_LE(page.texts[k].y + kH, g.bottomLimit);
      names.push_back(page.texts[k].text);
      expectedY += 20;
    }
    if (p + 1 < pages.size()) {  // the page is full: the next row would not fit
      EXPECT_GT(expectedY + kH, g.bottomLimit);
    }
  }
  ASSERT_EQ(names.size(), table.rows.size());
  for (size_t r = 0; r < names.size(); ++r) EXPECT_EQ(names[r], table.rows[r][0]);
}

TEST_F(ReportLayoutTest, ShortTableStaysOnOnePage) {
  AddRows(3);
  const std::vector<ReportPage> pages = Layout();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(Find(pages[0], "X3"), nullptr);
  EXPECT_NE(Find(pages[0], "2.5"), nullptr);
}

}  // namespace
}  // namespace yol

/*
 * These tests check the text that the results module builds for display. One group covers the
 * sensitivity-table rows made from main, total and joint shares and their variances. Another
 * covers the sixteen summary lines shown before any result exists. The last group covers the
 * summary lines filled from a ModelReport. The formatters read the static NorvoOptions, so each
 * test sets the option fields it depends on after SetUp has reset them. Setgotreport on the record
 * chooses the fitted form (true) or the chain form (false) of the summary.
 */
#include "engine/results/ResultsText.h"

#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <string>
#include <vector>

namespace yol::test {
namespace {

using O = NorvoOptions;

class ResultsTextTest : public CoreTest {
 protected:
  // Resets and re-initialises the static options before each test, so that values one test assigns
  // cannot leak into the next.
  void SetUp() override {
    CoreTest::SetUp();
    O::Reset();
    O::Initialise();
  }
};

// Converts a row's wxString cells to std::string so that EXPECT_EQ can compare whole rows and
// print them readably on failure.
std::vector<std::string> Cells(const SensitivityRow& row) {
  std::vector<std::string> out;
  for (const wxString& c : row) out.push_back(c.ToStdString());
  return out;
}

TEST_F(ResultsTextTest, NoRowsWithoutUncertaintyPercentages) {
  O::ninputs = 2;
  const double main[2] = {-1.0, 0}, zero[2] = {0, 0};
  // The main share is nonzero but every total and variance is zero and no pairs are selected: the
  // expected table is empty, with not even a total row.
  EXPECT_TRUE(SensitivityTableRows(main, zero, zero, zero, zero, {}).empty());
}

TEST_F(ResultsTextTest, InputRowsPairRowsAndTotalInListOrder) {
  O::ninputs = 4;
  O::inputnames[0] = "A";
  O::inputnames[1] = "B";
  O::inputnames[2] = "";  // shown as X3
  O::inputnames[3] = "D";
  O::usemcmc = false;
  const double main[4] = {40.5, 20, 10.25, 0};
  const double total[4] = {45, 25, 12, 0.125};
  const double joint[3] = {1.5, 2, 0.25};  // A.B, A.D, B.D
  const double var[4] = {0, 0, 0, 0};
  // The last argument lists the inputs whose pairs form joint rows: three selected inputs give
  // three pairs, so the table has 4 input rows, 3 pair rows and 1 total row.
  const auto rows = SensitivityTableRows(main, total, joint, var, var, {0, 1, 3});
  ASSERT_EQ(rows.size(), 4u + 3u + 1u);
  using V = std::vector<std::string>;
  // The cells are name, main share, its deviation, total share and its deviation. The deviation
  // cells stay blank while usemcmc is false.
  EXPECT_EQ(Cells(rows[0]), (V{"A", "40.5", "", "45", ""}));
  EXPECT_EQ(Cells(rows[2]), (V{"X3", "10.25", "", "12", ""}));
  EXPECT_EQ(Cells(rows[3]), (V{"D", "0", "", "0.125", ""}));
  EXPECT_EQ(Cells(rows[4]), (V{"A.B", "1.5", "", "", ""}));
  EXPECT_EQ(Cells(rows[5]), (V{"A.D", "2", "", "", ""}));
  EXPECT_EQ(Cells(rows[6]), (V{"B.D", "0.25", "", "", ""}));
  // 40.5 + 20 + 10.25 + 0 + 1.5 + 2 + 0.25
  EXPECT_EQ(Cells(rows[7]), (V{"", "Total = 74.5", "", "", ""}));
}

TEST_F(ResultsTextTest, ChainRunsShowTheStandardDeviationColumns) {
  O::ninputs = 2;
  O::usemcmc = true;
  const double main[2] = {60, 30}, total[2] = {65, 35}, joint[1] = {5};
  const double mainvar[2] = {4, 0}, totalvar[2] = {0, 0.25};
  // The selection list is empty, so no pair row appears even though joint holds a value: 2 input
  // rows plus the total make 3.
  const auto rows = SensitivityTableRows(main, total, joint, mainvar, totalvar, {});
  ASSERT_EQ(rows.size(), 3u);
  using V = std::vector<std::string>;
  // The deviation cells hold the square root of the variance: sqrt(4) = 2 and sqrt(0.25) = 0.5.
  // The total 60 + 30 = 90 leaves out the unselected joint value 5.
  EXPECT_EQ(Cells(rows[0]), (V{"X1", "60", "2", "65", "0"}));
  EXPECT_EQ(Cells(rows[1]), (V{"X2", "30", "0", "35", "0.5"}));
  EXPECT_EQ(Cells(rows[2]), (V{"", "Total = 90", "", "", ""}));
}

TEST_F(ResultsTextTest, SharesWithinRoundingOfZeroShowAsZero) {
  O::ninputs = 3;
  O::usemcmc = false;
  // Remainders of either sign from differences of nearly equal variances.
  const double main[3] = {-9.7e-08, 60, 9.9e-07};
  const double total[3] = {-4e-13, 99.5, 40};
  const double joint[3] = {-9.7e-08, 2.5e-05, -0.25};  // X1.X2, X1.X3, X2.X3
  const double var[3] = {0, 0, 0};
  const auto rows = SensitivityTableRows(main, total, joint, var, var, {0, 1, 2});
  ASSERT_EQ(rows.size(), 3u + 3u + 1u);
  using V = std::vector<std::string>;
  // -9.7e-08, 9.9e-07 and -4e-13 all print as 0 while 2.5e-05 keeps its digits, so the cut-off to
  // zero lies between 9.9e-07 and 2.5e-05 in size.
  EXPECT_EQ(Cells(rows[0]), (V{"X1", "0", "", "0", ""}));
  EXPECT_EQ(Cells(rows[1]), (V{"X2", "60", "", "99.5", ""}));
  EXPECT_EQ(Cells(rows[2]), (V{"X3", "0", "", "40", ""}));
  EXPECT_EQ(Cells(rows[3]), (V{"X1.X2", "0", "", "", ""}));
  // Shares beyond rounding keep their values and signs.
  EXPECT_EQ(Cells(rows[4]), (V{"X1.X3", "2.5e-05", "", "", ""}));
  EXPECT_EQ(Cells(rows[5]), (V{"X2.X3", "-0.25", "", "", ""}));
  // 60 + 2.5e-05 - 0.25
  EXPECT_EQ(Cells(rows[6]), (V{"", "Total = 59.75", "", "", ""}));
}

TEST_F(ResultsTextTest, InitialSummaryHasSixteenNotCalculatedLines) {
  const auto lines = InitialSummaryLines();
  // Later tests compare filled summaries against these placeholder lines to show which lines a
  // given option setting leaves unfilled.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "OUTPUT REPORT FOR PROJECT: ");
  EXPECT_EQ(lines[2],
            "sigma-squared not calculated, nugget sigma-squared not calculated, bias "
            "sigma-squared not calculated, error sigma-squared not calculated");
  EXPECT_EQ(lines[13], "UNCERTAINTY ANALYSIS RESULTS");
  EXPECT_EQ(lines[15], "Mean of total variance in code output not calculated");
}

// The precisions are chosen so that the printed variances are easy to trace as reciprocals: 4
// gives 0.25, 100 gives 0.01, 8 gives 0.125 and 0.5 gives 2.
ModelReport FilledReport() {
  ModelReport r;
  r.AddProjectName("demo.prj");
  r.AddPrecision(4.0);
  r.AddNprecision(100.0);
  r.AddBiasPrecision(8.0);
  r.AddErrorPrecision(0.5);
  const double rough[3] = {1.5, 0.25, 3};
  r.AddRoughness(3, rough);
  const double mu[2] = {0.125, -2};
  r.AddMuparams(2, mu);
  r.AddRho(1.0);
  const double brough[1] = {0.75};
  r.AddBiasRoughness(1, brough);
  r.AddBiasMuparams(0.0625);
  r.SetBiasFitted(true);
  r.AddCVRMSE(0.01, 1.5, 0.9);
  r.AddCVmaxSE(2.5, 7);
  r.AddUAResults(10.5, 0.001, 3.25);
  return r;
}

TEST_F(ResultsTextTest, FittedFormWithoutCrossValidationOrUncertainty) {
  O::ninputs = 3;
  O::nfieldinputs = 1;
  O::nreg = 2;
  O::outputchoice = 1;
  O::addnugget = false;
  O::cvchoice = O::kNoCrossValidation;
  O::ua = false;
  ModelReport r = FilledReport();
  r.Setgotreport(true);
  const auto lines = SummaryLines(r);
  const auto initial = InitialSummaryLines();
  ASSERT_EQ(lines.size(), 16u);
  // The project name is followed by the analysed output's number: outputchoice 1 shows as output
  // 2.
  EXPECT_EQ(lines[0], "OUTPUT REPORT FOR PROJECT: demo.prj output 2");
  EXPECT_EQ(lines[1], initial[1]);
  // The nugget prints as 0.0 because addnugget is false, even though the record holds a nugget
  // precision of 100.
  EXPECT_EQ(lines[2],
            "sigma-squared = 0.25,   nugget sigma-squared = 0.0,  bias sigma-squared = "
            "0.125,   error sigma-squared = 2");
  // Roughness prints ninputs values and the mean parameters print nreg values, each value followed
  // by one blank.
  EXPECT_EQ(lines[3], "roughness = 1.5 0.25 3 ");
  EXPECT_EQ(lines[4], "mean parameters = 0.125 -2 ");
  EXPECT_EQ(lines[5], "rho = 1");
  EXPECT_EQ(lines[6], "bias roughness = 0.75 ");
  EXPECT_EQ(lines[7], "bias mean parameter = 0.0625");
  for (int i : {8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(lines[i], initial[i]) << i;
}

TEST_F(ResultsTextTest, FittedFormWithNuggetCrossValidationAndUncertainty) {
  O::ninputs = 1;
  O::nfieldinputs = 0;
  O::nreg = 1;
  O::addnugget = true;
  O::cvchoice = O::kLeaveOneOut;
  O::ua = true;
  ModelReport r = FilledReport();
  r.Setgotreport(true);
  const auto lines = SummaryLines(r);
  EXPECT_EQ(lines[2],
            "sigma-squared = 0.25,   nugget sigma-squared = 0.01,  bias sigma-squared = "
            "0.125,   error sigma-squared = 2");
  // The bias roughness count follows nfieldinputs: 1 gave one value earlier, and 0 here gives
  // none.
  EXPECT_EQ(lines[6], "bias roughness = ");
  EXPECT_EQ(lines[9], "Cross-validation root mean squared error = 0.01");
  EXPECT_EQ(lines[10], "Cross-validation root mean squared relative error = 1.5 percent");
  EXPECT_EQ(lines[11], "Cross-validation root mean squared standardised error = 0.9");
  EXPECT_EQ(lines[12], "Largest cross-validation standardised error = 2.5 for data point 7");
  EXPECT_EQ(lines[14], "Mean and variance of expected code output = 10.5, 0.001");
  EXPECT_EQ(lines[15], "Mean of total variance in code output = 3.25");
}

TEST_F(ResultsTextTest, ChainFormIgnoresCrossValidationAndAlwaysShowsUncertainty) {
  O::ninputs = 2;
  O::nfieldinputs = 1;
  O::nreg = 1;
  O::addnugget = false;
  O::cvchoice = O::kHoldOutLast;
  O::ua = false;
  ModelReport r = FilledReport();
  r.Setgotreport(false);
  const auto lines = SummaryLines(r);
  const auto initial = InitialSummaryLines();
  // The chain form adds "(mean from McMC)" to each label and uses its own spacing around "=".
  EXPECT_EQ(lines[2],
            "sigma-squared (mean from McMC)  =  0.25,   nugget sigma-squared (mean from McMC)"
            "  =  0.0,  bias sigma-squared  (mean from McMC) = 0.125,   error sigma-squared"
            "  (mean from McMC) =  2");
  // Only ninputs = 2 of the three stored roughness values and nreg = 1 of the two mean parameters
  // are printed.
  EXPECT_EQ(lines[3], "roughness (mean from McMC)  =  1.5 0.25 ");
  EXPECT_EQ(lines[4], "mean parameters (mean from McMC)  =  0.125 ");
  // The chain form leaves the cross-validation lines as placeholders despite a hold-out choice,
  // and it prints the uncertainty lines although ua is false.
  for (int i : {9, 10, 11, 12}) EXPECT_EQ(lines[i], initial[i]) << i;
  EXPECT_EQ(lines[14], "Mean and variance of expected code output = 10.5, 0.001");
  EXPECT_EQ(lines[15], "Mean of total variance in code output = 3.25");
}

// Without field data the discrepancy is not fitted: its parts say so in both
// forms, whatever the record holds for them.
TEST_F(ResultsTextTest, PartsOfAnUnfittedDiscrepancySayNotFitted) {
  O::ninputs = 2;
  O::nfieldinputs = 2;
  O::nreg = 1;
  O::addnugget = false;
  O::cvchoice = O::kNoCrossValidation;
  // The fresh record sets only the precision and the roughness, and SetBiasFitted(false) makes
  // every discrepancy part read "not fitted".
  ModelReport r;
  r.AddPrecision(4.0);
  const double rough[2] = {1.5, 0.25};
  r.AddRoughness(2, rough);
  r.SetBiasFitted(false);
  const struct {
    bool fitted;
    const char* line2;
  } forms[] = {
      {true,
       "sigma-squared = 0.25,   nugget sigma-squared = 0.0,  bias sigma-squared not fitted,   "
       "error sigma-squared not fitted"},
      {false,
       "sigma-squared (mean from McMC)  =  0.25,   nugget sigma-squared (mean from McMC)  =  "
       "0.0,  bias sigma-squared not fitted,   error sigma-squared not fitted"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.fitted ? "fitted form" : "chain form");
    // The same record is formatted in both forms, with only the form flag switched between them.
    r.Setgotreport(form.fitted);
    const auto lines = SummaryLines(r);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[2], form.line2);
    EXPECT_EQ(lines[5], "rho not fitted");
    EXPECT_EQ(lines[6], "bias roughness not fitted");
    EXPECT_EQ(lines[7], "bias mean parameter not fitted");
    // Fields the record never set must not reach the text as inf or nan.
    for (const wxString& line : lines) {
      EXPECT_EQ(line.Find("inf"), wxNOT_FOUND) << line;
      EXPECT_EQ(line.Find("nan"), wxNOT_FOUND) << line;
    }
  }
}

}  // namespace
}  // namespace yol::test

/*
 * Checks ModelReport as a plain record: all zero when fresh, adders and getters pairing up,
 * ClearResults keeping the project name and optionally the cross-validation figures, and the array
 * adders refusing counts past 30 roughness or 31 mu entries with a logged error. Out-of-range
 * reads return zero.
 */
#include "engine/results/ModelReport.h"
#include "tests/support/CoreTest.h"

#include <vector>

namespace yol::test {
namespace {

using ModelReportTest = CoreTest;

// Returns n consecutive values start, start+1, …; Sequence(31, 1.0) holds 1 to 31, so index i
// holds i+1.
std::vector<double> Sequence(int n, double start) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + i;
  return v;
}

TEST_F(ModelReportTest, FreshRecordIsAllZeroAndUnnamed) {
  ModelReport report;
  EXPECT_TRUE(report.GetProjectname().empty());
  for (double v :
       {report.GetEM(), report.GetVarM(), report.GetEV(), report.GetPrecision(),
        report.GetNprecision(), report.GetBiasPrecision(), report.GetErrorPrecision(),
        report.GetBiasMuparams(), report.GetRho(), report.GetCVRMSE(), report.GetCVRMSRE(),
        report.GetCVRMSSE(), report.GetCVmaxSE(), report.GetCVimaxSE()})
    EXPECT_EQ(v, 0.0);
  // The roughness arrays are read at indices 0 to 29 and the mu array at index 30, the last valid
  // slot of each.
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(report.GetRoughness(i), 0.0);
    EXPECT_EQ(report.GetBiasRoughness(i), 0.0);
  }
  EXPECT_EQ(report.GetMuparams(30), 0.0);
}

TEST_F(ModelReportTest, ClearingForgetsTheResultsButKeepsTheName) {
  const auto values = Sequence(31, 1.0);
  // Every field gets a distinct nonzero value, so any field left uncleared is visible.
  auto filled = [&] {
    ModelReport r;
    r.AddProjectName("p.prj");
    r.AddUAResults(1, 2, 3);
    r.AddPrecision(4);
    r.AddNprecision(5);
    r.AddBiasPrecision(6);
    r.AddErrorPrecision(7);
    r.AddBiasMuparams(8);
    r.AddRho(9);
    r.AddRoughness(30, values.data());
    r.AddBiasRoughness(30, values.data());
    r.AddMuparams(31, values.data());
    r.AddCVRMSE(10, 11, 12);
    r.AddCVmaxSE(13, 14);
    r.Setgotreport(true);
    return r;
  };
  // ClearResults(false) zeroes the cross-validation figures too; ClearResults(true) keeps them at
  // 10 to 14.
  for (bool keepCv : {false, true}) {
    SCOPED_TRACE(keepCv ? "cross-validation kept" : "all cleared");
    ModelReport r = filled();
    r.ClearResults(keepCv);
    EXPECT_EQ(r.GetProjectname(), "p.prj");
    EXPECT_FALSE(r.Getgotreport());
    for (double v : {r.GetEM(), r.GetVarM(), r.GetEV(), r.GetPrecision(), r.GetNprecision(),
                     r.GetBiasPrecision(), r.GetErrorPrecision(), r.GetBiasMuparams(), r.GetRho()})
      EXPECT_EQ(v, 0.0);
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(r.GetRoughness(i), 0.0);
      EXPECT_EQ(r.GetBiasRoughness(i), 0.0);
    }
    EXPECT_EQ(r.GetMuparams(30), 0.0);
    const std::vector<double> cv = {r.GetCVRMSE(), r.GetCVRMSRE(), r.GetCVRMSSE(), r.GetCVmaxSE(),
                                    r.GetCVimaxSE()};
    EXPECT_EQ(cv, keepCv ? (std::vector<double>{10, 11, 12, 13, 14})
                         : (std::vector<double>{0, 0, 0, 0, 0}));
  }
}

TEST_F(ModelReportTest, ArrayAddersStoreUpToTheirLimits) {
  ModelReport report;
  const auto thirty = Sequence(30, 1.0), thirtyone = Sequence(31, 100.0);
  report.AddRoughness(30, thirty.data());
  report.AddBiasRoughness(30, thirty.data());
  report.AddMuparams(31, thirtyone.data());
  // thirty[29] is 30, and thirtyone[30] is 100+30 = 130, so the last slot of each array was
  // written.
  EXPECT_EQ(report.GetRoughness(29), 30.0);
  EXPECT_EQ(report.GetBiasRoughness(29), 30.0);
  EXPECT_EQ(report.GetMuparams(30), 130.0);
  // Filling an array exactly to its limit logs no error.
  EXPECT_TRUE(recorder.Logs().empty());
}

TEST_F(ModelReportTest, ShorterAddKeepsTheLaterEntries) {
  ModelReport report;
  const auto five = Sequence(5, 1.0), three = Sequence(3, 10.0);
  report.AddRoughness(5, five.data());
  // Only the first three entries are overwritten (10, 11, 12); entries 3 and 4 keep 4 and 5 from
  // the first add.
  report.AddRoughness(3, three.data());
  EXPECT_EQ(report.GetRoughness(0), 10.0);
  EXPECT_EQ(report.GetRoughness(2), 12.0);
  EXPECT_EQ(report.GetRoughness(3), 4.0);
  EXPECT_EQ(report.GetRoughness(4), 5.0);
}

TEST_F(ModelReportTest, CountOutsideTheLimitLogsAndKeepsTheArray) {
  ModelReport report;
  const auto old = Sequence(31, 1.0), fresh = Sequence(32, 50.0);
  report.AddRoughness(30, old.data());
  report.AddBiasRoughness(30, old.data());
  report.AddMuparams(31, old.data());
  // Counts of 31 for roughness, -1 for bias roughness and 32 for mu are each outside the limit.
  // Each one logs its own error text and leaves that array as it was.
  report.AddRoughness(31, fresh.data());
  report.AddBiasRoughness(-1, fresh.data());
  report.AddMuparams(32, fresh.data());
  EXPECT_EQ(recorder.Logs(),
            (std::vector<std::string>{"Error in ModelReport::AddRoughness() : Invalid n",
                                      "Error in MyPrintout::AddBiasRoughness() : Invalid n",
                                      "Error in ModelReport::AddMuparams() : Invalid n"}));
  for (int i = 0; i < 30; ++i) {
    // The arrays still hold the first fill, 1 to 30, so index i reads i+1.
    EXPECT_EQ(report.GetRoughness(i), i + 1.0);
    EXPECT_EQ(report.GetBiasRoughness(i), i + 1.0);
  }
  EXPECT_EQ(report.GetMuparams(30), 31.0);
}

TEST_F(ModelReportTest, IndicesOutsideTheArraysReadZero) {
  ModelReport report;
  const auto values = Sequence(31, 1.0);
  report.AddRoughness(30, values.data());
  report.AddBiasRoughness(30, values.data());
  report.AddMuparams(31, values.data());
  // Reads below 0, at the size, or far past it return 0 rather than reading out of bounds.
  for (int i : {-1, 30, 1000}) {
    EXPECT_EQ(report.GetRoughness(i), 0.0);
    EXPECT_EQ(report.GetBiasRoughness(i), 0.0);
  }
  EXPECT_EQ(report.GetMuparams(31), 0.0);
  EXPECT_EQ(report.GetMuparams(-1), 0.0);
}

TEST_F(ModelReportTest, CrossValidationArgumentsLandInTheirFields) {
  ModelReport report;
  report.AddCVRMSE(1.5, 2.5, 3.5);
  // The index argument 7 is passed as an int and read back as 7.0.
  report.AddCVmaxSE(4.5, 7);
  report.AddUAResults(1.0, 2.0, 3.0);
  report.AddProjectName("demo.prj");
  report.Setgotreport(true);
  EXPECT_EQ(report.GetCVRMSE(), 1.5);
  EXPECT_EQ(report.GetCVRMSRE(), 2.5);  // the relative error is the second argument
  EXPECT_EQ(report.GetCVRMSSE(), 3.5);
  EXPECT_EQ(report.GetCVmaxSE(), 4.5);
  EXPECT_EQ(report.GetCVimaxSE(), 7.0);
  EXPECT_EQ(report.GetEM(), 1.0);
  EXPECT_EQ(report.GetVarM(), 2.0);
  EXPECT_EQ(report.GetEV(), 3.0);
  EXPECT_EQ(report.GetProjectname(), "demo.prj");
  EXPECT_TRUE(report.Getgotreport());
}

}  // namespace
}  // namespace yol::test

/*
 * Tests of the Metropolis-Hastings tuning record: its 14-line file written with CR LF line ends,
 * read back with a check of every value and a message naming what failed, the acceptance window
 * for calibration parameters, and the counters and rate report. Each test works in the CoreTest
 * scratch directory, writing files with WriteText and reading them with ReadText, while the
 * recorder collects the logs and message boxes the record produces. An MhInfo built as (p, q)
 * holds p roughness values, q bias-roughness values and p - q calibration parameters, which sets
 * how many values each list line must hold.
 */
#include "engine/chain/MhInfo.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace yol::test {
namespace {

using MhInfoTest = CoreTest;

// The 14 lines of a tuning file joined with CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets its end, the last one too, so a file cut short by the caller still ends
  // cleanly after its last kept line.
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

const std::vector<std::string> kDefaults31 = {"1",      "1",  "1 1 1 ", "1",       "10",
                                              "2 2 2 ", "1",  "1",      "1 ",      "0.2 0.2 ",
                                              "1",      "10", "2 ",     "0.5 0.5 "};

TEST_F(MhInfoTest, WritesTheDefaultsWithCrLfLines) {
  MhInfo info(3, 1);
  // The default record must match the expected text byte for byte, line ends included.
  ASSERT_TRUE(info.write_mhinfo("mh.txt"));
  EXPECT_EQ(ReadText("mh.txt"), Lines(kDefaults31));
}

TEST_F(MhInfoTest, WriteReplacesAnExistingFileWhole) {
  // The old text is longer than the new one, so the equality below shows that the file is cut to
  // the new length and not overwritten in place.
  WriteText("mh.txt", std::string(5000, 'x'));
  MhInfo info(3, 1);
  ASSERT_TRUE(info.write_mhinfo("mh.txt"));
  EXPECT_EQ(ReadText("mh.txt"), Lines(kDefaults31));
}

TEST_F(MhInfoTest, WriteReportsAFileThatCannotBeWritten) {
  MhInfo info(3, 1);
  // This path fails because its directory does not exist.
  EXPECT_FALSE(info.write_mhinfo("no/such/dir/mh.txt"));
  // Mode 0500 leaves the directory without a write bit for its owner.
  ASSERT_EQ(mkdir("ro", 0500), 0);
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(info.write_mhinfo("ro/mh.txt"));
  }
}

TEST_F(MhInfoTest, RoundTripKeepsSixSignificantDigits) {
  MhInfo out(3, 1);
  // Values with more than six significant digits come back rounded: 0.123456789 as 0.123457 and
  // 12345.678 as 12345.7. Values with six digits or fewer, 3e-7 among them, come back exactly.
  out.precision_propsd = 0.123456789;
  out.nprecision_start = 12345.678;
  out.rough_propsd = {0.5, 1.25, 3e-7};
  out.rough_start = {1, 2, 3};
  out.bias_rough_start = {7.75};
  out.theta_propsd = {0.01, 0.02};
  out.theta_start = {0.25, 0.75};
  out.error_precision_start = 99;
  ASSERT_TRUE(out.write_mhinfo("mh.txt"));
  MhInfo in(3, 1);
  ASSERT_TRUE(in.read_mhinfo("mh.txt"));
  EXPECT_DOUBLE_EQ(in.precision_propsd, 0.123457);
  EXPECT_DOUBLE_EQ(in.nprecision_start, 12345.7);
  EXPECT_EQ(in.rough_propsd, (std::vector<double>{0.5, 1.25, 3e-7}));
  EXPECT_EQ(in.rough_start, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(in.bias_rough_start, (std::vector<double>{7.75}));
  EXPECT_EQ(in.theta_propsd, (std::vector<double>{0.01, 0.02}));
  EXPECT_EQ(in.theta_start, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(in.error_precision_start, 99.0);
}

TEST_F(MhInfoTest, ListLinesSplitAtRunsOfBlanksAndIgnoreExtraTokens) {
  auto lines = kDefaults31;
  // Leading blanks and runs of blanks still separate the tokens. Of the four tokens only the first
  // two are needed, and the other two are logged and dropped.
  lines[9] = " 0.3   0.4 0.5 9";  // theta sds: only two are wanted
  lines[2] = "  4 5 6 7 8";
  WriteText("mh.txt", Lines(lines));
  MhInfo info(3, 1);
  ASSERT_TRUE(info.read_mhinfo("mh.txt"));
  EXPECT_EQ(info.theta_propsd, (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(info.rough_propsd, (std::vector<double>{4, 5, 6}));
  // What is not read is said, "nan" among it.
  EXPECT_EQ(recorder.Logs(),
            (std::vector<std::string>{
                "line 3 of mh.txt (the roughness proposal widths) holds 2 values more than the "
                "3 the project needs, \"7 8\": not read",
                "line 10 of mh.txt (the calibration parameters' proposal widths) holds 2 values "
                "more than the 2 the project needs, \"0.5 9\": not read"}));
  // Clearing the recorder leaves only the logs of the next read for the check that follows.
  recorder.Clear();
  // An extra "nan" is only reported as not read; it is never parsed, so it does not fail the
  // finiteness check.
  lines[9] = "0.3 0.4 nan ";
  lines[2] = "4 5 6 ";
  WriteText("mh.txt", Lines(lines));
  ASSERT_TRUE(info.read_mhinfo("mh.txt"));
  EXPECT_EQ(recorder.Logs(),
            std::vector<std::string>{
                "line 10 of mh.txt (the calibration parameters' proposal widths) holds 1 value "
                "more than the 2 the project needs, \"nan\": not read"});
  recorder.Clear();

  MhInfo three(3, 0);  // q = 3 takes three of the tokens
  auto l3 = Lines({"1", "1", "1 1 1", "1", "1", "1 1 1", "1", "1", "", " 0.3   0.4 0.5 9", "1", "1",
                   "", "1 1 1"});
  WriteText("mh3.txt", l3);
  ASSERT_TRUE(three.read_mhinfo("mh3.txt"));
  EXPECT_EQ(three.theta_propsd, (std::vector<double>{0.3, 0.4, 0.5}));
}

TEST_F(MhInfoTest, NoCalibrationParametersGiveEmptyLines) {
  MhInfo info(2, 2);
  ASSERT_TRUE(info.write_mhinfo("mh.txt"));
  const std::string text = ReadText("mh.txt");
  EXPECT_EQ(text, Lines({"1", "1", "1 1 ", "1", "10", "2 2 ", "1", "1", "1 1 ", "", "1", "10",
                         "2 2 ", ""}));
  MhInfo back(2, 2);
  EXPECT_TRUE(back.read_mhinfo("mh.txt"));
}

struct BadCase {
  const char* what;
  int line;  // 0-based line replaced
  const char* text;
  // The failing field is preset to -1 in the test, so a value other than -1 shows that the reader
  // stored it before refusing the line.
  double expected_field;  // what the failing field holds afterwards
};

TEST_F(MhInfoTest, MalformedLinesFailAndKeepWhatWasRead) {
  const BadCase cases[] = {
      {"trailing blank on a single value", 0, "1.5 ", 1.5},
      {"empty single value", 0, "", 0.0},
      {"text after the number", 3, "2.5x", 2.5},
      {"no number at all", 3, "abc", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = kDefaults31;
    lines[c.line] = c.text;
    WriteText("mh.txt", Lines(lines));
    MhInfo info(3, 1);
    // The -1 sentinels show whether the bad line's field was written: "1.5 " and "2.5x" still
    // store their number, and an unparsable or empty line stores 0.
    info.precision_propsd = -1;
    info.precision_start = -1;
    EXPECT_FALSE(info.read_mhinfo("mh.txt"));
    EXPECT_EQ(c.line == 0 ? info.precision_propsd : info.precision_start, c.expected_field);
    if (c.line == 3) {
      EXPECT_EQ(info.rough_propsd, (std::vector<double>{1, 1, 1}));
    }
  }
}

TEST_F(MhInfoTest, ListFailures) {
  struct ListCase {
    const char* what;
    const char* text;
  } cases[] = {
      {"too few tokens", "0.3 "}, {"tab is no separator", "0.3\t0.4"}, {"bad token", "0.3 x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = kDefaults31;
    lines[9] = c.text;
    WriteText("mh.txt", Lines(lines));
    MhInfo info(3, 1);
    EXPECT_FALSE(info.read_mhinfo("mh.txt"));
  }
}

TEST_F(MhInfoTest, ShortOrMissingFilesFail) {
  MhInfo info(3, 1);
  EXPECT_FALSE(info.read_mhinfo("missing.txt"));
  auto lines = kDefaults31;
  // Each kept count leaves the file short of its 14 lines, the empty file included.
  for (size_t keep : {0u, 1u, 9u, 13u}) {
    SCOPED_TRACE(keep);
    WriteText("short.txt", Lines(std::vector<std::string>(lines.begin(), lines.begin() + keep)));
    MhInfo s(3, 1);
    EXPECT_FALSE(s.read_mhinfo("short.txt"));
  }
  // The last line without a line end still counts.
  std::string text = Lines(lines);
  // Dropping the final CR LF leaves the 14th line without a line end.
  text.resize(text.size() - 2);
  WriteText("noend.txt", text);
  MhInfo e(3, 1);
  EXPECT_TRUE(e.read_mhinfo("noend.txt"));
  // LF-only files read as well.
  std::string lf;
  for (const auto& l : lines) lf += l + "\n";
  WriteText("lf.txt", lf);
  MhInfo f(3, 1);
  EXPECT_TRUE(f.read_mhinfo("lf.txt"));
}

// Every value is checked as it is read: finite, and above 0 where it is a
// proposal width. The refusal names the file, the line, what the line is
// for and what it holds.
TEST_F(MhInfoTest, RefusalsNameTheFileTheLineAndWhatWasFound) {
  const std::string widths = "(the calibration parameters' proposal widths) holds ";
  const std::string positive = ": a proposal width must be a finite number above 0";
  const std::string precision = ": a precision's start value must be a finite number above 0";
  struct Case {
    int line;  // 1-based line replaced; 0: the file cut to its first 9 lines
    std::string text;
    std::string failure;  // empty: read
  } cases[] = {
      {10, "nan 0.2", "line 10 of mh.txt " + widths + "\"nan\"" + positive},
      {10, "0.2 -nan", "line 10 of mh.txt " + widths + "\"-nan\"" + positive},
      {10, "inf 0.2", "line 10 of mh.txt " + widths + "\"inf\"" + positive},
      {10, "1e999 0.2", "line 10 of mh.txt " + widths + "\"1e999\"" + positive},
      {10, "0 0.2", "line 10 of mh.txt " + widths + "\"0\"" + positive},
      {10, "0.2 -0.1", "line 10 of mh.txt " + widths + "\"-0.1\"" + positive},
      {10, "0.3 ", "line 10 of mh.txt " + widths + "1 value where 2 are needed"},
      {1, "NAN", "line 1 of mh.txt (the precision proposal width) holds \"NAN\"" + positive},
      {2, "0", "line 2 of mh.txt (the nugget-precision proposal width) holds \"0\"" + positive},
      {3, "1 x 1",
       "line 3 of mh.txt (the roughness proposal widths) holds \"x\", which is not a number"},
      {4, "abc",
       "line 4 of mh.txt (the precision start value) holds \"abc\", which is not one number"},
      {9, "-inf",
       "line 9 of mh.txt (the bias-roughness proposal widths) holds \"-inf\"" + positive},
      {12, "1e400",
       "line 12 of mh.txt (the error-precision start value) holds \"1e400\"" + precision},
      {13, "1e400",
       "line 13 of mh.txt (the bias-roughness start values) holds \"1e400\": a start value must "
       "be a finite number"},
      {14, "0.5 nan",
       "line 14 of mh.txt (the calibration parameters' start values) holds \"nan\": a start "
       "value must be a finite number"},
      // A precision's start value must be above 0; the others need only be finite.
      {4, "0", "line 4 of mh.txt (the precision start value) holds \"0\"" + precision},
      {5, "-10", "line 5 of mh.txt (the nugget-precision start value) holds \"-10\"" + precision},
      {11, "-1", "line 11 of mh.txt (the bias-precision start value) holds \"-1\"" + precision},
      {12, "0", "line 12 of mh.txt (the error-precision start value) holds \"0\"" + precision},
      {14, "-0.5 2", ""},
      {6, "-2 0 2", ""},
      // A blank after a single value is named; a NUL byte ends no line.
      {1, "1.5 ",
       "line 1 of mh.txt (the precision proposal width) holds \"1.5 \", a number followed by "
       "blanks: a single-value line holds one number and nothing after it"},
      {1, std::string("0.2\0", 4),
       "line 1 of mh.txt (the precision proposal width) holds a NUL byte (character 0) at its "
       "character 4"},
      {10, std::string("0.2 0.2\0 ", 9),
       "line 10 of mh.txt (the calibration parameters' proposal widths) holds a NUL byte "
       "(character 0) at its character 8"},
      {0, "",
       "the MH tuning file mh.txt has 9 lines: line 10, the calibration parameters' "
       "proposal widths, is missing"},
  };
  // Each case starts from the defaults and changes one line, so the message can come only from
  // that line.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    auto lines = kDefaults31;
    if (c.line > 0)
      lines[c.line - 1] = c.text;
    else
      lines.resize(9);
    WriteText("mh.txt", Lines(lines));
    MhInfo info(3, 1);
    // The read succeeds exactly when no failure is expected, and ReadFailure then holds an empty
    // text.
    EXPECT_EQ(info.read_mhinfo("mh.txt"), c.failure.empty());
    EXPECT_EQ(info.ReadFailure().ToStdString(), c.failure);
  }
  MhInfo info(3, 1);
  EXPECT_FALSE(info.read_mhinfo("missing.txt"));
  // For a file that cannot be opened, the message ends with the system's error text.
  EXPECT_EQ(info.ReadFailure().ToStdString(),
            "the MH tuning file missing.txt cannot be read: No such file or directory");
  // A directory with a file-like name opens as a path but cannot be read as a file.
  ASSERT_EQ(mkdir("folder.txt", 0700), 0);
  EXPECT_FALSE(info.read_mhinfo("folder.txt"));
  EXPECT_EQ(info.ReadFailure().ToStdString(),
            "the MH tuning file folder.txt cannot be read: Is a directory");
  // A later read that succeeds clears the reason.
  WriteText("mh.txt", Lines(kDefaults31));
  EXPECT_TRUE(info.read_mhinfo("mh.txt"));
  EXPECT_EQ(info.ReadFailure(), "");
}

TEST_F(MhInfoTest, ThetaAcceptanceWindow) {
  struct Rate {
    int accepts;
    bool within;
  } rates[] = {{100, false}, {200, true}, {115, true}, {219, true}, {114, false}, {220, false}};
  MhInfo info(2, 1);
  for (const auto& r : rates) {
    SCOPED_TRACE(r.accepts);
    info.theta_accepts[0] = r.accepts;
    double x = 0;
    // The offset x = accepts / 499 - 0.335 is set whether or not the rate lies inside the window.
    EXPECT_EQ(info.ThetaWithinLimits(0, x), r.within);
    EXPECT_DOUBLE_EQ(x, r.accepts / 499.0 - 0.335);
  }
  info.theta_accepts[0] = 100;
  double x = 0;
  info.ThetaWithinLimits(0, x);
  // 100 / 499 - 0.335 = 0.2004 - 0.335 = -0.1346.
  EXPECT_NEAR(x, -0.1346, 5e-5);
  info.theta_accepts[0] = 200;
  info.ThetaWithinLimits(0, x);
  // 200 / 499 - 0.335 = 0.4008 - 0.335 = 0.0658.
  EXPECT_NEAR(x, 0.0658, 5e-5);
}

TEST_F(MhInfoTest, CountersScaleAndStart) {
  MhInfo info(3, 1);
  // Two AddTheta calls on parameter 1 give it 2 acceptances, which the check below confirms before
  // the reset.
  info.AddTheta(1);
  info.AddTheta(1);
  info.rough_accepts[2] = 5;
  info.bias_rough_accepts[0] = 3;
  info.precision_accepts = info.nprecision_accepts = info.bias_precision_accepts =
      info.error_precision_accepts = 4;
  EXPECT_EQ(info.theta_accepts[1], 2);
  info.ResetCounters();
  EXPECT_EQ(info.theta_accepts, (std::vector<int>{0, 0}));
  EXPECT_EQ(info.rough_accepts, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(info.bias_rough_accepts, (std::vector<int>{0}));
  EXPECT_EQ(info.precision_accepts + info.nprecision_accepts + info.bias_precision_accepts +
                info.error_precision_accepts,
            0);
  // Halving the default width 0.2 is exact in binary, so the exact comparison with 0.1 holds.
  info.ScaleThetaPropSd(0, 0.5);
  EXPECT_EQ(info.GetThetaPropSd(0), 0.1);
  info.SetThetaStart(1, 0.9);
  EXPECT_EQ(info.theta_start[1], 0.9);
  EXPECT_FALSE(info.IsTuned());
  info.SetTuned(true);
  EXPECT_TRUE(info.IsTuned());
}

TEST_F(MhInfoTest, DefaultRecordIsSizedByTheSettings) {
  // 5 inputs with 2 field inputs leave 3 calibration parameters, and the record built without
  // arguments takes its sizes from these settings.
  NorvoOptions::ninputs = 5;
  NorvoOptions::nfieldinputs = 2;
  MhInfo info;
  EXPECT_EQ(info.rough_propsd.size(), 5u);
  EXPECT_EQ(info.bias_rough_start.size(), 2u);
  EXPECT_EQ(info.theta_accepts.size(), 3u);
  EXPECT_FALSE(info.IsTuned());
}

// Rates are accepts / 499: 499 gives 1, 200 gives 0.400802 and 100 gives 0.200401. The nugget
// precision's rate appears only in the second report, made with addnugget set, and the expected
// strings are compared verbatim.
TEST_F(MhInfoTest, ReportsRatesWithTheNuggetOnlyWhenSet) {
  MhInfo info(2, 1);
  info.precision_accepts = 499;
  info.nprecision_accepts = 100;
  info.rough_accepts = {200, 0};
  info.bias_rough_accepts = {499};
  info.theta_accepts = {100};
  NorvoOptions::addnugget = false;
  info.ReportProbs();
  NorvoOptions::addnugget = true;
  info.ReportProbs();
  EXPECT_EQ(recorder.Logs(),
            (std::vector<std::string>{
                "Final acceptance rates: precision p=1, rough p = 0.400802 0 , bias_rough p = 1 "
                ", bias precison p = 0, , error precison p = 0, and theta p =0.200401 ",
                "Final acceptance rates: precision p=1, , nugget precison p = 0.200401, rough p = "
                "0.400802 0 , bias_rough p = 1 , bias precison p = 0, , error precison p = 0, and "
                "theta p =0.200401 "}));
}

}  // namespace
}  // namespace yol::test

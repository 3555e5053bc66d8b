/*
 * Tests for CodeOutputData, using the same CoreTest fixture of scratch files and recorded
 * messages. Read returns the number of runs, takes its column count from the first data row and
 * ignores values beyond it on later rows, and fills a min and max for each column. A refused file
 * leaves values, min and max empty and the counts at 0. Reading also updates the shared
 * NorvoOptions::outputnames from a header while keeping names the user set. The accessors check
 * their indices and report a box for each bad one, and Write uses six decimals or an exact form
 * where six decimals would not read back.
 */
#include "data/CodeOutputData.h"

#include "project/NorvoOptions.h"
#include "seam/TextWriter.h"
#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

#include <cmath>

namespace yol::test {
namespace {

class CodeOutputDataTest : public CoreTest {
 protected:
  int ReadText(const std::string& text) {
    WriteText("out.txt", text);
    return data.Read("out.txt");
  }
  CodeOutputData data;
};

TEST_F(CodeOutputDataTest, ReadsRunsAndColumnRanges) {
  // The header gives way to three runs across mixed line ends. The log says "2 outputs" here but
  // "single output" for one column.
  EXPECT_EQ(ReadText("y1 y2\n1 -2\n5 0\r\n3 4\r"), 3);
  EXPECT_EQ(data.GetN(), 3);
  EXPECT_EQ(data.GetDim(), 2);
  EXPECT_EQ(data.GetPoint(2, 1), 4);
  EXPECT_EQ(data.GetMin(0), 1);
  EXPECT_EQ(data.GetMax(0), 5);
  EXPECT_EQ(data.GetMin(1), -2);
  EXPECT_EQ(data.GetMax(1), 4);
  EXPECT_EQ(
      Messages(recorder),
      (std::vector<std::string>{
          "log: line 1 of out.txt, \"y1 y2\", is read as a header line: the points start at line 2",
          "log: opened out.txt with 3 points, and 2 outputs"}));
  recorder.Clear();
  EXPECT_EQ(ReadText("1.5\n2.5\n"), 2);
  EXPECT_EQ(Messages(recorder),
            std::vector<std::string>{"log: opened out.txt with 2 points, single output"});
}

TEST_F(CodeOutputDataTest, ValuesBeyondTheFirstRowsColumnsAreIgnored) {
  EXPECT_EQ(ReadText("1 2\n3 4 5\n6 7 x\n"), 3);
  EXPECT_EQ(data.GetDim(), 2);
  EXPECT_EQ(data.GetPoint(1, 1), 4);
  EXPECT_EQ(data.GetPoint(2, 0), 6);
  EXPECT_EQ(data.GetMax(1), 7);
}

TEST_F(CodeOutputDataTest, LimitsOfFourHundredRunsAndThirtyThreeOutputs) {
  // The output limits are 33 columns, here with a header of 33 names, and 400 runs.
  EXPECT_EQ(ReadText(Names(33) + "\n" + Rows(400, Values(33))), 400);
  EXPECT_EQ(data.GetDim(), 33);
  EXPECT_EQ(ReadText(Rows(400, "1")), 400);
}

struct FailCase {
  const char* name;
  std::string text;
  std::vector<std::string> messages;
};

TEST_F(CodeOutputDataTest, RefusedFilesGiveTheirMessagesAndKeepNothing) {
  // One message covers 401 rows both with a header and without one.
  const std::string tooMany =
      "box: ERROR: exceeded maximum points. Should not exceed header line + 400 points (file "
      "out.txt)";
  const FailCase cases[] = {
      {"empty", "", {"box: Error: no points in output file out.txt"}},
      {"header only",
       "y\n",
       {"box: Error: no points in output file out.txt: line 1 of out.txt is a header line and no "
        "data row follows it"}},
      {"402 lines", "y\n" + Rows(401, "1"), {tooMany}},
      // 401 runs are more than a design can have: refused as well
      {"401 runs", Rows(401, "1"), {tooMany}},
      {"34 names",
       Names(34) + "\n1\n",
       {"box: ERROR: exceeded maximum number of outputs in header file (file out.txt)"}},
      {"34 outputs", Rows(2, Values(34)), {"box: ERROR: exceeded maximum number of outputs"}},
      {"bad first row",
       "1 x\n2 3\n",
       {"box: Invalid character for first point in file out.txt on line 1"}},
      {"no columns",
       "y\n\n1\n",
       {"log: line 1 of out.txt, \"y\", is read as a header line: the points start at line 2",
        "box: ERROR: code output file has no columns"}},
      {"bad value",
       "1 2\n3 4\n1 x\n5 6\n",
       {"box: Outputs file not read: there is a non-float value on line 3 of out.txt"}},
      {"bad first value",
       "1 2\n3 4\nnan 1\n5 6\n",
       {"box: Outputs file not read: there is a non-float value on line 3 of out.txt"}},
      {"short row",
       "1 2\n3\n1 2\n5 6\n",
       {"box: Outputs file not read: line 2 of out.txt has 1 columns. Should be 2"}},
      // Blank lines at the end are no rows; one between rows is a row of none.
      {"empty line between rows",
       "1 2\n3 4\n \n5 6\n\n",
       {"box: Outputs file not read: line 3 of out.txt has 0 columns. Should be 2"}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a valid 2 by 2 read, so an empty object afterwards shows the refused
    // read also cleared the earlier data.
    ASSERT_EQ(ReadText("9 8\n7 6\n"), 2);
    recorder.Clear();
    EXPECT_EQ(ReadText(c.text), 0);
    EXPECT_EQ(Messages(recorder), c.messages);
    EXPECT_EQ(data.GetN(), 0);
    EXPECT_EQ(data.GetDim(), 0);
    EXPECT_FALSE(data.values || data.min || data.max);
  }
  recorder.Clear();
  EXPECT_EQ(data.Read("missing.txt"), 0);
  // Where the file was looked for, and why it was not opened.
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening outputs file missing.txt in the folder " +
                                     scratch + ": No such file or directory"});
  // A name with its folder is not given the current one.
  recorder.Clear();
  // A path that already has its folder is reported as given, without the current folder in front.
  EXPECT_EQ(data.Read(scratch + "/gone/missing.txt"), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening outputs file " + scratch +
                                     "/gone/missing.txt: No such file or directory"});
}

TEST_F(CodeOutputDataTest, HeaderNamesTheOutputsStillShownWithTheirDefaultNames) {
  struct Case {
    const char* name;
    std::vector<wxString> before;  // outputnames[0..2] before the read
    std::string file;
    std::vector<wxString> after;
  };
  // A name counts as a default when it is empty, or equals "Y" for the first output and "Y2" or
  // "Y3" for the next two. Defaults take the header's names and other names stay. With no header,
  // defaults are reset to empty.
  const Case cases[] = {
      {"empty names take the header's", {"", "", ""}, "temp flux\n1 2\n", {"temp", "flux", ""}},
      {"a name the user set is kept", {"", "speed", ""}, "temp flux\n1 2\n", {"temp", "speed", ""}},
      {"names equal to the default are defaults",
       {"Y", "Y2", "Y3"},
       "temp flux\n1 2\n",
       {"temp", "flux", "Y3"}},
      {"Y1 is not the first output's default",
       {"Y1", "Y", ""},
       "temp flux\n1 2\n",
       {"Y1", "Y", ""}},
      {"fewer names than columns", {"", "", ""}, "temp\n1 2 3\n", {"temp", "", ""}},
      {"no header: defaults stay defaults", {"", "Y2", "kept"}, "1 2 3\n", {"", "", "kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // outputnames is static state shared across cases, so each case sets all three names before
    // its read.
    for (int k = 0; k < 3; ++k) NorvoOptions::outputnames[k] = c.before[k];
    ASSERT_GT(ReadText(c.file), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(NorvoOptions::outputnames[k], c.after[k]) << k;
  }
}

TEST_F(CodeOutputDataTest, Latin1HeaderNamesKeepTheirCharacters) {
  NorvoOptions::outputnames[0] = "";
  ASSERT_EQ(ReadText("d\xe9\x62it\n1\n"), 1);
  // The Latin-1 byte in the header is kept, stored in its two-byte UTF-8 form.
  EXPECT_EQ(NorvoOptions::outputnames[0], wxString::FromUTF8("d\xc3\xa9\x62it"));
}

TEST_F(CodeOutputDataTest, BoundsCheckedAccess) {
  // A default object reports one output and returns 0 for cell (0, 0).
  EXPECT_EQ(data.GetDim(), 1);
  EXPECT_EQ(data.GetPoint(0, 0), 0);
  ASSERT_EQ(ReadText("1 2\n3 4\n"), 2);
  recorder.Clear();
  // Each out-of-range row or column, negatives included, makes both GetPoint and SetPoint report a
  // box, so four cells give 8 boxes.
  for (auto [row, col] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
    EXPECT_EQ(data.GetPoint(row, col), 0);
    EXPECT_FALSE(data.SetPoint(row, col, 9));
  }
  EXPECT_EQ(recorder.Count("box"), 8);
  EXPECT_TRUE(recorder.Has("box", "Error: invalid point requested in CodeOutputData::GetPoint"));
  EXPECT_TRUE(recorder.Has("box", "Error: invalid point requested in CodeOutputData::SetPoint"));
  recorder.Clear();
  EXPECT_EQ(data.GetMax(2), 0);
  EXPECT_EQ(data.GetMin(-1), 0);
  EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>{
                                  "Error: invalid output dimension in CodeOutputData::GetMax",
                                  "Error: invalid output dimension in CodeOutputData::GetMin"}));
  // a valid cell: stored, ranges as read
  recorder.Clear();
  // SetPoint stores the value but leaves the ranges from the read: the max of column 0 stays 3
  // even after 100 is set.
  EXPECT_TRUE(data.SetPoint(1, 0, 100));
  EXPECT_EQ(data.GetPoint(1, 0), 100);
  EXPECT_EQ(data.GetMax(0), 3);
  EXPECT_EQ(data.GetMin(0), 1);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(CodeOutputDataTest, WriteRoundTripsExactlyAndLogs) {
  ASSERT_EQ(ReadText("2.5 -1\n0 3\n"), 2);
  recorder.Clear();
  ASSERT_TRUE(data.Write("w.txt"));
  EXPECT_EQ(CoreTest::ReadText("w.txt"), "2.500000 -1.000000 \n0.000000 3.000000 \n");
  EXPECT_EQ(Messages(recorder), std::vector<std::string>{"log: written code outputs file w.txt"});

  const double values[] = {1e-7, -1234567.0000001, 2.0 / 3.0, 1e-320};
  // values is row-major, so these four fill the 2 by 2 design in place, including the subnormal
  // 1e-320.
  for (int i = 0; i < 4; ++i) data.values[i] = values[i];
  ASSERT_TRUE(data.Write("w.txt"));
  // Reading the file back gives every value exactly, so the exact form replaced six decimals
  // wherever they would lose bits.
  ASSERT_EQ(data.Read("w.txt"), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data.values[i], values[i]) << i;
}

TEST_F(CodeOutputDataTest, WriteFailures) {
  EXPECT_FALSE(data.Write("w.txt"));
  // Unlike the input writer's message, this one has no "Error:" prefix, and no file is opened.
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"nothing to write in CodeOutputData::Write"});
  ASSERT_EQ(ReadText("1\n"), 1);
  recorder.Clear();
  EXPECT_FALSE(data.Write("no-dir/w.txt"));
  EXPECT_EQ(Messages(recorder),
            std::vector<std::string>{
                "box: Error opening outputs file no-dir/w.txt: No such file or directory"});
  // A full disk, by the write budget.
  recorder.Clear();
  SetWriteBudget(0);
  // A budget of 0 makes the write fail as on a full device. The box says writing, not opening.
  EXPECT_FALSE(data.Write("full.txt"));
  SetWriteBudget(-1);
  EXPECT_EQ(Messages(recorder),
            std::vector<std::string>{
                "box: Error writing outputs file full.txt: No space left on device"});
}

}  // namespace
}  // namespace yol::test

/*
 * Tests for CodeInputData, built on a CoreTest fixture that writes text files into a scratch
 * folder and records each box, log and clipboard message. Read takes a file name, an expected
 * column count and a flag for the project's count, and returns the number of points. A refused
 * file leaves points, min, max and the counts empty. Standardise rescales each column in place to
 * [0, 1] while min and max keep the raw ranges, and GetDistances builds a table of per-input
 * squared differences for every ordered pair of points. The writers, Export and the clipboard text
 * use six decimals, or an exact form where six decimals would not read back.
 */
#include "data/CodeInputData.h"

#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/TextWriter.h"
#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace yol::test {
namespace {

class CodeInputDataTest : public CoreTest {
 protected:
  // Writes text as "in.txt" and reads it.
  int ReadText(const std::string& text, int expected = 0, bool useProject = false) {
    WriteText("in.txt", text);
    return data.Read("in.txt", expected, useProject);
  }
  // Values are stored row-major, dim values per point. The size check comes first so the loop
  // cannot read past the buffer when N * dim disagrees.
  void ExpectPoints(const std::vector<double>& expected) {
    ASSERT_TRUE(data.points);
    ASSERT_EQ(static_cast<size_t>(data.N * data.dim), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(data.points[i], expected[i]) << i;
  }
  CodeInputData data;
};

// --- reading: header rule, line ends, separators, encoding

TEST_F(CodeInputDataTest, HeaderLineIsOptional) {
  const std::string files[] = {
      "x1 x2\n1 2\n3 4\n",  // header of names
      "1 2\n3 4\n",         // no header
      "\n1 2\n3 4\n",       // empty first line: a header
      "  \t \n1 2\n3 4\n",  // blanks only: a header
      "x1\n1 2\n3 4\n",     // a header need not name every column
  };
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    // Clearing for each file keeps each file's message list apart from the previous one.
    recorder.Clear();
    EXPECT_EQ(ReadText(f), 2);
    EXPECT_EQ(data.GetN(), 2);
    EXPECT_EQ(data.GetDim(), 2);
    ExpectPoints({1, 2, 3, 4});
    EXPECT_EQ(data.min[0], 1);
    EXPECT_EQ(data.max[1], 4);
    // Every file but the one without a header logs its line 1 as a header line.
    std::vector<std::string> expected;
    if (f.rfind("1 2", 0) != 0)
      expected.push_back("log: line 1 of in.txt, \"" + f.substr(0, f.find('\n')) +
                         "\", is read as a header line: the points start at line 2");
    expected.push_back("log: opened in.txt with 2 points and 2 inputs");
    EXPECT_EQ(Messages(recorder), expected);
  }
}

TEST_F(CodeInputDataTest, EveryLineEndAndSeparatorReadsTheSame) {
  // Line ends \n, \r\n and a lone \r, in any mix, and runs of blanks or tabs around the values all
  // give the same three rows.
  const std::string files[] = {
      "1 2\n3 4\n5 6\n",
      "1 2\r\n3 4\r\n5 6\r\n",
      "1 2\r3 4\r5 6\r",
      "1 2\n3 4\n5 6",                 // last line without its line end
      "1 2\r\n3 4\n5 6\r",             // mixed
      "\t1 \t 2  \n 3\t4\t\n5    6 ",  // blanks and tabs, leading and trailing
      "1 2\n3 4\n5 6\n",
  };
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ReadText(f), 3);
    ExpectPoints({1, 2, 3, 4, 5, 6});
  }
}

TEST_F(CodeInputDataTest, Latin1HeaderIsANameAndLatin1InAValueIsNotANumber) {
  EXPECT_EQ(ReadText("\xe9t\xe9 \xb5m\n1 2\n"), 1);
  ExpectPoints({1, 2});
  EXPECT_EQ(ReadText("1 2\n3 4\xb5\n"), 0);
  EXPECT_TRUE(recorder.Has("box", "there is a non-float value on line 2 of in.txt"));
}

TEST_F(CodeInputDataTest, RangesFollowEveryRow) {
  // Ranges take every row. Column 0 holds 5, 2, 9, -3, so its min is -3 and its max is 9. Column 1
  // holds -1, 7, 0, 3, giving -1 and 7.
  EXPECT_EQ(ReadText("5 -1\n2 7\n9 0\n-3 3\n"), 4);
  EXPECT_EQ(data.min[0], -3);
  EXPECT_EQ(data.max[0], 9);
  EXPECT_EQ(data.min[1], -1);
  EXPECT_EQ(data.max[1], 7);
}

// --- limits: 400 points, 30 inputs

TEST_F(CodeInputDataTest, FourHundredPointsAndThirtyInputsAtMost) {
  // Both limits at once: 30 header names and 400 rows of 30 values. Index 399 * 30 + 29 is the
  // last value of the last row.
  EXPECT_EQ(ReadText(Names(30) + "\n" + Rows(400, Values(30))), 400);
  EXPECT_EQ(data.GetDim(), 30);
  EXPECT_EQ(data.points[399 * 30 + 29], 30);
  // A single column with no header also reaches 400 points.
  EXPECT_EQ(ReadText(Rows(400, Values(1))), 400);
}

struct FailCase {
  const char* name;
  std::string text;
  int expected;
  bool useProject;
  std::vector<std::string> messages;
};

TEST_F(CodeInputDataTest, RefusedFilesGiveTheirMessagesAndKeepNothing) {
  // This count of 3 matters only for the "project count" case, which passes useProject. The "given
  // count" case passes 3 directly.
  NorvoOptions::ninputs = 3;
  const FailCase cases[] = {
      {"empty file", "", 0, false, {"box: ERROR: code input file has no points (file in.txt)"}},
      {"one empty line",
       "\n",
       0,
       false,
       {"box: ERROR: code input file has no points (file in.txt)"}},
      {"header only",
       "x1 x2\n",
       0,
       false,
       {"box: ERROR: code input file has no points: line 1 of in.txt is a header line and no data "
        "row follows it"}},
      {"402 lines",
       "x\n" + Rows(401, "1"),
       0,
       false,
       {"box: ERROR: code input file has too many lines. Should not exceed header line + 400 "
        "points (file in.txt)"}},
      {"401 points",
       Rows(401, "1"),
       0,
       false,
       {"box: ERROR: code input file has too many points. Should not exceed 400 (file in.txt)"}},
      {"31 header names",
       Names(31) + "\n1\n",
       0,
       false,
       {"box: ERROR: exceeded maximum number of inputs in header file (file in.txt)"}},
      {"31 values",
       Rows(2, Values(31)),
       0,
       false,
       {"box: ERROR: exceeded maximum number of inputs (file in.txt)"}},
      {"bad first row",
       "1 x\n1 2\n",
       0,
       false,
       {"box: Error converting text entry to a value on line 1 of in.txt"}},
      {"nan in first row",
       "1 nan\n1 2\n",
       0,
       false,
       {"box: Error converting text entry to a value on line 1 of in.txt"}},
      {"given count",
       "1 2\n3 4\n",
       3,
       false,
       {"box: ERROR: The project specifies 3 code inputs but the data file has 2 columns"}},
      {"project count",
       "1 2\n3 4\n",
       0,
       true,
       {"box: ERROR: The project specifies 3 code inputs but the data file has 2 columns"}},
      {"no columns",
       "x\n\n1 2\n",
       0,
       false,
       {"log: line 1 of in.txt, \"x\", is read as a header line: the points start at line 2",
        "box: ERROR: code inputs file has no columns"}},
      {"extra value",
       "1 2\n3 4 5\n6 7\n",
       0,
       false,
       {"box: ERROR: line 2 of in.txt has more than 2 columns"}},
      {"extra bad value",
       "1 2\n3 4 x\n6 7\n",
       0,
       false,
       {"box: ERROR: line 2 of in.txt has more than 2 columns"}},
      {"bad value",
       "1 2\n3 4\n6 x\n",
       0,
       false,
       {"box: there is a non-float value on line 3 of in.txt"}},
      {"decimal comma",
       "1 2\n3 4\n6 1,5\n",
       0,
       false,
       {"box: there is a non-float value on line 3 of in.txt"}},
      {"overflow",
       "1 2\n3 1e999\n6 7\n",
       0,
       false,
       {"box: there is a non-float value on line 2 of in.txt: the value \"1e999\" is beyond the "
        "largest number a value may have, about 1.8e308"}},
      {"inf",
       "1 2\ninf 4\n6 7\n",
       0,
       false,
       {"box: there is a non-float value on line 2 of in.txt"}},
      {"short row",
       "1 2\n3\n6 7\n",
       0,
       false,
       {"box: ERROR: line 2 of in.txt has 1 columns. Should be 2"}},
      // Blank lines at the end are no rows; one between rows is a row of none.
      {"empty line between rows",
       "1 2\n\n3 4\n\n",
       0,
       false,
       {"box: ERROR: line 2 of in.txt has 0 columns. Should be 2"}},
      {"header, short row",
       "a b\n1 2\n3\n4 5\n",
       0,
       false,
       {"log: line 1 of in.txt, \"a b\", is read as a header line: the points start at line 2",
        "box: ERROR: line 3 of in.txt has 1 columns. Should be 2"}},
  };
  // Every case first reads a valid design, so finding an empty object afterwards shows the refused
  // read also dropped the earlier data.
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadText("9 8 7\n6 5 4\n", 0, false), 2);  // an earlier design
    recorder.Clear();
    // A refused file returns 0, whatever count was expected.
    EXPECT_EQ(ReadText(c.text, c.expected, c.useProject), 0);
    EXPECT_EQ(Messages(recorder), c.messages);
    EXPECT_EQ(data.GetN(), 0);
    EXPECT_EQ(data.GetDim(), 0);
    EXPECT_FALSE(data.points);
    EXPECT_FALSE(data.min);
    EXPECT_FALSE(data.max);
  }
}

TEST_F(CodeInputDataTest, MissingFileGivesTheOpenMessage) {
  // Read is called directly here. A name without a folder is looked for in the scratch folder, and
  // the box names that folder and the system's error text.
  EXPECT_EQ(data.Read("no-such-file.txt", 0, false), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening inputs file no-such-file.txt in the folder " +
                                     scratch + ": No such file or directory"});
}

TEST_F(CodeInputDataTest, ExpectedCountsThatMatchAreAccepted) {
  // A project count equal to the file's columns is accepted both through useProject and when
  // passed as the expected count.
  NorvoOptions::ninputs = 2;
  EXPECT_EQ(ReadText("1 2\n3 4\n", 0, true), 2);
  EXPECT_EQ(ReadText("1 2\n3 4\n", 2, false), 2);
  // without the project count any number of columns is read
  NorvoOptions::ninputs = 5;
  EXPECT_EQ(ReadText("1 2\n3 4\n", 0, false), 2);
}

// --- standardisation and the difference table

TEST_F(CodeInputDataTest, StandardiseMapsToUnitIntervalAndKeepsRawRanges) {
  // Column 0 runs from 1 to 3 and column 1 from 10 to 30, so each maps to 0 and 1. For example, (3
  // - 1) / (3 - 1) = 1.
  ASSERT_EQ(ReadText("1 10\n3 30\n"), 2);
  recorder.Clear();
  data.Standardise();
  ExpectPoints({0, 0, 1, 1});
  EXPECT_EQ(data.min[0], 1);
  EXPECT_EQ(data.min[1], 10);
  EXPECT_EQ(data.max[0], 3);
  EXPECT_EQ(data.max[1], 30);
  // A single log line marks the switch to standardised points.
  EXPECT_EQ(recorder.Logs(),
            std::vector<std::string>{"Working with standardised [0, 1] input points"});
  // a second call neither maps the values again nor logs again
  data.Standardise();
  ExpectPoints({0, 0, 1, 1});
  EXPECT_EQ(recorder.Count("log"), 1);
  // a new read can be standardised again
  ASSERT_EQ(ReadText("2 0\n4 5\n0 10\n"), 3);
  data.Standardise();
  // Column 0 holds 2, 4, 0, so 2 maps to (2 - 0) / (4 - 0) = 0.5. Column 1 holds 0, 5, 10, so 5
  // maps to 0.5.
  ExpectPoints({0.5, 0, 1, 0.5, 0, 1});
}

TEST_F(CodeInputDataTest, StandardiseAgreesWithTheDirectFormula) {
  // The fixed seed gives the same 23 by 4 design on every run.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-50, 200);
  std::string text;
  std::vector<double> raw;
  const int n = 23, d = 4;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < d; ++k) {
      raw.push_back(u(gen));
      // Each value is written in its shortest round-trip form, so Read gets back the very doubles
      // in raw and the formula below works on the same inputs.
      text += ShortestRoundTrip(raw.back()) + " ";
    }
    text += "\n";
  }
  ASSERT_EQ(ReadText(text), n);
  data.Standardise();
  for (int k = 0; k < d; ++k) {
    // lo and hi start from row 0 of column k and then take in every row.
    double lo = raw[k], hi = raw[k];
    for (int i = 0; i < n; ++i)
      lo = std::min(lo, raw[i * d + k]), hi = std::max(hi, raw[i * d + k]);
    for (int i = 0; i < n; ++i)
      EXPECT_DOUBLE_EQ(data.points[i * d + k], (raw[i * d + k] - lo) / (hi - lo));
  }
}

TEST_F(CodeInputDataTest, ConstantColumnStaysFinite) {
  // Column 1 is all 5s, so max - min is zero. The test expects those values to become 0 and stay
  // finite, while column 0 maps 1, 3, 2 to 0, 1, 0.5.
  ASSERT_EQ(ReadText("1 5\n3 5\n2 5\n"), 3);
  data.Standardise();
  ExpectPoints({0, 0, 1, 0, 0.5, 0});
}

TEST_F(CodeInputDataTest, NothingToStandardise) {
  // On a default object with no points, Standardise reports a box and logs nothing.
  data.Standardise();
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "Error: nothing to standardise in CodeInputData::Standardise"});
  EXPECT_EQ(recorder.Count("log"), 0);
}

TEST_F(CodeInputDataTest, DistancesAreSquaredDifferencesOfEveryPair) {
  // After standardising, the two points are (0, 0) and (1, 1).
  ASSERT_EQ(ReadText("1 10\n3 30\n"), 2);
  data.Standardise();
  data.GetDistances();
  // The table is indexed as (i * N + j) * dim + k. A point against itself gives 0, and the pair in
  // either order gives (0 - 1)^2 = 1 for each input.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(data.distances[(0 * 2 + 0) * 2 + k], 0);
    EXPECT_EQ(data.distances[(1 * 2 + 1) * 2 + k], 0);
    EXPECT_EQ(data.distances[(0 * 2 + 1) * 2 + k], 1);
    EXPECT_EQ(data.distances[(1 * 2 + 0) * 2 + k], 1);
  }
}

TEST_F(CodeInputDataTest, DistancesFollowADesignOfAnotherSize) {
  // The first table covers 2 points of 2 inputs, 8 values. The next read has 4 points of 3 inputs,
  // 48 values, so the table must be rebuilt at the new size. These points are raw, not
  // standardised.
  ASSERT_EQ(ReadText("1 2\n3 4\n"), 2);
  data.GetDistances();
  // a larger design read into the same object: the table grows with it
  ASSERT_EQ(ReadText("0 1 2\n3 5 8\n-1 0 4\n7 7 7\n"), 4);
  data.GetDistances();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k) {
        const double d = data.points[i * 3 + k] - data.points[j * 3 + k];
        EXPECT_EQ(data.distances[(i * 4 + j) * 3 + k], d * d);
      }
  // the table of the (n, dim) constructor is refilled in place
  CodeInputData cv(2, 1);
  cv.points[0] = 0.25;
  cv.points[1] = 0.75;
  cv.GetDistances();
  // With N = 2 and dim = 1, index 1 is the pair (0, 1) and index 2 the pair (1, 0), both (0.25 -
  // 0.75)^2 = 0.25. Index 3 is point 1 against itself.
  EXPECT_EQ(cv.distances[1], 0.25);
  EXPECT_EQ(cv.distances[2], 0.25);
  EXPECT_EQ(cv.distances[3], 0);
}

TEST_F(CodeInputDataTest, Constructors) {
  // The one-argument constructor sets only the dimension and allocates min and max. The (n, dim)
  // constructor allocates all four arrays, and the fixture's default object has none.
  CodeInputData ranges(3);
  EXPECT_EQ(ranges.GetDim(), 3);
  EXPECT_EQ(ranges.GetN(), 0);
  EXPECT_TRUE(ranges.max);
  EXPECT_TRUE(ranges.min);
  EXPECT_FALSE(ranges.points);
  EXPECT_FALSE(ranges.distances);
  CodeInputData full(5, 2);
  EXPECT_EQ(full.GetN(), 5);
  EXPECT_EQ(full.GetDim(), 2);
  EXPECT_TRUE(full.points && full.distances && full.max && full.min);
  EXPECT_EQ(data.GetN(), 0);
  EXPECT_EQ(data.GetDim(), 0);
  EXPECT_FALSE(data.points || data.max || data.min || data.distances);
}

// --- writers

TEST_F(CodeInputDataTest, WriteKeepsTheFixedFormatAndRoundTripsExactly) {
  // Values that six decimals hold exactly are written with six decimals, each followed by a blank,
  // including the last value of a row.
  ASSERT_EQ(ReadText("2.5 -1\n0 3\n"), 2);
  ASSERT_TRUE(data.Write("out.txt"));
  // The CoreTest:: prefix is needed because the fixture's own ReadText hides the base class member
  // of the same name.
  EXPECT_EQ(CoreTest::ReadText("out.txt"), "2.500000 -1.000000 \n0.000000 3.000000 \n");
  EXPECT_TRUE(recorder.Boxes().empty());

  // values that "%lf " would change are written so that they read back
  const std::vector<double> values = {1e-7,          1234567.1234567, 1.0 / 3.0, -2.5e-300,
                                      1e300,         0.1 + 0.2,       -0.0,      123456789.0,
                                      6.02214076e23, 4.9e-324};
  // A 5 by 2 design filled with values that six decimals would round, flatten to zero or spread
  // into long digit strings.
  CodeInputData design(5, 2);
  std::copy(values.begin(), values.end(), design.points.get());
  ASSERT_TRUE(design.Write("exact.txt"));
  // Under "%lf", 1e-7 would print as 0.000000, so its exact form is written instead.
  EXPECT_NE(CoreTest::ReadText("exact.txt").find("1e-07 "), std::string::npos);
  ASSERT_EQ(data.Read("exact.txt", 0, false), 5);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(data.points[i], values[i]) << i;
    // EXPECT_EQ passes for -0.0 against 0.0, so signbit checks that the sign survived the write
    // and read.
    EXPECT_EQ(std::signbit(data.points[i]), std::signbit(values[i])) << i;
  }
  // written, read, written: the same bytes
  ASSERT_TRUE(data.Write("again.txt"));
  // Reading the exact file and writing it again gives identical bytes.
  EXPECT_EQ(CoreTest::ReadText("again.txt"), CoreTest::ReadText("exact.txt"));
}

TEST_F(CodeInputDataTest, WriteFailures) {
  // A default object has nothing to write, so Write fails before opening any file.
  EXPECT_FALSE(data.Write("out.txt"));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error: nothing to write in CodeInputData::Write"});
  recorder.Clear();
  ASSERT_EQ(ReadText("1 2\n"), 1);
  // A missing folder, or an empty name, fails at open, and the box carries the system's error
  // text.
  EXPECT_FALSE(data.Write("no-such-dir/out.txt"));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{
                "Error opening inputs file no-such-dir/out.txt: No such file or directory"});
  recorder.Clear();
  EXPECT_FALSE(data.Write(""));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening inputs file : No such file or directory"});
  recorder.Clear();
  // a write that cannot complete (a full disk, by the write budget) is not
  // reported as success
  SetWriteBudget(0);
  EXPECT_FALSE(data.Write("full.txt"));
  SetWriteBudget(-1);
  // The failure is reported as a write error, not an open error, with the system's text for a full
  // device.
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "Error writing inputs file full.txt: No space left on device"});
}

TEST_F(CodeInputDataTest, ExportWritesRawRangesAndStandardisedPoints) {
  // nreg appears as the third number on the first line of the training inputs file, after the
  // point and input counts.
  NorvoOptions::nreg = 1;
  ASSERT_EQ(ReadText("1 10\n3 30\n"), 2);
  data.Standardise();
  ASSERT_TRUE(data.Export());
  // The minmax file holds the raw ranges, a row of minima followed by a row of maxima, not the
  // standardised ones.
  EXPECT_EQ(CoreTest::ReadText("emulator_minmax.txt"),
            "1.000000 10.000000 \n3.000000 30.000000 \n");
  EXPECT_EQ(CoreTest::ReadText("emulator_training_inputs.txt"),
            "2 2 1\n0.000000 0.000000 \n1.000000 1.000000 \n");
  NorvoOptions::nreg = 3;
  // The third row standardises to (1 - 0) / (3 - 0) = 1/3 and (0.5 - 0) / (1 - 0) = 0.5.
  ASSERT_EQ(ReadText("0 0\n3 1\n1 0.5\n"), 3);
  data.Standardise();
  ASSERT_TRUE(data.Export());
  // 1/3 does not read back from "%lf ": the exact form takes its place
  EXPECT_EQ(CoreTest::ReadText("emulator_training_inputs.txt"),
            "3 2 3\n0.000000 0.000000 \n1.000000 1.000000 \n0.3333333333333333 0.500000 \n");
}

TEST_F(CodeInputDataTest, ExportStopsAtTheFirstFileThatCannotBeOpened) {
  ASSERT_EQ(ReadText("1 10\n3 30\n"), 2);
  // A directory in place of the first output file makes its open fail.
  ASSERT_EQ(mkdir("emulator_minmax.txt", 0700), 0);
  EXPECT_FALSE(data.Export());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "cannot write result file emulator_minmax.txt: Is a directory"});
  struct stat st;
  // stat fails because the training inputs file was never created: Export stops after the first
  // file it cannot open.
  EXPECT_NE(stat("emulator_training_inputs.txt", &st), 0);
  // Removing the directory lets the next Export reach the training inputs file, which is blocked
  // the same way.
  rmdir("emulator_minmax.txt");
  recorder.Clear();
  ASSERT_EQ(mkdir("emulator_training_inputs.txt", 0700), 0);
  EXPECT_FALSE(data.Export());
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{
                "cannot write result file emulator_training_inputs.txt: Is a directory"});
}

// --- clipboard

TEST(DesignClipboardText, GeneralFormatTabsAndNewlines) {
  const double design[] = {1, 10, 3, 30};
  // The arguments are the values, the number of rows and the number of columns. Values on a row
  // are separated by tabs, and each row ends with a newline.
  EXPECT_EQ(DesignClipboardText(design, 2, 2), "1\t10\n3\t30\n");
  // "%g" where it reads back exactly, the shortest exact text elsewhere.
  const double odd[] = {0.1 + 0.2, -1e-7, 1234567, 2.5};
  // A 1 by 4 call puts all four values on one line, a 4 by 1 call puts each on its own line, and 0
  // rows give no text.
  EXPECT_EQ(DesignClipboardText(odd, 1, 4), "0.30000000000000004\t-1e-07\t1234567\t2.5\n");
  EXPECT_EQ(DesignClipboardText(odd, 4, 1), "0.30000000000000004\n-1e-07\n1234567\n2.5\n");
  EXPECT_EQ(DesignClipboardText(odd, 0, 4), "");
}

TEST(DesignClipboardText, EveryValueReadsBackExactly) {
  const double values[] = {1.0 / 3,    -2.0 / 7, 6.02214076e23,
                           1e-300,     4.9e-324, 1.7976931348623157e308,
                           123456.789, -0.0,     0.1234567};
  const int n = sizeof values / sizeof values[0];
  // utf8_str turns the returned text into bytes that strtod can parse.
  const std::string text(DesignClipboardText(values, 1, n).utf8_str());
  const char* s = text.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    // strtod must consume one whole value that equals the original exactly, and stop on a tab or,
    // after the last value, on a newline.
    const double back = std::strtod(s, &end);
    ASSERT_NE(end, s) << i;
    EXPECT_EQ(back, values[i]) << i;
    EXPECT_EQ(*end, i + 1 < n ? '\t' : '\n') << i;
    // Steps over the separator to the start of the next value.
    s = end + 1;
  }
}

TEST_F(CodeInputDataTest, CopyToClipboardHandsTheTextToTheDisplay) {
  // With no points, CopyToClipboard fails with a box and sends nothing to the clipboard.
  EXPECT_FALSE(data.CopyToClipboard());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error: nothing to copy to clipboard"});
  EXPECT_EQ(recorder.Count("clipboard"), 0);
  recorder.Clear();
  ASSERT_EQ(ReadText("1 10\n3 30\n"), 2);
  EXPECT_TRUE(data.CopyToClipboard());
  // The clipboard receives the same text that DesignClipboardText gives for this design.
  EXPECT_EQ(recorder.Texts("clipboard"), std::vector<std::string>{"1\t10\n3\t30\n"});
  CodeInputData none(0, 2);
  // An object built with zero points still succeeds and copies empty text.
  EXPECT_TRUE(none.CopyToClipboard());
  EXPECT_EQ(recorder.Texts("clipboard").back(), "");
}

}  // namespace
}  // namespace yol::test

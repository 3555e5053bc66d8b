/*
 * Tests reading field-input files into FieldInputData, which holds GetN points of GetDim
 * coordinates, row-major, in points. Read returns the number of points and logs a header line when
 * the first line is not numeric. On a refusal it shows a box and leaves the object empty, with
 * zero points and zero dimension. Standardise maps each column with the ranges of the last inputs
 * of a CodeInputData. GetDistances fills squared per-coordinate differences for every pair of
 * points, and SetN shortens the point count.
 */
#include "data/FieldInputData.h"

#include "data/CodeInputData.h"
#include "project/NorvoOptions.h"
#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

namespace yol::test {
namespace {

class FieldInputDataTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Each test starts with the project set to two field inputs, matching the object built with 2
    // below; the tests expect Read to check a file's width against this option.
    NorvoOptions::nfieldinputs = 2;
  }
  int ReadText(const std::string& text) {
    // Each call rewrites field.txt and reads it into data, so the object's contents are replaced
    // every time.
    WriteText("field.txt", text);
    return data.Read("field.txt");
  }
  FieldInputData data{2};
};

TEST_F(FieldInputDataTest, ReadsTheProjectsNumberOfFieldInputs) {
  EXPECT_EQ(data.GetN(), 0);
  EXPECT_EQ(data.GetDim(), 2);
  // Before any read no array exists: points, distances, max and min are all null.
  EXPECT_FALSE(data.points || data.distances || data.max || data.min);
  // "t p" holds no numbers, so it is taken as a header and the two rows after it are the points;
  // because points is row-major, index 2 is the first value of the second row.
  EXPECT_EQ(ReadText("t p\n1 2\n3 4\n"), 2);
  EXPECT_EQ(data.GetN(), 2);
  EXPECT_EQ(data.GetDim(), 2);
  EXPECT_EQ(data.points[2], 3);
  EXPECT_EQ(
      Messages(recorder),
      (std::vector<std::string>{
          "log: line 1 of field.txt, \"t p\", is read as a header line: the points start at line 2",
          "log: opened field.txt with 2 points and 2 inputs"}));
  // The limit is 100 points whether or not a header line precedes them; the header does not count
  // towards it.
  EXPECT_EQ(ReadText(Rows(100, "1 2")), 100);
  EXPECT_EQ(ReadText("a b\n" + Rows(100, "1 2")), 100);
}

// The log line counts in words that agree with their numbers.
TEST_F(FieldInputDataTest, OneInputAndOnePointAreSingular) {
  NorvoOptions::nfieldinputs = 1;
  FieldInputData one{1};
  WriteText("one.txt", "0.5\n");
  EXPECT_EQ(one.Read("one.txt"), 1);
  WriteText("two.txt", "0.5\n0.75\n");
  EXPECT_EQ(one.Read("two.txt"), 2);
  EXPECT_EQ(Messages(recorder),
            (std::vector<std::string>{"log: opened one.txt with 1 point and 1 input",
                                      "log: opened two.txt with 2 points and 1 input"}));
}

TEST_F(FieldInputDataTest, RefusedFilesGiveTheirMessagesAndKeepNothing) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty", "", {"box: ERROR: field input file has no points (file field.txt)"}},
      {"102 lines",
       "x\n" + Rows(101, "1 2"),
       {"box: ERROR: field input file has too many lines. Should not exceed header line + 100 "
        "points (file field.txt)"}},
      {"101 points",
       Rows(101, "1 2"),
       {"box: ERROR: field input file has too many points. Should not exceed 100 (file "
        "field.txt)"}},
      {"31 names",
       Names(31) + "\n1 2\n",
       {"box: ERROR: exceeded maximum number of inputs in header line of field inputs file (file "
        "field.txt)"}},
      {"31 values",
       Values(31) + "\n",
       {"box: ERROR: exceeded maximum number of inputs (file field.txt)"}},
      {"bad first row",
       "1 1e\n",
       {"box: Error converting text entry to a value on line 1 of field.txt"}},
      {"width",
       "1\n",
       {"box: ERROR: The project specifies 2 field inputs but the data file has 1 columns"}},
      {"bad value",
       "1 2\n3 4\n5 inf\n",
       {"box: there is a non-float value on line 3 of field.txt"}},
      {"extra value",
       "1 2\n3 4 1\n5 6\n",
       {"box: ERROR: line 2 of field.txt has more than 2 columns"}},
      // Blank lines at the end are no rows; one between rows is a row of none.
      {"short row",
       "1 2\n\n3 4\n\n",
       {"box: ERROR: line 2 of field.txt has 0 columns. Should be 2"}},
  };
  // Each case first loads a valid one-point file, so the empty state checked afterwards shows that
  // the refused read dropped the earlier point.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadText("1 2\n"), 1);
    recorder.Clear();
    EXPECT_EQ(ReadText(c.text), 0);
    EXPECT_EQ(Messages(recorder), c.messages);
    EXPECT_EQ(data.GetN(), 0);
    EXPECT_EQ(data.GetDim(), 0);
    EXPECT_FALSE(data.points);
  }
  // The no-columns refusal is checked with the option at zero, using a header followed by an empty
  // second line.
  NorvoOptions::nfieldinputs = 0;
  recorder.Clear();
  EXPECT_EQ(ReadText("x\n\n1\n"), 0);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"ERROR: field inputs file has no columns"});
  recorder.Clear();
  // A file that cannot be opened is refused with the folder it was looked for in and the system's
  // error text.
  EXPECT_EQ(data.Read("missing.txt"), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error opening inputs file missing.txt in the folder " +
                                     scratch + ": No such file or directory"});
}

TEST_F(FieldInputDataTest, StandardiseUsesTheLastCodeInputsRanges) {
  // one field input against a code design whose last input ranges over [0, 8]
  NorvoOptions::nfieldinputs = 1;
  FieldInputData field(1);
  WriteText("f.txt", "2\n4\n");
  ASSERT_EQ(field.Read("f.txt"), 2);
  CodeInputData code;
  // The code design has two inputs and its last one takes 0 and 8, so the field values map as 2 /
  // 8 = 0.25 and 4 / 8 = 0.5.
  WriteText("c.txt", "5 0\n7 8\n");
  ASSERT_EQ(code.Read("c.txt", 0, false), 2);
  code.Standardise();
  recorder.Clear();
  field.Standardise(code);
  EXPECT_DOUBLE_EQ(field.points[0], 0.25);
  EXPECT_DOUBLE_EQ(field.points[1], 0.5);
  // After Standardise the field object carries the code's min and max for every code input: index
  // 0 holds the first input's [5, 7] and index 1 the last input's [0, 8].
  ASSERT_TRUE(field.max && field.min);
  EXPECT_EQ(field.min[0], 5);
  EXPECT_EQ(field.max[0], 7);
  EXPECT_EQ(field.min[1], 0);
  EXPECT_EQ(field.max[1], 8);
  // Standardise neither logs nor shows a box.
  EXPECT_TRUE(recorder.calls.empty());
  field.Standardise(code);  // a second call changes nothing
  EXPECT_DOUBLE_EQ(field.points[0], 0.25);
  EXPECT_DOUBLE_EQ(field.points[1], 0.5);
}

TEST_F(FieldInputDataTest, StandardiseAgreesWithTheDirectFormula) {
  // three code inputs, the last two are the field inputs
  CodeInputData code;
  WriteText("c.txt", "0 10 -4\n1 30 4\n0.5 20 0\n");
  ASSERT_EQ(code.Read("c.txt", 0, false), 3);
  // Field column 0 uses the second code input's range [10, 30], width 20, and column 1 uses the
  // third input's range [-4, 4], width 8; for example 15 maps to (15 - 10) / 20 = 0.25.
  ASSERT_EQ(ReadText("15 -2\n25 3\n10 4\n"), 3);
  const double raw[] = {15, -2, 25, 3, 10, 4};
  data.Standardise(code);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(data.points[i * 2], (raw[i * 2] - 10) / 20);
    EXPECT_DOUBLE_EQ(data.points[i * 2 + 1], (raw[i * 2 + 1] + 4) / 8);
  }
}

TEST_F(FieldInputDataTest, DistancesAreRebuiltForTheCurrentPoints) {
  ASSERT_EQ(ReadText("0 1\n0.5 0.25\n1 0\n"), 3);
  data.GetDistances();
  EXPECT_TRUE(recorder.Boxes().empty());
  // distances holds n by n pairs with two entries each, one squared coordinate difference per
  // entry: pair (i, j), coordinate k sits at (i * n + j) * 2 + k.
  auto check = [&](int n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < 2; ++k) {
          const double d = data.points[i * 2 + k] - data.points[j * 2 + k];
          EXPECT_EQ(data.distances[(i * n + j) * 2 + k], d * d);
        }
  };
  check(3);
  // Points 0 and 2 are (0, 1) and (1, 0), so their second coordinates differ by 1 and the squared
  // difference is 1.
  EXPECT_EQ(data.distances[(0 * 3 + 2) * 2 + 1], 1);
  data.SetN(2);
  data.GetDistances();
  // The second GetDistances call warns that distances were already allocated, yet check(2) shows
  // the table was rebuilt for the two remaining points.
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"danger: distances already allocated"});
  check(2);
}

TEST_F(FieldInputDataTest, SetNKeepsTheFirstPoints) {
  ASSERT_EQ(ReadText("1 2\n3 4\n5 6\n"), 3);
  data.SetN(3);
  EXPECT_EQ(data.GetN(), 3);
  EXPECT_TRUE(recorder.Boxes().empty());
  // A count above the points read, or below zero, is refused with a box and leaves N unchanged;
  // the same count, 1 and 0 are all accepted.
  for (int bad : {4, -1}) {
    recorder.Clear();
    data.SetN(bad);
    EXPECT_EQ(data.GetN(), 3);
    EXPECT_EQ(recorder.Boxes(),
              std::vector<std::string>{"Error: invalid number in FieldInputData::SetN()"});
  }
  data.SetN(1);
  EXPECT_EQ(data.GetN(), 1);
  data.SetN(0);
  EXPECT_EQ(data.GetN(), 0);
}

}  // namespace
}  // namespace yol::test

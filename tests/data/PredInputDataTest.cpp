/*
 * Checks how PredInputData, built with a required width of 2 inputs, reads a prediction inputs
 * file. The file is an optional header line followed by rows of numbers; Read returns the count of
 * points, or 0 when it refuses the file. The fixture's ReadText writes the text to pred.txt and
 * reads it through one shared object, so each read follows the previous one. The tests pin the
 * exact log and box messages for accepted, refused and header-bearing files, and the in-place
 * scaling done by Standardise.
 */
#include "data/PredInputData.h"

#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

namespace yol::test {
namespace {

class PredInputDataTest : public CoreTest {
 protected:
  int ReadText(const std::string& text) {
    WriteText("pred.txt", text);
    return data.Read("pred.txt");
  }
  // One object is reused across reads, so a refused read must also drop the points kept from an
  // earlier one.
  PredInputData data{2};
};

TEST_F(PredInputDataTest, ReadsPointsOfTheGivenWidth) {
  // Before any read there are no points, no array and the width given to the constructor.
  EXPECT_EQ(data.Getnumpoints(), 0);
  EXPECT_EQ(data.Getdiminput(), 2);
  EXPECT_FALSE(data.points);
  // CRLF endings are accepted, and the first line of names is taken as a header line.
  EXPECT_EQ(ReadText("a b\r\n0.5 1\r\n2 3\r\n"), 2);
  EXPECT_EQ(data.Getnumpoints(), 2);
  EXPECT_EQ(data.Getdiminput(), 2);
  // Points are stored row by row, so index 3 is row 1, column 1.
  EXPECT_EQ(data.points[3], 3);
  EXPECT_EQ(
      Messages(recorder),
      (std::vector<std::string>{
          "log: line 1 of pred.txt, \"a b\", is read as a header line: the points start at line 2",
          "log: opened pred.txt for prediction, with 2 points and 2 inputs"}));
  // The limit is 1000 points, whether or not a header line comes first.
  EXPECT_EQ(ReadText("a b\n" + Rows(1000, "1 2")), 1000);
  EXPECT_EQ(ReadText(Rows(1000, "1 2")), 1000);
}

TEST_F(PredInputDataTest, RefusedFilesGiveTheirMessagesAndKeepNothing) {
  // Each case gives its text and the exact messages of its refusal. A header plus 1001 rows meets
  // the line limit, while 1001 rows without a header meet the point limit. When the first line
  // holds a number beside text, it is refused as a damaged row rather than taken as a header.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty", "", {"box: ERROR: prediction inputs file has no points (file pred.txt)"}},
      {"1002 lines",
       "x\n" + Rows(1001, "1 2"),
       {"box: ERROR: prediction inputs file has too many lines. Should not exceed header line + "
        "1000 points (file pred.txt)"}},
      {"1001 points",
       Rows(1001, "1 2"),
       {"box: ERROR: prediction inputs file has too many points. Should not exceed 1000 (file "
        "pred.txt)"}},
      {"31 names",
       Names(31) + "\n1 2\n",
       {"box: ERROR: exceeded maximum number of inputs in header file (file pred.txt)"}},
      {"31 values",
       Values(31) + "\n",
       {"box: ERROR: exceeded maximum number of inputs (file pred.txt)"}},
      {"bad first row",
       "1 2x\n",
       {"box: Error converting text entry to a value on line 1 of pred.txt"}},
      {"width",
       "1 2 3\n",
       {"box: ERROR: The project specifies 2 inputs but the prediction inputs file has 3 columns"}},
      {"no columns",
       "x\n\n5 6\n",
       {"log: line 1 of pred.txt, \"x\", is read as a header line: the points start at line 2",
        "box: ERROR: The project specifies 2 inputs but the prediction inputs file has 0 columns"}},
      {"bad value", "1 2\n3 4\n5 -\n", {"box: there is a non-float value on line 3 of pred.txt"}},
      // A value beyond the largest double is named.
      {"1e309 in a row",
       "1 2\n3 1e309\n",
       {"box: there is a non-float value on line 2 of pred.txt: the value \"1e309\" is beyond the "
        "largest number a value may have, about 1.8e308"}},
      {"-1e309 in the first row",
       "1 -1e309\n",
       {"box: Error converting text entry to a value on line 1 of pred.txt: the value \"-1e309\" "
        "is beyond the largest number a value may have, about 1.8e308"}},
      // A first line with a number beside its words is a damaged row, not a header.
      {"a mistyped first value",
       "abc 0.5\n1 2\n",
       {"box: line 1 of pred.txt, \"abc 0.5\", holds the number 0.5 beside text: a header line "
        "holds names only, and a data row numbers only (is a value of the first row mistyped?)"}},
      {"a no-break space before the first number",
       "\xA0"
       "0.5 1\n0.5 1\n2 3\n",
       {"box: line 1 of pred.txt, \"\xC2\xA0"
        "0.5 1\", holds the number 1 beside text: a header line holds names only, and a data "
        "row numbers only (is a value of the first row mistyped?)"}},
      {"a mistyped value before 1e309",
       "x 1e309\n1 2\n",
       {"box: line 1 of pred.txt, \"x 1e309\", holds the number 1e309 beside text: a header "
        "line holds names only, and a data row numbers only (is a value of the first row "
        "mistyped?)"}},
      {"extra value",
       "1 2\n3 4\n5 6 7\n",
       {"box: ERROR: line 3 of pred.txt has more than 2 columns"}},
      {"short row", "1 2\n3\n5 6\n", {"box: ERROR: line 2 of pred.txt has 1 columns. Should be 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a good one-point read, so the refused read must clear that point while
    // keeping width 2.
    ASSERT_EQ(ReadText("1 2\n"), 1);
    recorder.Clear();
    EXPECT_EQ(ReadText(c.text), 0);
    EXPECT_EQ(Messages(recorder), c.messages);
    EXPECT_EQ(data.Getnumpoints(), 0);
    EXPECT_FALSE(data.points);
    EXPECT_EQ(data.Getdiminput(), 2);
  }
  // a width of 0 meets its own message
  PredInputData none(0);
  // A header followed by a blank line leaves zero columns, and with width 0 this meets its own
  // message rather than the width mismatch.
  WriteText("blank.txt", "x\n\n1\n");
  recorder.Clear();
  EXPECT_EQ(none.Read("blank.txt"), 0);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"ERROR: prediction inputs file has no columns"});
}

// A first line taken as a header line is logged with the file and its text,
// so that a data row whose only value is a word is never one point fewer
// without a word (one with numbers beside its word is refused).
TEST_F(PredInputDataTest, LineTakenAsAHeaderIsLogged) {
  const struct {
    const char* what;
    std::string text;
    int points;
    // "-" marks a case where no header line is logged at all, while an empty first line is still
    // logged as a header with empty text.
    std::string header;  // as logged (UTF-8); empty: no header line
  } cases[] = {
      {"names", "a b\n0.5 1\n2 3\n", 2, "a b"},
      {"an empty first line", "\n0.5 1\n2 3\n", 2, ""},
      {"numbers only", "0.5 1\n2 3\n", 2, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Clear();
    EXPECT_EQ(ReadText(c.text), c.points);
    std::vector<std::string> expected;
    if (c.header != "-")
      expected.push_back("log: line 1 of pred.txt, \"" + c.header +
                         "\", is read as a header line: the points start at line 2");
    expected.push_back("log: opened pred.txt for prediction, with 2 points and 2 inputs");
    EXPECT_EQ(Messages(recorder), expected);
  }
  // Also when a later row refuses the file: the header line is logged first.
  recorder.Clear();
  EXPECT_EQ(ReadText("x y\n1 2\n3\n"), 0);
  EXPECT_EQ(Messages(recorder),
            (std::vector<std::string>{
                "log: line 1 of pred.txt, \"x y\", is read as a header line: the points start at "
                "line 2",
                "box: ERROR: line 3 of pred.txt has 1 columns. Should be 2"}));
}

TEST_F(PredInputDataTest, StandardiseUsesTheCallersRangesOnce) {
  // Each value becomes (value - min) / (max - min): (2 - 0) / 8 = 0.25, (-1 + 1) / 2 = 0, 4 / 8 =
  // 0.5, (3 + 1) / 2 = 2, 10 / 8 = 1.25, (1 + 1) / 2 = 1. Values beyond the range are not clamped.
  ASSERT_EQ(ReadText("2 -1\n4 3\n10 1\n"), 3);
  const double min[] = {0, -1}, max[] = {8, 1};
  recorder.Clear();
  data.Standardise(min, max);
  const double expected[] = {0.25, 0, 0.5, 2, 1.25, 1};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(data.points[i], expected[i]) << i;
  data.Standardise(min, max);  // a second call changes nothing
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(data.points[i], expected[i]) << i;
  // Scaling gives no log or box messages.
  EXPECT_TRUE(recorder.calls.empty());
  PredInputData empty(2);
  // On an object with no points, Standardise leaves the array null.
  empty.Standardise(min, max);
  EXPECT_FALSE(empty.points);
}

}  // namespace
}  // namespace yol::test

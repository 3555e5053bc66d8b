/*
 * Tests the data file reading helpers. ParseNumber must give the same double as strtod for decimal
 * text and refuse everything else, leaving its output unchanged. Tokens splits a line on runs of
 * blanks, tabs and line ends. ReadLines loads a file's lines under LineRules and reports a
 * LineRead status. ParseNumber is also checked under a comma-decimal locale, where the point must
 * still be the separator. ReadLines is checked for line-end styles, a leading byte-order mark,
 * trailing blank lines, the line count and line length limits, and refusal of anything but a
 * regular file.
 */
#include "seam/DataFileReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace yol::datafile {
namespace {

TEST(ParseNumber, DecimalNumbersAreReadExactlyAsTheCLibraryReadsThem) {
  const char* numbers[] = {"1",
                           "-2.5",
                           "+.5",
                           "5.",
                           "1e3",
                           "1E-3",
                           "1.5e+10",
                           "-0",
                           "007",
                           "0.1",
                           "1e-400",
                           "4.9e-324",
                           "1.7976931348623157e308",
                           "123456789012345678901234567890"};
  for (const char* s : numbers) {
    SCOPED_TRACE(s);
    double v = -99;
    ASSERT_TRUE(ParseNumber(s, &v));
    // The match must be exact, so ParseNumber must round as strtod does. This covers 1e-400, below
    // the smallest subnormal, the subnormal 4.9e-324 and a 30-digit integer.
    EXPECT_EQ(v, std::strtod(s, nullptr));
  }
}

TEST(ParseNumber, AnythingElseIsNotANumber) {
  const char* others[] = {"",    "1,5", "nan", "NAN",  "inf",   "-inf",    "infinity", "0x10",
                          "1e",  "e5",  ".",   "-",    "1.2.3", "1e999",   "-1e999",   "--1",
                          "1e+", "1x",  "x1",  "1.5f", "1d3",   "\xc2\xb5"};
  for (const char* s : others) {
    SCOPED_TRACE(s);
    double v = 42;
    // Overflow such as 1e999 is refused although underflow is accepted. Words strtod would take,
    // such as nan, inf and hex, are refused too.
    EXPECT_FALSE(ParseNumber(wxString::FromUTF8(s), &v));
    EXPECT_EQ(v, 42);  // untouched
  }
}

TEST(ParseNumber, PointIsTheDecimalSeparatorInEveryLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // The text setlocale returns may be overwritten by the next call, so it is copied before
  // switching.
  const std::string previous = saved ? saved : "C";
  const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  bool switched = false;
  for (const char* name : comma)
    if (std::setlocale(LC_NUMERIC, name)) {
      switched = true;
      break;
    }
  // Without a comma locale the test would prove nothing, so it is skipped.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  double v = 0;
  const bool point = ParseNumber("1.5", &v);
  double w = 0;
  const bool commaRead = ParseNumber("1,5", &w);
  // The locale is restored before any expectation, so the rest of the process runs in its previous
  // locale.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_TRUE(point);
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(commaRead);
}

TEST(Tokens, RunsOfBlanksTabsAndLineEndsSeparate) {
  // Leading blanks and the trailing CR give no empty tokens.
  const std::vector<wxString> t = Tokens(" \t1\t 2  -3.5 \r\n x\r");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "1");
  EXPECT_EQ(t[1], "2");
  EXPECT_EQ(t[2], "-3.5");
  EXPECT_EQ(t[3], "x");
  EXPECT_TRUE(Tokens("").empty());
  EXPECT_TRUE(Tokens(" \t \r").empty());
}

// The lines of a file as the readers see them, against the text written.
TEST(ReadLines, LineEndsMarkBlankEndsAndLimits) {
  const std::string path = ::testing::TempDir() + "readlines.txt";
  auto lines = [&](const std::string& bytes, size_t max, LineRules rules, LineRead::Status* status,
                   size_t* line = nullptr) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The vector is preset so that a refusal can be seen to leave it as it was.
    std::vector<wxString> out = {"untouched"};
    const LineRead r = ReadLines(path, max, &out, rules);
    *status = r.status;
    if (line) *line = r.line;
    std::vector<std::string> text;
    // ISO-8859-1 maps each byte to one character and back, so expectations with high bytes compare
    // byte for byte.
    for (const wxString& l : out) text.push_back(std::string(l.mb_str(wxConvISO8859_1)));
    return text;
  };
  using V = std::vector<std::string>;
  LineRead::Status st;
  const LineRules usual;
  struct Case {
    const char* what;
    std::string bytes;
    V expected;
  } cases[] = {
      {"LF, CR LF and CR ends", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"empty file", "", {}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "1 2\n3 4\n",
       {"1 2", "3 4"}},
      {"only the leading mark", "x\xEF\xBB\xBF\n", {"x\xEF\xBB\xBF"}},
      {"trailing blank lines dropped", "1\n2\n\n \t\n\r\n", {"1", "2"}},
      {"inner blank line kept", "1\n\n2\n", {"1", "", "2"}},
      {"blank first line kept", "\n1\n", {"", "1"}},
      {"only blank lines", "\n\n\n", {""}},
      {"ISO-8859-1 bytes", "\xb5m 1\n", {"\xb5m 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines(c.bytes, 100, usual, &st), c.expected);
    EXPECT_EQ(st, LineRead::kRead);
  }
  // Blank ends kept when asked.
  EXPECT_EQ(lines("1\n\n", 100, LineRules{false, false}, &st), (V{"1", ""}));
  // The line limit: a refusal, or the first lines.
  EXPECT_EQ(lines("1\n2\n3\n", 2, usual, &st), V{"untouched"});
  // Under the usual rules, three lines over a limit of 2 refuse the file and leave the vector as
  // it was.
  EXPECT_EQ(st, LineRead::kTooManyLines);
  EXPECT_EQ(lines("1\n2\n3\n\n\n", 3, usual, &st), (V{"1", "2", "3"}));  // blank ends not counted
  // With both flags set, the limit takes the first lines instead of refusing.
  EXPECT_EQ(lines("1\n2\n3\n", 2, LineRules{true, true}, &st), (V{"1", "2"}));
  EXPECT_EQ(st, LineRead::kRead);
  // A line beyond the longest any row can be, named by its number.
  size_t line = 0;
  const std::string longest(kMaxLineLength, '1');
  EXPECT_EQ(lines("1\n" + longest + "\n", 100, usual, &st), (V{"1", longest}));
  EXPECT_EQ(lines("1\n\n" + longest + "1\n", 100, usual, &st, &line), V{"untouched"});
  EXPECT_EQ(st, LineRead::kLineTooLong);
  EXPECT_EQ(line, 3u);
  std::remove(path.c_str());
  std::vector<wxString> out;
  // After removal the path no longer opens. The rules argument takes its default here.
  EXPECT_EQ(ReadLines(path, 100, &out).status, LineRead::kNotOpened);
}

// Only a regular file (or a link to one) is read: a FIFO, also without a
// writer, is refused at once rather than waited on.
TEST(ReadLines, OnlyARegularFileIsRead) {
  // The process id keeps these names apart from other runs sharing the temp dir.
  const std::string base = ::testing::TempDir() + "readlines." + std::to_string(getpid());
  const std::string fifo = base + ".fifo", link = base + ".link";
  // A FIFO with no writer would block an open for reading, so a prompt refusal shows the type is
  // checked before any such open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {{fifo, ": it is a FIFO, not a regular file"},
               {link, ": it is a FIFO, not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<wxString> out = {"untouched"};
    const LineRead r = ReadLines(c.path, 100, &out);
    EXPECT_EQ(r.status, LineRead::kNotOpened);
    EXPECT_EQ(ReasonText(r), c.reason);
    // A refusal leaves the vector as it was.
    EXPECT_EQ(out, std::vector<wxString>{"untouched"});
  }
  std::remove(link.c_str());
  std::remove(fifo.c_str());
}

}  // namespace
}  // namespace yol::datafile

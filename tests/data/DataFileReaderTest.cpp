/*
 * Tests the data-file reader's number parser and tokenizer. ParseNumber must agree exactly with
 * std::strtod on each decimal form it accepts. It must refuse every other text without writing its
 * output, and must read a point as the decimal separator even under a comma locale. Tokens must
 * split on runs of blanks, tabs and line ends without yielding empty pieces.
 */
#include "data/DataFileReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace yol::datafile {
namespace {

TEST(ParseNumber, DecimalNumbersAreReadExactlyAsTheCLibraryReadsThem) {
  // The list covers signs, a missing integer or fraction part, exponents in either case, leading
  // zeros, underflow to zero, a denormal, the largest finite double and more digits than a double
  // holds.
  const char* numbers[] = {"1",      "-2.5",    "+.5",      "5.",      "1e3",
                           "1E-3",   "1.5e+10", "-0",       "007",     "0.1",
                           "1e-400", "4.9e-324", "1.7976931348623157e308",
                           "123456789012345678901234567890"};
  for (const char* s : numbers) {
    SCOPED_TRACE(s);
    double v = -99;
    ASSERT_TRUE(ParseNumber(s, &v));
    // Exact equality rather than a tolerance: the parser must round to the same double as strtod.
    EXPECT_EQ(v, std::strtod(s, nullptr));
  }
}

TEST(ParseNumber, AnythingElseIsNotANumber) {
  // 1e999 and -1e999 overflow to infinity and are refused like inf, so only finite values pass.
  const char* others[] = {"",     "1,5",   "nan",  "NAN",  "inf",   "-inf", "infinity",
                          "0x10", "1e",    "e5",   ".",    "-",     "1.2.3", "1e999",
                          "-1e999", "--1", "1e+",  "1x",   "x1",    "1.5f", "1d3",
                          "\xc2\xb5"};
  for (const char* s : others) {
    SCOPED_TRACE(s);
    double v = 42;
    EXPECT_FALSE(ParseNumber(wxString::FromUTF8(s), &v));
    EXPECT_EQ(v, 42);  // untouched
  }
}

TEST(ParseNumber, PointIsTheDecimalSeparatorInEveryLocale) {
  // The locale name is copied into a string before switching, because the pointer setlocale
  // returns may be overwritten by the next call; a null result falls back to "C".
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string previous = saved ? saved : "C";
  // Several spellings are tried because installed locale names differ between systems; the first
  // one setlocale accepts is kept.
  const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  bool switched = false;
  for (const char* name : comma)
    if (std::setlocale(LC_NUMERIC, name)) {
      switched = true;
      break;
    }
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  double v = 0;
  // Both parses run and the old locale is restored before any expectation is checked, so later
  // tests never run under the comma locale.
  const bool point = ParseNumber("1.5", &v);
  double w = 0;
  const bool commaRead = ParseNumber("1,5", &w);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_TRUE(point);
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(commaRead);
}

TEST(Tokens, RunsOfBlanksTabsAndLineEndsSeparate) {
  // Leading blanks and the trailing carriage return produce no empty token, so exactly four tokens
  // come out.
  const std::vector<wxString> t = Tokens(" \t1\t 2  -3.5 \r\n x\r");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "1");
  EXPECT_EQ(t[1], "2");
  EXPECT_EQ(t[2], "-3.5");
  EXPECT_EQ(t[3], "x");
  EXPECT_TRUE(Tokens("").empty());
  EXPECT_TRUE(Tokens(" \t \r").empty());
}

}  // namespace
}  // namespace yol::datafile

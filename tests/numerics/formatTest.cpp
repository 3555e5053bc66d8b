#include "numerics/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace yol {
namespace {

struct Case {
  double value;
  const char* fmt;
  const char* expected;
};

TEST(FormatExact, KeepsTheFormatWhereItReadsBackElseShortest) {
  const Case cases[] = {
      // the file's format reads back: kept as it is
      {0.5, "%g", "0.5"},
      {3.0, "%lf ", "3.000000 "},
      {0.25, " %f", " 0.250000"},
      {-2.0, "%g", "-2"},
      // "%g" loses digits: the shortest exact text takes its place
      {1234567.0, "%g", "1234567"},
      {1234568.0, "%g", "1234568"},
      {0.1 + 0.2, "%g", "0.30000000000000004"},
      // "%lf " turns small values into zeros: never
      {1e-7, "%lf ", "1e-07 "},
      {0.1234567, " %f", " 0.1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string text = FormatExact(c.value, c.fmt);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
  }
}

TEST(FormatExact, EveryValueReadsBack) {
  const double values[] = {1.0 / 3.0, 2.0 / 3.0, 1e300, -1e-300, 6.02214076e23,
                           std::numeric_limits<double>::denorm_min(), 123456.789e-10};
  for (double v : values) {
    EXPECT_EQ(std::strtod(FormatExact(v, "%g").c_str(), nullptr), v);
    EXPECT_EQ(std::strtod(FormatExact(v, "%lf ").c_str(), nullptr), v);
  }
}

TEST(FormatResult, FixedFormatUnlessItShowsFewerThanSixDigits) {
  const Case cases[] = {
      {1.5, "%lf ", "1.500000 "},
      {123.456789, "%lf ", "123.456789 "},
      {0.123456, "%lf ", "0.123456 "},   // six digits: fixed stays
      {0.0123456, "%lf ", "1.23456e-02 "},
      {1e-7, "%lf ", "1.00000e-07 "},
      {-0.00001, "%lf ", "-1.00000e-05 "},
      {0.0, "%lf ", "0.000000 "},        // zero keeps the fixed form
      // "%lg " carries six significant digits already: kept
      {1e-7, "%lg ", "1e-07 "},
      {2.5, "%lg ", "2.5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatResult(c.value, c.fmt), c.expected);
  }
}

TEST(FormatResults, ConcatenatesFormatResultOfEachValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {1.5, 0.0123456, -1e-5, 0.0, -0.0, 123456789.0, 1e-300, inf, -inf,
                           std::numeric_limits<double>::quiet_NaN(), 2.5e12};
  const int count = sizeof values / sizeof values[0];
  for (const char* fmt : {"%lg ", "%lf ", " %f", "%lf\n", "x=%g%%", "%.3f", "%e"}) {
    SCOPED_TRACE(fmt);
    std::string expected;
    for (double v : values) expected += FormatResult(v, fmt);
    EXPECT_EQ(FormatResults(values, count, fmt), expected);
  }
  EXPECT_EQ(FormatResults(values, 0, "%lg "), "");
}

}  // namespace
}  // namespace yol

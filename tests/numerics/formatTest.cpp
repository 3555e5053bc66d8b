#include "numerics/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
  const double values[] = {1.0 / 3.0,     2.0 / 3.0,     1e300,
                           -1e-300,       6.02214076e23, std::numeric_limits<double>::denorm_min(),
                           123456.789e-10};
  for (double v : values) {
    EXPECT_EQ(std::strtod(FormatExact(v, "%g").c_str(), nullptr), v);
    EXPECT_EQ(std::strtod(FormatExact(v, "%lf ").c_str(), nullptr), v);
  }
}

TEST(FormatResult, FixedFormatUnlessItShowsFewerThanSixDigits) {
  const Case cases[] = {
      {1.5, "%lf ", "1.500000 "},
      {123.456789, "%lf ", "123.456789 "},
      {0.123456, "%lf ", "0.123456 "},  // six digits: fixed stays
      {0.0123456, "%lf ", "1.23456e-02 "},
      {1e-7, "%lf ", "1.00000e-07 "},
      {-0.00001, "%lf ", "-1.00000e-05 "},
      {0.0, "%lf ", "0.000000 "},  // zero keeps the fixed form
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
  const double values[] = {
      1.5,         0.0123456, -1e-5, 0.0,  -0.0,
      123456789.0, 1e-300,    inf,   -inf, std::numeric_limits<double>::quiet_NaN(),
      2.5e12};
  const int count = sizeof values / sizeof values[0];
  for (const char* fmt : {"%lg ", "%lf ", " %f", "%lf\n", "x=%g%%", "%.3f", "%e"}) {
    SCOPED_TRACE(fmt);
    std::string expected;
    for (double v : values) expected += FormatResult(v, fmt);
    EXPECT_EQ(FormatResults(values, count, fmt), expected);
  }
  EXPECT_EQ(FormatResults(values, 0, "%lg "), "");
}

// --- The C library's own forms, independent of the formatter: printf text,
// strtod read-back, and the shortest "%.Ng" found by trying every N.

std::string CPrintf(const std::string& conversion, double v) {
  char buf[600];
  std::snprintf(buf, sizeof buf, conversion.c_str(), v);
  return buf;
}

bool CReadsBack(const std::string& text, double v) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  char* end = nullptr;
  const double back = std::strtod(s, &end);
  if (end == s) return false;
  return std::isnan(v) ? std::isnan(back) : back == v;
}

std::string CShortest(double v) {
  for (int p = 1; p <= 17; ++p) {
    const std::string t = CPrintf("%." + std::to_string(p) + "g", v);
    if (CReadsBack(t, v)) return t;
  }
  return CPrintf("%.17g", v);
}

int CSignificant(const std::string& t) {
  int count = 0;
  bool leading = true;
  for (char c : t) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  return count;
}

// Values where digit generation goes wrong first: subnormals, the ends of
// the range, tenths and thirds, negative zero, integers (below and above
// 2^53), powers of two (whose lower neighbour is nearer than the upper),
// values that round up a decade, and random values over the whole range.
std::vector<double> HardValues() {
  using L = std::numeric_limits<double>;
  std::vector<double> v = {L::denorm_min(),
                           3 * L::denorm_min(),
                           2.2250738585072009e-308,
                           L::min(),
                           -L::min(),
                           1e-300,
                           -1e-300,
                           1e-320,
                           0.1,
                           0.2,
                           0.3,
                           0.1 + 0.2,
                           1.0 / 3.0,
                           2.0 / 3.0,
                           -1.0 / 3.0,
                           0.0,
                           -0.0,
                           1.0,
                           -7.0,
                           42.0,
                           100.0,
                           123456.0,
                           1234567.0,
                           9007199254740992.0,
                           9007199254740993.0,
                           1e15,
                           1e16,
                           1e21,
                           1e22,
                           1e23,
                           123456789012345678.0,
                           L::max(),
                           -L::max(),
                           0.5,
                           0.25,
                           1024.0,
                           std::ldexp(1.0, 60),
                           std::ldexp(1.0, -60),
                           std::ldexp(1.0, -1022),
                           9.9999995,
                           999999.5,
                           0.0000095,
                           5e-7,
                           1.5e-5,
                           0.0123456,
                           6.02214076e23,
                           1.7976931348623157e308,
                           L::infinity(),
                           -L::infinity(),
                           L::quiet_NaN(),
                           -L::quiet_NaN()};
  const double more[] = {
      // rounding ties of a fixed or exponent conversion
      0.125, 0.375, -0.125, 2.5, 1.5e-7,
      // "%.Ng" at the shortest decimal's digit count rounds an exact tie the
      // other way (2^-24), or to a neighbour outside the interval (below a
      // power of two)
      5.9604644775390625e-08, 6.2434971006319845e+144, -5.4445178707350154e+39,
      // exponent form where "%g" takes the fixed one, and the reverse
      1170.0, 216710.0, 1066349.0, 1772291.3640641104, 23905912481485.668, 0.0001, 0.00012,
      0.000099999999999999991, 999999.99999999988, 9.9999999999999992e22,
      // decimals a fixed conversion just holds or just does not
      0.123456, 0.1234565, -0.0000005, 1e-6,
      // ties of six decimals (multiples of 2^-7), and magnitudes where
      // "%f", "%.2f" and "%.15f" pass six significant digits
      0.0078125, -0.0234375, 1.0078125, 0.0999995, 0.09999949999999999, -0.0999995000000001, 0.1,
      0.099999, 0.0990001, 0.10100001, 999.995, 999.99499999999989, 1000.0, 990.0, 1010.0,
      1.0000000000000001e-10, 9.9999949999999997e-11, 9.99999e-11};
  v.insert(v.end(), std::begin(more), std::end(more));
  std::mt19937_64 gen(20);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1074, 1023), digits(1, 17);
  for (int k = 0; k < 3000; ++k) {
    const double x = std::ldexp(mantissa(gen), exponent(gen));
    v.push_back(k % 2 ? x : -x);
    // a short decimal, as user files hold
    v.push_back(
        std::strtod(CPrintf("%." + std::to_string(digits(gen)) + "g", x / 1e3).c_str(), nullptr));
  }
  for (int k = 1; k < 2000; ++k) v.push_back(std::ldexp(1.0, k - 1074 + (k % 7) * 150));
  // full-length values where fixed and exponent forms meet, and their
  // neighbours
  std::uniform_int_distribution<int> decade(-7, 18);
  for (int k = 0; k < 3000; ++k) {
    const double x = mantissa(gen) * std::pow(10.0, decade(gen));
    v.push_back(k % 2 ? x : -x);
    v.push_back(std::nextafter(x, 0.0));
  }
  return v;
}

// The formats the writers use, and some that take the printf path.
struct FormatCase {
  const char* fmt;
  const char* before;
  const char* conversion;
  const char* after;
};
const FormatCase kFormats[] = {
    {"%g", "", "%g", ""},           {"%g ", "", "%g", " "},       {"%lg ", "", "%lg", " "},
    {"%lg\n", "", "%lg", "\n"},     {"%lf ", "", "%lf", " "},     {" %f", " ", "%f", ""},
    {"%lf\n", "", "%lf", "\n"},     {"%e", "", "%e", ""},         {"%.3f", "", "%.3f", ""},
    {"%G", "", "%G", ""},           {"%.12g", "", "%.12g", ""},   {"x=%g%%", "x=", "%g", "%"},
    {"%10.3f|", "", "%10.3f", "|"}, {"%+g", "", "%+g", ""},       {"%E", "", "%E", ""},
    {"%.2f", "", "%.2f", ""},       {"%.0f", "", "%.0f", ""},     {"%.1e", "", "%.1e", ""},
    {"%.17g", "", "%.17g", ""},     {"%f", "", "%f", ""},         {"%.16e ", "", "%.16e", " "},
    {"%.0e", "", "%.0e", ""},       {"%F", "", "%F", ""},         {"%.15f", "", "%.15f", ""},
    {"%.23f", "", "%.23f", ""},     {"%.40f ", "", "%.40f", " "},
};

// Every text equals the C library's: the format's own where it reads back
// (FormatExact) or shows six digits (FormatResult), else the shortest
// "%.Ng" and "%.5e" in its place; the same from the format read once.
TEST(NumberText, EqualsTheCLibrarysTextOnHardValues) {
  const std::vector<double> values = HardValues();
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.fmt);
    const NumberFormat format(f.fmt);
    std::string exacts, expectedexacts, appended;
    const char kind = f.conversion[std::char_traits<char>::length(f.conversion) - 1];
    std::string results, expectedresults;
    int mismatches = 0;
    for (double v : values) {
      const std::string own = CPrintf(f.conversion, v);
      const std::string exact =
          std::string(f.before) + (CReadsBack(own, v) ? own : CShortest(v)) + f.after;
      const bool fixed = kind == 'f' || kind == 'F';
      const std::string result =
          std::string(f.before) +
          (fixed && v != 0 && std::isfinite(v) && CSignificant(own) < 6 ? CPrintf("%.5e", v)
                                                                        : own) +
          f.after;
      if (FormatExact(v, f.fmt) != exact && ++mismatches < 5)
        ADD_FAILURE() << "FormatExact " << CPrintf("%.17g", v) << ": " << FormatExact(v, f.fmt)
                      << " vs " << exact;
      if (FormatResult(v, f.fmt) != result && ++mismatches < 5)
        ADD_FAILURE() << "FormatResult " << CPrintf("%.17g", v) << ": " << FormatResult(v, f.fmt)
                      << " vs " << result;
      expectedresults += result;
      expectedexacts += exact;
      format.AppendExact(v, exacts);
      format.AppendResult(v, appended);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(exacts == expectedexacts);
    EXPECT_TRUE(appended == expectedresults);
    EXPECT_EQ(FormatResults(values.data(), static_cast<int>(values.size()), f.fmt),
              expectedresults);
  }
  for (double v : values) {
    const std::string s = ShortestRoundTrip(v);
    EXPECT_EQ(s, CShortest(v)) << CPrintf("%.17g", v);
    EXPECT_TRUE(CReadsBack(s, v)) << s;
  }
}

}  // namespace
}  // namespace yol

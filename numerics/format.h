// Number-to-text rules shared by every file writer.
//
// User's values (project file, data and design files) must read back to the
// same double: the file's own printf format is kept wherever it does, and any
// other value is written in the shortest "%.*g" form that does.
//
// Result files keep their fixed formats where these show at least six
// significant digits; a non-zero value that a fixed format would show with
// fewer (0.000012 for 1.23e-5) is written in exponent form with six.
#pragma once

#include <charconv>
#include <string>

namespace yol {

// One value in the printf format fmt (a single double conversion, with any
// literal text around it, such as "%lf " or " %f"), or, when that text does
// not read back to value, the shortest round-trip form in its place (the
// literal text around the conversion is kept).
std::string FormatExact(double value, const char* fmt);

// One value in the printf format fmt, unless value is non-zero and finite and
// a fixed ("%f") conversion shows fewer than six significant digits of it:
// then "%.5e" replaces the conversion (the literal text around it is kept).
std::string FormatResult(double value, const char* fmt);

// FormatResult of each of count values in turn, concatenated: the format is
// read once for them all.
std::string FormatResults(const double* values, int count, const char* fmt);

// A printf format of one double conversion (with any literal text around
// it), read once for any number of values: what FormatExact and
// FormatResult give, added to the end of out.
class NumberFormat {
 public:
  explicit NumberFormat(const char* fmt);

  void AppendExact(double value, std::string& out) const;
  void AppendResult(double value, std::string& out) const;

  // The conversion as read from the format.
  struct Conversion {
    std::string text;  // as written ("%lg")
    // "%[.P][l|L]c" with c among f F e E g G: std::to_chars gives its text
    // (the standard defines it as printf's in the C locale). Any other
    // (flags, a width, "%a") goes through snprintf.
    bool plain = false;
    std::chars_format form = std::chars_format::general;
    int precision = 6;
    bool upper = false;
    char kind = 'g';  // the conversion letter, lower case ('g' for an empty conversion)
    // A plain fixed conversion shows fewer than six significant digits of
    // a finite value of magnitude below fewBelow, and at least six from
    // sixFrom on; between the two its text decides (none of these: zero).
    double fewBelow = 0, sixFrom = 0;
  };

 private:
  std::string before_, after_;
  Conversion conversion_;
};

// The shortest "%.Ng" text (N from 1 to 17) that reads back to value.
std::string ShortestRoundTrip(double value);

}  // namespace yol

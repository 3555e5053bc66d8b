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

// The shortest "%.Ng" text (N from 1 to 17) that reads back to value.
std::string ShortestRoundTrip(double value);

}  // namespace yol

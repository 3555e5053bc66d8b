#include "numerics/format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace yol {
namespace {

// Files always take a decimal point, whatever locale the process runs in
// (only the printf fallback reads the locale; std::to_chars never does).
class CNumericLocale {
 public:
  CNumericLocale() {
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    previous_ = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
  }
  ~CNumericLocale() {
    if (previous_) uselocale(previous_);
  }

 private:
  locale_t previous_;
};

// Room for any conversion of a double: "%f" of the largest double has 316
// characters.
constexpr int kBuf = 512;

// One printf double conversion. A conversion of the form "%[.P][l|L]c" with
// c among f F e E g G is plain: std::to_chars gives its text (the standard
// defines it as printf's in the C locale). Any other (flags, a width, "%a")
// goes through snprintf.
struct Conversion {
  std::string text;  // the conversion as written ("%lg")
  bool plain = false;
  std::chars_format form = std::chars_format::general;
  int precision = 6;
  bool upper = false;
  char kind = 'g';  // the conversion letter, lower case ('g' for an empty conversion)
};

Conversion Parse(const std::string& text) {
  Conversion c;
  c.text = text;
  if (text.size() < 2 || text[0] != '%') return c;
  const char last = text.back();
  c.upper = std::isupper(static_cast<unsigned char>(last)) != 0;
  c.kind = static_cast<char>(std::tolower(static_cast<unsigned char>(last)));
  size_t k = 1;
  if (k < text.size() && text[k] == '.') {
    ++k;
    int p = 0;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])))
      p = 10 * p + (text[k++] - '0');
    c.precision = p;
  }
  if (k < text.size() && (text[k] == 'l' || text[k] == 'L')) ++k;
  if (k + 1 != text.size()) return c;
  switch (c.kind) {
    case 'f':
      c.form = std::chars_format::fixed;
      break;
    case 'e':
      c.form = std::chars_format::scientific;
      break;
    case 'g':
      c.form = std::chars_format::general;
      break;
    default:
      return c;
  }
  c.plain = true;
  return c;
}

// The text of value by conversion c into buf (kBuf characters); returns its length.
int Convert(const Conversion& c, double value, char* buf) {
  if (!c.plain) {
    CNumericLocale c_locale;
    const int n = std::snprintf(buf, kBuf, c.text.c_str(), value);
    return n < 0 ? 0 : (n < kBuf ? n : kBuf - 1);
  }
  const auto res = std::to_chars(buf, buf + kBuf - 1, value, c.form, c.precision);
  const int n = static_cast<int>(res.ptr - buf);
  if (c.upper)
    for (int k = 0; k < n; ++k)
      buf[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[k])));
  buf[n] = '\0';
  return n;
}

// "%.*g" with precision p into buf; returns its length.
int General(double value, int p, char* buf) {
  const auto res = std::to_chars(buf, buf + kBuf - 1, value, std::chars_format::general, p);
  *res.ptr = '\0';
  return static_cast<int>(res.ptr - buf);
}

// Whether the text (leading blanks and a plus sign skipped) reads back to
// value, as strtod reads it; NaN reads back to any NaN.
bool ReadsBack(const char* text, int length, double value) {
  const char* s = text;
  const char* end = text + length;
  while (s < end && (*s == ' ' || *s == '\t')) ++s;
  if (s + 1 < end && s[0] == '+' && s[1] != '-') ++s;  // from a "%+" conversion
  double back = 0.0;
  const auto res = std::from_chars(s, end, back);
  if (res.ptr == s) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod's own answer (infinity, or the nearest
    // subnormal or zero).
    CNumericLocale c_locale;
    back = std::strtod(s, nullptr);
  }
  if (std::isnan(value)) return std::isnan(back);
  return back == value;
}

// The digits of the shortest decimal that reads back to value (1 for 0, inf
// and nan).
int ShortestDigits(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  int count = 0;
  for (const char* s = buf; s < res.ptr && *s != 'e'; ++s)
    if (*s >= '0' && *s <= '9') ++count;
  return count > 0 ? count : 1;
}

// The shortest "%.Ng" (N from 1 to 17) that reads back to value, into buf.
// No N below the shortest decimal's digit count can read back, so the search
// starts there; "%.Ng" rounds to the nearest, which may miss the interval
// where the shortest decimal lies on its other side, hence the check.
int Shortest(double value, char* buf) {
  for (int p = ShortestDigits(value); p <= 17; ++p) {
    const int n = General(value, p, buf);
    if (ReadsBack(buf, n, value)) return n;
  }
  return General(value, 17, buf);
}

int SignificantDigits(const char* number) {
  int count = 0;
  bool leading = true;
  for (; *number; ++number) {
    const char c = *number;
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  return count;
}

// The literal text of a printf format piece: "%%" is one '%'.
std::string Literal(const std::string& piece) {
  std::string out;
  for (size_t k = 0; k < piece.size(); ++k) {
    out += piece[k];
    if (piece[k] == '%' && k + 1 < piece.size() && piece[k + 1] == '%') ++k;
  }
  return out;
}

// fmt split into the literal text before the conversion, the conversion,
// and the literal text after.
struct Pieces {
  std::string before, after;
  Conversion conversion;
};

Pieces Split(const char* fmt) {
  Pieces p;
  std::string before;
  const char* s = fmt;
  while (*s && !(s[0] == '%' && s[1] != '%')) {
    if (s[0] == '%') {  // "%%" stays literal
      before += "%%";
      s += 2;
      continue;
    }
    before += *s++;
  }
  const char* start = s;
  if (*s == '%') {
    ++s;
    while (*s && !std::strchr("eEfFgGaA", *s)) ++s;
    if (*s) ++s;
  }
  p.before = Literal(before);
  p.conversion = Parse(std::string(start, s));
  p.after = Literal(s);
  return p;
}

// A result value: the conversion, unless it is fixed and shows fewer than
// six significant digits of a non-zero finite value; then "%.5e".
int ResultText(const Conversion& c, double value, char* buf) {
  const int n = Convert(c, value, buf);
  if (c.kind == 'f' && value != 0 && std::isfinite(value) && SignificantDigits(buf) < 6) {
    const auto res = std::to_chars(buf, buf + kBuf - 1, value, std::chars_format::scientific, 5);
    *res.ptr = '\0';
    return static_cast<int>(res.ptr - buf);
  }
  return n;
}

}  // namespace

std::string ShortestRoundTrip(double value) {
  char buf[kBuf];
  const int n = Shortest(value, buf);
  return std::string(buf, n);
}

std::string FormatExact(double value, const char* fmt) {
  const Pieces p = Split(fmt);
  char buf[kBuf];
  const Conversion& c = p.conversion;
  int n = 0;
  if (c.plain && c.form == std::chars_format::general &&
      ShortestDigits(value) > (c.precision > 0 ? c.precision : 1)) {
    // Fewer digits than the shortest decimal's cannot read back.
    n = Shortest(value, buf);
  } else {
    n = Convert(c, value, buf);
    if (!ReadsBack(buf, n, value)) n = Shortest(value, buf);
  }
  std::string out = p.before;
  out.append(buf, n);
  out += p.after;
  return out;
}

std::string FormatResult(double value, const char* fmt) {
  const Pieces p = Split(fmt);
  char buf[kBuf];
  const int n = ResultText(p.conversion, value, buf);
  std::string out = p.before;
  out.append(buf, n);
  out += p.after;
  return out;
}

std::string FormatResults(const double* values, int count, const char* fmt) {
  const Pieces p = Split(fmt);
  std::string out;
  out.reserve(static_cast<size_t>(count > 0 ? count : 0) * (p.before.size() + p.after.size() + 12));
  char buf[kBuf];
  for (int k = 0; k < count; ++k) {
    const int n = ResultText(p.conversion, values[k], buf);
    out += p.before;
    out.append(buf, n);
    out += p.after;
  }
  return out;
}

}  // namespace yol

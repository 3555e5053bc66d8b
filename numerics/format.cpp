#include "numerics/format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <utility>
#include <vector>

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

using Conversion = NumberFormat::Conversion;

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
      // The text shows fewer than six significant digits exactly when the
      // value rounded to the precision is below 10^(5 - precision), a
      // number 10^5 units of the last place wide: a margin of 1% either
      // side leaves no doubt.
      if (c.precision <= 300) {
        const double bound = std::pow(10.0, 5 - c.precision);
        c.fewBelow = 0.99 * bound;
        c.sixFrom = 1.01 * bound;
      }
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
int SearchShortest(double value, char* buf) {
  for (int p = ShortestDigits(value); p <= 17; ++p) {
    const int n = General(value, p, buf);
    if (ReadsBack(buf, n, value)) return n;
  }
  return General(value, 17, buf);
}

// The shortest decimal of a normal value as std::to_chars writes it in its
// general form without a precision (fixed or exponent form, as that
// chooses): the text (in the caller's buffer), and its significant digits as
// an integer, their count and the decimal exponent of the first.
struct Decimal {
  const char* text = nullptr;
  int length = 0;
  bool scientific = false;
  // The significant digits in the text, from the first to the last that
  // is not zero (a point among them skipped).
  const char* first = nullptr;
  const char* last = nullptr;
  int count = 0;
  int exponent = 0;
};

// The text goes to buf (kBuf characters). False when it is not the plain
// form expected (then no shortcut is taken).
bool ShortestDecimal(double value, char* buf, Decimal& d) {
  const auto res = std::to_chars(buf, buf + kBuf - 1, value, std::chars_format::general);
  if (res.ec != std::errc()) return false;
  *res.ptr = '\0';
  d.text = buf;
  d.length = static_cast<int>(res.ptr - buf);
  const char* s = buf;
  const char* end = res.ptr;
  if (*s == '-') ++s;
  // An exponent has two or three digits and a sign; a point, if any,
  // follows the first digit of the exponent form.
  const char* e = nullptr;
  if (end - s >= 5 && end[-4] == 'e')
    e = end - 4;
  else if (end - s >= 6 && end[-5] == 'e')
    e = end - 5;
  d.scientific = e != nullptr;
  const char* point = nullptr;
  if (e) {
    if (s[1] == '.') point = s + 1;
  } else {
    e = end;
    for (const char* q = s; q < e; ++q)
      if (*q == '.') {
        point = q;
        break;
      }
  }
  // Zeros before the first significant digit, then the digits to the end
  // of the mantissa (the integer part of a fixed form may end in zeros that
  // are not significant).
  const char* p = s;
  int leading = 0;
  for (; p < e && (*p == '0' || *p == '.'); ++p) leading += *p == '0';
  const long n = (e - p) - (point && point > p ? 1 : 0);
  if (n <= 0 || n > 19) return false;
  const char* q = e;
  while (q > p && (q[-1] == '0' || q[-1] == '.')) --q;
  const int count = static_cast<int>((q - p) - (point && point > p && point < q ? 1 : 0));
  int power = 0;
  if (d.scientific) {
    const char* x = e + 1;
    const bool negative = *x == '-';
    if (*x == '-' || *x == '+') ++x;
    if (x == end) return false;
    for (; x < end; ++x) power = 10 * power + (*x - '0');
    if (negative) power = -power;
  }
  d.first = p;
  d.last = q;
  d.count = count;
  d.exponent = static_cast<int>((point ? point : e) - s) - 1 - leading + power;
  // A fixed form shows every digit of the integer part, beyond the shortest
  // decimal's where the spacing of doubles passes 1: not taken.
  return d.scientific || d.exponent < 15;
}

// 10^j for j from -kPowers to kPowers, to within about one unit in the last
// place of a long double.
constexpr int kPowers = 340;
const long double* Powers() {
  static const std::vector<long double> table = [] {
    std::vector<long double> t(2 * kPowers + 1);
    for (int j = -kPowers; j <= kPowers; ++j) t[j + kPowers] = std::pow(10.0L, j);
    return t;
  }();
  return table.data();
}

// Whether rounding value to d.count significant digits gives d's digits, so
// that "%.Ng" with N = d.count writes d: d is the nearest d.count-digit
// decimal when value scaled by 10^(count - 1 - exponent) lies less than half
// a unit from its digits. The scaled value is formed in long double, whose
// 64-bit significand bounds the error at 0.02 units for up to 17 digits;
// within 0.03 of half a unit the answer is left to the conversion.
bool RoundsToDigits(double value, const Decimal& d) {
  // Up to 15 digits, half a unit exceeds half the spacing of doubles
  // (below 1.2e-16 of the value): every value within that is nearest.
  if (d.count <= 15) return true;
  // Otherwise d is the nearest unless value lies exactly halfway between two
  // decimals of d.count digits, or its interval is lopsided (a power of
  // two): no tie exists where value = m 2^-k (m odd, not 1) has more than
  // 18 significant digits, as m 5^k does from 2^60 on.
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int zeros = __builtin_ctzll(m);
  m >>= zeros;
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1075 + zeros;
  if (e < 0 && m != 1 && 63 - __builtin_clzll(m) + 2.32 * -e >= 60) return true;
  if (std::numeric_limits<long double>::digits < 64) return false;
  const int j = d.count - 1 - d.exponent;
  if (j < -kPowers || j > kPowers || d.count > 17) return false;
  const long double x = std::fabs(static_cast<long double>(value)) * Powers()[j + kPowers];
  unsigned long long digits = 0;
  for (const char* p = d.first; p < d.last; ++p)
    if (*p != '.') digits = 10 * digits + static_cast<unsigned>(*p - '0');
  return std::fabs(x - static_cast<long double>(digits)) < 0.47L;
}

// The shortest "%.Ng" that reads back to value, into buf. For a normal value
// whose shortest decimal d is what "%.Ng" rounds to at its own digit count,
// that is d in the form "%g" chooses for it (exponent form when its exponent
// is below -4 or not below the digit count): d's own text when std::to_chars
// chose the same form, else d converted in that form. A known d has its
// text in buf.
int Shortest(double value, char* buf, const Decimal* known = nullptr) {
  Decimal own;
  const Decimal* d = known;
  if (!d && std::isnormal(value) && ShortestDecimal(value, buf, own)) d = &own;
  if (d && RoundsToDigits(value, *d)) {
    const bool scientific = d->exponent < -4 || d->exponent >= d->count;
    if (scientific == d->scientific) return d->length;
    const auto res =
        std::to_chars(buf, buf + kBuf - 1, value,
                      scientific ? std::chars_format::scientific : std::chars_format::fixed);
    *res.ptr = '\0';
    return static_cast<int>(res.ptr - buf);
  }
  return SearchShortest(value, buf);
}

// Whether a text of the plain conversion c may read back to the value of
// shortest decimal d: no text with fewer significant digits than d's does,
// nor (for a normal value) one with fewer decimals.
bool MayReadBack(const Conversion& c, const Decimal& d) {
  switch (c.kind) {
    case 'f':
      return d.count - 1 - d.exponent <= c.precision;
    case 'e':
      return d.count <= c.precision + 1;
    default:
      return d.count <= (c.precision > 0 ? c.precision : 1);
  }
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
  if (c.sixFrom > 0 && value != 0 && std::isfinite(value)) {
    // Where the magnitude alone decides, one conversion.
    const double size = std::fabs(value);
    if (size >= c.sixFrom) return Convert(c, value, buf);
    if (size < c.fewBelow) {
      const auto res = std::to_chars(buf, buf + kBuf - 1, value, std::chars_format::scientific, 5);
      *res.ptr = '\0';
      return static_cast<int>(res.ptr - buf);
    }
  }
  const int n = Convert(c, value, buf);
  if (c.kind == 'f' && value != 0 && std::isfinite(value) && SignificantDigits(buf) < 6) {
    const auto res = std::to_chars(buf, buf + kBuf - 1, value, std::chars_format::scientific, 5);
    *res.ptr = '\0';
    return static_cast<int>(res.ptr - buf);
  }
  return n;
}

bool PowerOfTwo(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
}

// A value of the user's: the conversion where its text reads back, else the
// shortest "%.Ng". Where the text cannot read back it is not formed.
int ExactText(const Conversion& c, double value, char* buf) {
  Decimal d;
  if (c.plain && std::isnormal(value) && ShortestDecimal(value, buf, d)) {
    if (!MayReadBack(c, d)) return Shortest(value, buf, &d);
    // d has no more decimals than the fixed text, which is the nearest
    // such number to value and so no farther than d: it lies within the
    // interval that reads back wherever that is symmetric (every value but
    // a power of two), and reads back.
    if (c.kind == 'f' && !PowerOfTwo(value)) return Convert(c, value, buf);
  } else if (c.plain && c.form == std::chars_format::general &&
             ShortestDigits(value) > (c.precision > 0 ? c.precision : 1)) {
    return Shortest(value, buf);
  }
  const int n = Convert(c, value, buf);
  return ReadsBack(buf, n, value) ? n : Shortest(value, buf);
}

}  // namespace

NumberFormat::NumberFormat(const char* fmt) {
  Pieces p = Split(fmt);
  before_ = std::move(p.before);
  after_ = std::move(p.after);
  conversion_ = std::move(p.conversion);
}

void NumberFormat::AppendExact(double value, std::string& out) const {
  char buf[kBuf];
  const int n = ExactText(conversion_, value, buf);
  if (!before_.empty()) out += before_;
  out.append(buf, static_cast<size_t>(n));
  out += after_;
}

void NumberFormat::AppendResult(double value, std::string& out) const {
  char buf[kBuf];
  const int n = ResultText(conversion_, value, buf);
  out += before_;
  out.append(buf, static_cast<size_t>(n));
  out += after_;
}

std::string ShortestRoundTrip(double value) {
  char buf[kBuf];
  const int n = Shortest(value, buf);
  return std::string(buf, n);
}

std::string FormatExact(double value, const char* fmt) {
  std::string out;
  NumberFormat(fmt).AppendExact(value, out);
  return out;
}

std::string FormatResult(double value, const char* fmt) {
  std::string out;
  NumberFormat(fmt).AppendResult(value, out);
  return out;
}

std::string FormatResults(const double* values, int count, const char* fmt) {
  const NumberFormat format(fmt);
  std::string out;
  out.reserve(static_cast<size_t>(count > 0 ? count : 0) * 14);
  for (int k = 0; k < count; ++k) format.AppendResult(values[k], out);
  return out;
}

}  // namespace yol

#include "numerics/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace yol {
namespace {

// Files always take a decimal point, whatever locale the process runs in.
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

std::string Printf(const char* fmt, double value) {
  CNumericLocale c_locale;
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

// Splits fmt into the text before the conversion, the conversion, and the text after.
struct Pieces {
  std::string before, conversion, after;
};

Pieces Split(const char* fmt) {
  Pieces p;
  const char* s = fmt;
  while (*s && !(s[0] == '%' && s[1] != '%')) {
    if (s[0] == '%') {  // "%%" stays literal
      p.before += "%%";
      s += 2;
      continue;
    }
    p.before += *s++;
  }
  const char* start = s;
  if (*s == '%') {
    ++s;
    while (*s && !std::strchr("eEfFgGaA", *s)) ++s;
    if (*s) ++s;
  }
  p.conversion.assign(start, s);
  p.after = s;
  return p;
}

bool ReadsBack(const std::string& text, double value) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  CNumericLocale c_locale;
  char* end = nullptr;
  double back = std::strtod(s, &end);
  if (end == s) return false;
  if (std::isnan(value)) return std::isnan(back);
  return back == value;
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

}  // namespace

std::string ShortestRoundTrip(double value) {
  for (int precision = 1; precision <= 17; ++precision) {
    CNumericLocale c_locale;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (ReadsBack(buf, value)) return buf;
  }
  return Printf("%.17g", value);
}

std::string FormatExact(double value, const char* fmt) {
  Pieces p = Split(fmt);
  std::string number = Printf(p.conversion.c_str(), value);
  if (!ReadsBack(number, value)) number = ShortestRoundTrip(value);
  return Printf(p.before.c_str(), 0.0) + number + Printf(p.after.c_str(), 0.0);
}

std::string FormatResult(double value, const char* fmt) {
  Pieces p = Split(fmt);
  std::string number = Printf(p.conversion.c_str(), value);
  // "%g" and "%e" conversions already carry six significant digits; only a
  // fixed conversion can show fewer.
  const char kind = p.conversion.empty() ? 'g' : p.conversion.back();
  if ((kind == 'f' || kind == 'F') && value != 0 && std::isfinite(value) &&
      SignificantDigits(number.c_str()) < 6)
    number = Printf("%.5e", value);
  return Printf(p.before.c_str(), 0.0) + number + Printf(p.after.c_str(), 0.0);
}

std::string FormatResults(const double* values, int count, const char* fmt) {
  const Pieces p = Split(fmt);
  const std::string before = Printf(p.before.c_str(), 0.0), after = Printf(p.after.c_str(), 0.0);
  const char kind = p.conversion.empty() ? 'g' : p.conversion.back();
  const bool fixed = kind == 'f' || kind == 'F';
  CNumericLocale c_locale;
  std::string out;
  out.reserve(static_cast<size_t>(count > 0 ? count : 0) * (before.size() + after.size() + 12));
  char buf[512];
  for (int k = 0; k < count; ++k) {
    const double value = values[k];
    std::snprintf(buf, sizeof buf, p.conversion.c_str(), value);
    if (fixed && value != 0 && std::isfinite(value) && SignificantDigits(buf) < 6)
      std::snprintf(buf, sizeof buf, "%.5e", value);
    out += before;
    out += buf;
    out += after;
  }
  return out;
}

}  // namespace yol

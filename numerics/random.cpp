#include "numerics/random.h"

#include "seam/ProcessState.h"

#include <cmath>
#include <cstdint>

namespace yol {
namespace {

// The stream's state as 16-bit words, low word first.
const int kX0[3] = {0x330E, 0xABCD, 0x1234};
const int kA0[3] = {0xE66D, 0xDEEC, 0x0005};
const int kC0 = 0x000B;

int X[3] = {kX0[0], kX0[1], kX0[2]};
int a[3] = {kA0[0], kA0[1], kA0[2]};
int c = kC0;

const double two16m = 1.0 / 65536.0;

void ResetStream() {
  for (int i = 0; i < 3; ++i) {
    X[i] = kX0[i];
    a[i] = kA0[i];
  }
  c = kC0;
  ixxx1 = 0;
  rxxx1 = 0.0;
}

StateResetRegistration reg(&ResetStream);

}  // namespace

int ixxx1 = 0;
double rxxx1 = 0.0;

void srand48(long s) {
  const std::uint32_t low32 = static_cast<std::uint32_t>(s);
  X[0] = kX0[0];
  X[1] = static_cast<int>(low32 & 0xFFFFu);
  X[2] = static_cast<int>(low32 >> 16);
  for (int i = 0; i < 3; ++i) a[i] = kA0[i];
  c = kC0;
}

void next() {
  // Schoolbook product of the low 48 bits, word by word; products of two
  // 16-bit words need unsigned 64-bit sums (they overflow an int).
  const std::uint64_t x0 = X[0], x1 = X[1], x2 = X[2];
  const std::uint64_t a0 = a[0], a1 = a[1], a2 = a[2];
  std::uint64_t p = a0 * x0 + static_cast<std::uint64_t>(c);
  X[0] = static_cast<int>(p & 0xFFFFu);
  p = (p >> 16) + a0 * x1 + a1 * x0;
  X[1] = static_cast<int>(p & 0xFFFFu);
  p = (p >> 16) + a0 * x2 + a1 * x1 + a2 * x0;
  X[2] = static_cast<int>(p & 0xFFFFu);
}

double drand48() {
  next();
  // Exact: every partial sum fits in a double's 53-bit mantissa.
  return ((X[0] * two16m + X[1]) * two16m + X[2]) * two16m;
}

int Random::setseed(int s) {
  yol::srand48(s);
  return 1;
}

double Random::runi() { return yol::drand48(); }

double Random::rnor(double mean, double sd) {
  if (ixxx1) {
    ixxx1 = 0;
    return mean + sd * rxxx1;
  }
  double w1, w2, r;
  do {
    const double u1 = yol::drand48();
    const double u2 = yol::drand48();
    w1 = 2.0 * u1 - 1.0;
    w2 = 2.0 * u2 - 1.0;
    r = w1 * w1 + w2 * w2;
  } while (r > 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  rxxx1 = w1 * f;
  ixxx1 = 1;
  return mean + sd * w2 * f;
}

double Random::rgamma(double shape) {
  const double a = shape;
  if (a <= 0.0) return 0.0;
  if (a == 1.0) return rexp(1.0);
  if (a < 1.0) {
    // Ahrens and Dieter's GS: a power density below 1, an exponential tail above.
    const double e = 2.718281828459046;
    const double b = (a + e) / e;
    for (;;) {
      const double u1 = yol::drand48();
      const double u2 = yol::drand48();
      if (u1 > 1.0 / b) {
        const double x = -std::log(b * (1.0 - u1) / a);
        if (std::pow(x, a - 1.0) > u2) return x;
      } else {
        const double x = std::pow(b * u1, 1.0 / a);
        if (std::exp(-x) > u2) return x;
      }
    }
  }
  // Cheng and Feast's GKM1 (a <= 2.5) and GKM2 (a > 2.5, u1 squeezed towards u2).
  const double c1 = a - 1.0;
  const double c2 = (a - 1.0 / (6.0 * a)) / c1;
  const double c3 = 2.0 / c1;
  const double c4 = c3 + 2.0;
  const double c5 = 1.0 / std::sqrt(a);
  for (;;) {
    double u1 = yol::drand48();
    const double u2 = yol::drand48();
    if (a > 2.5) u1 = u2 + c5 * (1.0 - 1.86 * u1);
    if (u1 <= 0.0 || u1 >= 1.0) continue;
    const double w = c2 * u2 / u1;
    if (c3 * u1 + w + 1.0 / w <= c4) return c1 * w;
    if (c3 * std::log(u1) - std::log(w) + w < 1.0) return c1 * w;
  }
}

double Random::rexp(double rate) { return -std::log(yol::drand48()) / rate; }

int Random::runii(int lo, int hi) {
  // The width in double: hi - lo + 1 overflows an int for wide ranges.
  const double width = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
  return static_cast<int>(lo + std::floor(yol::drand48() * width));
}

double Random::rchisq(double nu) { return 2.0 * rgamma(nu / 2.0); }

double Random::rstudent(double nu) {
  if (nu <= 0.0) return 0.0;
  const double z = rnor(0.0, 1.0);
  const double q = rchisq(nu);
  return z / std::sqrt(q / nu);
}

}  // namespace yol

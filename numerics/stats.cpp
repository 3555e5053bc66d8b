/*
 * Computes sample moments and the normal integral, and draws a random-walk proposal and correlated
 * normal or Student-t vectors. Each draw builds a temporary Random, so every deviate comes from
 * the one process-wide stream, and rnor's cached spare deviate carries over between calls.
 * rmultnor and rmultt fill all of z before AddProduct forms mean + L z.
 */
#include "numerics/stats.h"

#include "numerics/random.h"

#include <cmath>

namespace yol {
namespace {

// out[i] = mean[i] + sum over j of L[i][j] z[j], summed in j order.
void AddProduct(const double* mean, const double* L, int n, const double* z, double* out) {
  for (int i = 0; i < n; ++i) {
    const double* row = L + static_cast<long>(i) * n;
    double s = mean[i];
    for (int j = 0; j < n; ++j) s += row[j] * z[j];
    out[i] = s;
  }
}

}  // namespace

void Stats::meanvar(const double* x, int n, double* mean, double* var) {
  if (n <= 0) {
    *mean = 0.0;
    *var = 0.0;
    return;
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i];
  const double m = sum / n;
  *mean = m;
  if (n == 1) {
    *var = 0.0;
    return;
  }
  // sd, the sum of deviations, is zero in exact arithmetic, so sd * sd / n removes the rounding
  // left in m. For x = {1, 2, 3}: m = 2, ss = 2, sd = 0, var = 1.
  double ss = 0.0, sd = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = x[i] - m;
    ss += d * d;
    sd += d;
  }
  *var = (ss - sd * sd / n) / (n - 1);
}

// The proposal is symmetric in current and candidate, so its log ratio is 0.
void Stats::mhnorm(double current, double sd, double* candidate, double* logratio) {
  *candidate = Random().rnor(current, sd);
  *logratio = 0.0;
}

void Stats::rmultnor(const double* mean, const double* L, int n, double* out, double* z) {
  Random r;
  for (int i = 0; i < n; ++i) z[i] = r.rnor(0.0, 1.0);
  AddProduct(mean, L, n, z, out);
}

void Stats::rmultt(const double* mean, const double* L, int n, double* out, double* z, double df) {
  Random r;
  for (int i = 0; i < n; ++i) z[i] = r.rstudent(df);
  AddProduct(mean, L, n, z, out);
}

double Stats::normp(double x, bool flag) {
  // Hill's algorithm AS 66.
  const double ltone = 8.0, utzero = 37.32, con = 1.28;
  const double P = 0.398942280444, Q = 0.399903438504, R = 0.398942280385;
  const double A1 = 5.75885480458, A2 = 2.62433121679, A3 = 5.92885724438;
  const double B1 = 29.8213557808, B2 = 48.6959930692;
  const double C1 = 3.8052e-8, C2 = 0.000398064794, C3 = 0.151679116635, C4 = 4.8385912808,
               C5 = 0.742380924027, C6 = 3.99019417011;
  const double D1 = 1.00000615302, D2 = 1.98615381364, D3 = 5.29330324926, D4 = 15.1508972451,
               D5 = 30.789933034;

  double z = x;
  bool f = flag;
  // By symmetry P(Z <= -z) = P(Z > z), so a negative x flips which tail is returned: normp(-9,
  // true) becomes the upper tail at 9, returned as t.
  if (x < 0.0) {
    z = -x;
    f = !f;
  }
  double t;
  // t is the area above z, taken as 0 past 8 when 1 - t is returned and past 37.32 otherwise.
  if ((z > ltone && f) || (z > utzero && !f)) {
    t = 0.0;
  } else {
    const double y = z * z / 2.0;
    if (z <= con) {
      t = 0.5 - z * (P - Q * y / (y + A1 - B1 / (y + A2 + B2 / (y + A3))));
    } else {
      t = R * std::exp(-y) /
          (z - C1 + D1 / (z + C2 + D2 / (z - C3 + D3 / (z + C4 - D4 / (z + C5 + D5 / (z + C6))))));
    }
  }
  return f ? 1.0 - t : t;
}

}  // namespace yol

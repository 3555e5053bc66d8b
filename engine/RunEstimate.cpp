#include "engine/RunEstimate.h"

#include "seam/ProcessState.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace yol {
namespace {

std::optional<MachineCapacity> injected;
StateResetRegistration resetCapacity([] { injected.reset(); });

constexpr double kDouble = sizeof(double);
// A value as the result writers print it ("%lg " or "%lf "), with its
// separator: at most 13 characters for %lg, 16 allowed for %lf.
constexpr double kValueText = 13;
constexpr double kFixedText = 16;
// A value held as text in memory before it is written, with the line's share
// of the string's own storage.
constexpr double kHeldText = 16;

}  // namespace

double ValueTextLength(double value) {
  if (!std::isfinite(value)) return kValueText;
  if (value == 0) return 2;
  char text[32];
  // The decimal exponent after rounding to six significant digits.
  std::snprintf(text, sizeof text, "%.5e", std::fabs(value));
  const int e = std::atoi(std::strchr(text, 'e') + 1);
  double digits;
  if (e < -4 || e >= 6)
    digits = 7 + (std::abs(e) >= 100 ? 5 : 4);  // d.ddddde-XX
  else if (e == 5)
    digits = 6;  // dddddd
  else if (e >= 0)
    digits = 7;  // six digits and the point
  else
    digits = 1 - e + 6;  // "0." and -e-1 zeros before the six digits
  return digits + (value < 0 ? 1 : 0) + 1;
}

double WidestValueTextLength(const double* values, int count, int stride) {
  double widest = 0;
  for (int i = 0; i < count; ++i) {
    const double v = values[static_cast<long long>(i) * stride];
    if (std::isfinite(v) && v != 0) widest = std::max(widest, ValueTextLength(v));
  }
  return widest;
}

RunEstimate EstimateRun(const RunCounts& c) {
  RunEstimate e;
  const double n = c.ncode, f = c.nfield, p = c.npred, d = c.ninputs;
  const double total = n + f;
  const double g = c.gridsize, g2 = g * g, s = c.nsamp;

  // The fit: the code correlation matrix and its inverse, factor and copies,
  // the difference tables of the design (n x n x d) and of the joint design.
  double mem = kDouble * (6 * n * n + n * n * d);
  if (c.chain) mem += kDouble * (8 * total * total + total * total * d + f * f * d);
  // Predictions: their covariance, factor and cross terms.
  mem += kDouble * (3 * p * p + 2 * p * total);
  // The effects grid: its work arrays.
  if (c.maineff || c.njoint >= 2) mem += kDouble * (3 * g2 + n * g2);
  // Joint effects: per pair worked on at once the g^2 x g^2 covariance and
  // its factor, the deviates and values of every realisation, and their lines
  // held as text until written.
  double pairs = 0;
  if (c.njoint >= 2) {
    pairs = static_cast<double>(c.njoint) * (c.njoint - 1) / 2;
    const double slots = std::max(1.0, std::min<double>(c.workers, pairs));
    mem += slots * (kDouble * (2 * g2 * g2 + n * g2 + 2 * s * g2) + kHeldText * s * g2);
    mem += kDouble * pairs * g2;
  }
  // The chain's stored samples.
  double stored = 0;
  if (c.chain && c.thin >= 1 && c.iter > c.burn) stored = (c.iter - c.burn) / c.thin;
  mem += kDouble * (stored * c.ntheta + stored);
  e.memory = mem;

  // Result files: the effect curves, the prediction realisations (and with
  // the chain the discrepancy's), the samples and the emulator's matrices.
  // The realisations are values on the output's scale, at most about as
  // wide as the widest of the output's own values.
  const double v = c.valueText > 0 ? std::min(c.valueText, kValueText) : kValueText;
  double files = kValueText * (n * n + 3 * n * d + 2 * n);
  if (c.maineff) files += v * c.nmain * s * g;
  files += v * pairs * s * g2;
  if (c.chain) {
    files += kFixedText * stored * std::max(c.ntheta, 1);
    if (p >= 1) files += 2 * v * s * p;
  } else if (c.predrealise) {
    files += v * s * p;
  }
  e.resultFiles = files;
  return e;
}

MachineCapacity ThisMachine() {
  if (injected) return *injected;
  MachineCapacity m;
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  m.memory = pages > 0 && size > 0 ? static_cast<double>(pages) * size : 0;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    m.memory = m.memory > 0 ? std::min(m.memory, static_cast<double>(limit.rlim_cur))
                            : static_cast<double>(limit.rlim_cur);
  struct statvfs fs;
  m.disk = -1;
  if (statvfs(".", &fs) == 0) m.disk = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  return m;
}

void SetMachineCapacity(const MachineCapacity* capacity) {
  if (capacity)
    injected = *capacity;
  else
    injected.reset();
}

wxString SizeText(double bytes) {
  if (bytes >= 1e9) return wxString::Format("%.1f GB", bytes / 1e9);
  if (bytes >= 1e6) return wxString::Format("%.1f MB", bytes / 1e6);
  return wxString::Format("%.0f kB", bytes / 1e3);
}

wxString CapacityRefusal(const RunCounts& c) {
  const RunEstimate e = EstimateRun(c);
  const MachineCapacity m = ThisMachine();
  // A capacity that cannot be found (memory 0, disk negative) refuses
  // nothing; no free space at all is a full disk.
  if (m.memory > 0 && e.memory > m.memory)
    return "The run needs an estimated " + SizeText(e.memory) + " of memory, more than the " +
           SizeText(m.memory) +
           " this machine has: fewer samples, a smaller effects grid or fewer joint-effect "
           "inputs need less";
  if (m.disk >= 0 && e.resultFiles > m.disk)
    return "The run's result files need an estimated " + SizeText(e.resultFiles) +
           ", more than the " + SizeText(m.disk) +
           " free in the current folder: fewer samples, a smaller effects grid or fewer "
           "joint-effect inputs need less";
  return wxString();
}

}  // namespace yol

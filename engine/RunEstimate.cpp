#include "engine/RunEstimate.h"

#include "seam/ProcessState.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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
  double files = kValueText * (n * n + 3 * n * d + 2 * n);
  if (c.maineff) files += kValueText * c.nmain * s * g;
  files += kValueText * pairs * s * g2;
  if (c.chain) {
    files += kFixedText * stored * std::max(c.ntheta, 1);
    if (p >= 1) files += 2 * kValueText * s * p;
  } else if (c.predrealise) {
    files += kValueText * s * p;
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
  // A capacity that cannot be found (0) refuses nothing.
  if (m.memory > 0 && e.memory > m.memory)
    return "The run needs an estimated " + SizeText(e.memory) + " of memory, more than the " +
           SizeText(m.memory) +
           " this machine has: fewer samples, a smaller effects grid or fewer joint-effect "
           "inputs need less";
  if (m.disk > 0 && e.resultFiles > m.disk)
    return "The run's result files need an estimated " + SizeText(e.resultFiles) +
           ", more than the " + SizeText(m.disk) +
           " free in the current folder: fewer samples, a smaller effects grid or fewer "
           "joint-effect inputs need less";
  return wxString();
}

}  // namespace yol

#include "engine/run/RunEstimate.h"

#include "numerics/SpdFactor.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace yol {
namespace {

constexpr double kDouble = sizeof(double);
// A value as the result writers print it ("%lg " or "%lf "), with its
// separator: at most 13 characters for %lg, 16 allowed for %lf.
constexpr double kValueText = 13;
constexpr double kFixedText = 16;
// A value held as text in memory before it is written: a line's storage
// grows to up to twice its text.
constexpr double kHeldText = 2 * kValueText;

// The whole of a small system file, or empty.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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

// A joint-effect worker's bytes: the g^2 x g^2 covariance and its factor,
// the grid's correlations with the runs, the values of every realisation
// and the deviates of the factor's pivots (up to g^2 a realisation).
double PairWorkBytes(double nsamp, double g2, double ncode) {
  return kDouble * (2 * g2 * g2 + ncode * g2 + 2 * nsamp * g2);
}

// A joint-effect record's bytes: the deviates of every realisation and their
// lines held as text until written.
double PairRecordBytes(double nsamp, double g2) { return (kDouble + kHeldText) * nsamp * g2; }

int JointEffectRecords(int workers, int pairs, int nsamp, int g2, int ncode) {
  if (workers <= 1 || pairs <= 1) return 1;
  const bool small = 4 * PairRecordBytes(nsamp, g2) <= PairWorkBytes(nsamp, g2, ncode);
  return std::min(pairs, small ? 2 * workers : workers);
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
  // Joint effects: their workers' storage and their records.
  double pairs = 0;
  if (c.njoint >= 2) {
    pairs = static_cast<double>(c.njoint) * (c.njoint - 1) / 2;
    const int npairs = static_cast<int>(std::min(pairs, 1e9));
    const double workers = std::max(1.0, std::min<double>(c.workers, pairs));
    const double records = JointEffectRecords(static_cast<int>(workers), npairs, c.nsamp,
                                              c.gridsize * c.gridsize, c.ncode);
    // Beside them, the text of the pair being written, formed whole.
    mem +=
        workers * PairWorkBytes(s, g2, n) + records * PairRecordBytes(s, g2) + kValueText * s * g2;
    mem += kDouble * pairs * g2;
  }
  // The variance shares, each set's conditional variance on its own thread.
  if (c.shares) {
    const double sets = 1 + 2.0 * d + pairs;
    const int threads = static_cast<int>(std::max(1.0, std::min<double>(c.workers, sets)));
    mem += VarianceShareBytes(c.ncode, c.ninputs, c.nreg, threads);
  }
  // The chain's stored samples.
  double stored = 0;
  if (c.chain && c.thin >= 1 && c.iter > c.burn) stored = (c.iter - c.burn) / c.thin;
  mem += kDouble * (stored * c.ntheta + stored);
  e.memory = mem;

  // Result files: the effect curves, the prediction realisations (and with
  // the chain the discrepancy's), the samples and the emulator's matrices.
  // The realisations are values on the output's scale, at most about as
  // wide as the widest of the output's own values and a sign: an effect's
  // realisations can fall below zero where the outputs do not.
  const double v = c.valueText > 0 ? std::min(c.valueText + 1, kValueText) : kValueText;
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

double VarianceShareBytes(int ncode, int ninputs, int nreg, int workers) {
  constexpr double kLong = sizeof(long double);
  const double n = ncode, c = ninputs, q = nreg, p = q + 1, w = std::max(workers, 1);
  const double packed = n * (n + 1) / 2;
  // The tables: the triangles of every input, their sum and their expm1;
  // the mean shifts (double) and averaged correlations; A^-1, A^-1 [e | H]
  // and W in long double, A^-1 H in double.
  double bytes = kLong * (2 * c + 1) * packed + kDouble * n * c + kLong * n;
  bytes += kLong * (n * n + n * p + q * q) + kDouble * n * q;
  // Beside them, first the refinement of A^-1 [e | H] (the right-hand
  // sides, the half-solve, the residuals and the step) and the inverse in
  // long double (the identity and its half-solve), then each thread's
  // storage: the covariance column and C g (long double), the covariance
  // matrix rounded to double, C (A^-1 H), and the regression terms' forms.
  const double refinement = 4 * kLong * n * p + 2 * kLong * n * n;
  const double threads =
      w * (2 * kLong * n + kDouble * (n * n + n * q + q * q) + kLong * (p * q + q * q));
  bytes += std::max(refinement, threads);
  return bytes;
}

double MeminfoBytes(const std::string& text, const char* key) {
  const std::string name = std::string(key) + ":";
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const char* start = text.c_str() + at + name.size();
    char* end = nullptr;
    const double kb = std::strtod(start, &end);
    return end != start && std::isfinite(kb) && kb > 0 ? kb * 1024 : 0;
  }
  return 0;
}

double CgroupLimitBytes(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  // "max", nothing, or 2^62 and more (an unlimited version-1 group reads
  // just under 2^63): no limit.
  if (end == start || !std::isfinite(v) || v <= 0 || v >= 4611686018427387904.0) return 0;
  return v;
}

double CgroupStatBytes(const std::string& text, const char* key) {
  const std::string name = std::string(key) + " ";
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const char* start = text.c_str() + at + name.size();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    return end != start && std::isfinite(v) && v > 0 ? v : 0;
  }
  return 0;
}

void CgroupMemory(const std::string& groups,
                  const std::function<std::string(const std::string&)>& read,
                  MemoryFigures* figures) {
  std::istringstream lines(groups);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    std::vector<std::string> dirs;
    const char *limitFile, *usageFile, *reclaimableKey;
    if (controllers.empty()) {
      dirs = {"/sys/fs/cgroup" + path, "/sys/fs/cgroup"};
      limitFile = "/memory.max";
      usageFile = "/memory.current";
      reclaimableKey = "inactive_file";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      dirs = {"/sys/fs/cgroup/memory" + path, "/sys/fs/cgroup/memory"};
      limitFile = "/memory.limit_in_bytes";
      usageFile = "/memory.usage_in_bytes";
      reclaimableKey = "total_inactive_file";  // of the group and those below it, as its use
    } else {
      continue;
    }
    for (const std::string& dir : dirs) {
      const std::string text = read(dir + limitFile);
      if (text.empty()) continue;
      const double l = CgroupLimitBytes(text), u = CgroupLimitBytes(read(dir + usageFile));
      // Never more given back than the group uses.
      const double r = std::min(CgroupStatBytes(read(dir + "/memory.stat"), reclaimableKey), u);
      const double left = l - u + r;
      const double kept = figures->cgroupLimit - figures->cgroupUsage + figures->cgroupReclaimable;
      if (l > 0 && (figures->cgroupLimit == 0 || left < kept)) {
        figures->cgroupLimit = l;
        figures->cgroupUsage = u;
        figures->cgroupReclaimable = r;
      }
      break;
    }
  }
}

AvailableFigure AvailableMemory(const MemoryFigures& m) {
  AvailableFigure free;
  free.bytes = m.memAvailable > 0 ? m.memAvailable : m.physical;
  auto least = [&free](double v, MemoryBound bound) {
    if (free.bytes > 0 && free.bytes <= v) return;
    free.bytes = v;
    free.bound = bound;
  };
  // A limit already reached leaves nothing, but still 1 byte: 0 means unknown.
  if (m.addressLimit > 0)
    least(std::max(m.addressLimit - m.addressUsed, 1.0), MemoryBound::kAddressSpace);
  if (m.cgroupLimit > 0)
    least(std::max(m.cgroupLimit - m.cgroupUsage + m.cgroupReclaimable, 1.0),
          MemoryBound::kControlGroup);
  return free;
}

double ThreadStackBytes() {
  pthread_attr_t attr;
  size_t stack = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  // The C library's own default where it says nothing.
  return stack > 0 ? static_cast<double>(stack) : 8.0 * 1024 * 1024;
}

int RunThreads(int workers) { return workers > 1 ? workers + 1 : 1; }

double ThreadAddressBytes(int workers) {
  return RunThreads(workers) * (ThreadStackBytes() + kThreadArenaBytes + kBlasBufferBytes);
}

int WorkersWithinAddressSpace(const RunCounts& c, double addressSpace) {
  if (addressSpace <= 0) return c.workers;
  RunCounts fewer = c;
  for (fewer.workers = c.workers; fewer.workers >= 1; --fewer.workers) {
    const double left = addressSpace - ThreadAddressBytes(fewer.workers);
    if (left > 0 && EstimateRun(fewer).memory <= kMemoryMargin * left) return fewer.workers;
  }
  return 0;
}

MachineCapacity ThisMachine() {
  MachineCapacity m;
  MemoryFigures f;
  const std::string meminfo = FileText("/proc/meminfo");
  f.memAvailable = MeminfoBytes(meminfo, "MemAvailable");
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  f.physical = pages > 0 && size > 0 ? static_cast<double>(pages) * size : 0;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    f.addressLimit = static_cast<double>(limit.rlim_cur);
    f.addressUsed = MeminfoBytes(FileText("/proc/self/status"), "VmSize");
  }
  CgroupMemory(FileText("/proc/self/cgroup"), FileText, &f);
  const AvailableFigure available = AvailableMemory(f);
  m.memory = available.bytes;
  m.bound = available.bound;
  if (f.addressLimit > 0) m.addressSpace = std::max(f.addressLimit - f.addressUsed, 1.0);
  struct statvfs fs;
  m.disk = -1;
  if (statvfs(".", &fs) == 0) m.disk = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  return m;
}

wxString SizeText(double bytes) {
  if (bytes >= 1e9) return wxString::Format("%.1f GB", bytes / 1e9);
  if (bytes >= 1e6) return wxString::Format("%.1f MB", bytes / 1e6);
  return wxString::Format("%.0f kB", bytes / 1e3);
}

namespace {

// Where the available memory is, as the refusal names it.
wxString WhereAvailable(MemoryBound bound) {
  switch (bound) {
    case MemoryBound::kAddressSpace:
      return "left under this process's address-space limit (ulimit -v)";
    case MemoryBound::kControlGroup:
      return "available to this process's control group";
    case MemoryBound::kMachine:
      break;
  }
  return "available on this machine";
}

const char kLessNeedsLess[] =
    ": fewer samples, a smaller effects grid or fewer joint-effect inputs need less";

}  // namespace

wxString CapacityRefusal(const RunCounts& c, const MachineCapacity& m, int* workers) {
  // Under an address-space limit, as many workers as their threads leave
  // room for.
  RunCounts counts = c;
  counts.workers = std::max(c.workers, 1);
  const int fit = WorkersWithinAddressSpace(counts, m.addressSpace);
  // Where not even one fits, the refusal gives the least the run needs.
  counts.workers = std::max(fit, 1);
  if (workers) *workers = counts.workers;
  const RunEstimate e = EstimateRun(counts);
  // A capacity that cannot be found (memory 0, disk negative) refuses
  // nothing; no free space at all is a full disk. The run may take a share
  // of the memory available, not all of it.
  if (m.memory > 0 && e.memory > kMemoryMargin * m.memory)
    return "The run needs an estimated " + SizeText(e.memory) + " of memory, more than the " +
           SizeText(kMemoryMargin * m.memory) + " a run may use of the " + SizeText(m.memory) +
           " " + WhereAvailable(m.bound) + kLessNeedsLess;
  if (fit == 0)
    return "The run needs an estimated " + SizeText(e.memory) + " of memory and " +
           SizeText(ThreadAddressBytes(1)) +
           " of address space for its thread (its stack and the numerical library's work "
           "buffer), more than the " +
           SizeText(m.addressSpace) + " " + WhereAvailable(MemoryBound::kAddressSpace) +
           " can hold: a higher limit, fewer samples, a smaller effects grid or fewer "
           "joint-effect inputs need less";
  if (m.disk >= 0 && e.resultFiles > m.disk)
    return "The run's result files need an estimated " + SizeText(e.resultFiles) +
           ", more than the " + SizeText(m.disk) + " free in the current folder" + kLessNeedsLess;
  return wxString();
}

wxString BlasBufferRefusal() {
  rlimit limit;
  const bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  return "The run cannot map the numerical library's work buffer of " + SizeText(kBlasBufferBytes) +
         " for its thread: " +
         (limited ? wxString("no room is left under this process's address-space limit "
                             "(ulimit -v) of ") +
                        SizeText(static_cast<double>(limit.rlim_cur))
                  : wxString("the system lets this process commit no more memory")) +
         "; a higher limit is needed";
}

}  // namespace yol

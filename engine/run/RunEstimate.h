// What a run will need, estimated from its counts before it starts: the
// memory of its largest working set and the size of the result files it
// writes, against what the machine has (the memory the system reports as
// available, with a margin, and the free space in the current folder). Only
// the terms that grow with the counts are counted; a run whose estimate
// exceeds the machine is refused before it allocates anything.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

namespace yol {

// The counts an estimate is made from.
struct RunCounts {
  int ncode = 0;   // code runs
  int nfield = 0;  // distinct field points
  int npred = 0;   // prediction points
  int ninputs = 0;
  int ntheta = 0;  // calibration parameters (inputs less field inputs)
  int iter = 0, burn = 0, thin = 1, nsamp = 0, gridsize = 0;
  bool chain = false;    // the calibration chain runs (field data)
  bool maineff = false;  // main effects of nmain inputs
  int nmain = 0;
  int njoint = 0;            // inputs whose pairs get joint effects (0: none)
  bool predrealise = false;  // predictions drawn as nsamp realisations
  int workers = 1;           // joint-effect pairs worked on side by side
  bool shares = false;       // the variance shares are estimated (the sensitivity analysis runs)
  int nreg = 0;              // regression terms of the mean
  // Bytes one realisation value takes in its file with its separator, as
  // WidestValueTextLength gives it for the output's values; 0: the widest a
  // value can take.
  double valueText = 0;
};

struct RunEstimate {
  double memory = 0;       // bytes
  double resultFiles = 0;  // bytes
};

RunEstimate EstimateRun(const RunCounts& c);

// The records of the joint effects' pipeline for workers workers and pairs
// pairs of nsamp realisations on g2 grid points from ncode runs: each pair's
// deviates and lines are held from its draw until they are written, for a
// few pairs beyond those the workers have in hand, so that a worker that
// finishes a pair takes the next at once. Twice as many records as workers
// where a record is small next to a worker's own storage (a quarter of it
// at most), else one a worker, so that drawing ahead never takes more than
// a quarter more memory than the workers need anyway. One worker (one
// processor) gains nothing by drawing ahead: it has one record.
int JointEffectRecords(int workers, int pairs, int nsamp, int g2, int ncode);

// The bytes the variance shares hold at their peak for ncode runs of ninputs
// inputs and nreg regression terms, the conditional variances worked on by
// workers threads: the long double tables of every input's log-ratio
// triangle and their expm1 (2 ninputs + 1 triangles of ncode (ncode + 1) / 2
// values) and the emulator in long double (A^-1, A^-1 [e | H], W), with the
// larger of the work arrays that form the emulator (refinement and inverse)
// and the threads' covariance matrices and columns.
double VarianceShareBytes(int ncode, int ninputs, int nreg, int workers);

// The bytes a value of value's sign and size takes as the realisation
// writers print it ("%lg " with six significant digits, none of them a
// dropped trailing zero), with its separator.
double ValueTextLength(double value);
// The widest of values (the code outputs, on whose scale a run's
// realisations are drawn); 0 when there is none that is finite and not zero.
double WidestValueTextLength(const double* values, int count, int stride = 1);

// Which of the system's figures bounds the memory available to a run.
enum class MemoryBound {
  kMachine,       // the memory the system reports as available
  kAddressSpace,  // the process's address-space limit (RLIMIT_AS, as set by ulimit -v)
  kControlGroup,  // the memory limit of the process's control group
};

// What the machine has: bytes of memory available to the run (see
// AvailableMemory) and the figure that bounds them, the bytes of address
// space left under the process's limit (0: no limit) and bytes free in the
// current folder (negative: not known; 0 is a full disk).
struct MachineCapacity {
  double memory = 0;
  double disk = -1;
  MemoryBound bound = MemoryBound::kMachine;
  double addressSpace = 0;
};
MachineCapacity ThisMachine();

// What the system says about memory, in bytes; 0 where it says nothing (no
// limit, or a figure it does not report).
struct MemoryFigures {
  double memAvailable = 0;  // MemAvailable of /proc/meminfo
  double physical = 0;      // physical memory, when MemAvailable is not known
  double addressLimit = 0;  // RLIMIT_AS
  double addressUsed = 0;   // the process's address space in use (VmSize)
  double cgroupLimit = 0;   // the control group's memory limit
  double cgroupUsage = 0;   // and its memory in use
  // Of that use, the file cache the system gives back on demand (the
  // inactive file pages of the group's memory.stat): the page cache of
  // files written earlier, such as an earlier run's results.
  double cgroupReclaimable = 0;
};
// The bytes available and the figure that bounds them.
struct AvailableFigure {
  double bytes = 0;
  MemoryBound bound = MemoryBound::kMachine;
};
// The least of what is free: MemAvailable (else physical memory), the
// address-space limit less what the process already uses, the control
// group's limit less its use other than reclaimable file cache; 0 bytes
// when nothing is known.
AvailableFigure AvailableMemory(const MemoryFigures& m);
// The share of the available memory a run's estimate may take: the estimate
// counts only the storage that grows with the counts.
constexpr double kMemoryMargin = 0.8;

// The address space each thread of a run takes beyond the run's storage,
// where an address-space limit holds: its stack, the arena the C library's
// allocator reserves for a thread (64 MiB), and the work buffer the
// numerical library maps for each thread inside one of its calls
// (kBlasBufferBytes). The run maps those buffers before it starts
// (ReserveBlasBuffers), since the library retries one it cannot map for
// ever.
constexpr double kThreadArenaBytes = 64.0 * 1024 * 1024;
double ThreadStackBytes();
// The threads of a run on workers workers: the workers, and beside more
// than one of them the thread that draws the joint effects' deviates.
int RunThreads(int workers);
// The address space of those threads: each one's stack, arena and buffer.
double ThreadAddressBytes(int workers);
// The most workers, at most c.workers, whose run fits the address space
// left under the process's limit: the estimate within its share of what the
// threads leave. c.workers without a limit (addressSpace 0); 0 when not even
// one fits.
int WorkersWithinAddressSpace(const RunCounts& c, double addressSpace);

// The control group's figures (limit, use and reclaimable cache) from the
// text of /proc/self/cgroup and its files, read by read (a path to its
// text, empty where there is none): version 2 ("0::/path": memory.max,
// memory.current, memory.stat's inactive_file) and version 1 (the "memory"
// controller: memory.limit_in_bytes, memory.usage_in_bytes, memory.stat's
// total_inactive_file), each looked for under the group's path and, where
// the group is the root of its own view, at the top of the hierarchy. Where
// both set a limit, the one that leaves less is kept.
void CgroupMemory(const std::string& groups,
                  const std::function<std::string(const std::string&)>& read,
                  MemoryFigures* figures);

// Parsers of the system's files, on their text: the "MemAvailable:" line of
// /proc/meminfo and "VmSize:" of /proc/self/status (kB) in bytes, a
// control group's limit file ("max" or a limit of 2^62 and more: none, 0)
// and a key's value in a control group's memory.stat (bytes; 0 when absent).
double MeminfoBytes(const std::string& text, const char* key);
double CgroupLimitBytes(const std::string& text);
double CgroupStatBytes(const std::string& text, const char* key);

// "23.4 GB", "512.0 MB", "12 kB".
wxString SizeText(double bytes);

// Why a run of these counts cannot be run on a machine of this capacity (as
// ThisMachine gives it, or figures of a test's own), as a box naming the
// limit it meets, or empty. workers, when given, is set to the workers the
// run may take (fewer than c.workers where an address-space limit cannot
// hold their threads).
wxString CapacityRefusal(const RunCounts& c, const MachineCapacity& machine,
                         int* workers = nullptr);

// The box of a run whose one thread's work buffer of the numerical library
// cannot be mapped (the address space left under the process's limit, or
// the memory the system lets it commit, is too small).
wxString BlasBufferRefusal();

}  // namespace yol

// A run's estimate: its memory against the counts that drive it and the heap
// a run really takes, the disk part against what a run really writes (and a
// folder with no space left at all), the system's figures of what is free,
// and the box of a run beyond them.
#include "engine/run/McmcChain.h"
#include "engine/results/ModelReport.h"
#include "engine/run/RunData.h"
#include "engine/run/RunEstimate.h"
#include "engine/services/Parallel.h"
#include "numerics/SpdFactor.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"
#include "tests/support/HeapCount.h"
#include "tests/support/OneProcessor.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

// The numerical library's own allocator of its work buffers.
extern "C" {
void* blas_memory_alloc(int);
void blas_memory_free(void*);
}

namespace yol::test {
namespace {

using RunEstimateDiskTest = RunProjectTest;
using Files = std::map<std::string, std::string>;

// The width of a value as the C library prints it: values of six
// significant digits, none a trailing zero, so that the length is the one
// every value of that size and sign takes.
TEST(RunEstimateText, ValueWidthsAreThoseTheLibraryPrints) {
  for (double v : {0.123457, -0.123457, 1.23457, 12.3457, -123.457, 1234.57, 12345.7, 123457.0,
                   -123457.0, 1.23457e6, 1.23457e-5, -0.000123457, 0.00123457, 0.0123457,
                   1.23457e-100, -1.23457e200, 9.99999, 0.999999}) {
    char text[64];
    std::snprintf(text, sizeof text, "%lg ", v);
    EXPECT_EQ(ValueTextLength(v), static_cast<double>(std::strlen(text))) << text;
  }
  // Round values print shorter, but realisations near them do not.
  EXPECT_EQ(ValueTextLength(1.5), ValueTextLength(1.50001));
  const double values[] = {0.25, 0, -3.5e-3, std::numeric_limits<double>::infinity(), 7};
  EXPECT_DOUBLE_EQ(WidestValueTextLength(values, 5), 12.0);     // "-0.00350000 "
  EXPECT_DOUBLE_EQ(WidestValueTextLength(values, 3, 2), 12.0);  // 0.25, -3.5e-3, 7
  EXPECT_DOUBLE_EQ(WidestValueTextLength(values + 4, 1), 8.0);
  EXPECT_EQ(WidestValueTextLength(values + 1, 1), 0.0);
  EXPECT_EQ(WidestValueTextLength(values + 3, 1), 0.0);
}

// Every regular file of the folder: its total size.
double FolderBytes() {
  double total = 0;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      if (e->d_name[0] != '.' && stat(e->d_name, &st) == 0 && S_ISREG(st.st_mode))
        total += st.st_size;
    }
    closedir(d);
  }
  return total;
}

// The estimate the run's refusal box gives, in bytes.
double EstimateFromBox(const std::string& box) {
  const std::string lead = "The run's result files need an estimated ";
  if (box.rfind(lead, 0) != 0) return -1;
  const double value = std::atof(box.c_str() + lead.size());
  const std::string unit = box.substr(box.find(' ', lead.size()) + 1, 2);
  return value * (unit == "GB" ? 1e9 : unit == "MB" ? 1e6 : 1e3);
}

// Projects whose result files are mostly realisations: the estimate is at
// most a quarter above the bytes the run writes, and hardly below them.
TEST_F(RunEstimateDiskTest, TheEstimateIsWhatARunWrites) {
  struct Case {
    const char* what;
    std::function<void()> settings;
  } cases[] = {
      {"main effects",
       [] {
         O::maineff = true;
         O::gridsize = 20;
         O::nsamp = 1000;
       }},
      {"joint effects",
       [] {
         O::jointeff = true;
         O::gridsize = 12;
         O::nsamp = 300;
         O::_n_jointselections = 1;
         O::_jointselections[0] = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    SetDisplay(&recorder);
    ASSERT_EQ(std::system("rm -f ./*"), 0);
    CodeProject(10);
    c.settings();
    const double inputs = FolderBytes();
    // A folder of one free byte: the refusal gives the estimate.
    {
      RunData d;
      d.capacity = MachineCapacity{1e15, 1};
      recorder.Clear();
      EXPECT_FALSE(PrepareRunData(d));
    }
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    const double estimate = EstimateFromBox(recorder.Boxes()[0]);
    ASSERT_GT(estimate, 0) << recorder.Boxes()[0];
    // The run itself.
    recorder.Clear();
    {
      RunData d;
      ASSERT_TRUE(PrepareRunData(d));
      ModelReport report;
      ASSERT_TRUE(RunAnalysis(d, report));
    }
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
    const double written = FolderBytes() - inputs;
    EXPECT_GT(estimate, 0.97 * written);
    EXPECT_LT(estimate, 1.25 * written);
  }
}

// No free space at all is a full disk, not a capacity that is not known.
TEST_F(RunEstimateDiskTest, AFullDiskRefusesTheRun) {
  CodeProject(10);
  O::maineff = true;
  O::gridsize = 20;
  O::nsamp = 1000;
  for (double disk : {0.0, 1.0}) {
    SCOPED_TRACE(disk);
    RunData d;
    d.capacity = MachineCapacity{1e15, disk};
    recorder.Clear();
    EXPECT_FALSE(PrepareRunData(d));
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_NE(recorder.Boxes()[0].find("more than the 0 kB free in the current folder"),
              std::string::npos)
        << recorder.Boxes()[0];
  }
  // A capacity that is not known refuses nothing.
  RunData d;
  d.capacity = MachineCapacity{1e15, -1};
  recorder.Clear();
  EXPECT_TRUE(PrepareRunData(d));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
}

// A project of 12 runs in four inputs (six pairs of inputs) whose joint
// effects take most of the run's memory: the estimate against the heap the
// whole run really takes at its peak, on one processor (one worker, one
// record) and on all (each worker's storage and the records drawn ahead),
// at two numbers of realisations, so that both the workers' and the
// records' storage per realisation are weighed: never below the heap, and on
// one processor within 40 % above it.
TEST_F(RunEstimateDiskTest, TheEstimateHoldsTheHeapOfTheJointEffects) {
  if (!HeapCounted()) GTEST_SKIP() << "the heap is counted outside AddressSanitizer only";
  const int n = 12, d = 4;
  auto x = Design(n, d, 0.0, 1.0);
  std::vector<std::vector<double>> y;
  for (const auto& p : x) y.push_back({std::sin(3 * p[0]) + p[1] * p[2] + 0.3 * p[3]});
  WriteText("inputs.txt", Rows(x));
  WriteText("outputs.txt", Rows(y));
  for (const bool single : {true, false})
    for (const int nsamp : {500, 2000}) {
      SCOPED_TRACE(::testing::Message() << nsamp << (single ? " on one processor" : ""));
      ResetProcessState();
      SetDisplay(&recorder);
      O::ninputs = O::nfieldinputs = d;
      O::regchoice = O::kLinearMean;
      O::nreg = d + 1;
      O::inputuncertchoice = O::kAllUniform;
      for (int k = 0; k < d; ++k) {
        O::Umin[k] = 0.0;
        O::Umax[k] = 1.0;
      }
      O::maineff = O::ua = false;
      O::jointeff = true;
      O::_n_jointselections = 1;
      O::_jointselections[0] = 0;  // every pair
      O::gridsize = 20;
      O::nsamp = nsamp;
      O::InputDataFile = "inputs.txt";
      O::OutputDataFile = "outputs.txt";
      O::Initialise();
      std::unique_ptr<OneProcessor> one;
      if (single) one = std::make_unique<OneProcessor>();
      RunCounts c;
      c.ncode = n;
      c.ninputs = d;
      c.gridsize = 20;
      c.nsamp = nsamp;
      c.njoint = d;
      c.shares = true;
      c.nreg = d + 1;
      c.workers = Workers();
      const double estimate = EstimateRun(c).memory;
      StartHeapCount();
      {
        RunData data;
        ASSERT_TRUE(PrepareRunData(data));
        ModelReport report;
        ASSERT_TRUE(RunAnalysis(data, report));
      }
      const double peak = StopHeapCount();
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
      EXPECT_GE(estimate, peak);
      if (single) {
        EXPECT_LE(estimate, 1.4 * peak);
      }
    }
}

// Joint effects of three inputs' pairs on a grid of 50 with 100,000
// realisations from 10 runs, on 8 workers.
RunCounts LargeJointEffects() {
  RunCounts c;
  c.ncode = 10;
  c.ninputs = 3;
  c.gridsize = 50;
  c.nsamp = 100000;
  c.njoint = 3;
  c.workers = 8;
  return c;
}

// The estimate grows with the counts as the run's storage does: the joint
// effects' covariance with the fourth power of the grid, their realisations
// with the samples, and the pairs worked on side by side.
TEST(RunEstimate, FollowsTheCountsThatDriveIt) {
  RunCounts c = LargeJointEffects();
  const RunEstimate big = EstimateRun(c);
  // Three pairs side by side, each worker with 2 g^4 doubles and 2 s g^2
  // doubles, each record s g^2 deviates and values of text (up to 26 bytes
  // as a line grows), and the pair being written as text (13 bytes a
  // value): about 41 GB; the file 3 s g^2 values of 13 bytes.
  const double text = 13.0 * 1e5 * 2500;
  EXPECT_GT(big.memory, 40e9);
  EXPECT_LT(big.memory, 42e9);
  EXPECT_NEAR(big.resultFiles, 3 * text, 1e6);
  c.workers = 1;
  EXPECT_NEAR(EstimateRun(c).memory, (big.memory - text) / 3 + text, 0.01 * big.memory);
  c.workers = 8;
  c.nsamp = 10000;
  // Measured: a peak of 2.29 GB; the estimate counts every worker's and
  // record's storage whole, never all in use at once.
  EXPECT_GT(EstimateRun(c).memory, 2.29e9);
  EXPECT_LT(EstimateRun(c).memory, 2 * 2.29e9);
  c.njoint = 0;
  EXPECT_LT(EstimateRun(c).memory, 1e6);
  // The variance shares at the data model's limits (400 runs, 30 inputs, a
  // mean linear in each): 61 triangles of 80,200 long doubles (78 MB), A^-1
  // in long double and its work arrays (7.7 MB), and at most one thread per
  // conditional variance, each with its 400 x 400 doubles.
  c = RunCounts();
  c.ncode = 400;
  c.ninputs = 30;
  c.nreg = 31;
  c.workers = 8;
  const double without = EstimateRun(c).memory;
  c.shares = true;
  const double with = EstimateRun(c).memory;
  EXPECT_GT(with - without, 16.0 * 61 * 80200 + 16.0 * 3 * 400 * 400);
  EXPECT_LT(with - without, 16.0 * 61 * 80200 + 16.0 * 3 * 400 * 400 + 8 * 11.0e6);
}

// What a run may use is the least of what the system reports as free:
// MemAvailable (physical memory only when that is not reported), the
// address-space limit less what the process holds, the control group's
// limit less its use other than the file cache it gives back; the box names
// the figure that bounds it.
TEST(RunEstimate, AvailableMemoryIsTheLeastOfWhatIsFree) {
  using B = MemoryBound;
  struct Case {
    const char* what;
    MemoryFigures figures;
    double available;
    MemoryBound bound;
  } cases[] = {
      {"nothing known", {}, 0, B::kMachine},
      {"physical memory alone", {0, 25e9}, 25e9, B::kMachine},
      {"MemAvailable before physical memory", {19e9, 25e9}, 19e9, B::kMachine},
      {"address limit less what is in use", {19e9, 25e9, 8e9, 1e9}, 7e9, B::kAddressSpace},
      {"address limit above what is free", {19e9, 25e9, 64e9, 1e9}, 19e9, B::kMachine},
      {"address limit alone", {0, 0, 4e9, 0}, 4e9, B::kAddressSpace},
      {"control group less its use", {19e9, 25e9, 0, 0, 6e9, 2e9}, 4e9, B::kControlGroup},
      {"control group used up", {19e9, 25e9, 0, 0, 6e9, 7e9}, 1, B::kControlGroup},
      {"the tightest of three", {19e9, 25e9, 10e9, 3e9, 12e9, 4e9}, 7e9, B::kAddressSpace},
      // 600 MB, 254 MB in use of which 246 MB is the cache of earlier results.
      {"control group's file cache given back",
       {19e9, 25e9, 0, 0, 600e6, 254e6, 246e6},
       592e6,
       B::kControlGroup},
      {"control group's cache beyond what else is free",
       {500e6, 25e9, 0, 0, 600e6, 254e6, 246e6},
       500e6,
       B::kMachine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AvailableFigure a = AvailableMemory(c.figures);
    EXPECT_EQ(a.bytes, c.available);
    EXPECT_EQ(a.bound, c.bound);
  }
}

// The control group's figures as the system's files give them, injected:
// version 2 and version 1, the group's own folder or the top of the
// hierarchy, the inactive file cache of memory.stat, and of two limits the
// one that leaves less.
TEST(RunEstimate, ReadsTheControlGroupsFiles) {
  const std::string v2 = "0::/user.slice/run7\n", v1 = "5:memory:/job/42\n3:cpu,cpuacct:/job/42\n";
  const std::string stat2 =
      "anon 8192000\nfile 250000000\nactive_file 4000000\ninactive_file 246000000\n";
  const std::string stat1 =
      "cache 250000000\ninactive_file 1000\ntotal_cache 250000000\ntotal_inactive_file 200000000\n";
  // A version-2 group of the limit v2max (254 MB in use, 246 MB of it
  // cache) beside a version-1 group of 500 MB (100 MB in use, no cache).
  auto bothVersions = [&stat2](const std::string& v2max) {
    return Files{{"/sys/fs/cgroup/user.slice/run7/memory.max", v2max},
                 {"/sys/fs/cgroup/user.slice/run7/memory.current", "254000000\n"},
                 {"/sys/fs/cgroup/user.slice/run7/memory.stat", stat2},
                 {"/sys/fs/cgroup/memory/job/42/memory.limit_in_bytes", "500000000\n"},
                 {"/sys/fs/cgroup/memory/job/42/memory.usage_in_bytes", "100000000\n"}};
  };
  struct Case {
    const char* what;
    std::string groups;
    Files files;
    double limit, usage, reclaimable;
  } cases[] = {
      {"version 2",
       v2,
       {{"/sys/fs/cgroup/user.slice/run7/memory.max", "600000000\n"},
        {"/sys/fs/cgroup/user.slice/run7/memory.current", "254000000\n"},
        {"/sys/fs/cgroup/user.slice/run7/memory.stat", stat2}},
       600e6,
       254e6,
       246e6},
      {"version 2 without a limit",
       v2,
       {{"/sys/fs/cgroup/user.slice/run7/memory.max", "max\n"}},
       0,
       0,
       0},
      {"version 2, the group the root of its view",
       v2,
       {{"/sys/fs/cgroup/memory.max", "600000000\n"},
        {"/sys/fs/cgroup/memory.current", "254000000\n"},
        {"/sys/fs/cgroup/memory.stat", stat2}},
       600e6,
       254e6,
       246e6},
      {"version 1, the hierarchy's total cache",
       v1,
       {{"/sys/fs/cgroup/memory/job/42/memory.limit_in_bytes", "600000000\n"},
        {"/sys/fs/cgroup/memory/job/42/memory.usage_in_bytes", "254000000\n"},
        {"/sys/fs/cgroup/memory/job/42/memory.stat", stat1}},
       600e6,
       254e6,
       200e6},
      {"no memory.stat: no cache counted",
       v1,
       {{"/sys/fs/cgroup/memory/job/42/memory.limit_in_bytes", "600000000\n"},
        {"/sys/fs/cgroup/memory/job/42/memory.usage_in_bytes", "254000000\n"}},
       600e6,
       254e6,
       0},
      // Both versions: version 2 leaves 600 - 254 + 246 = 592 MB, version 1
      // 500 - 100 + 0 = 400 MB: version 1's is kept, though its limit is
      // lower only once the cache is counted.
      {"two limits: the one that leaves less", v2 + v1, bothVersions("600000000\n"), 500e6, 100e6,
       0},
      {"two limits, the other order: the cache makes the larger limit leave more", v2 + v1,
       bothVersions("450000000\n"), 500e6, 100e6, 0},
      {"a cache said larger than the use counts as the use",
       v2,
       {{"/sys/fs/cgroup/user.slice/run7/memory.max", "600000000\n"},
        {"/sys/fs/cgroup/user.slice/run7/memory.current", "100000000\n"},
        {"/sys/fs/cgroup/user.slice/run7/memory.stat", stat2}},
       600e6,
       100e6,
       100e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFigures f;
    CgroupMemory(
        c.groups,
        [&c](const std::string& path) {
          const auto at = c.files.find(path);
          return at == c.files.end() ? std::string() : at->second;
        },
        &f);
    EXPECT_EQ(f.cgroupLimit, c.limit);
    EXPECT_EQ(f.cgroupUsage, c.usage);
    EXPECT_EQ(f.cgroupReclaimable, c.reclaimable);
  }
  EXPECT_EQ(CgroupStatBytes(stat2, "inactive_file"), 246e6);
  EXPECT_EQ(CgroupStatBytes(stat1, "inactive_file"), 1000);  // not total_inactive_file
  EXPECT_EQ(CgroupStatBytes(stat2, "shmem"), 0);
}

TEST(RunEstimate, ReadsTheSystemsMemoryFiles) {
  const std::string meminfo =
      "MemTotal:       24676392 kB\nMemFree:        20113424 kB\n"
      "MemAvailable:   21904568 kB\nBuffers:          412000 kB\n";
  EXPECT_EQ(MeminfoBytes(meminfo, "MemAvailable"), 21904568.0 * 1024);
  EXPECT_EQ(MeminfoBytes(meminfo, "MemTotal"), 24676392.0 * 1024);
  EXPECT_EQ(MeminfoBytes(meminfo, "SwapTotal"), 0);
  EXPECT_EQ(MeminfoBytes("Name:\tx\nVmSize:\t  123456 kB\n", "VmSize"), 123456.0 * 1024);
  // A key inside another line's name is not that key.
  EXPECT_EQ(MeminfoBytes("XMemAvailable: 5 kB\n", "MemAvailable"), 0);
  EXPECT_EQ(CgroupLimitBytes("6442450944\n"), 6442450944.0);
  EXPECT_EQ(CgroupLimitBytes("max\n"), 0);
  EXPECT_EQ(CgroupLimitBytes("9223372036854771712\n"), 0);  // version 1 without a limit
  EXPECT_EQ(CgroupLimitBytes(""), 0);
}

// The estimate may take 80 % of what is available: a run that would fill
// the memory that is free is refused, the box giving both figures.
TEST(RunEstimate, RefusesARunBeyondItsShareOfTheAvailableMemory) {
  RunCounts c = LargeJointEffects();
  const double need = EstimateRun(c).memory;
  struct Case {
    double available;
    bool refused;
  } cases[] = {{need / 0.8 * 1.001, false}, {need / 0.8 * 0.999, true}, {need * 1.01, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.available);
    const MachineCapacity m{k.available, 1e15};
    const wxString box = CapacityRefusal(c, m);
    EXPECT_EQ(!box.empty(), k.refused) << box;
    if (k.refused) {
      EXPECT_TRUE(box.StartsWith("The run needs an estimated " + SizeText(need) +
                                 " of memory, more than the " + SizeText(0.8 * k.available) +
                                 " a run may use of the " + SizeText(k.available) +
                                 " available on this machine"))
          << box;
    }
  }
  // The box names the limit the memory meets.
  const struct {
    MemoryBound bound;
    const char* where;
  } bounds[] = {
      {MemoryBound::kControlGroup, " available to this process's control group: "},
      {MemoryBound::kAddressSpace, " left under this process's address-space limit (ulimit -v): "},
  };
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.where);
    MachineCapacity m{need, 1e15, b.bound};
    if (b.bound == MemoryBound::kAddressSpace) m.addressSpace = 1e15;
    const wxString box = CapacityRefusal(c, m);
    EXPECT_NE(box.find(SizeText(need) + b.where), wxString::npos) << box;
  }
}

// Under an address-space limit each thread of the run takes its stack, an
// arena of the allocator and the numerical library's work buffer beside the
// run's storage: the run takes the workers whose threads the limit leaves
// room for, and is refused, naming the limit, where not even one fits.
TEST(RunEstimate, AnAddressSpaceLimitHoldsTheWorkers) {
  RunCounts c;
  c.ncode = 400;
  c.ninputs = 30;
  c.gridsize = 30;
  c.nsamp = 20;
  c.njoint = 30;
  c.maineff = true;
  c.nmain = 30;
  c.shares = true;
  c.nreg = 31;
  c.workers = 8;
  auto fits = [&c](int workers, double space) {
    RunCounts w = c;
    w.workers = workers;
    const double left = space - ThreadAddressBytes(workers);
    return left > 0 && EstimateRun(w).memory <= kMemoryMargin * left;
  };
  // The space that just holds k workers, and a little less.
  for (const int k : {1, 3, 8}) {
    SCOPED_TRACE(k);
    RunCounts w = c;
    w.workers = k;
    const double space = ThreadAddressBytes(k) + EstimateRun(w).memory / kMemoryMargin;
    EXPECT_EQ(WorkersWithinAddressSpace(c, space * 1.0001), k);
    EXPECT_EQ(WorkersWithinAddressSpace(c, space * 0.9999), k - 1);
    EXPECT_TRUE(fits(k, space * 1.0001));
  }
  EXPECT_EQ(WorkersWithinAddressSpace(c, 0), 8);  // no limit
  // Each worker's thread: at least the library's buffer, the arena and a stack.
  EXPECT_GE(ThreadAddressBytes(2) - ThreadAddressBytes(1),
            kBlasBufferBytes + kThreadArenaBytes + ThreadStackBytes());
  EXPECT_GT(ThreadStackBytes(), 0);

  // The run is told its workers; with no room for one, the box names the limit.
  const MachineCapacity roomy{1e15, 1e15, MemoryBound::kMachine, 1.2e9};
  int workers = 0;
  EXPECT_EQ(CapacityRefusal(c, roomy, &workers), "");
  EXPECT_EQ(workers, WorkersWithinAddressSpace(c, 1.2e9));
  EXPECT_LT(workers, 8);
  const MachineCapacity tight{1e15, 1e15, MemoryBound::kMachine, 300e6};
  const wxString box = CapacityRefusal(c, tight, &workers);
  EXPECT_TRUE(box.StartsWith("The run needs an estimated ")) << box;
  EXPECT_NE(box.find(" of address space for its thread (its stack and the numerical library's "
                     "work buffer), more than the 300.0 MB left under this process's "
                     "address-space limit (ulimit -v) can hold"),
            wxString::npos)
      << box;
}

double VmSize() {
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return MeminfoBytes(text.str(), "VmSize");
}

// The library's work buffer is no larger than the estimate counts (each of
// its buffers taken at once beyond those it holds maps one more), and once
// the buffers of some threads are reserved, as many calls side by side map
// nothing.
TEST(RunEstimate, TheLibrarysBuffersAreCountedWholeAndReserved) {
  const int threads = 3;
  ASSERT_GE(ReserveBlasBuffers(threads), threads);
  std::vector<void*> held;
  const double reserved = VmSize();
  for (int k = 0; k < threads; ++k) held.push_back(blas_memory_alloc(0));
  EXPECT_LT(VmSize() - reserved, kBlasBufferBytes / 2);
  double grew = 0;
  for (int k = 0; k < 600 && grew == 0; ++k) {
    const double before = VmSize();
    held.push_back(blas_memory_alloc(0));
    grew = VmSize() - before;
  }
  for (void* b : held) blas_memory_free(b);
  EXPECT_GT(grew, 0);
  EXPECT_LE(grew, kBlasBufferBytes);
}

// Under an address-space limit that holds no further buffer, the
// reservation ends at once with the buffers it has (the library itself
// would retry the mapping for ever), in a child process of its own limit.
TEST(RunEstimateDeathTest, AReservationBeyondTheAddressSpaceEndsAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps its own memory under the limit";
#endif
  EXPECT_EXIT(
      {
        const int have = ReserveBlasBuffers(1);
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(VmSize() + kBlasBufferBytes);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        std::_Exit(ReserveBlasBuffers(have + 4) == have ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunEstimate, SizesReadAsTheirUnit) {
  EXPECT_EQ(SizeText(23.44e9), "23.4 GB");
  EXPECT_EQ(SizeText(512e6), "512.0 MB");
  EXPECT_EQ(SizeText(12345), "12 kB");
}

}  // namespace
}  // namespace yol::test

// The disk part of a run's estimate against what a run really writes, and
// a folder with no space left at all.
#include "engine/run/McmcChain.h"
#include "engine/results/ModelReport.h"
#include "engine/run/RunData.h"
#include "engine/run/RunEstimate.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/engine/RunFixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace yol::test {
namespace {

using RunEstimateDiskTest = RunProjectTest;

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
    const MachineCapacity tiny{1e15, 1};
    SetMachineCapacity(&tiny);
    {
      RunData d;
      recorder.Clear();
      EXPECT_FALSE(PrepareRunData(d));
    }
    SetMachineCapacity(nullptr);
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
    const MachineCapacity full{1e15, disk};
    SetMachineCapacity(&full);
    RunData d;
    recorder.Clear();
    EXPECT_FALSE(PrepareRunData(d));
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_NE(recorder.Boxes()[0].find("more than the 0 kB free in the current folder"),
              std::string::npos)
        << recorder.Boxes()[0];
  }
  // A capacity that is not known refuses nothing.
  const MachineCapacity unknown{1e15, -1};
  SetMachineCapacity(&unknown);
  RunData d;
  recorder.Clear();
  EXPECT_TRUE(PrepareRunData(d));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{});
  SetMachineCapacity(nullptr);
}

}  // namespace
}  // namespace yol::test

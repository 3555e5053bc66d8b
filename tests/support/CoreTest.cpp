#include "tests/support/CoreTest.h"

#include "seam/ProcessState.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace yol::test {

void CoreTest::SetUp() {
  ResetProcessState();
  SetDisplay(&recorder);
  char buf[4096];
  previous_dir_ = getcwd(buf, sizeof buf) ? buf : ".";
  char tmpl[] = "/tmp/yoltest.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  scratch = dir;
  ASSERT_EQ(chdir(scratch.c_str()), 0);
}

void CoreTest::TearDown() {
  SetDisplay(nullptr);
  if (chdir(previous_dir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_dir_;
  if (!scratch.empty() && scratch.rfind("/tmp/yoltest.", 0) == 0) {
    std::string cmd = "rm -rf '" + scratch + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << scratch;
  }
  ResetProcessState();
}

std::string CoreTest::ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void CoreTest::WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string TestDataDir() { return YOL_TEST_DATA_DIR; }

}  // namespace yol::test

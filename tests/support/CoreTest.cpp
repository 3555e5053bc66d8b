#include "tests/support/CoreTest.h"

#include "seam/ProcessState.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace yol::test {
namespace {
// The scratch folder of the test that is running, for its death tests'
// children.
constexpr char kScratchVariable[] = "YOL_TEST_SCRATCH";
}  // namespace

void CoreTest::SetUp() {
  ResetProcessState();
  SetDisplay(&recorder);
  char buf[4096];
  previous_dir_ = getcwd(buf, sizeof buf) ? buf : ".";
  // A death test's child runs the test again in a process of its own (the
  // threadsafe style) and ends without TearDown: it takes its scratch folder
  // inside the parent's, which the parent's TearDown removes with its own.
  const char* parent = std::getenv(kScratchVariable);
  const bool child = parent && parent[0];
  std::string tmpl = child ? std::string(parent) + "/child.XXXXXX" : "/tmp/yoltest.XXXXXX";
  const char* dir = mkdtemp(&tmpl[0]);
  ASSERT_NE(dir, nullptr);
  scratch = dir;
  if (!child) {
    ASSERT_EQ(setenv(kScratchVariable, dir, 1), 0);
    owns_variable_ = true;
  }
  ASSERT_EQ(chdir(scratch.c_str()), 0);
}

void CoreTest::TearDown() {
  SetDisplay(nullptr);
  if (owns_variable_) {
    unsetenv(kScratchVariable);
    owns_variable_ = false;
  }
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

bool UnnamedFilesHere() {
#ifdef O_TMPFILE
  const int fd = open(".", O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  return false;
#endif
}

int AsUnprivilegedUser(const std::function<int()>& body) {
  constexpr int kNoSwitch = 213;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 ||
          geteuid() == 0)
        _exit(kNoSwitch);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  const int code = WEXITSTATUS(status);
  return code == kNoSwitch ? -1 : code;
}

}  // namespace yol::test

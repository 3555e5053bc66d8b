// Fixture for core tests: every process-wide state is reset, a recorder is
// installed as the display, and the test runs in a fresh scratch directory
// (result files are written to the current directory).
#pragma once

#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace yol::test {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads a whole file of the scratch directory (or any path) as text.
  static std::string ReadText(const std::string& path);
  static void WriteText(const std::string& path, const std::string& text);

  Recorder recorder;
  std::string scratch;  // the scratch directory, also the current directory

 private:
  std::string previous_dir_;
  bool owns_variable_ = false;  // SetUp set the scratch variable
};

// The directory holding the test data files committed with the tests.
std::string TestDataDir();

// Whether the file system of the current folder gives unnamed temporary files.
bool UnnamedFilesHere();

// Runs body in a child process as a user without privileges (nobody) when
// this process is root, else as this user; body's return value is the
// child's exit status. -1 when the switch of user is not possible here.
int AsUnprivilegedUser(const std::function<int()>& body);

}  // namespace yol::test

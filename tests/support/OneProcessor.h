// Confines the test process to one of the processors it may use, for as long
// as the object lives, and gives it all of them back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

namespace yol::test {

class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) {
      ADD_FAILURE() << "cannot read the processors the process may use";
      return;
    }
    int first = 0;
    while (!CPU_ISSET(first, &all_)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    if (!pinned_) ADD_FAILURE() << "cannot confine the process to one processor";
  }
  ~OneProcessor() {
    if (pinned_) {
      EXPECT_EQ(sched_setaffinity(0, sizeof all_, &all_), 0);
    }
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

  // How many processors the process may use outside this object's life.
  int All() const { return CPU_COUNT(&all_); }

 private:
  cpu_set_t all_;
  bool pinned_ = false;
};

}  // namespace yol::test

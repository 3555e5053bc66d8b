#include "seam/Display.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <new>
#include <stdexcept>

namespace yol::test {
namespace {

using SeamTest = CoreTest;

TEST_F(SeamTest, RecorderKeepsCallsInOrder) {
  Show().LogLine("first");
  Show().MessageBox("second");
  Show().StatusText(1, "third");
  {
    auto progress = Show().OpenProgress("caption", {"row a", "row b"});
    progress->SetText(1, "2.5");
  }
  ASSERT_EQ(recorder.calls.size(), 6u);
  EXPECT_EQ(recorder.calls[0].kind, "log");
  EXPECT_EQ(recorder.calls[1].kind, "box");
  EXPECT_EQ(recorder.calls[2].ints, std::vector<int>{1});
  EXPECT_EQ(recorder.calls[3].text, "caption\nrow a\nrow b");
  EXPECT_EQ(recorder.calls[4].text, "2.5");
  EXPECT_EQ(recorder.calls[5].kind, "progress-close");
}

TEST_F(SeamTest, FatalShowsItsBoxAndEndsWithStatusOne) {
  EXPECT_EXIT(Fatal("cannot open file x.txt"), ::testing::ExitedWithCode(1),
              "fatal: cannot open file x.txt");
}

// An allocation failure being handled ends as the out-of-memory box, after
// the hook; any other exception is left to its handler.
TEST_F(SeamTest, AllocationFailureEndsAsTheOutOfMemoryBox) {
  SetBeforeFatal([] { std::fprintf(stderr, "save offered\n"); });
  EXPECT_TRUE(BeforeFatalSet());
  EXPECT_EXIT(
      {
        try {
          throw std::bad_alloc();
        } catch (...) {
          EndIfOutOfMemory();
        }
      },
      ::testing::ExitedWithCode(1), "save offered\nfatal: out of memory: ");
  bool other = false;
  try {
    throw std::runtime_error("x");
  } catch (...) {
    EndIfOutOfMemory();
    other = true;
  }
  EXPECT_TRUE(other);
  ResetProcessState();
  EXPECT_FALSE(BeforeFatalSet());
}

// The hook (the save prompt of the main window) comes after the box and
// before the end; a fatal end inside the hook does not call it again.
TEST_F(SeamTest, FatalOffersTheHookBeforeTheEnd) {
  SetBeforeFatal([] {
    std::fprintf(stderr, "hook ran\n");
    Fatal("second");
  });
  EXPECT_EXIT(Fatal("first"), ::testing::ExitedWithCode(1), "hook ran\nfatal: second");
  ResetProcessState();
  EXPECT_EXIT(Fatal("first"), ::testing::ExitedWithCode(1), "^fatal: first");
}

int counter = 0;
void ResetCounter() { counter = 0; }
StateResetRegistration registration(ResetCounter);

TEST_F(SeamTest, ResetProcessStateCallsEveryRegisteredReset) {
  counter = 5;
  ResetProcessState();
  EXPECT_EQ(counter, 0);
}

}  // namespace
}  // namespace yol::test

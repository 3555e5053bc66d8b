/*
 * Checks that LogBatch sends its added lines as one log entry per full batch, joined by newlines,
 * and sends the partial last batch when it is destroyed.
 */
#include "engine/results/LogBatch.h"
#include "tests/support/CoreTest.h"

namespace yol::test {
namespace {

using LogBatchTest = CoreTest;

TEST_F(LogBatchTest, LinesGoOutInOrderInBatches) {
  {
    LogBatch log(3);
    for (int k = 0; k < 7; ++k) log.Add("line %d = %g", k, k * 0.5);
    EXPECT_EQ(recorder.Count("log"), 2);  // two full batches so far
  }
  // Seven lines in batches of three give entries of 3, 3 and 1 lines, the last one sent at the end
  // of the scope.
  const auto logs = recorder.Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], "line 0 = 0\nline 1 = 0.5\nline 2 = 1");
  EXPECT_EQ(logs[1], "line 3 = 1.5\nline 4 = 2\nline 5 = 2.5");
  EXPECT_EQ(logs[2], "line 6 = 3");
}

TEST_F(LogBatchTest, NothingLoggedShowsNothing) {
  { LogBatch log; }
  EXPECT_EQ(recorder.Count("log"), 0);
}

}  // namespace
}  // namespace yol::test

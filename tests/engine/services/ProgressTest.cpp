/*
 * Checks that Progress shows each value in general format without trailing zeros, opens with its
 * caption and row labels joined by a newline, and that an out-of-range row shows an error box,
 * returns 0, and leaves stored values and shown texts untouched.
 */
#include "engine/services/Progress.h"
#include "tests/support/CoreTest.h"

namespace yol::test {
namespace {

using ProgressTest = CoreTest;

TEST_F(ProgressTest, ShowsValuesAsShortestGeneralFormat) {
  Progress progress("Estimating emulator parameters", {"minimisation criteria      :   "});
  EXPECT_EQ(progress.SetValue(0, 123.5), 1);
  EXPECT_EQ(progress.SetValue(0, 2.0), 1);
  // One third shows as "0.333333", six significant digits.
  EXPECT_EQ(progress.SetValue(0, 1.0 / 3.0), 1);
  EXPECT_EQ(recorder.Texts("progress-text"), (std::vector<std::string>{"123.5", "2", "0.333333"}));
  EXPECT_TRUE(recorder.Has("progress-open",
                           "Estimating emulator parameters\nminimisation criteria      :   "));
}

TEST_F(ProgressTest, IllegalRowShowsBoxAndChangesNothing) {
  Progress progress("caption", {"a", "b"});
  progress.SetValue(1, 7.0);
  // Both one past the last of two rows and a negative row are refused.
  for (int index : {2, -1}) {
    EXPECT_EQ(progress.SetValue(index, 1.0), 0);
  }
  EXPECT_EQ(recorder.Count("box"), 2);
  EXPECT_TRUE(recorder.Has("box", "Error: requested illegal entry in Progress dialog"));
  EXPECT_EQ(progress.Value(1), 7.0);
  EXPECT_EQ(recorder.Count("progress-text"), 1);
}

}  // namespace
}  // namespace yol::test

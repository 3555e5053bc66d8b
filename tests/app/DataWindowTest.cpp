#include "app/DataCommands.h"
#include "tests/app/DataWindowTestSupport.h"

#include <functional>
#include <string>

namespace yol::test {
namespace {

class DataWindowKindsTest : public DataWindowTest {};

// Both kinds of data window: one that the main window does not hold (a
// second window on the same file) closes without touching the main window's
// pointer, status field or commands; the held one then closes as usual.
TEST_F(DataWindowKindsTest, OnlyTheHeldWindowReleasesTheMainWindow) {
  struct Case {
    const char* what;
    std::function<void()> open;            // through the command
    std::function<DataWindow*()> held;     // the main window's pointer
    std::function<DataWindow*()> another;  // a second window, not held
    int statusField;
    const char* statusOpen;
    const char* statusNone;
    int openCommand;  // offered only while no window of the kind is open
  };
  WriteText("design.txt", "1 2\n3 4\n");
  WriteText("outputs.txt", "1\n2\n");
  const Case cases[] = {
      {"design window",
       [&] {
         chooser.answers.push_back(Path("design.txt"));
         InputOpenCommand(host, chooser);
       },
       [&]() -> DataWindow* { return host.inputDlg; },
       [&]() -> DataWindow* { return new InputDlg(&host, Path("design.txt")); }, kStatusFieldInputs,
       "design.txt", "No inputs", kCmdInputOpen},
      {"code-output window",
       [&] {
         chooser.answers.push_back(Path("outputs.txt"));
         OutputOpenCommand(host, chooser);
       },
       [&]() -> DataWindow* { return host.outputDlg; },
       [&]() -> DataWindow* { return new OutputDlg(&host, Path("outputs.txt")); },
       kStatusFieldOutputs, "outputs.txt", "No outputs", kCmdOutputOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open();
    DataWindow* held = c.held();
    ASSERT_NE(held, nullptr);
    DataWindow* other = c.another();
    ASSERT_NE(other->GetGrid(), nullptr);
    other->Close();
    Pump();
    EXPECT_EQ(c.held(), held);
    EXPECT_EQ(host.status[c.statusField], c.statusOpen);
    EXPECT_FALSE(host.menu[c.openCommand]);

    held->Close();
    Pump();
    EXPECT_EQ(c.held(), nullptr);
    EXPECT_EQ(host.status[c.statusField], c.statusNone);
    EXPECT_TRUE(host.menu[c.openCommand]);
  }
}

}  // namespace
}  // namespace yol::test

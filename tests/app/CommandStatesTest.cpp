/*
 * Checks that CommandStates, given a FrameState, returns one entry per menu command with its
 * enabled flag exactly as expected for each of nine window states. Each case lists only the
 * commands switched on beyond a fixed set that every state offers. The loop builds the expected
 * set from both lists, then walks the returned entries, failing on a repeated command and on any
 * flag that disagrees with membership. A final sweep requires each command number from 0 to 20 to
 * appear once, so an omitted command fails too.
 */
#include "app/CommandStates.h"

#include "app/DataWindowHost.h"
#include "app/NorvoFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace yol::test {
namespace {

// The commands offered in each state of the main window, as the commands
// leave them: start-up, a project open, a run printed, a design window with
// and without a selected column, a code-output window, and all at once.
TEST(CommandStatesTest, OfferedCommandsFollowTheWindowsState) {
  // These commands are expected on whatever the flags are, so each case lists only what it adds.
  const std::vector<int> always = {kCmdNew,  kCmdOpen,  kCmdTune, kCmdEdit,
                                   kCmdQuit, kCmdAbout, kCmdHelp};
  struct Case {
    const char* what;
    FrameState state;
    std::vector<int> alsoOn;  // besides the ones always offered
  };
  // Builds a FrameState from five flags in the order project, print, design, column, outputs; the
  // case table's booleans follow this order.
  auto state = [](bool project, bool print, bool design, bool column, bool outputs) {
    FrameState s;
    s.projectReady = project;
    s.printable = print;
    s.designOpen = design;
    s.columnSelected = column;
    s.outputsOpen = outputs;
    return s;
  };
  // Among the cases, a selected column without a design window adds nothing beyond start-up, and
  // an open design window takes Open and Generate away.
  const Case cases[] = {
      {"start-up",
       state(false, false, false, false, false),
       {kCmdInputOpen, kCmdInputGenerate, kCmdOutputOpen}},
      {"project ready",
       state(true, false, false, false, false),
       {kCmdRun, kCmdSave, kCmdSaveAs, kCmdInputOpen, kCmdInputGenerate, kCmdOutputOpen}},
      {"run printable",
       state(true, true, false, false, false),
       {kCmdRun, kCmdSave, kCmdSaveAs, kCmdPrint, kCmdInputOpen, kCmdInputGenerate,
        kCmdOutputOpen}},
      {"print without project",
       state(false, true, false, false, false),
       {kCmdPrint, kCmdInputOpen, kCmdInputGenerate, kCmdOutputOpen}},
      {"design open",
       state(false, false, true, false, false),
       {kCmdInputStandardise, kCmdInputSave, kCmdInputSaveAs, kCmdInputCopy, kCmdOutputOpen}},
      {"design column selected",
       state(false, false, true, true, false),
       {kCmdInputRescale, kCmdInputInteger, kCmdInputStandardise, kCmdInputSave, kCmdInputSaveAs,
        kCmdInputCopy, kCmdOutputOpen}},
      {"column without design",
       state(false, false, false, true, false),
       {kCmdInputOpen, kCmdInputGenerate, kCmdOutputOpen}},
      {"outputs open",
       state(false, false, false, false, true),
       {kCmdInputOpen, kCmdInputGenerate, kCmdOutputSave}},
      {"everything",
       state(true, true, true, true, true),
       {kCmdRun, kCmdSave, kCmdSaveAs, kCmdPrint, kCmdInputRescale, kCmdInputInteger,
        kCmdInputStandardise, kCmdInputSave, kCmdInputSaveAs, kCmdInputCopy, kCmdOutputSave}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<int> expected(always.begin(), always.end());
    expected.insert(c.alsoOn.begin(), c.alsoOn.end());
    std::set<int> seen;
    for (const CommandState& s : CommandStates(c.state)) {
      // insert's second member is false when the command was already seen, so a duplicate entry
      // fails here.
      EXPECT_TRUE(seen.insert(s.command).second) << "command " << s.command << " twice";
      // A command missing from the expected set must come back disabled, e.g. kCmdPrint in the
      // start-up case.
      EXPECT_EQ(s.enabled, expected.count(s.command) == 1) << "command " << s.command;
    }
    // Every command number of the menus, 0 to 20, has its state.
    for (int command = 0; command <= 20; ++command)
      EXPECT_EQ(seen.count(command), 1u) << "command " << command;
  }
}

}  // namespace
}  // namespace yol::test

// The command numbers of the main window, shared by menu items and toolbar
// tools: the Project and Info commands and those of the Inputs and Outputs
// menus, which the design and code-output windows take too.
#pragma once

namespace yol {

enum Command : int {
  kCmdNew = 0,
  kCmdOpen = 1,
  kCmdSave = 2,
  kCmdSaveAs = 3,
  kCmdPrint = 4,
  kCmdTune = 5,
  kCmdEdit = 6,
  kCmdRun = 7,
  kCmdQuit = 8,
  kCmdInputOpen = 9,
  kCmdInputGenerate = 10,
  kCmdInputRescale = 11,
  kCmdInputInteger = 12,
  kCmdInputStandardise = 13,
  kCmdInputSave = 14,
  kCmdInputSaveAs = 15,
  kCmdInputCopy = 16,
  kCmdOutputOpen = 17,
  kCmdOutputSave = 18,
  kCmdAbout = 19,
  kCmdHelp = 20,
};

}  // namespace yol

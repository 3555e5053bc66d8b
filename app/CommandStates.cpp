#include "app/CommandStates.h"

#include "app/DataWindowHost.h"
#include "app/NorvoFrame.h"

namespace yol {

std::vector<CommandState> CommandStates(const FrameState& s) {
  const bool design = s.designOpen;
  return {
      // Always offered; a busy window makes them return at once instead.
      {kCmdNew, true},
      {kCmdOpen, true},
      {kCmdTune, true},
      {kCmdEdit, true},
      {kCmdQuit, true},
      {kCmdAbout, true},
      {kCmdHelp, true},
      // The project's own commands.
      {kCmdRun, s.projectReady},
      {kCmdSave, s.projectReady},
      {kCmdSaveAs, s.projectReady},
      {kCmdPrint, s.printable},
      // One design window at a time, and the commands on it while it is open.
      {kCmdInputOpen, !design},
      {kCmdInputGenerate, !design},
      {kCmdInputRescale, design && s.columnSelected},
      {kCmdInputInteger, design && s.columnSelected},
      {kCmdInputStandardise, design},
      {kCmdInputSave, design},
      {kCmdInputSaveAs, design},
      {kCmdInputCopy, design},
      // One code-output window at a time.
      {kCmdOutputOpen, !s.outputsOpen},
      {kCmdOutputSave, s.outputsOpen},
  };
}

}  // namespace yol

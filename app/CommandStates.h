// Which commands are offered, derived in one place from the main window's
// state; the main window applies the result to its menus and its toolbar
// whenever that state changes.
#pragma once

#include <vector>

namespace yol {

// What the enabled commands depend on.
struct FrameState {
  bool projectReady = false;    // a project is open or made: Run, Save and Save as
  bool printable = false;       // the last run reached its end: Print
  bool designOpen = false;      // a design window is open
  bool columnSelected = false;  // its column label was clicked (and not left since)
  bool outputsOpen = false;     // a code-output window is open
};

struct CommandState {
  int command;  // a command number, of a menu item, a tool or both
  bool enabled;
};

// Every command with a menu item or a tool, each once, and whether it is offered.
std::vector<CommandState> CommandStates(const FrameState& state);

}  // namespace yol

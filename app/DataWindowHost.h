// What the design and code-output windows and their commands need from the
// main window: its window (parent of the data windows and dialogs), the
// update of its menu items and tools, the status bar fields, the pointers to
// the open data windows and the busy flags.
#pragma once

#include "app/Commands.h"

#include <wx/string.h>

class wxWindow;

namespace yol {

class InputDlg;
class OutputDlg;

// Status bar fields the data windows write.
constexpr int kStatusFieldCommand = 1;  // "Generating design..." while a design is generated
constexpr int kStatusFieldInputs = 3;   // the open design file, or "No inputs"
constexpr int kStatusFieldOutputs = 4;  // the open code-output file, or "No outputs"

class DataWindowHost {
 public:
  virtual ~DataWindowHost() = default;

  // The main window.
  virtual wxWindow* HostWindow() = 0;

  // Sets every menu item and tool from the window's state (CommandStates);
  // called after a data window opens or closes or its column selection changes.
  virtual void UpdateCommandStates() = 0;

  virtual void SetStatusField(int field, const wxString& text) = 0;

  // The open design window and code-output window, or nullptr.
  virtual InputDlg* GetInputDlg() = 0;
  virtual void SetInputDlg(InputDlg* dlg) = 0;
  virtual OutputDlg* GetOutputDlg() = 0;
  virtual void SetOutputDlg(OutputDlg* dlg) = 0;

  // True while an analysis run or a design generation is under way.
  virtual bool IsBusy() = 0;
  // The design-generation busy flag.
  virtual void SetDesignBusy(bool busy) = 0;
};

}  // namespace yol

// The modeless window that shows a code input design in an editable table and
// applies the Inputs commands to it: rescale or round the selected column,
// standardise, copy to the clipboard, save.
#pragma once

#include "data/CodeInputData.h"

#include <wx/dialog.h>

class wxGrid;
class wxGridEvent;

namespace yol {

class DataWindowHost;

class InputDlg : public wxDialog {
 public:
  // Reads the design at path (the full path); on an empty path or a failed
  // read the window holds no data and has no table.
  InputDlg(DataWindowHost* host, const wxString& path);
  ~InputDlg() override;

  int GetN() const { return data.GetN(); }
  int GetDim() const { return data.GetDim(); }
  int GetColumnSelected() const { return columnSelected; }

  // Maps the selected column (or column index) from its current range onto [a, b].
  void RescaleColumn(double a, double b);
  void RescaleColumn(int index, double a, double b);
  // Rounds the selected column to integers.
  void IntegerColumn();
  bool CopyToClipboard();
  // Saves to the window's file (only when changed), or to path, which then
  // becomes the window's file, so later Saves go there too.
  bool SaveText();
  bool SaveText(const wxString& path);

  bool IsChanged() const { return changed; }
  const wxString& GetFileName() const { return fileName; }
  const CodeInputData& GetData() const { return data; }
  wxGrid* GetGrid() const { return grid; }

 private:
  void OnCellValueChanged(wxGridEvent& event);
  void OnLabelClicked(wxGridEvent& event);
  void OnUnselectCol(wxGridEvent& event);
  void OnPressKey(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);

  void ShowColumn(int col);
  void EnableColumnCommands(bool enable);

  DataWindowHost* host;
  wxString fileName;
  CodeInputData data;
  wxGrid* grid = nullptr;
  bool changed = false;
  int columnSelected = 0;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

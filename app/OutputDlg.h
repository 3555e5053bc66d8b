// The modeless window that shows the code outputs in an editable table and
// saves them.
#pragma once

#include "data/CodeOutputData.h"

#include <wx/dialog.h>

class wxGrid;
class wxGridEvent;

namespace yol {

class DataWindowHost;

class OutputDlg : public wxDialog {
 public:
  // Reads the code outputs at path (the full path); on an empty path or a
  // failed read the window holds no data and has no table.
  OutputDlg(DataWindowHost* host, const wxString& path);
  ~OutputDlg() override;

  int GetN() const { return data.GetN(); }
  // Saves to the file the window was opened with, only when changed.
  bool SaveText();

  bool IsChanged() const { return changed; }
  const wxString& GetFileName() const { return fileName; }
  const CodeOutputData& GetData() const { return data; }
  wxGrid* GetGrid() const { return grid; }

 private:
  void OnCellValueChanged(wxGridEvent& event);
  void OnClose(wxCloseEvent& event);

  DataWindowHost* host;
  wxString fileName;
  CodeOutputData data;
  wxGrid* grid = nullptr;
  bool changed = false;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

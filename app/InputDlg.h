// The modeless window that shows a code input design in an editable table and
// applies the Inputs commands to it: rescale or round the selected column,
// standardise, copy to the clipboard, save.
#pragma once

#include "app/DataWindow.h"
#include "data/CodeInputData.h"

namespace yol {

class InputDlg : public DataWindow {
 public:
  // Reads the design at path (the full path); on an empty path or a failed
  // read the window holds no data and has no table.
  InputDlg(DataWindowHost* host, const wxString& path);
  ~InputDlg() override;

  int GetN() const { return data.GetN(); }
  int GetDim() const { return data.GetDim(); }
  int GetColumnSelected() const { return columnSelected; }
  // A column label was clicked and no cell or Tab has left it since: the
  // column commands are offered.
  bool IsColumnSelected() const { return columnCommands; }

  // Maps the selected column (or column index) from its current range onto [a, b].
  void RescaleColumn(double a, double b);
  void RescaleColumn(int index, double a, double b);
  // Rounds the selected column to integers.
  void IntegerColumn();
  bool CopyToClipboard();
  // Saves to the window's file (only when changed), or to path, which then
  // becomes the window's file, so later Saves go there too.
  using DataWindow::SaveText;
  bool SaveText(const wxString& path);

  const CodeInputData& GetData() const { return data; }

 private:
  int ReadData(const wxString& path) override { return data.Read(path, 0, false); }
  bool WriteData(const wxString& path) override { return data.Write(path); }
  const double* Values() const override { return data.points.get(); }
  int Rows() const override { return data.N; }
  int Columns() const override { return data.dim; }
  void StoreEdit(int row, int col, double value) override {
    data.points[row * data.dim + col] = value;
  }
  bool ReleaseFromHost() override;

  void OnLabelClicked(wxGridEvent& event);
  void OnUnselectCol(wxGridEvent& event);
  void OnPressKey(wxKeyEvent& event);

  void ShowColumn(int col);
  void SelectColumnCommands(bool on);

  CodeInputData data;
  int columnSelected = 0;
  bool columnCommands = false;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

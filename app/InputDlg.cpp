#include "app/InputDlg.h"

#include "app/DataGrid.h"
#include "app/DataWindowHost.h"
#include "data/DesignEdit.h"
#include "seam/Display.h"

#include <wx/grid.h>
#include <wx/msgdlg.h>

namespace yol {

wxBEGIN_EVENT_TABLE(InputDlg, wxDialog)
  EVT_GRID_CELL_CHANGED(InputDlg::OnCellValueChanged)
  EVT_GRID_LABEL_LEFT_CLICK(InputDlg::OnLabelClicked)
  EVT_GRID_LABEL_LEFT_DCLICK(InputDlg::OnLabelClicked)
  EVT_GRID_CELL_LEFT_CLICK(InputDlg::OnUnselectCol)
  EVT_GRID_CELL_LEFT_DCLICK(InputDlg::OnUnselectCol)
  EVT_KEY_DOWN(InputDlg::OnPressKey)
  EVT_CLOSE(InputDlg::OnClose)
wxEND_EVENT_TABLE()

InputDlg::InputDlg(DataWindowHost* h, const wxString& path)
    : wxDialog(h ? h->HostWindow() : nullptr, wxID_ANY, "Inputs", wxDefaultPosition,
               wxSize(400, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                   wxRESIZE_BORDER),
      host(h), fileName(path) {
  if (path.empty()) {
    yol::Show().MessageBox("You must first specify a filename");
    return;
  }
  if (data.Read(path, 0, false) == 0) {
    yol::Show().LogLine("Error in input file: not read");
    return;
  }
  grid = NewDataGrid(this, data.points.get(), data.N, data.dim);
  // Key events do not travel up to the window: Tab is watched on the table too.
  grid->Bind(wxEVT_KEY_DOWN, &InputDlg::OnPressKey, this);
  // Over the middle of the main window rather than over its menus.
  if (GetParent()) CentreOnParent();
}

InputDlg::~InputDlg() = default;

void InputDlg::ShowColumn(int col) {
  if (!grid) return;
  for (int i = 0; i < data.N; ++i)
    grid->SetCellValue(i, col, DesignCellText(data.points[i * data.dim + col]));
}

void InputDlg::EnableColumnCommands(bool enable) {
  if (!host) return;
  for (int command : {kCmdInputRescale, kCmdInputInteger}) {
    host->EnableMenuCommand(command, enable);
    host->EnableToolCommand(command, enable);
  }
}

void InputDlg::RescaleColumn(double a, double b) { RescaleColumn(columnSelected, a, b); }

void InputDlg::RescaleColumn(int index, double a, double b) {
  if (!RescaleDesignColumn(data, index, a, b)) return;
  ShowColumn(index);
  if (grid) grid->ForceRefresh();
  changed = true;
}

void InputDlg::IntegerColumn() {
  if (!IntegerDesignColumn(data, columnSelected)) return;
  ShowColumn(columnSelected);
  if (grid) grid->ForceRefresh();
  changed = true;
}

bool InputDlg::CopyToClipboard() { return data.CopyToClipboard(); }

bool InputDlg::SaveText() {
  if (!changed) {
    yol::Show().LogLine("inputs unchanged: not saved");
    return true;
  }
  if (!data.Write(fileName)) return false;
  changed = false;
  yol::Show().LogLine("saved input file " + fileName);
  return true;
}

bool InputDlg::SaveText(const wxString& path) {
  if (!data.Write(path)) return false;
  fileName = path;
  changed = false;
  return true;
}

void InputDlg::OnCellValueChanged(wxGridEvent& event) {
  changed = true;
  double value = 0;
  if (EditedCellValue(grid, event, data.N, data.dim, &value))
    data.points[event.GetRow() * data.dim + event.GetCol()] = value;
  if (grid) grid->ForceRefresh();
  event.Skip();
}

void InputDlg::OnLabelClicked(wxGridEvent& event) {
  columnSelected = event.GetCol();
  EnableColumnCommands(columnSelected >= 0);
  event.Skip();
}

void InputDlg::OnUnselectCol(wxGridEvent& event) {
  EnableColumnCommands(false);
  event.Skip();
}

void InputDlg::OnPressKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_TAB) EnableColumnCommands(false);
  event.Skip();
}

void InputDlg::OnClose(wxCloseEvent& event) {
  if (!MayCloseDataWindow(this, changed, event.CanVeto(),
                          "Input text is changed\nAre you sure you want to exit?")) {
    event.Veto();
    return;
  }
  if (host && host->GetInputDlg() == this) {
    host->SetInputDlg(nullptr);
    host->SetStatusField(kStatusFieldInputs, "No inputs");
    host->EnableMenuCommand(kCmdInputOpen, true);
    host->EnableMenuCommand(kCmdInputGenerate, true);
    host->EnableToolCommand(kCmdInputGenerate, true);
    for (int command = kCmdInputRescale; command <= kCmdInputCopy; ++command)
      host->EnableMenuCommand(command, false);
    for (int command : {kCmdInputRescale, kCmdInputInteger, kCmdInputStandardise, kCmdInputCopy})
      host->EnableToolCommand(command, false);
  }
  Destroy();
}

}  // namespace yol

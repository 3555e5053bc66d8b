/*
 * Builds the Inputs data window on DataWindow and keeps its column commands in step with the
 * table. Clicking a column label records that column and turns the commands on; a cell click or
 * Tab turns them off, and each change asks the host to update its command states. A rescale or
 * rounding edits the design in data first, then redraws only that column and marks the window
 * changed.
 */
#include "app/InputDlg.h"

#include "app/DataWindowHost.h"
#include "data/DesignEdit.h"
#include "seam/Display.h"

#include <wx/grid.h>

namespace yol {

namespace {

const DataWindowKind kInputsWindow = {"Inputs",
                                      400,
                                      "Error in input file: not read",
                                      "inputs unchanged: not saved",
                                      "saved input file ",
                                      "Input text is changed\nAre you sure you want to exit?",
                                      kStatusFieldInputs,
                                      "No inputs",
                                      true};

}  // namespace

wxBEGIN_EVENT_TABLE(InputDlg, DataWindow)
  EVT_GRID_LABEL_LEFT_CLICK(InputDlg::OnLabelClicked)
  EVT_GRID_LABEL_LEFT_DCLICK(InputDlg::OnLabelClicked)
  EVT_GRID_CELL_LEFT_CLICK(InputDlg::OnUnselectCol)
  EVT_GRID_CELL_LEFT_DCLICK(InputDlg::OnUnselectCol)
  EVT_KEY_DOWN(InputDlg::OnPressKey)
wxEND_EVENT_TABLE()

InputDlg::InputDlg(DataWindowHost* h, const wxString& path) : DataWindow(h, path, kInputsWindow) {
  // Without a table there is no grid to bind to; the other methods check grid for null.
  if (!OpenTable()) return;
  // Key events do not travel up to the window: Tab is watched on the table too.
  grid->Bind(wxEVT_KEY_DOWN, &InputDlg::OnPressKey, this);
}

InputDlg::~InputDlg() = default;

void InputDlg::ShowColumn(int col) {
  if (!grid) return;
  // Points are stored row by row: with dim 3, row 2 of column 1 is points[7].
  for (int i = 0; i < data.N; ++i)
    grid->SetCellValue(i, col, DesignCellText(data.points[i * data.dim + col]));
  // As wide as the new texts need, as the column of a freshly opened file.
  grid->AutoSizeColumn(col, true);
  FitTable();
}

void InputDlg::SelectColumnCommands(bool on) {
  columnCommands = on;
  if (host) host->UpdateCommandStates();
}

// columnSelected keeps the last clicked column even after the commands are turned off.
void InputDlg::RescaleColumn(double a, double b) { RescaleColumn(columnSelected, a, b); }

void InputDlg::RescaleColumn(int index, double a, double b) {
  // A refused rescale leaves the table and the changed flag as they were.
  if (!RescaleDesignColumn(data, index, a, b)) return;
  ShowColumn(index);
  if (grid) grid->ForceRefresh();
  SetChanged(true);
}

void InputDlg::IntegerColumn() {
  if (!IntegerDesignColumn(data, columnSelected)) return;
  ShowColumn(columnSelected);
  if (grid) grid->ForceRefresh();
  SetChanged(true);
}

bool InputDlg::CopyToClipboard() { return data.CopyToClipboard(); }

bool InputDlg::SaveText(const wxString& path) {
  if (!data.Write(path)) return false;
  fileName = path;
  SetChanged(false);
  return true;
}

bool InputDlg::ReleaseFromHost() {
  // Clears the host's pointer only while it still names this window, so another inputs window the
  // host holds is kept.
  if (host->GetInputDlg() != this) return false;
  host->SetInputDlg(nullptr);
  return true;
}

void InputDlg::OnLabelClicked(wxGridEvent& event) {
  columnSelected = event.GetCol();
  // A click on a row label or the corner gives column -1, which turns the commands off.
  SelectColumnCommands(columnSelected >= 0);
  event.Skip();
}

void InputDlg::OnUnselectCol(wxGridEvent& event) {
  SelectColumnCommands(false);
  event.Skip();
}

void InputDlg::OnPressKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_TAB) SelectColumnCommands(false);
  event.Skip();
}

}  // namespace yol

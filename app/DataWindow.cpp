/*
 * Reads the window's file through the kind's ReadData, shows it in a grid sized to the screen and
 * centred on the main window, and then keeps the changed flag and title mark as cells are edited.
 * Each edit goes back to the kind's data set through StoreEdit. A Save writes through WriteData
 * only when something changed, and a close asks before losing edits, then clears the main window's
 * pointer, status field and command states.
 */
#include "app/DataWindow.h"

#include "app/DataGrid.h"
#include "app/DataWindowHost.h"
#include "app/Placement.h"
#include "seam/Display.h"

#include <wx/display.h>
#include <wx/grid.h>
#include <wx/settings.h>

#include <algorithm>

namespace yol {

wxBEGIN_EVENT_TABLE(DataWindow, wxDialog)
  EVT_GRID_CELL_CHANGED(DataWindow::OnCellValueChanged)
  EVT_CLOSE(DataWindow::OnClose)
wxEND_EVENT_TABLE()

DataWindow::DataWindow(DataWindowHost* h, const wxString& path, const DataWindowKind& k)
    : wxDialog(h ? h->HostWindow() : nullptr, wxID_ANY, k.caption, wxDefaultPosition,
               wxSize(k.width, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                   wxRESIZE_BORDER),
      host(h), fileName(path), kind(k) {}

DataWindow::~DataWindow() = default;

bool DataWindow::OpenTable() {
  if (fileName.empty()) {
    yol::Show().MessageBox("You must first specify a filename");
    return false;
  }
  if (ReadData(fileName) == 0) {
    yol::Show().LogLine(kind.notRead);
    return false;
  }
  grid = NewDataGrid(this, Values(), Rows(), Columns());
  FitTable();
  // Over the middle of the main window rather than over its menus.
  if (GetParent()) KeepCentredOver(this, GetParent());
  return true;
}

void DataWindow::FitTable() {
  if (!grid) return;
  // The whole table where the screen has room for it (four fifths of it at
  // most, scrolled beyond); never smaller than the kind's size or than the
  // window already is.
  const wxRect screen = wxGetClientDisplayRect();
  // The frame's size minus its client size, so the four-fifths limit covers the whole window; e.g.
  // screen 1000 wide, border 10 gives most.x = 790.
  const wxSize border = GetSize() - GetClientSize();
  const wxSize table = grid->GetBestSize() + wxSize(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X),
                                                    wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y));
  // The max with 1 keeps the limit positive on a very small screen.
  const wxSize most(std::max(screen.width * 4 / 5 - border.x, 1),
                    std::max(screen.height * 4 / 5 - border.y, 1));
  const wxSize now = GetClientSize();
  // E.g. now 300, table 1200, most 790: want 790; a table of 200 keeps 300.
  const wxSize want(std::max(now.x, std::min(table.x, most.x)),
                    std::max(now.y, std::min(table.y, most.y)));
  if (want != now) SetClientSize(want);
}

bool DataWindow::SaveText() {
  if (!changed) {
    yol::Show().LogLine(kind.unchanged);
    return true;
  }
  // On a failed write the flag and the "*" stay, so a close still asks.
  if (!WriteData(fileName)) return false;
  SetChanged(false);
  yol::Show().LogLine(kind.saved + fileName);
  return true;
}

void DataWindow::SetChanged(bool on) {
  changed = on;
  SetTitle(on ? "*" + wxString(kind.caption) : wxString(kind.caption));
}

void DataWindow::OnCellValueChanged(wxGridEvent& event) {
  // Set before parsing, so even refused text marks the window changed.
  SetChanged(true);
  double value = 0;
  if (EditedCellValue(grid, event, Rows(), Columns(), &value))
    StoreEdit(event.GetRow(), event.GetCol(), value);
  if (kind.refreshOnEdit && grid) grid->ForceRefresh();
  event.Skip();
}

void DataWindow::OnClose(wxCloseEvent& event) {
  if (!MayCloseDataWindow(this, changed, event.CanVeto(), kind.closeQuestion)) {
    event.Veto();
    return;
  }
  // False means the host points at another window, so its status and commands are left alone.
  if (host && ReleaseFromHost()) {
    host->SetStatusField(kind.statusField, kind.statusNone);
    host->UpdateCommandStates();
  }
  Destroy();
}

}  // namespace yol

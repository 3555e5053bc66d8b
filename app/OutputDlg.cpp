#include "app/OutputDlg.h"

#include "app/DataGrid.h"
#include "app/DataWindowHost.h"
#include "data/DesignEdit.h"
#include "seam/Display.h"

#include <wx/grid.h>
#include <wx/msgdlg.h>

namespace yol {

wxBEGIN_EVENT_TABLE(OutputDlg, wxDialog)
  EVT_GRID_CELL_CHANGED(OutputDlg::OnCellValueChanged)
  EVT_CLOSE(OutputDlg::OnClose)
wxEND_EVENT_TABLE()

OutputDlg::OutputDlg(DataWindowHost* h, const wxString& path)
    : wxDialog(h ? h->HostWindow() : nullptr, wxID_ANY, "Outputs", wxDefaultPosition,
               wxSize(300, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                   wxRESIZE_BORDER),
      host(h), fileName(path) {
  if (path.empty()) {
    yol::Show().MessageBox("You must first specify a filename");
    return;
  }
  if (data.Read(path) == 0) {
    yol::Show().LogLine("Error in output file: not read");
    return;
  }
  grid = NewDataGrid(this, data.values.get(), data.N, data.dim);
  // Over the middle of the main window rather than over its menus.
  if (GetParent()) CentreOnParent();
}

OutputDlg::~OutputDlg() = default;

bool OutputDlg::SaveText() {
  if (!changed) {
    yol::Show().LogLine("outputs unchanged: not saved");
    return true;
  }
  if (!data.Write(fileName)) return false;
  changed = false;
  yol::Show().LogLine("saved output file " + fileName);
  return true;
}

void OutputDlg::OnCellValueChanged(wxGridEvent& event) {
  changed = true;
  double value = 0;
  if (EditedCellValue(grid, event, data.N, data.dim, &value))
    data.SetPoint(event.GetRow(), event.GetCol(), value);
  event.Skip();
}

void OutputDlg::OnClose(wxCloseEvent& event) {
  if (!MayCloseDataWindow(this, changed, event.CanVeto(),
                          "Output text is changed\nAre you sure you want to exit?")) {
    event.Veto();
    return;
  }
  if (host && host->GetOutputDlg() == this) {
    host->SetOutputDlg(nullptr);
    host->SetStatusField(kStatusFieldOutputs, "No outputs");
    host->EnableMenuCommand(kCmdOutputOpen, true);
    host->EnableMenuCommand(kCmdOutputSave, false);
  }
  Destroy();
}

}  // namespace yol

/*
 * Adapts the shared DataWindow to the code outputs: it supplies the window's fixed texts and
 * status field, opens the table at construction, and unhooks the window from its host.
 */
#include "app/OutputDlg.h"

#include "app/DataWindowHost.h"

namespace yol {

namespace {

const DataWindowKind kOutputsWindow = {"Outputs",
                                       300,
                                       "Error in output file: not read",
                                       "outputs unchanged: not saved",
                                       "saved output file ",
                                       "Output text is changed\nAre you sure you want to exit?",
                                       kStatusFieldOutputs,
                                       "No outputs",
                                       false};

}  // namespace

OutputDlg::OutputDlg(DataWindowHost* h, const wxString& path)
    : DataWindow(h, path, kOutputsWindow) {
  OpenTable();
}

OutputDlg::~OutputDlg() = default;

// The host's pointer is cleared only while it still names this window, so another outputs window
// set in its place stays; false reports that nothing was released.
bool OutputDlg::ReleaseFromHost() {
  if (host->GetOutputDlg() != this) return false;
  host->SetOutputDlg(nullptr);
  return true;
}

}  // namespace yol

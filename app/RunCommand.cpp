// Project > Run: checks the project, reads its data, runs one analysis and
// shows its results in the sensitivity table and the summary page.
#include "app/GuiDisplay.h"
#include "app/InputDlg.h"
#include "app/NorvoFrame.h"
#include "app/OutputDlg.h"
#include "app/ResultsNotebook.h"
#include "engine/run/McmcChain.h"
#include "engine/results/ModelReport.h"
#include "engine/results/ResultsText.h"
#include "engine/run/RunData.h"
#include "display/MyStatusBar.h"
#include "project/NorvoOptions.h"
#include "project/ProjectCheck.h"
#include "seam/Display.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <optional>

namespace yol {

using O = NorvoOptions;

const char* const kSaveBeforeRunMessage =
    "Save the project before its first run: its results are written to its folder";

namespace {

// Whether path names one of the data files the run reads.
bool IsProjectDataFile(const wxString& path) {
  wxFileName file(path);
  file.MakeAbsolute();
  for (const wxString* name : {&O::InputDataFile, &O::OutputDataFile, &O::FieldInputDataFile,
                               &O::FieldOutputDataFile, &O::PredInputFile}) {
    if (name->empty()) continue;
    wxFileName other(*name);
    other.MakeAbsolute();
    if (file.SameAs(other)) return true;
  }
  return false;
}

// The run reads its data from the files: a data window holding unsaved
// edits of one of them is said first. Save writes the window's file, "Run
// on the file as it is" leaves it, Cancel runs nothing. False when the run
// is not to go on.
bool UnsavedDataWindowsAllowRun(wxWindow* parent, std::initializer_list<DataWindow*> windows) {
  for (DataWindow* window : windows) {
    if (!window || !window->IsChanged() || !IsProjectDataFile(window->GetFileName())) continue;
    const wxString file = wxFileName(window->GetFileName()).GetFullName();
    wxMessageDialog ask(parent,
                        "The " + window->GetKindCaption() + " window holds unsaved changes to " +
                            file + ", which the run reads from its file.\nSave them first?",
                        "Run", wxYES_NO | wxCANCEL | wxCENTRE);
    ask.SetYesNoCancelLabels("&Save", "&Run on the file as it is", wxID_CANCEL);
    const int answer = ask.ShowModal();
    if (answer == wxID_CANCEL) return false;
    if (answer == wxID_YES && !window->SaveText()) return false;
  }
  return true;
}

// While a run goes, every box it shows is also a line of the log pane, so
// that the log of a failed run says why it failed once the box is gone.
class BoxesAlsoLogged : public DisplayOverlay {
 public:
  void MessageBox(const wxString& text) override {
    Next().LogLine(text);
    Next().MessageBox(text);
  }
};

}  // namespace

void NorvoFrame::OnMenuNorvoRun(wxCommandEvent&) {
  if (IsBusy()) return;
  if (!UnsavedDataWindowsAllowRun(this, {inputDlg, outputDlg})) return;
  // A run writes its results to the project's folder: a project without a
  // file has none yet, and would write into whatever folder is current (that
  // of the last project opened). It gets its file first, once it passes the
  // check (a project that cannot run is refused as it is).
  if (projectPath.empty() && ProjectInvalidReason().empty()) {
    wxMessageDialog ask(this, kSaveBeforeRunMessage, "Run", wxOK | wxCANCEL | wxCENTRE);
    ask.SetOKCancelLabels("Save As...", wxID_CANCEL);
    if (ask.ShowModal() != wxID_OK || !SaveProject(true)) return;
  }
  logWindow->Clear();
  const BoxesAlsoLogged logged;
  // Input is held from the reading of the data on, whose yields keep the
  // window live, to the end of the run.
  std::optional<GuiDisplay::CommandHold> hold(std::in_place);

  // The run is under way from the reading of its data on: a close request
  // that comes in a yield of the reading waits for the command's end.
  analysisRunning = true;
  ShowRunPhase("Running: reading the data");
  RunData data(projectPath);  // result files must not replace the project's own file
  if (!PrepareRunData(data)) {
    hold.reset();
    analysisRunning = false;
    runPhase.clear();
    SetStatusText("Ready", kStatusFieldReady);
    CloseIfRequested();
    return;
  }

  // Result files are written to the current directory: the project's folder.
  yol::Show().LogLine("Result files are written to the folder " + wxGetCwd());
  notebook->ClearTable();
  // The record and the summary hold this run's results only; the
  // cross-validation accuracy stays while the run will not repeat the
  // cross-validation it came from.
  report->ClearResults(O::donecrossvalidations);
  notebook->ResetReportPage();
  statusBar->gauge->Show();
  SetStatusText("YOL running...", kStatusFieldRun);
  if (O::maineff || O::jointeff) notebook->SetSelection(1);

  const bool completed = RunAnalysis(data, *report);
  hold.reset();

  analysisRunning = false;
  runPhase.clear();
  SetStatusText("Ready", kStatusFieldReady);
  SetStatusText("", kStatusFieldRun);
  statusBar->gauge->Hide();
  // Only a run that reached its end holds fitted results.
  if (completed && !O::usemcmc) report->Setgotreport(true);

  const std::vector<SensitivityRow> rows = SensitivityTableRows(
      data.mainpercent.data(), data.totalpercent.data(), data.jointpercent.data(),
      data.mainvar.data(), data.totalvar.data(), data.jointsel);
  if (!rows.empty()) notebook->ShowSensitivityRows(rows);
  // A run that stopped early has no summary to show or print.
  if (completed) notebook->UpdateReportPage(report);
  printable = completed;
  UpdateCommandStates();
  CloseIfRequested();
}

}  // namespace yol

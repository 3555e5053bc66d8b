#include "app/DataCommands.h"

#include "app/DataWindowHost.h"
#include "app/InputDlg.h"
#include "app/MmlhDlg.h"
#include "app/OutputDlg.h"
#include "app/RangesDlg.h"
#include "design/Mmlh.h"
#include "options/FileChooser.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

namespace yol {

const char* const kTextFilesWildcard = "Text Files(*.txt)|*.txt|All files(*.*)|*.*";
namespace {

wxString NameWithoutFolder(const wxString& path) { return wxFileName(path).GetFullName(); }

// A design window that holds points becomes the open one: the commands on a
// design are offered and Open and Generate not until it closes.
void ShowDesignWindow(DataWindowHost& host, InputDlg* dlg, const wxString& statusText) {
  host.SetInputDlg(dlg);
  host.SetStatusField(kStatusFieldInputs, statusText);
  host.UpdateCommandStates();
  dlg->Show();
}

// Clears the design-generation busy flag however the command ends.
class DesignBusy {
 public:
  explicit DesignBusy(DataWindowHost& host) : host_(host) { host_.SetDesignBusy(true); }
  ~DesignBusy() { host_.SetDesignBusy(false); }
  DesignBusy(const DesignBusy&) = delete;
  DesignBusy& operator=(const DesignBusy&) = delete;

 private:
  DataWindowHost& host_;
};

}  // namespace

void InputOpenCommand(DataWindowHost& host, FileChooser& chooser) {
  // One design window at a time (Open is disabled while one is open).
  if (host.GetInputDlg()) return;
  const wxString path = chooser.ChooseOpen(host.HostWindow(), "Open an input file",
                                           kTextFilesWildcard, NorvoOptions::InputDataFile);
  if (path.empty()) return;
  auto* dlg = new InputDlg(&host, path);
  // A window without points is never shown: it goes at once and nothing else changes.
  if (dlg->GetN() < 1) {
    dlg->Destroy();
    return;
  }
  ShowDesignWindow(host, dlg, NameWithoutFolder(path));
}

void InputGenerateCommand(DataWindowHost& host, FileChooser& chooser) {
  // Not while an analysis or another generation runs, nor over an open design window.
  if (host.IsBusy() || host.GetInputDlg()) return;

  // Kind of design, counts and file.
  MmlhDlg dialog(host.HostWindow(), chooser);
  if (dialog.ShowModal() != wxID_OK) return;
  const int n = dialog.GetNinputs();
  const int npoints = dialog.GetNpoints();
  wxString f = dialog.GetFile();
  if (n < 1) return;
  // Refused before any range is asked for (the dialog's own OK refuses them
  // already, and keeps the dialog open).
  const wxString problem = DesignRequestProblem(dialog.GetType(), n, npoints);
  if (!problem.empty()) {
    Show().MessageBox(problem);
    return;
  }

  // The range of every input; each maximum strictly above its minimum. A
  // refusal keeps the dialog open with what was typed.
  RangesDlg rangesDialog(host.HostWindow(), n, wxEmptyString, -1);
  std::vector<double> mins;
  std::vector<double> maxs;
  const auto accepted = [&] {
    const std::vector<RangeTexts> texts = rangesDialog.GetTexts();
    if (ParseRanges(texts, true, &mins, &maxs)) return true;
    Show().MessageBox("Invalid ranges entered: " + RangesProblem(texts, true, [](size_t i) {
                        return wxString::Format("input %zu", i + 1);
                      }));
    return false;
  };
  rangesDialog.SetConfirmCheck(accepted);
  rangesDialog.Centre();
  if (rangesDialog.ShowModal() != wxID_OK || !accepted()) return;
  // An existing file is replaced only when the user agrees (the dialog's OK
  // asks); No leaves it as it is and generates nothing.
  if (!f.empty() && wxFileExists(f) && !dialog.ReplaceAgreed()) {
    wxMessageDialog ask(host.HostWindow(),
                        "The file " + f + " already exists.\nDo you want to replace it?", "Message",
                        wxYES_NO | wxNO_DEFAULT | wxCENTRE);
    if (ask.ShowModal() != wxID_YES) return;
  }

  // Generation under the busy flag.
  DesignBusy busy(host);
  host.SetStatusField(kStatusFieldCommand, "Generating design...");
  Mmlh design(npoints, n, mins.data(), maxs.data(), dialog.GetType());
  host.SetStatusField(kStatusFieldCommand, wxEmptyString);
  if (!design.Generated()) return;

  // Target file: the one named in the dialog, or one chosen now (the save
  // dialog asks before replacing a file).
  if (f.empty()) {
    f = chooser.ChooseSave(host.HostWindow(), "Select a filename for the generated input file",
                           kTextFilesWildcard, wxEmptyString);
    if (f.empty()) return;
  }
  const wxCharBuffer name = f.fn_str();
  if (!name.data() || !*name.data()) {
    Show().MessageBox("cannot open file");
    return;
  }
  if (!design.Write(std::string(name.data()), npoints, n)) return;

  // The written design in a design window.
  auto* dlg = new InputDlg(&host, f);
  if (dlg->GetN() < 1) {
    dlg->Destroy();
    return;
  }
  ShowDesignWindow(host, dlg, f);
}

void InputRescaleCommand(DataWindowHost& host) {
  InputDlg* dlg = host.GetInputDlg();
  if (!dlg) return;
  const int col = dlg->GetColumnSelected();
  if (col < 0 || col >= dlg->GetDim()) return;
  RangesDlg rangesDialog(host.HostWindow(), 1, "Input the new range", col);
  // Equal bounds are accepted: the column becomes constant. A refusal keeps
  // the dialog open with what was typed.
  std::vector<double> mins;
  std::vector<double> maxs;
  const auto accepted = [&] {
    const std::vector<RangeTexts> texts = rangesDialog.GetTexts();
    if (ParseRanges(texts, false, &mins, &maxs)) return true;
    Show().MessageBox("Invalid ranges entered: " + RangesProblem(texts, false, [col](size_t) {
                        return wxString::Format("column %d", col + 1);
                      }));
    return false;
  };
  rangesDialog.SetConfirmCheck(accepted);
  if (rangesDialog.ShowModal() == wxID_OK && accepted()) dlg->RescaleColumn(mins[0], maxs[0]);
}

void InputIntegerCommand(DataWindowHost& host) {
  if (InputDlg* dlg = host.GetInputDlg()) dlg->IntegerColumn();
}

void InputStandardiseCommand(DataWindowHost& host) {
  InputDlg* dlg = host.GetInputDlg();
  if (!dlg) return;
  for (int i = 0; i < dlg->GetDim(); ++i) dlg->RescaleColumn(i, 0, 1);
}

void InputSaveCommand(DataWindowHost& host) {
  if (InputDlg* dlg = host.GetInputDlg()) dlg->SaveText();
}

void InputSaveAsCommand(DataWindowHost& host, FileChooser& chooser) {
  InputDlg* dlg = host.GetInputDlg();
  if (!dlg) return;
  const wxString path = chooser.ChooseSave(host.HostWindow(), "Save input file", kTextFilesWildcard,
                                           NorvoOptions::InputDataFile);
  if (path.empty()) return;
  // The status field names the new file only once the design is in it.
  if (dlg->SaveText(path)) host.SetStatusField(kStatusFieldInputs, NameWithoutFolder(path));
}

void InputCopyCommand(DataWindowHost& host) {
  if (InputDlg* dlg = host.GetInputDlg()) dlg->CopyToClipboard();
}

void OutputOpenCommand(DataWindowHost& host, FileChooser& chooser) {
  if (host.GetOutputDlg()) return;
  const wxString path = chooser.ChooseOpen(host.HostWindow(), "Open an output file",
                                           kTextFilesWildcard, NorvoOptions::OutputDataFile);
  if (path.empty()) return;
  auto* dlg = new OutputDlg(&host, path);
  if (dlg->GetN() < 1) {
    dlg->Destroy();
    return;
  }
  host.SetOutputDlg(dlg);
  host.SetStatusField(kStatusFieldOutputs, NameWithoutFolder(path));
  host.UpdateCommandStates();
  dlg->Show();
}

void OutputSaveCommand(DataWindowHost& host) {
  if (OutputDlg* dlg = host.GetOutputDlg()) dlg->SaveText();
}

}  // namespace yol

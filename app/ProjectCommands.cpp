// The main window's project commands: New, Open, Save, Save as, Edit, Tune MH
// and the save prompt that guards New, Open and closing.
#include "app/NorvoFrame.h"
#include "app/ResultsNotebook.h"
#include "engine/results/ModelReport.h"
#include "engine/fit/NorvoParameters.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"
#include "project/NorvoOptions.h"
#include "project/ProjectCheck.h"
#include "seam/Display.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

namespace yol {

using O = NorvoOptions;

namespace {

// A file name chosen without an extension gets ".prj", so that the project
// files' filter of Open shows it. The save dialog asked about replacing the
// name as typed, so a file of the extended name is replaced only when the
// user agrees: false leaves it alone, and the caller asks for a name again.
bool WithProjectExtension(wxWindow* parent, wxString* path) {
  wxFileName file(*path);
  if (file.HasExt()) return true;
  file.SetExt("prj");
  *path = file.GetFullPath();
  if (!file.FileExists()) return true;
  wxMessageDialog ask(parent, "The file " + *path + " already exists.\nDo you want to replace it?",
                      "Message", wxYES_NO | wxNO_DEFAULT | wxCENTRE);
  return ask.ShowModal() == wxID_YES;
}

}  // namespace

bool NorvoFrame::WantToSave() {
  wxMessageDialog prompt(nullptr,
                         "The current project has been modified\nWould you like to save it?",
                         "Save current project", wxYES_NO | wxCANCEL | wxICON_QUESTION);
  switch (prompt.ShowModal()) {
    case wxID_YES:
      // A project that was not written (its file dialog cancelled, or the
      // write failed) keeps the caller from going on, so that closing or
      // replacing it never loses the changes.
      return SaveProject(false);
    case wxID_NO:
      return true;
    case wxID_CANCEL:
      return false;
    default:
      wxLogError("Unexpected wxMessageDialog return code!");
      return true;
  }
}

void NorvoFrame::TakeProjectFile(const wxString& path) {
  wxFileName file(path);
  file.MakeAbsolute();
  // The project's folder becomes the current directory, against which its
  // relative data and result file names resolve: its results land beside it.
  wxSetWorkingDirectory(file.GetPath());
  projectPath = file.GetFullPath();
  projectName = file.GetFullName();
}

bool NorvoFrame::SaveProject(bool askName) {
  if (!askName && !projectPath.empty()) {
    // A failed write leaves the project marked modified.
    if (!O::Save(projectPath, projectName)) return false;
    O::isModified = false;
    return true;
  }
  wxString path;
  // No to replacing the file of the extended name asks for another name.
  do {
    path =
        chooser->ChooseSave(this, "Save current project file", kProjectFilesWildcard, projectName);
    if (path.empty()) return false;
  } while (!WithProjectExtension(this, &path));
  const wxString name = wxFileName(path).GetFullName();
  // The project takes the new file only once it has been written there.
  if (!O::Save(path, name)) return false;
  TakeProjectFile(path);
  SetStatusText(projectName, kStatusFieldProject);
  report->AddProjectName(projectName);
  O::isModified = false;
  return true;
}

void NorvoFrame::OnMenuFileSave(wxCommandEvent&) {
  if (IsBusy()) return;
  SaveProject(false);
}

void NorvoFrame::OnMenuFileSaveAs(wxCommandEvent&) {
  if (IsBusy()) return;
  SaveProject(true);
}

void NorvoFrame::OnMenuFileLoad(wxCommandEvent&) {
  if (IsBusy()) return;
  if (O::isModified && !WantToSave()) return;
  const wxString path = chooser->ChooseOpen(this, "Load a project file", kProjectFilesWildcard, "");
  if (path.empty()) return;
  const wxString name = wxFileName(path).GetFullName();

  wxString why;
  if (!O::Load(path, name, &why)) {
    yol::Show().MessageBox("ERROR: invalid project file " + path + "\n" + why);
    return;
  }
  // Its relative file names resolve against the project's folder.
  TakeProjectFile(path);
  // A project that fails the check is opened all the same, with its
  // settings shown in the options dialog below for correction; Run refuses
  // it until they are consistent.
  const wxString invalid = ProjectInvalidReason();
  if (!projectValidityCheck()) {
    // One box, naming the values and the rule they break.
    yol::Show().MessageBox("Error in project file " + name + ": " + invalid +
                           "\nCorrect the settings in the Project dialog.");
  }
  // The results pages and the record show no other project's results.
  report->ClearResults();
  report->AddProjectName(projectName);
  SetStatusText(name, kStatusFieldProject);
  O::Initialise();
  projectMenu->Check(kCmdTune, O::autotune);
  notebook->ClearResults();
  projectReady = true;
  printable = false;
  UpdateCommandStates();
  report->Setgotreport(false);
  O::isModified = false;
  NorvoParameters::_gotglobalmax = false;
  O::donecrossvalidations = false;

  OptionsDlg dlg(this);
  dlg.ShowModal();
}

void NorvoFrame::OnMenuFileNew(wxCommandEvent&) {
  if (IsBusy()) return;
  if (O::isModified && !WantToSave()) return;
  // The dialog starts from a new project's settings; Cancel puts the loaded
  // project's back, and nothing else of it has changed.
  const std::shared_ptr<const O::Kept> loaded = O::Keep();
  const bool loadedModified = O::isModified;
  const bool loadedValid = O::OptionsValid;
  O::Reset();
  O::Initialise();
  ClearInputSlots();
  OptionsDlg dlg(this);
  dlg.SetProjectNew(true);
  if (dlg.ShowModal() != wxID_OK) {
    O::Restore(*loaded);
    O::isModified = loadedModified;
    O::OptionsValid = loadedValid;
    return;
  }

  // The results pages and the record show no other project's results.
  notebook->ClearResults();
  report->ClearResults();
  SetStatusText("No project", kStatusFieldProject);
  projectName.clear();
  projectPath.clear();
  report->AddProjectName(projectName);
  projectReady = false;
  printable = false;
  report->Setgotreport(false);
  UpdateCommandStates();
  if (!projectValidityCheck()) return;
  projectMenu->Check(kCmdTune, O::autotune);
  projectReady = true;
  UpdateCommandStates();
  O::isModified = true;
  NorvoParameters::_gotglobalmax = false;
  O::donecrossvalidations = false;
}

void NorvoFrame::OnMenuNorvoOptions(wxCommandEvent&) {
  if (IsBusy()) return;
  OptionsDlg dlg(this);
  dlg.SetProjectNew(projectPath.empty());
  if (dlg.ShowModal() != wxID_OK) return;
  projectMenu->Check(kCmdTune, O::autotune);
  projectReady = true;
  UpdateCommandStates();
}

void NorvoFrame::OnMenuNorvoTune(wxCommandEvent& event) {
  // The setting is saved with the project: a change of it is a change of the
  // project, which the save prompt must not let go unsaved.
  if (O::autotune != event.IsChecked()) O::isModified = true;
  O::autotune = event.IsChecked();
}

}  // namespace yol

/*
 * Runs the "Project" options dialog: a notebook of option pages above OK and Cancel, with every
 * rule about the options left to OptionsLogic. ShowModal takes a snapshot of the settings record
 * before the dialog shows and restores it for any result but wxID_OK. OK first has the notebook
 * judge its typed spin texts, then reads the controls into an OptionsForm and passes it to
 * OptionsOkStep. OptionsOkStep calls back into AskUncertainty, which shows the normal or the
 * uniform entry dialog. The dialog ends only when OptionsOkStep reports that it applied the
 * options.
 */
#include "options/OptionsDlg.h"

#include "options/DialogLayout.h"
#include "options/InputNamesDlg.h"
#include "options/InputUncertaintyDlg.h"
#include "options/MyNotebook.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <vector>

namespace yol {
namespace {
// Control ids shared by the event table below and the controls that carry them.
enum {
  kIdJointEffects = 5,
  kIdUncertRadio = 1000,
  kIdRegRadio = 1001,
  kIdNames = 5999,
  kIdNotebook = 6012,
};
}  // namespace

wxBEGIN_EVENT_TABLE(OptionsDlg, wxDialog)
  EVT_CHECKBOX(kIdJointEffects, OptionsDlg::OnCheckJoint)
  EVT_RADIOBOX(kIdUncertRadio, OptionsDlg::OnUncertRadiobox)
  EVT_RADIOBOX(kIdRegRadio, OptionsDlg::OnRegRadiobox)
  EVT_BUTTON(wxID_OK, OptionsDlg::OnOKButton)
  EVT_BUTTON(kIdNames, OptionsDlg::OnNamesButton)
  EVT_CLOSE(OptionsDlg::OnClose)
wxEND_EVENT_TABLE()

OptionsDlg::OptionsDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Project", wxDefaultPosition, wxSize(300, 550),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  sizer = new wxBoxSizer(wxVERTICAL);
  notebook = new MyNotebook(this, kIdNotebook);
  // The pages are filled before the notebook goes into the sizer, so SetSizerAndFit sizes the
  // dialog to their full content.
  notebook->CreateAllPages();
  sizer->Add(notebook, 1, wxEXPAND | wxALL, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  okButton = new wxButton(this, wxID_OK, "OK");
  okButton->SetDefault();
  cancelButton = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(okButton, 0, wxRIGHT, 10);
  buttons->Add(cancelButton, 0);
  sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  FitToTitle(*this);
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as Ctrl+PgDn and Ctrl+PgUp
  // do, wherever the focus is in the dialog.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    // Alt is excluded so that Ctrl+Alt+Tab passes through to the control that has the focus.
    if (event.GetKeyCode() == WXK_TAB && event.ControlDown() && !event.AltDown()) {
      notebook->AdvanceSelection(!event.ShiftDown());
      return;
    }
    // Without Skip no other key would reach the focused control, since the hook sees every key in
    // the dialog first.
    event.Skip();
  });
}

OptionsDlg::~OptionsDlg() = default;

int OptionsDlg::ShowModal() {
  // The snapshot lives only while the dialog is modal; OnOKButton hands it to OptionsOkStep, and
  // outside a modal run it hands on null.
  opened = std::make_unique<const OpenedSettings>();
  const int result = wxDialog::ShowModal();
  // A failed OK may already have stored the inputs' uncertainty, and this puts that back too.
  if (result != wxID_OK) opened->Restore();
  opened.reset();
  return result;
}

void OptionsDlg::OnCheckJoint(wxCommandEvent& event) {
  const bool checked = event.IsChecked();
  notebook->jointList->Enable(checked);
  // The list is rebuilt only when it becomes usable, for the input count the notebook holds at
  // that moment.
  if (checked) notebook->UpdateJointListBox(notebook->GetNinputs());
}

void OptionsDlg::OnUncertRadiobox(wxCommandEvent&) {}
void OptionsDlg::OnRegRadiobox(wxCommandEvent&) {}

void OptionsDlg::OnNamesButton(wxCommandEvent&) {
  const int n = notebook->GetNinputs();
  std::vector<wxString> names(n);
  // The entry dialog starts from the working names, which may still be unsaved.
  for (int i = 0; i < n; ++i) names[i] = notebook->GetInputname(i);
  InputNamesDlg dialog(this, n, names.data());
  if (dialog.ShowModal() == wxID_OK)
    for (int i = 0; i < n; ++i) notebook->SetInputname(i, dialog.GetName(i));
  // The joint list shows the input names, so it is rebuilt after either answer.
  notebook->UpdateJointListBox(n);
}

UncertaintyAnswer OptionsDlg::AskUncertainty(int kind) {
  // Left unconfirmed when the entry dialog is cancelled, so StoreUncertainty stores nothing.
  UncertaintyAnswer answer;
  const int n = notebook->GetNinputs();
  auto read = [&](InputUncertaintyDlg& dialog, auto first, auto second) {
    // One reading serves both the dialog's own OK check and the returned answer, so whatever
    // passed the check is exactly what gets stored.
    const auto entries = [&, first, second] {
      UncertaintyAnswer typed;
      typed.confirmed = true;
      for (int i = 0; i < n; ++i) {
        bool ok1 = false, ok2 = false;
        typed.first.push_back(first(i, ok1));
        typed.firstOk.push_back(ok1);
        typed.second.push_back(second(i, ok2));
        typed.secondOk.push_back(ok2);
        typed.firstText.push_back(dialog.FirstField(i)->GetValue());
        typed.secondText.push_back(dialog.SecondField(i)->GetValue());
        typed.names.push_back(notebook->GetInputname(i));
      }
      return typed;
    };
    // Entries the run would refuse are refused at the dialog's own OK, which
    // keeps it open with what was typed.
    dialog.SetConfirmCheck([&, entries] {
      const wxString problem = UncertaintyProblem(kind, entries());
      if (!problem.empty()) yol::Show().MessageBox(problem);
      return problem.empty();
    });
    // A new project whose inputs' uncertainty was never set starts from the
    // ranges of its code inputs, not from values that may lie far outside them.
    if (projectNew && UncertaintyAtNewProjectValues(kind, n)) dialog.FillDefaultsQuietly();
    dialog.CentreOnParent();
    if (dialog.ShowModal() == wxID_OK) answer = entries();
  };
  if (kind == NorvoOptions::kAllNormal) {
    // Means and variances for kAllNormal; every other kind goes to the range dialog with minimum
    // and maximum.
    InputMVDlg dialog(this, n, notebook);
    read(
        dialog, [&](int i, bool& ok) { return dialog.GetM(i, ok); },
        [&](int i, bool& ok) { return dialog.GetV(i, ok); });
  } else {
    InputURangesDlg dialog(this, n, notebook);
    read(
        dialog, [&](int i, bool& ok) { return dialog.GetUMin(i, ok); },
        [&](int i, bool& ok) { return dialog.GetUMax(i, ok); });
  }
  return answer;
}

void OptionsDlg::OnOKButton(wxCommandEvent&) {
  // A text typed into a spin control and not yet judged (Enter pressed in
  // it) is judged first; one refused keeps the dialog open.
  if (!notebook->CheckTypedValues()) return;
  // The form reflects the controls only after their typed texts have been judged.
  const OptionsForm form = notebook->ReadForm();
  const auto ask = [this](int kind) { return AskUncertainty(kind); };
  // When this step fails, the dialog stays open with the user's input untouched.
  if (!OptionsOkStep(form, ask, opened.get())) return;
  // The dialog may also be shown modeless, and then it only hides, leaving wxID_OK as its return
  // code.
  if (IsModal())
    EndModal(wxID_OK);
  else {
    SetReturnCode(wxID_OK);
    Hide();
  }
}

void OptionsDlg::OnClose(wxCloseEvent&) {
  // The close box ends the dialog the same way Cancel does, so ShowModal restores the settings.
  if (IsModal())
    EndModal(wxID_CANCEL);
  else {
    SetReturnCode(wxID_CANCEL);
    Hide();
  }
}

}  // namespace yol

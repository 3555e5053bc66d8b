// The modal "Project" dialog: the options notebook above "OK" and "Cancel".
// OK asks for the inputs' uncertainty, validates the options and, when they
// are valid, writes them into NorvoOptions and ends the dialog with wxID_OK;
// after a failed check the dialog stays open so the options can be corrected.
// Cancel, Escape and the close box end it with wxID_CANCEL and leave the
// settings as they were when it was shown, also after a failed OK that had
// stored the inputs' uncertainty.
// The caller owns the dialog (a local of the command that shows it).
#pragma once

#include "options/OptionsLogic.h"

#include <wx/dialog.h>

#include <memory>

class wxBoxSizer;
class wxButton;

namespace yol {

class MyNotebook;

class OptionsDlg : public wxDialog {
 public:
  explicit OptionsDlg(wxWindow* parent);
  ~OptionsDlg() override;

  MyNotebook* GetNotebook() const { return notebook; }
  // The project has no file yet: the uncertainty dialog then fills values
  // never set from the ranges of the code inputs file.
  void SetProjectNew(bool isNew) { projectNew = isNew; }

  // Shows the dialog modally; any result but wxID_OK puts the settings back.
  int ShowModal() override;

  void OnCheckJoint(wxCommandEvent& event);
  void OnUncertRadiobox(wxCommandEvent& event);
  void OnRegRadiobox(wxCommandEvent& event);
  void OnOKButton(wxCommandEvent& event);
  void OnNamesButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

 private:
  // Shows the uncertainty dialog of this kind and reads its entries.
  UncertaintyAnswer AskUncertainty(int kind);

  // The settings as the dialog was shown, for Cancel and for the apply step.
  std::unique_ptr<const OpenedSettings> opened;
  MyNotebook* notebook = nullptr;
  bool projectNew = false;
  wxBoxSizer* sizer = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

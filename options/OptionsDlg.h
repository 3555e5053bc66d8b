// The modal "Project" dialog: the options notebook above "OK" and "Cancel".
// OK asks for the inputs' uncertainty, validates the options and, when they
// are valid, writes them into NorvoOptions and ends the dialog with wxID_OK;
// after a failed check the dialog stays open so the options can be corrected.
// Cancel, Escape and the close box end it with wxID_CANCEL and store nothing.
// The caller owns the dialog (a local of the command that shows it).
#pragma once

#include "options/OptionsLogic.h"

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;

namespace yol {

class MyNotebook;

class OptionsDlg : public wxDialog {
 public:
  explicit OptionsDlg(wxWindow* parent);
  ~OptionsDlg() override;

  MyNotebook* GetNotebook() const { return notebook; }

  void OnCheckJoint(wxCommandEvent& event);
  void OnUncertRadiobox(wxCommandEvent& event);
  void OnRegRadiobox(wxCommandEvent& event);
  void OnOKButton(wxCommandEvent& event);
  void OnNamesButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

 private:
  // Shows the uncertainty dialog of this kind and reads its entries.
  UncertaintyAnswer AskUncertainty(int kind);

  MyNotebook* notebook = nullptr;
  wxBoxSizer* sizer = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

// The three-page notebook ("Files", "Options", "Simulations") of the
// "Project" dialog. It shows the settings record in controls and keeps
// working copies of the number of inputs, their names and the joint-effect
// selection; nothing reaches NorvoOptions before the dialog's OK step.
#pragma once

#include "options/OptionsLogic.h"
#include "options/TypedSpins.h"
#include "project/NorvoOptions.h"

#include <wx/notebook.h>

class wxCheckBox;
class wxChoice;
class wxListBox;
class wxRadioBox;
class wxSizer;
class wxSpinEvent;
class wxTextCtrl;

namespace yol {

class MyNotebook : public wxNotebook {
 public:
  MyNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0);
  ~MyNotebook() override;

  // Builds the pages from the settings and the working copies; shows "Files".
  void CreateAllPages();

  int GetNinputs() const { return ninputs; }
  wxString GetInputname(int i) const;
  void SetInputname(int i, const wxString& name);
  // The working count becomes n and the joint-effects list is rebuilt.
  void UpdateJointListBox(int n);

  // Judges the text typed into every spin control, for the OK step: false
  // after the box of a text refused.
  bool CheckTypedValues() { return typed_.CheckAll(); }

  // What the controls and working copies hold, for the OK step.
  OptionsForm ReadForm() const;
  bool RequiresNewHypers() const;
  bool AnyChanges() const;
  void TransferTempVals() const;

  void OnJointList(wxCommandEvent& event);
  // A click on a row of the joint-effects list toggles that row alone.
  void OnJointListClick(wxMouseEvent& event);
  void OnSpinNinputs(wxSpinEvent& event);
  void OnSpinTextNinputs(wxCommandEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnFromInputButton(wxCommandEvent& event);

  // Controls of the pages (children of the pages), read by the dialog.
  wxTextCtrl* fileText[kFileRows] = {};
  wxCheckBox* uaBox = nullptr;
  wxCheckBox* mainEffBox = nullptr;
  wxCheckBox* jointEffBox = nullptr;
  wxCheckBox* sumEffBox = nullptr;
  wxCheckBox* nuggetBox = nullptr;
  wxListBox* jointList = nullptr;
  TypedSpinCtrl* inputsSpin = nullptr;
  TypedSpinCtrl* outputSpin = nullptr;
  TypedSpinCtrl* fieldSpin = nullptr;
  wxRadioBox* uncertRadio = nullptr;
  wxRadioBox* regRadio = nullptr;
  wxChoice* predChoice = nullptr;
  wxChoice* cvChoice = nullptr;
  TypedSpinCtrl* iterSpin = nullptr;
  TypedSpinCtrl* burnSpin = nullptr;
  TypedSpinCtrl* thinSpin = nullptr;
  TypedSpinCtrl* nsampSpin = nullptr;
  TypedSpinCtrl* gridSpin = nullptr;

 private:
  static constexpr int kSlots = kMaxInputs;

  wxWindow* CreateFilesPage();
  wxWindow* CreateOptionsPage();
  // The options page's parts, top to bottom, and its joint-effects list's rows.
  void AddCountControls(wxWindow* page, wxSizer* sizer);
  void AddSwitchesAndJointList(wxWindow* page, wxSizer* sizer);
  void AddRadioBoxes(wxWindow* page, wxSizer* sizer, const OptionsForm& shown);
  void AddChoices(wxWindow* page, wxSizer* sizer, const OptionsForm& shown);
  void FillJointList();
  wxWindow* CreateSimulationsPage();
  // The rule of the list after row clicked changed: "All inputs" and the
  // input rows exclude each other; the working selection follows the list.
  void JointRowChanged(int clicked);

  int ninputs = 1;
  wxString inputnames[kSlots];
  int njoint = 0;
  int joint[kSlots] = {};
  bool updating_ = true;  // set while the code itself changes controls
  TypedSpins typed_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

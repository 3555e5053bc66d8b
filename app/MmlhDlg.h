// The modal dialog of Inputs > Generate...: kind of design, number of inputs
// and points, and the file to write.
#pragma once

#include "design/Mmlh.h"
#include "options/TypedSpins.h"

#include <wx/dialog.h>

class wxChoice;
class wxSpinCtrl;
class wxTextCtrl;

namespace yol {

class FileChooser;

class MmlhDlg : public wxDialog {
 public:
  // Browse... asks chooser for the file.
  MmlhDlg(wxWindow* parent, FileChooser& chooser);
  ~MmlhDlg() override;

  // The values confirmed by OK.
  int GetNinputs() const { return ninputs; }
  int GetNpoints() const { return npoints; }
  const wxString& GetFile() const { return fileName; }
  DesignType GetType() const;

  wxSpinCtrl* GetInputsSpin() const { return inputsSpin; }
  wxSpinCtrl* GetPointsSpin() const { return pointsSpin; }
  wxChoice* GetTypeChoice() const { return typeChoice; }
  wxTextCtrl* GetFileText() const { return fileText; }

 private:
  void OnOKButton(wxCommandEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  FileChooser& chooser;
  int ninputs;
  int npoints = 100;
  wxString fileName;
  wxSpinCtrl* inputsSpin = nullptr;
  wxSpinCtrl* pointsSpin = nullptr;
  wxChoice* typeChoice = nullptr;
  wxTextCtrl* fileText = nullptr;
  TypedSpins typed;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

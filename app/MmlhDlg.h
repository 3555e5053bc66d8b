// The modal dialog of Inputs > Generate...: kind of design, number of inputs
// and points, and the file to write.
#pragma once

#include "design/Mmlh.h"
#include "options/TypedSpins.h"

#include <wx/dialog.h>

class wxChoice;
class wxTextCtrl;

namespace yol {

class FileChooser;

// Why a design of npoints points in ninputs inputs of this type cannot be
// generated; empty when it can.
wxString DesignRequestProblem(DesignType type, int ninputs, int npoints);
// The file name the dialog offers: base (the project's code inputs file, or
// "inputs.txt" without one) when no such file exists, else the first of
// base with 2, 3, ... before its extension that does not exist yet.
wxString UnusedDesignFileName(const wxString& base);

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
  // The user agreed at OK to replace the existing file GetFile names.
  bool ReplaceAgreed() const { return replaceAgreed; }

  TypedSpinCtrl* GetInputsSpin() const { return inputsSpin; }
  TypedSpinCtrl* GetPointsSpin() const { return pointsSpin; }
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
  bool replaceAgreed = false;
  TypedSpinCtrl* inputsSpin = nullptr;
  TypedSpinCtrl* pointsSpin = nullptr;
  wxChoice* typeChoice = nullptr;
  wxTextCtrl* fileText = nullptr;
  TypedSpins typed;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

// "Input parameter names": renames the code inputs and changes their order.
// Each row holds one name with a raise and a lower button; only the texts
// move. The dialog edits its own fields only; the caller reads them on OK.
#pragma once

#include <wx/dialog.h>

#include <memory>

class wxTextCtrl;

namespace yol {

class InputNamesDlg : public wxDialog {
 public:
  // n >= 1 rows holding names[0..n-1].
  InputNamesDlg(wxWindow* parent, int n, const wxString* names);
  ~InputNamesDlg() override;

  int GetN() const { return n; }
  wxString GetName(int i) const;
  wxTextCtrl* NameField(int i) const;
  // Exchange the text of row i with the row above (below); false, and
  // nothing moved, at the first (last) row.
  bool MoveUp(int i);
  bool MoveDown(int i);

  void OnButton(wxCommandEvent& event);

 private:
  void AddGrid(wxSizer* row, int from, int to, const wxString* names);

  int n;
  std::unique_ptr<wxTextCtrl*[]> texts;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

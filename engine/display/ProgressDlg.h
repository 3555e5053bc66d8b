// A small modeless window of labelled values that a long computation shows
// while it runs. It has no close box: only its owner ends it. A cancellable
// window has a Cancel button below the rows, which only marks the request:
// the owner polls CancelPressed and ends its work.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

#include <memory>

namespace yol {

class ProgressDlg : public wxDialog {
 public:
  // parent is not used: the window is top-level on its own.
  ProgressDlg(wxWindow* parent, const wxString& caption, int count, const wxString* labels,
              bool cancellable = false);
  ~ProgressDlg() override;

  // Shows value ("%g") in row index: 1, or 0 after a box for an index outside the rows.
  int SetValue(int index, double value);
  // Shows an already formatted value text in row index: 1, or 0 (silently)
  // for an index outside the rows.
  int SetText(int index, const wxString& text);

  int Count() const { return count; }
  bool CancelPressed() const { return cancelPressed; }
  wxString ValueText(int index) const;
  wxString Label(int index) const;

 private:
  int count = 0;
  std::unique_ptr<wxStaticText*[]> labels;
  std::unique_ptr<wxStaticText*[]> valuetexts;
  std::unique_ptr<double[]> values;
  bool cancelPressed = false;
};

}  // namespace yol

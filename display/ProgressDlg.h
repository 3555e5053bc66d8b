// A small modeless window of labelled values that a long computation shows
// while it runs. It has no close box: only its owner ends it. A cancellable
// window has a Cancel button below the rows, which only marks the request:
// the owner polls CancelPressed and ends its work. A close request (the
// window manager may offer a close button anyway) never hides the window; in
// a cancellable window it means Cancel. A computation inside another one can
// show its rows below the outer one's (AddRows), so that one window shows both.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

class wxFlexGridSizer;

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

  // Appends rows (each value text "   0.0   ") and returns the index of the
  // first; RemoveRowsFrom takes away every row from index first on (only
  // rows added by AddRows).
  int AddRows(const std::vector<wxString>& rowLabels);
  void RemoveRowsFrom(int first);

  int Count() const { return count + static_cast<int>(extra.size()); }
  bool CancelPressed() const { return cancelPressed; }
  wxString ValueText(int index) const;
  wxString Label(int index) const;

 private:
  int count = 0;
  std::unique_ptr<wxStaticText*[]> labels;
  std::unique_ptr<wxStaticText*[]> valuetexts;
  std::unique_ptr<double[]> values;
  bool cancelPressed = false;
  wxFlexGridSizer* grid = nullptr;
  struct Row {
    wxStaticText* label;
    wxStaticText* value;
  };
  std::vector<Row> extra;  // rows added after construction

  void AddRow(wxStaticText* label, wxStaticText* value);
  void PressCancel();
  // Grows the window to what its rows now need.
  void FitRows();
  // Whether a client area of this size holds every row and the button.
  bool HoldsItsRows(const wxSize& client) const;
  wxStaticText* ValueTextAt(int index) const;
  wxStaticText* LabelAt(int index) const;
};

}  // namespace yol

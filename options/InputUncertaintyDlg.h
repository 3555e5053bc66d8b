// The input-uncertainty dialogs that the "Project" dialog's OK step shows:
// a mean and a variance per input (InputMVDlg) or a lower and an upper bound
// per input (InputURangesDlg). Each shows the stored values, can fill them
// from the ranges of the code inputs file, and hands the parsed entries back
// through its getters; neither writes the settings record.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <vector>

class wxTextCtrl;

namespace yol {

class MyNotebook;

// What the two dialogs share; kind 0 normal (mean, variance), 1 uniform.
class InputUncertaintyDlg : public wxDialog {
 public:
  ~InputUncertaintyDlg() override;

  int GetN() const { return n; }
  // The text field of row i of the first or second value column.
  wxTextCtrl* FirstField(int i) const;
  wxTextCtrl* SecondField(int i) const;

  void OnDefaultsButton(wxCommandEvent& event);
  // Fills every entry from the ranges of the code inputs file as the
  // defaults button does, without any message; false, changing nothing, when
  // the file is not named or cannot be read.
  bool FillDefaultsQuietly();
  // What OK asks before the dialog ends: false (after its own message) keeps
  // the dialog open with what was typed.
  void SetConfirmCheck(std::function<bool()> check) { confirmCheck = std::move(check); }
  bool Validate() override;

 protected:
  InputUncertaintyDlg(wxWindow* parent, int n, MyNotebook* notebook, int kind);
  // Parses row i of a column, keeps the value and sets ok (see the getters).
  double First(int i, bool& ok);
  double Second(int i, bool& ok);

 private:
  void ShowValues(const std::vector<double>& first, const std::vector<double>& second);
  void AddGrid(wxSizer* row, int from, int to, const wxString headers[3],
               const std::vector<wxString>& names);

  std::function<bool()> confirmCheck;
  int kind;
  int n;
  wxString inputFile;  // the "Code Inputs File" field when the dialog was made
  std::unique_ptr<double[]> firstValues;
  std::unique_ptr<double[]> secondValues;
  std::unique_ptr<wxTextCtrl*[]> firstFields;
  std::unique_ptr<wxTextCtrl*[]> secondFields;

  wxDECLARE_EVENT_TABLE();
};

// "Input parameter means, variances": a mean (a number) and a variance (a
// number >= 0) per input.
class InputMVDlg : public InputUncertaintyDlg {
 public:
  InputMVDlg(wxWindow* parent, int count, MyNotebook* notebook);
  ~InputMVDlg() override;
  double GetM(int i, bool& ok) { return First(i, ok); }
  double GetV(int i, bool& ok) { return Second(i, ok); }
};

// "Input parameter ranges for uniform distributions": a lower and an upper
// bound (numbers) per input.
class InputURangesDlg : public InputUncertaintyDlg {
 public:
  InputURangesDlg(wxWindow* parent, int count, MyNotebook* notebook);
  ~InputURangesDlg() override;
  double GetUMin(int i, bool& ok) { return First(i, ok); }
  double GetUMax(int i, bool& ok) { return Second(i, ok); }
};

}  // namespace yol

// The modal dialog that asks for a minimum and a maximum per input: one row
// for a given input (Rescale column...), or one row per input (Generate...).
#pragma once

#include "data/DesignEdit.h"

#include <wx/dialog.h>

#include <functional>
#include <vector>

class wxTextCtrl;

namespace yol {

class RangesDlg : public wxDialog {
 public:
  // n rows; with n = 1 and index >= 0 the single row is labelled index + 1.
  // An empty title gives "Input parameter ranges".
  RangesDlg(wxWindow* parent, int n, const wxString& title, int index);
  ~RangesDlg() override;

  // The number in row i's field; ok only when the text is non-empty and
  // wholly a number.
  double GetMin(int i, bool& ok);
  double GetMax(int i, bool& ok);

  // Every row's two texts, in row order.
  std::vector<RangeTexts> GetTexts() const;

  // What OK asks before the dialog ends: false (after its own message) keeps
  // the dialog open with what was typed.
  void SetConfirmCheck(std::function<bool()> check) { confirmCheck = std::move(check); }
  bool Validate() override;

  int GetCount() const { return count; }
  wxTextCtrl* GetMinText(int i) const { return minTexts[i]; }
  wxTextCtrl* GetMaxText(int i) const { return maxTexts[i]; }

 private:
  // Ends the dialog with wxID_CANCEL (the close box and Escape).
  void Cancel();

  std::function<bool()> confirmCheck;
  int count;
  std::vector<wxTextCtrl*> minTexts;  // children of the dialog
  std::vector<wxTextCtrl*> maxTexts;
  std::vector<double> mins;
  std::vector<double> maxs;
};

}  // namespace yol

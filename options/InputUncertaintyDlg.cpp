/*
 * Provides the base of two dialogs that take two numbers per code input: a mean and a variance, or
 * a lower and an upper bound, chosen by kind. The constructor copies the stored NorvoOptions
 * arrays into its own value arrays, labels each row with the notebook's working input names and
 * keeps the code inputs file path as it stood then. The defaults button and FillDefaultsQuietly
 * compute values from that file and show them through ShowValues. First and Second parse the field
 * texts back into the value arrays for the subclass getters, and Validate adds the caller's
 * confirm check to OK.
 */
#include "options/InputUncertaintyDlg.h"

#include "options/DialogLayout.h"
#include "options/MyNotebook.h"
#include "options/OptionsLogic.h"
#include "project/NorvoOptions.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

namespace yol {
namespace {

// First-column fields take 1000 plus the row and second-column fields 2000 plus the row;
// kIdDefaults is outside both ranges.
enum {
  kIdDefaults = 5999,
  kIdFirstField = 1000,   // + row
  kIdSecondField = 2000,  // + row
};
constexpr int kRowsPerGrid = 15;

// The title, the three column headers and the NorvoOptions arrays whose values start the two
// columns.
struct KindInfo {
  const char* title;
  const char* headers[3];
  double* first;   // the stored values the first column shows
  double* second;  // and the second
};

// Any kind other than kAllNormal is given the uniform table.
KindInfo Info(int kind) {
  using O = NorvoOptions;
  if (kind == NorvoOptions::kAllNormal)
    return {
        "Input parameter means, variances", {"Input", "Mean", "Variance"}, O::mean, O::variance};
  return {"Input parameter ranges for uniform distributions",
          {"Input", "Min", "Max"},
          O::Umin,
          O::Umax};
}

}  // namespace

wxBEGIN_EVENT_TABLE(InputUncertaintyDlg, wxDialog)
  EVT_BUTTON(kIdDefaults, InputUncertaintyDlg::OnDefaultsButton)
wxEND_EVENT_TABLE()

InputUncertaintyDlg::InputUncertaintyDlg(wxWindow* parent, int count, MyNotebook* notebook, int k)
    : wxDialog(parent, wxID_ANY, Info(k).title, wxDefaultPosition, wxSize(200, 200),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      kind(k), n(count < 0            ? 0
                 : count > kMaxInputs ? kMaxInputs
                                      : count),
      inputFile(notebook->fileText[kCodeInputsFile]->GetValue()), firstValues(new double[n]),
      secondValues(new double[n]), firstFields(new wxTextCtrl*[n]),
      secondFields(new wxTextCtrl*[n]) {
  // Unlike the names dialog, n may be 0 here; that makes no rows and leaves only the two buttons.
  const KindInfo info = Info(kind);
  // AddGrid takes wxString headers, so the three C strings are converted once here.
  const wxString headers[3] = {info.headers[0], info.headers[1], info.headers[2]};
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxButton(this, kIdDefaults, "Defaults from input ranges"), 0,
           wxALIGN_CENTER_HORIZONTAL | wxALL, 10);

  auto* grids = new wxBoxSizer(wxHORIZONTAL);
  for (int i = 0; i < n; ++i) {
    // The dialog edits these copies, not the stored arrays, and each stored array must hold at
    // least n values.
    firstValues[i] = info.first[i];
    secondValues[i] = info.second[i];
  }
  // Row labels are the working names of the same "Project" dialog.
  std::vector<wxString> names(n);
  // The working names include renames not yet stored, so the labels match what the notebook
  // currently shows.
  for (int i = 0; i < n; ++i) names[i] = notebook->GetInputname(i);
  // Rows are split into grids of fifteen, as in the names dialog.
  for (int from = 0; from < n; from += kRowsPerGrid) {
    if (from > 0) grids->Add(20, 20);
    AddGrid(grids, from, std::min(n, from + kRowsPerGrid), headers, names);
  }
  top->Add(grids, 0, wxALIGN_CENTER_HORIZONTAL);

  top->Add(20, 20);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
  // No Cancel button: Escape does nothing and the close box cancels.
  SetEscapeId(wxID_NONE);
  SetSizerAndFit(top);
  FitToTitle(*this);

  // The keyboard starts in the first entry, not on the defaults button (the
  // first control), so that typing edits a value and Enter confirms.
  if (n > 0)
    firstFields[0]->SetFocus();
  else
    ok->SetFocus();
  // Space and Enter on the defaults button press it, as on any button; Enter
  // anywhere else confirms the dialog.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    wxWindow* defaults = FindWindow(kIdDefaults);
    // With the focus on the defaults button, Enter or Space sends a button event straight to its
    // handler, and returning without Skip uses up the key.
    if ((enter || key == WXK_SPACE) && defaults && FindFocus() == defaults) {
      wxCommandEvent press(wxEVT_BUTTON, kIdDefaults);
      press.SetEventObject(defaults);
      defaults->GetEventHandler()->ProcessEvent(press);
      return;
    }
    // Enter in any other control acts as a click on OK, so it goes through Validate and the
    // confirm check.
    if (enter) {
      EmulateButtonClickIfPresent(wxID_OK);
      return;
    }
    // Every other key goes on to its normal handling.
    event.Skip();
  });
}

// The base validators run first; with no confirm check set, OK is never held back here.
bool InputUncertaintyDlg::Validate() {
  return wxDialog::Validate() && (!confirmCheck || confirmCheck());
}

void InputUncertaintyDlg::AddGrid(wxSizer* row, int from, int to, const wxString headers[3],
                                  const std::vector<wxString>& names) {
  // Three columns: the row label and the two entries.
  auto* grid = new wxFlexGridSizer(3, 5, 5);
  for (int h = 0; h < 3; ++h)
    grid->Add(new wxStaticText(this, wxID_ANY, headers[h]), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  const int flags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT;
  for (int i = from; i < to; ++i) {
    grid->Add(new wxStaticText(this, wxID_ANY, names[i]), 0, flags, 5);
    firstFields[i] = new wxTextCtrl(this, kIdFirstField + i, EntryText(firstValues[i]));
    secondFields[i] = new wxTextCtrl(this, kIdSecondField + i, EntryText(secondValues[i]));
    grid->Add(firstFields[i], 0, flags, 5);
    grid->Add(secondFields[i], 0, flags, 5);
  }
  row->Add(grid, 0);
}

InputUncertaintyDlg::~InputUncertaintyDlg() = default;

wxTextCtrl* InputUncertaintyDlg::FirstField(int i) const {
  return i >= 0 && i < n ? firstFields[i] : nullptr;
}
wxTextCtrl* InputUncertaintyDlg::SecondField(int i) const {
  return i >= 0 && i < n ? secondFields[i] : nullptr;
}

// A row out of range gives 0.0 with ok false; otherwise the value is returned whether parsing
// succeeded or not, so callers must check ok.
double InputUncertaintyDlg::First(int i, bool& ok) {
  ok = false;
  if (i < 0 || i >= n) return 0.0;
  ok = ParseEntry(firstFields[i]->GetValue(), &firstValues[i]);
  return firstValues[i];
}

// The same as First, for the second column.
double InputUncertaintyDlg::Second(int i, bool& ok) {
  ok = false;
  if (i < 0 || i >= n) return 0.0;
  ok = ParseEntry(secondFields[i]->GetValue(), &secondValues[i]);
  // A variance is never negative; bounds are checked against each other by the caller.
  if (ok && kind == NorvoOptions::kAllNormal && secondValues[i] < 0) ok = false;
  return secondValues[i];
}

// Both vectors must hold at least n values; ChangeValue updates the fields without sending text
// events.
void InputUncertaintyDlg::ShowValues(const std::vector<double>& first,
                                     const std::vector<double>& second) {
  for (int i = 0; i < n; ++i) {
    firstValues[i] = first[i];
    secondValues[i] = second[i];
    firstFields[i]->ChangeValue(EntryText(first[i]));
    secondFields[i]->ChangeValue(EntryText(second[i]));
  }
}

// When UncertaintyDefaults returns false, the fields and values stay as they were.
void InputUncertaintyDlg::OnDefaultsButton(wxCommandEvent&) {
  std::vector<double> first, second;
  if (!UncertaintyDefaults(inputFile, n, kind, &first, &second)) return;
  ShowValues(first, second);
  // The click left the focus on the button: back to the entries.
  if (n > 0) firstFields[0]->SetFocus();
}

// Uses the same steps as the defaults button but through the quiet defaults function, and gives
// back whether anything was filled.
bool InputUncertaintyDlg::FillDefaultsQuietly() {
  std::vector<double> first, second;
  if (!QuietUncertaintyDefaults(inputFile, n, kind, &first, &second)) return false;
  ShowValues(first, second);
  return true;
}

// Each subclass fixes kind and adds named getters over First and Second.
InputMVDlg::InputMVDlg(wxWindow* parent, int count, MyNotebook* notebook)
    : InputUncertaintyDlg(parent, count, notebook, NorvoOptions::kAllNormal) {}
InputMVDlg::~InputMVDlg() = default;

InputURangesDlg::InputURangesDlg(wxWindow* parent, int count, MyNotebook* notebook)
    : InputUncertaintyDlg(parent, count, notebook, NorvoOptions::kAllUniform) {}
InputURangesDlg::~InputURangesDlg() = default;

}  // namespace yol

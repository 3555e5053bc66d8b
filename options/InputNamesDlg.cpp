/*
 * Builds a dialog of one to thirty rows, each with the input's number, an editable name field and
 * raise and lower bitmap buttons, laid out in side-by-side grids of fifteen rows. AddGrid fills
 * the texts array while the constructor runs, and every later method reads its fields from it. The
 * raise and lower buttons reach OnButton, which turns the button id into a row and calls MoveUp or
 * MoveDown; these swap the texts of two neighbouring fields. OK and Cancel pass on to wxDialog's
 * standard handling.
 */
#include "options/InputNamesDlg.h"

#include "options/DialogLayout.h"

#include "resources/down.xpm"
#include "resources/up.xpm"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace yol {
namespace {

// Each kind of control takes its base plus the row, so with at most 30 rows the raise ids run
// 1050..1079 and the lower ids 1100..1129; kIdLast ends the event range that covers both button
// kinds and leaves out the name fields.
enum {
  kIdName = 1000,   // + row
  kIdRaise = 1050,  // + row
  kIdLower = 1100,  // + row
  kIdLast = 1129,
};
// For example, 30 rows make two grids, rows 0..14 and 15..29.
constexpr int kRowsPerGrid = 15;

}  // namespace

wxBEGIN_EVENT_TABLE(InputNamesDlg, wxDialog)
  EVT_COMMAND_RANGE(kIdRaise, kIdLast, wxEVT_BUTTON, InputNamesDlg::OnButton)
  EVT_BUTTON(wxID_OK, InputNamesDlg::OnButton)
  EVT_BUTTON(wxID_CANCEL, InputNamesDlg::OnButton)
wxEND_EVENT_TABLE()

InputNamesDlg::InputNamesDlg(wxWindow* parent, int count, const wxString* names)
    : wxDialog(parent, wxID_ANY, "Input parameter names", wxDefaultPosition, wxSize(200, 200),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      n(std::clamp(count, 1, 30)), texts(new wxTextCtrl*[n]) {
  // n was clamped to 1..30, so texts holds n pointers and every id stays at or below kIdLast.
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grids = new wxBoxSizer(wxHORIZONTAL);
  // With n = 20 this makes a grid for rows 0..14, a 20x20 spacer, then a grid for rows 15..19.
  for (int from = 0; from < n; from += kRowsPerGrid) {
    if (from > 0) grids->Add(20, 20);
    AddGrid(grids, from, std::min(n, from + kRowsPerGrid), names);
  }
  top->Add(grids, 0, wxALL, 5);
  top->Add(20, 20);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
  // No Cancel button: the close box cancels, Escape does nothing.
  SetEscapeId(wxID_NONE);
  SetSizerAndFit(top);
  FitToTitle(*this);
  Centre();
}

void InputNamesDlg::AddGrid(wxSizer* row, int from, int to, const wxString* names) {
  // Four columns (number, name, raise, lower), with a vertical gap of 5 and a horizontal gap of
  // 10.
  auto* grid = new wxFlexGridSizer(4, 5, 10);
  const int flags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT;
  for (const char* header : {"Input number", "Name", "raise", "lower"})
    grid->Add(new wxStaticText(this, wxID_ANY, header), 0, flags, 2);
  // The two bitmaps are loaded once per grid and given to every button in that grid.
  const wxBitmap up(up_xpm);
  const wxBitmap down(down_xpm);
  for (int i = from; i < to; ++i) {
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::Format("%d", i + 1)), 0, flags, 2);
    // With no names the fields start empty; otherwise names must hold at least n entries, and a
    // count below 1 still reads names[0].
    texts[i] = new wxTextCtrl(this, kIdName + i, names ? names[i] : wxString());
    grid->Add(texts[i], 0, flags, 2);
    grid->Add(new wxBitmapButton(this, kIdRaise + i, up), 0, flags, 2);
    grid->Add(new wxBitmapButton(this, kIdLower + i, down), 0, flags, 2);
  }
  row->Add(grid, 0);
}

InputNamesDlg::~InputNamesDlg() = default;

wxString InputNamesDlg::GetName(int i) const {
  // A row outside 0..n-1 gives an empty string rather than touching texts.
  return i >= 0 && i < n ? texts[i]->GetValue() : wxString();
}

wxTextCtrl* InputNamesDlg::NameField(int i) const { return i >= 0 && i < n ? texts[i] : nullptr; }

// ChangeValue swaps the texts without sending text-change events; row 0 has nothing above it.
bool InputNamesDlg::MoveUp(int i) {
  if (i <= 0 || i >= n) return false;
  const wxString above = texts[i - 1]->GetValue();
  texts[i - 1]->ChangeValue(texts[i]->GetValue());
  texts[i]->ChangeValue(above);
  return true;
}

bool InputNamesDlg::MoveDown(int i) {
  if (i < 0 || i >= n - 1) return false;
  const wxString below = texts[i + 1]->GetValue();
  texts[i + 1]->ChangeValue(texts[i]->GetValue());
  texts[i]->ChangeValue(below);
  return true;
}

void InputNamesDlg::OnButton(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id == wxID_OK || id == wxID_CANCEL) {
    event.Skip();  // the dialog's standard handling ends it with this result
    return;
  }
  // Lower ids begin at kIdLower, so id 1103 gives MoveDown(3) and 1052 gives MoveUp(2); a raise on
  // the first row or a lower on the last row returns false and changes nothing.
  if (id >= kIdLower)
    MoveDown(id - kIdLower);
  else
    MoveUp(id - kIdRaise);
}

}  // namespace yol

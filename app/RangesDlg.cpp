/*
 * Builds the ranges dialog: up to fifteen rows per column, each row a label, a minimum field and a
 * maximum field, with OK below. Escape and the close box end it with wxID_CANCEL. OK runs
 * Validate, which adds the caller's confirm check to the toolkit's own. GetMin and GetMax parse a
 * row's field only when asked, and keep the last number read in mins or maxs.
 */
#include "app/RangesDlg.h"

#include "options/DialogLayout.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace yol {
namespace {

// Row i's fields get the ids kMinId + i and kMaxId + i.
constexpr int kMinId = 1000;
constexpr int kMaxId = 2000;
constexpr int kRowsPerGrid = 15;

// A three-column grid with 5 pixel gaps, whose first row holds the column labels.
wxFlexGridSizer* NewRangeGrid(wxWindow* parent) {
  auto* grid = new wxFlexGridSizer(3, 5, 5);
  grid->Add(new wxStaticText(parent, wxID_ANY, "Input No."));
  grid->Add(new wxStaticText(parent, wxID_ANY, "Minimum"));
  grid->Add(new wxStaticText(parent, wxID_ANY, "Maximum"));
  return grid;
}

// ok is false for a null field or for text that does not parse, and the result is then 0 rather
// than whatever was parsed.
double ReadField(wxTextCtrl* field, bool& ok) {
  double value = 0;
  ok = field && ParseEditedValue(field->GetValue(), &value);
  return ok ? value : 0;
}

}  // namespace

RangesDlg::RangesDlg(wxWindow* parent, int n, const wxString& title, int index)
    : wxDialog(parent, wxID_ANY, title.empty() ? wxString("Input parameter ranges") : title,
               wxDefaultPosition, wxSize(200, 200),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      count(std::max(n, 0)), minTexts(count, nullptr), maxTexts(count, nullptr), mins(count, 0.0),
      maxs(count, 0.0) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grids = new wxBoxSizer(wxHORIZONTAL);
  // Only a one-row dialog given a non-negative index takes its label from it: n = 1 and index = 4
  // show "5". Otherwise rows are labelled 1 to count.
  const bool single = count == 1 && index >= 0;
  wxFlexGridSizer* grid = nullptr;
  for (int i = 0; i < count; ++i) {
    // Every fifteenth row starts a new grid to the right, after a 20 x 20 spacer: 32 rows give
    // grids of 15, 15 and 2.
    if (i % kRowsPerGrid == 0) {
      if (grid) grids->Add(20, 20);
      grid = NewRangeGrid(this);
      grids->Add(grid);
    }
    const int label = single ? index + 1 : i + 1;
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::Format("%d", label)));
    minTexts[i] = new wxTextCtrl(this, kMinId + i);
    maxTexts[i] = new wxTextCtrl(this, kMaxId + i);
    grid->Add(minTexts[i]);
    grid->Add(maxTexts[i]);
  }
  top->Add(grids, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(20, 20);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizerAndFit(top);
  FitToTitle(*this);

  // There is no Cancel button: the close box and Escape cancel. Left to the
  // toolkit, Escape would press the only button, OK, and the command would
  // go on with whatever the fields hold.
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
      Cancel();
    else
      event.Skip();
  });
}

void RangesDlg::Cancel() {
  SetReturnCode(wxID_CANCEL);
  if (IsModal())
    EndModal(wxID_CANCEL);
  else
    Hide();
}

RangesDlg::~RangesDlg() = default;

// An unset confirm check counts as passed.
bool RangesDlg::Validate() { return wxDialog::Validate() && (!confirmCheck || confirmCheck()); }

double RangesDlg::GetMin(int i, bool& ok) {
  // An out-of-range row gives ok false and 0, and leaves mins untouched.
  if (i < 0 || i >= count) {
    ok = false;
    return 0;
  }
  mins[i] = ReadField(minTexts[i], ok);
  return mins[i];
}

double RangesDlg::GetMax(int i, bool& ok) {
  if (i < 0 || i >= count) {
    ok = false;
    return 0;
  }
  maxs[i] = ReadField(maxTexts[i], ok);
  return maxs[i];
}

std::vector<RangeTexts> RangesDlg::GetTexts() const {
  std::vector<RangeTexts> rows(count);
  for (int i = 0; i < count; ++i) rows[i] = {minTexts[i]->GetValue(), maxTexts[i]->GetValue()};
  return rows;
}

}  // namespace yol

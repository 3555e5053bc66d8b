#include "engine/display/ProgressDlg.h"

#include "seam/Display.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <new>

namespace yol {

ProgressDlg::ProgressDlg(wxWindow*, const wxString& caption, int n, const wxString* rowLabels,
                         bool cancellable)
    : wxDialog(nullptr, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION) {
  // Escape must not dismiss the window either.
  SetEscapeId(wxID_NONE);
  if (n < 0 || rowLabels == nullptr) n = 0;
  labels.reset(new (std::nothrow) wxStaticText*[n]);
  if (!labels) yol::Show().MessageBox("Error: unable to allocate memory for progress text");
  valuetexts.reset(new (std::nothrow) wxStaticText*[n]);
  if (!valuetexts) yol::Show().MessageBox("Error: unable to allocate memory for progress text");
  values.reset(new (std::nothrow) double[n]);
  if (!values) yol::Show().MessageBox("Error: unable to allocate memory for progress text");
  // Without its arrays the window shows no rows rather than writing through null.
  count = labels && valuetexts && values ? n : 0;

  auto* grid = new wxFlexGridSizer(count, 4, 10, 10);
  for (int i = 0; i < count; ++i) {
    values[i] = 0.0;
    labels[i] = new wxStaticText(this, wxID_ANY, rowLabels[i]);
    valuetexts[i] = new wxStaticText(this, wxID_ANY, "   0.0   ");
    grid->Add(10, 10);
    grid->Add(labels[i], 0, wxEXPAND | wxALL, 2);
    grid->Add(valuetexts[i], 0, wxEXPAND | wxALL, 2);
    grid->Add(10, 10);
  }
  if (!cancellable) {
    SetSizerAndFit(grid);
    Layout();
    return;
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND);
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    cancelPressed = true;
    if (auto* button = wxDynamicCast(FindWindow(wxID_CANCEL), wxButton)) button->Disable();
  });
  column->Add(cancel, 0, wxALIGN_CENTRE | wxALL, 10);
  SetSizerAndFit(column);
  Layout();
}

// The row controls are children of the window and go with it.
ProgressDlg::~ProgressDlg() = default;

int ProgressDlg::SetValue(int index, double value) {
  if (index < 0 || index >= count) {
    yol::Show().MessageBox("Error: requested illegal entry in Progress dialog");
    return 0;
  }
  values[index] = value;
  return SetText(index, wxString::Format("%g", value));
}

int ProgressDlg::SetText(int index, const wxString& text) {
  if (index < 0 || index >= count) return 0;
  valuetexts[index]->SetLabel(text);
  // A value text wider than the first "   0.0   " would be cut off at the
  // window's edge: the window grows to what its grid now needs.
  const wxSize need = GetSizer()->GetMinSize();
  const wxSize have = GetClientSize();
  if (need.x > have.x || need.y > have.y) Fit();
  Layout();
  return 1;
}

wxString ProgressDlg::ValueText(int index) const {
  return index >= 0 && index < count ? valuetexts[index]->GetLabel() : wxString();
}

wxString ProgressDlg::Label(int index) const {
  return index >= 0 && index < count ? labels[index]->GetLabel() : wxString();
}

}  // namespace yol

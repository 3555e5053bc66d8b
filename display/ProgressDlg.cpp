#include "display/ProgressDlg.h"

#include "seam/Display.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>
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

  // Four columns, as many rows as are added.
  grid = new wxFlexGridSizer(4, 10, 10);
  for (int i = 0; i < count; ++i) {
    values[i] = 0.0;
    labels[i] = new wxStaticText(this, wxID_ANY, rowLabels[i]);
    valuetexts[i] = new wxStaticText(this, wxID_ANY, "   0.0   ");
    AddRow(labels[i], valuetexts[i]);
  }
  // When rows are added the window grows at once, but the window manager
  // may first report the size it had: laid out at that size, the rows and
  // the button would be squeezed below their height (the toolkit warns of a
  // negative height). The layout waits for a size that holds them.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    if (GetSizer() && !HoldsItsRows(GetClientSize())) return;
    event.Skip();
  });
  // The window stays until its owner ends it, whatever closes it.
  Bind(wxEVT_CLOSE_WINDOW, [this, cancellable](wxCloseEvent& event) {
    if (cancellable) PressCancel();
    if (event.CanVeto()) event.Veto();
  });
  if (!cancellable) {
    SetSizerAndFit(grid);
    Layout();
    return;
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND);
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); });
  column->Add(cancel, 0, wxALIGN_CENTRE | wxALL, 10);
  SetSizerAndFit(column);
  Layout();
}

// The row controls are children of the window and go with it.
ProgressDlg::~ProgressDlg() = default;

void ProgressDlg::AddRow(wxStaticText* label, wxStaticText* value) {
  // Room from the start for any value "%g" shows, so that the window keeps
  // the size it opened with while its values change.
  value->SetMinSize(wxSize(value->GetTextExtent("-8.88888e-888").x, -1));
  grid->Add(10, 10);
  grid->Add(label, 0, wxEXPAND | wxALL, 2);
  grid->Add(value, 0, wxEXPAND | wxALL, 2);
  grid->Add(10, 10);
}

void ProgressDlg::PressCancel() {
  cancelPressed = true;
  if (auto* button = wxDynamicCast(FindWindow(wxID_CANCEL), wxButton)) button->Disable();
}

int ProgressDlg::AddRows(const std::vector<wxString>& rowLabels) {
  const int first = Count();
  for (const wxString& text : rowLabels) {
    Row row{new wxStaticText(this, wxID_ANY, text), new wxStaticText(this, wxID_ANY, "   0.0   ")};
    AddRow(row.label, row.value);
    extra.push_back(row);
  }
  FitRows();
  return first;
}

void ProgressDlg::RemoveRowsFrom(int first) {
  const size_t keep = first > count ? static_cast<size_t>(first - count) : 0;
  while (extra.size() > keep) {
    const Row row = extra.back();
    extra.pop_back();
    // The row's four cells are the last items of the grid.
    for (int cell = 0; cell < 4; ++cell) grid->Remove(static_cast<int>(grid->GetItemCount()) - 1);
    row.label->Destroy();
    row.value->Destroy();
  }
  Fit();
  Layout();
}

bool ProgressDlg::HoldsItsRows(const wxSize& client) const {
  const wxSize need = GetSizer()->GetMinSize();
  return client.x >= need.x && client.y >= need.y;
}

void ProgressDlg::FitRows() {
  if (!HoldsItsRows(GetClientSize())) {
    // It grows about its centre, where it was put (or the user moved it),
    // rather than to the right of where its left edge stood.
    const wxRect before = GetRect();
    Fit();
    if (IsShown()) {
      const wxSize size = GetSize();
      Move(before.x + (before.width - size.x) / 2, before.y + (before.height - size.y) / 2);
    }
  }
  Layout();
}

wxStaticText* ProgressDlg::ValueTextAt(int index) const {
  if (index >= 0 && index < count) return valuetexts[index];
  if (index >= count && index < Count()) return extra[index - count].value;
  return nullptr;
}

wxStaticText* ProgressDlg::LabelAt(int index) const {
  if (index >= 0 && index < count) return labels[index];
  if (index >= count && index < Count()) return extra[index - count].label;
  return nullptr;
}

int ProgressDlg::SetValue(int index, double value) {
  if (index < 0 || index >= count) {
    yol::Show().MessageBox("Error: requested illegal entry in Progress dialog");
    return 0;
  }
  values[index] = value;
  return SetText(index, wxString::Format("%g", value));
}

int ProgressDlg::SetText(int index, const wxString& text) {
  wxStaticText* value = ValueTextAt(index);
  if (!value) return 0;
  if (value->GetLabel() == text) return 1;
  value->SetLabel(text);
  // The room kept from the start grows only for a text wider than it.
  value->SetMinSize(wxSize(std::max(value->GetMinSize().x, value->GetBestSize().x), -1));
  // A value text wider than the first "   0.0   " would be cut off at the
  // window's edge: the window grows to what its grid now needs.
  FitRows();
  return 1;
}

wxString ProgressDlg::ValueText(int index) const {
  wxStaticText* value = ValueTextAt(index);
  return value ? value->GetLabel() : wxString();
}

wxString ProgressDlg::Label(int index) const {
  wxStaticText* label = LabelAt(index);
  return label ? label->GetLabel() : wxString();
}

}  // namespace yol

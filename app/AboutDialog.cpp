#include "app/AboutDialog.h"

#include "app/Placement.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace yol {

namespace {
const char* const kVersion = "1.0";
}

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About YOL-DAZ", wxDefaultPosition, wxSize(200, 200),
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER) {
  auto* grid = new wxGridSizer(2, 1, 10, 10);
  auto* text = new wxStaticText(this, wxID_ANY, wxString("YOL-DAZ\n\nVersion ") + kVersion,
                                wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  grid->Add(text, 0, wxALIGN_CENTER);
  // The dialog's standard OK handling ends the modal loop with wxID_OK.
  grid->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER);
  SetSizer(grid);
  // Over the middle of the main window rather than at the screen's corner.
  if (parent) KeepCentredOver(this, parent);
}

}  // namespace yol

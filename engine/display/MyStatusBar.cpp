#include "engine/display/MyStatusBar.h"

#include <algorithm>

namespace yol {

// Shares of the bar: "Ready" and menu help, the activity of a run, the
// project, design and code-output files, and the gauge.
const int MyStatusBar::widths[6] = {-2, -4, -2, -2, -2, -2};

wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
  EVT_SIZE(MyStatusBar::OnSize)
wxEND_EVENT_TABLE()

MyStatusBar::MyStatusBar(wxWindow* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE) {
  SetFieldsCount(6, widths);
  const wxRect r = GaugeRect();
  gauge = new wxGauge(this, wxID_ANY, 100, r.GetPosition(), r.GetSize(),
                      wxGA_HORIZONTAL | wxGA_SMOOTH);
  gauge->Hide();
}

MyStatusBar::~MyStatusBar() {
  delete gauge;
  gauge = nullptr;
}

wxRect MyStatusBar::GaugeRect() const {
  wxRect r;
  if (!GetFieldRect(kGaugeField, r)) r = wxRect();
  // Before the bar has its size the field may have no area; a gauge needs some.
  return wxRect(r.x + 2, r.y + 2, std::max(r.width - 4, 1), std::max(r.height - 4, 1));
}

void MyStatusBar::OnSize(wxSizeEvent& event) {
  // The bar is sized after it is made (and again when the main window is
  // maximised), so the gauge follows its field instead of keeping the
  // rectangle the field had at construction.
  if (gauge) gauge->SetSize(GaugeRect());
  event.Skip();
}

}  // namespace yol

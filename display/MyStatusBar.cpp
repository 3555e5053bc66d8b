#include "display/MyStatusBar.h"

#include <wx/control.h>
#include <wx/dcclient.h>

#include <algorithm>

namespace yol {

// Shares of the bar: "Ready" and menu help, the activity of a run, the
// project, design and code-output files, and the gauge.
const int MyStatusBar::widths[6] = {-2, -4, -2, -2, -2, -2};

wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
  EVT_SIZE(MyStatusBar::OnSize)
wxEND_EVENT_TABLE()

MyStatusBar::MyStatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE) {
  SetFieldsCount(6, widths);
  const wxRect r = GaugeRect();
  gauge =
      new wxGauge(this, wxID_ANY, 100, r.GetPosition(), r.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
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

namespace {
// The room the toolkit's bar keeps between a field's edge and its text.
constexpr int kTextMargin = 2;
}  // namespace

int MyStatusBar::TextRoom(int field, int w) const {
  int room = w - 2 * kTextMargin;
  // The size grip lies over the last field.
  if (ShowsSizeGrip() && field == GetFieldsCount() - 1) room -= GetSizeGripRect().width;
  return room;
}

wxString MyStatusBar::FitText(int field, const wxDC& dc, int room) const {
  return wxControl::Ellipsize(GetStatusText(field), dc,
                              ShowsEnd(field) ? wxELLIPSIZE_START : wxELLIPSIZE_END, room,
                              wxELLIPSIZE_FLAGS_EXPAND_TABS);
}

wxString MyStatusBar::ShownText(int field) {
  wxRect r;
  if (!GetFieldRect(field, r)) return wxString();
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  return FitText(field, dc, TextRoom(field, r.width));
}

void MyStatusBar::DrawFieldText(wxDC& dc, const wxRect& rect, int field, int textHeight) {
  const wxString full = GetStatusText(field);
  if (full.empty()) return;
  const wxString text = FitText(field, dc, TextRoom(field, rect.width));
  // A shortened text shows whole in the field's tooltip.
  SetEllipsizedFlag(field, text != full);
  // Placed as the toolkit's bar places it: after the margin, centred in height.
  int x = rect.x + kTextMargin;
  int y = static_cast<int>((rect.height - textHeight) / 2 + rect.y + 0.5);
#ifdef __WXGTK__
  ++x;
  ++y;
#endif
  dc.DrawText(text, x, y);
}

// A repaint of part of the bar (the gauge's at every step of a run, a
// field's new text) draws only the fields it reaches: the others' texts are
// not measured and shortened again.
void MyStatusBar::DrawField(wxDC& dc, int field, int textHeight) {
  wxRect r;
  if (GetFieldRect(field, r)) {
    // A narrow window leaves a field no area (its width below its borders'):
    // nothing to draw, and no negative rectangle for the toolkit.
    if (r.width <= 0 || r.height <= 0) return;
    if (GetUpdateRegion().Contains(r) == wxOutRegion) return;
  }
  wxStatusBar::DrawField(dc, field, textHeight);
}

// A new text is painted with the next events let through, not at once as
// the toolkit's bar paints it (a synchronous repaint, a round trip to the
// display at every change): a run changes field 1 at every effect pair and
// lets events through several times a second.
void MyStatusBar::DoUpdateStatusText(int field) {
  wxRect r;
  // A field without area (a narrow window) has nothing to repaint: a
  // negative rectangle passed on to the toolkit is a fault there.
  if (GetFieldRect(field, r) && r.width > 0 && r.height > 0) Refresh(true, &r);
}

void MyStatusBar::OnSize(wxSizeEvent& event) {
  // The bar is sized after it is made (and again when the main window is
  // maximised), so the gauge follows its field instead of keeping the
  // rectangle the field had at construction.
  if (gauge) gauge->SetSize(GaugeRect());
  event.Skip();
}

}  // namespace yol

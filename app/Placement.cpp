#include "app/Placement.h"

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>

namespace yol {
namespace {

wxPoint CentredPosition(wxTopLevelWindow* window, wxWindow* over) {
  const wxRect target = over->GetScreenRect();
  const wxSize size = window->GetSize();
  wxPoint p(target.x + (target.width - size.x) / 2, target.y + (target.height - size.y) / 2);
  const int display = wxDisplay::GetFromWindow(over);
  if (display != wxNOT_FOUND) {
    const wxRect area = wxDisplay(display).GetClientArea();
    p.x = std::max(area.x, std::min(p.x, area.GetRight() + 1 - size.x));
    p.y = std::max(area.y, std::min(p.y, area.GetBottom() + 1 - size.y));
  }
  return p;
}

// A few placements by the window manager are undone; later moves are the user's.
constexpr int kReplacements = 3;

}  // namespace

void CentreOver(wxTopLevelWindow* window, wxWindow* over) {
  if (window && over) window->Move(CentredPosition(window, over));
}

// The toolkit asks for a move only when the position it knows differs from
// the new one, and it may not yet know where the window manager put the
// window: a step aside first makes sure the request goes out.
void ForceCentreOver(wxTopLevelWindow* window, wxWindow* over) {
  if (!window || !over) return;
  const wxPoint p = CentredPosition(window, over);
  window->Move(p + wxPoint(1, 0));
  window->Move(p);
}

void KeepCentredOver(wxTopLevelWindow* window, wxWindow* over) {
  CentreOver(window, over);
  auto left = std::make_shared<int>(kReplacements);
  wxWeakRef<wxWindow> target(over);
  window->Bind(wxEVT_MOVE, [window, target, left](wxMoveEvent& event) {
    event.Skip();
    if (*left <= 0 || !target || !window->IsShown()) return;
    --*left;
    // After the toolkit has taken the move in.
    window->CallAfter([window, target] {
      if (target) ForceCentreOver(window, target);
    });
  });
}

}  // namespace yol

// Checks of a shown window's layout at the toolkit's default font: every
// control whole inside the window and at least as large as it asks to be,
// and the window wide enough for its title in a title bar.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

namespace yol::test {

// Shows a window and lets the toolkit lay it out.
inline void ShowAndSettle(wxTopLevelWindow& window) {
  window.Show();
  for (int i = 0; i < 1000 && !window.IsShownOnScreen(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  for (int i = 0; i < 5; ++i) {
    wxYield();
    wxMilliSleep(5);
  }
}

// The window's centre lies on its parent's centre (within a few pixels of
// rounding and of the frame a window manager may add).
inline void ExpectCentredOnParent(const wxWindow& w) {
  ASSERT_NE(w.GetParent(), nullptr);
  const wxRect parent = w.GetParent()->GetScreenRect();
  const wxRect own = w.GetScreenRect();
  const wxPoint a(parent.x + parent.width / 2, parent.y + parent.height / 2);
  const wxPoint b(own.x + own.width / 2, own.y + own.height / 2);
  EXPECT_LE(std::abs(a.x - b.x), 4) << "parent centre x " << a.x << ", window centre x " << b.x;
  EXPECT_LE(std::abs(a.y - b.y), 4) << "parent centre y " << a.y << ", window centre y " << b.y;
}

// w's rectangle in the client coordinates of top.
inline wxRect RectIn(const wxWindow& top, const wxWindow& w) {
  wxRect r = w.GetScreenRect();
  r.SetPosition(top.ScreenToClient(r.GetPosition()));
  return r;
}

inline std::string Describe(const wxWindow& w) {
  return std::string(wxString(w.GetClassInfo()->GetClassName()).utf8_str()) + " '" +
         std::string(w.GetLabel().utf8_str()) + "'";
}

// Every shown control below w lies whole in top's client area, and the
// controls that hold text are at least their best size.
inline void ExpectControlsWhole(const wxWindow& top, const wxWindow& w) {
  const wxRect client(wxPoint(0, 0), top.GetClientSize());
  for (const wxWindow* child : w.GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    const wxRect r = RectIn(top, *child);
    EXPECT_TRUE(client.Contains(r))
        << Describe(*child) << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height
        << " in " << client.width << "x" << client.height;
    if (dynamic_cast<const wxTextCtrl*>(child) || dynamic_cast<const wxButton*>(child) ||
        dynamic_cast<const wxSpinCtrl*>(child) || dynamic_cast<const wxChoice*>(child)) {
      const wxSize best = child->GetBestSize();
      EXPECT_GE(r.width, best.x) << Describe(*child);
      EXPECT_GE(r.height, best.y) << Describe(*child);
    }
    ExpectControlsWhole(top, *child);
  }
}

// The title in the bold system font with room for a close box beside it.
inline void ExpectTitleFits(const wxTopLevelWindow& window) {
  const wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int tw = 0, th = 0;
  window.GetTextExtent(window.GetTitle(), &tw, &th, nullptr, nullptr, &bold);
  EXPECT_GE(window.GetSize().x, tw + 4 * th) << window.GetTitle().utf8_str();
}

inline void ExpectLaidOut(wxTopLevelWindow& window) {
  ShowAndSettle(window);
  ExpectControlsWhole(window, window);
  ExpectTitleFits(window);
}

}  // namespace yol::test

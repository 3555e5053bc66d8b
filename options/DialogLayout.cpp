#include "options/DialogLayout.h"

#include <wx/font.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace yol {

int TitleBarWidth(const wxWindow& window) {
  const wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int tw = 0;
  int th = 0;
  window.GetTextExtent(window.GetLabel(), &tw, &th, nullptr, nullptr, &bold);
  // A close box is about two text heights wide; the bar keeps a margin of
  // about as much on each side of the title.
  return tw + 6 * std::max(th, 1);
}

void FitToTitle(wxTopLevelWindow& window) {
  const int need = TitleBarWidth(window);
  const wxSize size = window.GetSize();
  if (size.x >= need) return;
  window.SetMinSize(wxSize(need, size.y));
  window.SetSize(wxSize(need, size.y));
}

}  // namespace yol

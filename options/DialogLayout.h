// Dialog sizing shared by the program's dialogs: sizers give each control
// its natural size, and a dialog is kept wide enough to show its title whole
// in the window manager's title bar.
#pragma once

class wxTopLevelWindow;
class wxWindow;

namespace yol {

// The width a title bar needs for window's title: the title in the bold
// system font, the close box and the bar's margins.
int TitleBarWidth(const wxWindow& window);

// Widens window (already fitted to its sizer) to TitleBarWidth where the
// sizer made it narrower, and keeps that as its minimum width.
void FitToTitle(wxTopLevelWindow& window);

}  // namespace yol

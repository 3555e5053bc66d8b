// Windows that open over the middle of another (the main window), also under
// a window manager that places new windows by its own rule (typically at the
// top-left corner) and honours a program's position only once the window is
// on the screen.
#pragma once

class wxTopLevelWindow;
class wxWindow;

namespace yol {

// Moves window so that its centre is over's centre, kept on over's display.
void CentreOver(wxTopLevelWindow* window, wxWindow* over);
// For a window not yet shown, with its size set: fixes its client size and
// centres it, so that it is mapped there; then, once shown, centres it again
// if the toolkit or the window manager placed it elsewhere (a few times at
// most, and not after the window manager has placed and activated it, so
// that a window the user moves stays where the user put it).
void KeepCentredOver(wxTopLevelWindow* window, wxWindow* over);

}  // namespace yol

// A real window manager on the test's display, and what it did to the
// program's windows as the X server sees it: where a top-level window was
// placed and in which order the managed windows are stacked. The toolkit's
// own idea of a window's position is not consulted, so that a test sees what
// the user would.
#pragma once

#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace yol::test {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};

// Openbox settings (the text of its rc.xml): new windows focused, and
// placed by openbox's own rule only when they do not say where they go.
extern const char* const kUsualPlacement;
// The same, except that openbox places every new window itself, at the
// screen's top-left corner, whatever position the program asked for.
extern const char* const kCornerPlacement;

// Starts the window manager on $DISPLAY with the given settings (not the
// machine's or the user's) and waits until it manages the screen; stops it
// when destroyed. Ready() tells whether it came up, Why() says what went
// wrong otherwise.
class WindowManager {
 public:
  explicit WindowManager(const char* settings = kUsualPlacement);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }

 private:
  int pid_ = -1;
  std::string settingsFile_;
  bool ready_ = false;
  std::string why_;
};

// The X window of a shown top-level toolkit window (0 when it has none yet).
unsigned long XWindowOf(wxWindow* window);
// The client area of an X window in screen coordinates; false when it is gone.
bool ClientRect(unsigned long xwindow, ScreenRect* rect);
// True once the window manager has framed the window (it set its frame extents).
bool IsFramed(unsigned long xwindow);
// The managed windows, bottom to top, as the window manager stacks them.
std::vector<unsigned long> Stacking();
// The X window that has the display's keyboard focus (0 for none).
unsigned long FocusedXWindow();
// The window the X window is transient for (0 for none).
unsigned long TransientFor(unsigned long xwindow);
// Asks the client to close the window, as the window manager's close button does.
void RequestClose(unsigned long xwindow);
// Gives the display's keyboard focus to the shown top-level window, as a
// window manager does for the window the user clicks, and waits until the
// toolkit has taken it in; false when it did not within the timeout.
// Without a window manager, the toolkit's own request for the focus is
// refused by the X server once a window manager has run on the display and
// reset the focus at its end: the server ignores a request dated before the
// last change of focus, and the toolkit dates its requests by the last user
// input it saw, which may be older than that.
bool GiveKeyboardFocus(wxWindow* window);

// Processes the toolkit's events until done() holds or timeoutSeconds pass,
// also inside a handler that another wait runs;
// returns done()'s last answer. The timeout only bounds a failing test.
bool WaitFor(const std::function<bool()>& done, double timeoutSeconds = 20);

// Polls the window's client rectangle until the window manager has framed it
// and it has stayed the same over a few consecutive polls.
bool SettledRect(unsigned long xwindow, ScreenRect* rect);

}  // namespace yol::test

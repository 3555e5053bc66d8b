#include "tests/support/WindowManager.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace yol::test {
namespace {

// A connection of the test's own, apart from the toolkit's.
Display* X() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

// Errors of the test's own requests (a window that went meanwhile) are
// ignored, for the time of those requests only: the toolkit keeps its own
// handler the rest of the time.
class IgnoreXErrors {
 public:
  IgnoreXErrors() : previous_(XSetErrorHandler(&Ignore)) {}
  ~IgnoreXErrors() {
    if (X()) XSync(X(), False);
    XSetErrorHandler(previous_);
  }

 private:
  static int Ignore(Display*, XErrorEvent*) { return 0; }
  int (*previous_)(Display*, XErrorEvent*);
};

Atom Intern(const char* name) { return XInternAtom(X(), name, False); }

// The items of a property of 32-bit items (windows, cardinals).
std::vector<unsigned long> Items(Window w, const char* name, Atom type) {
  std::vector<unsigned long> items;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(X(), w, Intern(name), 0, 4096, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + n);
  }
  if (data) XFree(data);
  return items;
}

bool IsChildOfRoot(Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  bool found = false;
  if (XQueryTree(X(), DefaultRootWindow(X()), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = children[i] == w;
    if (children) XFree(children);
  }
  return found;
}

// A window manager manages the screen when the root names a live check
// window that names itself (the convention every current manager follows).
bool Managed() {
  IgnoreXErrors quiet;
  const Window root = DefaultRootWindow(X());
  const auto check = Items(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1 || !IsChildOfRoot(check[0])) return false;
  const auto self = Items(check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return self.size() == 1 && self[0] == check[0];
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* const kUsualPlacement = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
</openbox_config>
)";

const char* const kCornerPlacement = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <applications>
    <application class="*"><position force="yes"><x>0</x><y>0</y></position></application>
  </applications>
</openbox_config>
)";

WindowManager::WindowManager(const char* settings) {
  if (!X()) {
    why_ = "cannot open the display";
    return;
  }
  if (Managed()) {
    why_ = "another window manager runs on this display";
    return;
  }
  // The settings go to a file of this manager's own.
  char name[] = "/tmp/yol-openbox-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    why_ = "cannot write the window manager's settings";
    return;
  }
  settingsFile_ = name;
  const size_t length = std::strlen(settings);
  const bool written = write(fd, settings, length) == static_cast<ssize_t>(length);
  close(fd);
  if (!written) {
    why_ = "cannot write the window manager's settings";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies takes its window manager with it, so that no later
    // test on this display finds one running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Its output goes nowhere: a process that keeps the test's output open
    // would make the test runner wait for it.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("openbox", "openbox", "--sm-disable", "--config-file", settingsFile_.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    why_ = "cannot start a process";
    return;
  }
  // Ready once it has taken the screen; the wait is bounded only so that a
  // manager that never comes up fails the test instead of hanging it.
  const double start = Seconds();
  while (Seconds() - start < 30) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "the window manager ended at once (is openbox installed?)";
      return;
    }
    if (Managed()) {
      ready_ = true;
      return;
    }
    wxMilliSleep(20);
  }
  why_ = "the window manager did not take the screen within 30 s";
}

WindowManager::~WindowManager() {
  if (!settingsFile_.empty()) unlink(settingsFile_.c_str());
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Until the manager is gone from the screen for the toolkit too.
  WaitFor([] { return !Managed(); }, 10);
}

unsigned long XWindowOf(wxWindow* window) {
  using GetWindow = void* (*)(void*);
  using GetXid = unsigned long (*)(void*);
  static auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (!window || !getWindow || !getXid || !window->GetHandle()) return 0;
  void* gdkWindow = getWindow(window->GetHandle());
  return gdkWindow ? getXid(gdkWindow) : 0;
}

bool ClientRect(unsigned long xwindow, ScreenRect* rect) {
  if (!X() || !xwindow) return false;
  IgnoreXErrors quiet;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(X(), xwindow, &attributes)) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(X(), xwindow, DefaultRootWindow(X()), 0, 0, &x, &y, &child))
    return false;
  *rect = {x, y, attributes.width, attributes.height};
  return true;
}

bool IsFramed(unsigned long xwindow) {
  if (!X() || !xwindow) return false;
  IgnoreXErrors quiet;
  return Items(xwindow, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
}

std::vector<unsigned long> Stacking() {
  if (!X()) return {};
  IgnoreXErrors quiet;
  return Items(DefaultRootWindow(X()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

unsigned long FocusedXWindow() {
  if (!X()) return 0;
  IgnoreXErrors quiet;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(X(), &focus, &revert);
  return focus > PointerRoot ? focus : 0;
}

unsigned long TransientFor(unsigned long xwindow) {
  if (!X() || !xwindow) return 0;
  IgnoreXErrors quiet;
  Window owner = 0;
  return XGetTransientForHint(X(), xwindow, &owner) ? owner : 0;
}

void RequestClose(unsigned long xwindow) {
  if (!X() || !xwindow) return;
  IgnoreXErrors quiet;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = xwindow;
  event.xclient.message_type = Intern("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(X(), xwindow, False, NoEventMask, &event);
  XFlush(X());
}

bool GiveKeyboardFocus(wxWindow* window) {
  const unsigned long xwindow = XWindowOf(window);
  if (!X() || !xwindow) return false;
  {
    IgnoreXErrors quiet;
    XSetInputFocus(X(), xwindow, RevertToParent, CurrentTime);
  }
  auto* top = dynamic_cast<wxTopLevelWindow*>(window);
  return WaitFor([top] { return !top || top->IsActive(); });
}

bool WaitFor(const std::function<bool()>& done, double timeoutSeconds) {
  const double start = Seconds();
  while (!done()) {
    if (Seconds() - start > timeoutSeconds) return done();
    wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    if (loop && loop->IsYielding()) {
      // A wait inside a handler that an outer wait's yield runs (a box shown
      // from a key handler): the toolkit refuses a yield within a yield and
      // would process nothing, so the events are dispatched as a modal
      // dialog's own loop dispatches them.
      while (loop->Pending()) loop->Dispatch();
      wxTheApp->ProcessPendingEvents();
    } else {
      wxTheApp->Yield(true);
    }
    wxTheApp->ProcessIdle();
    wxMilliSleep(10);
  }
  return true;
}

bool SettledRect(unsigned long xwindow, ScreenRect* rect) {
  ScreenRect last;
  int same = 0;
  return WaitFor([&] {
    ScreenRect now;
    if (!IsFramed(xwindow) || !ClientRect(xwindow, &now)) {
      same = 0;
      return false;
    }
    if (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height)
      ++same;
    else
      same = 0;
    last = now;
    *rect = now;
    // Unchanged over five polls (50 ms or more) after the manager framed it.
    return same >= 5;
  });
}

}  // namespace yol::test

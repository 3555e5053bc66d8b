// Where the program's windows appear under a real window manager: the data
// windows, the About box and the help window over the middle of the main
// window, and a box shown during a run above the run's window. Positions
// and stacking are read from the X server, as the window manager left them.
#include "app/AboutDialog.h"
#include "app/GuiDisplay.h"
#include "app/InputDlg.h"
#include "app/NorvoFrame.h"
#include "app/OutputDlg.h"
#include "app/ResultsNotebook.h"
#include "display/ProgressDlg.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"
#include "tests/support/ToolkitWarnings.h"
#include "tests/support/WindowManager.h"
#include "tests/app/SmallProject.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace yol::test {
namespace {

using O = NorvoOptions;

// Answers every open dialog with the same file.
class FixedChooser : public FileChooser {
 public:
  wxString ChooseOpen(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return path;
  }
  wxString ChooseSave(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return path;
  }
  wxString path;
};

// Calls step every 20 ms, in whatever event loop runs (a modal one
// included), until it returns true.
class Poller : public wxTimer {
 public:
  explicit Poller(std::function<bool()> step) : step_(std::move(step)) { Start(20); }
  void Notify() override {
    if (step_ && step_()) {
      step_ = nullptr;
      Stop();
    }
  }
  bool Done() const { return !step_; }

 private:
  std::function<bool()> step_;
};

// A window's client rectangle that has stopped changing after the window
// manager framed it, polled without blocking (for use inside a modal loop).
class SettleWatch {
 public:
  // True once settled; rect() is then where the window stands.
  bool Poll(unsigned long xwindow) {
    ScreenRect now;
    if (!xwindow || !IsFramed(xwindow) || !ClientRect(xwindow, &now)) {
      same_ = 0;
      return false;
    }
    same_ = SameAs(now) ? same_ + 1 : 0;
    last_ = now;
    return same_ >= 5;
  }
  const ScreenRect& rect() const { return last_; }

 private:
  bool SameAs(const ScreenRect& r) const {
    return r.x == last_.x && r.y == last_.y && r.width == last_.width && r.height == last_.height;
  }
  ScreenRect last_;
  int same_ = 0;
};

// The window manager lives for the whole suite; each test has a main window
// of its own, shown and placed before the test begins.
class WindowPlacementTest : public CoreTest {
 protected:
  static void SetUpTestSuite() { StartManager(kUsualPlacement); }
  static void StartManager(const char* settings) {
    manager = new WindowManager(settings);
    if (!manager->Ready()) return;
    // The window manager settles its own state with the first window it
    // frames; the tests' windows come after that one.
    auto* first = new wxFrame(nullptr, wxID_ANY, "first");
    first->Show();
    ScreenRect r;
    SettledRect(XWindowOf(first), &r);
    first->Destroy();
    WaitFor([] { return false; }, 0.05);
  }
  static void TearDownTestSuite() {
    delete manager;
    manager = nullptr;
  }

  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(manager && manager->Ready()) << (manager ? manager->Why() : "");
    frame = new NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
    auto owned = std::make_unique<FixedChooser>();
    chooser = owned.get();
    frame->SetFileChooser(std::move(owned));
    frame->Show();
    ASSERT_TRUE(SettledRect(XWindowOf(frame), &main)) << "the main window was never placed";
  }
  void TearDown() override {
    if (frame) {
      O::isModified = false;
      frame->Destroy();
      WaitFor([] { return false; }, 0.05);
    }
    CoreTest::TearDown();
  }

  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  // A window stands over the middle of the main window when their centres
  // are close: the window manager's frame and title bar move a window by a
  // few tens of pixels at most, a window in a corner by hundreds.
  void ExpectOverTheMiddle(const ScreenRect& r, const char* what) const {
    constexpr int kSlack = 40;
    EXPECT_LE(std::abs(r.CentreX() - main.CentreX()), kSlack)
        << what << " at (" << r.x << ", " << r.y << ") size " << r.width << " x " << r.height
        << "; main window at (" << main.x << ", " << main.y << ") size " << main.width << " x "
        << main.height;
    EXPECT_LE(std::abs(r.CentreY() - main.CentreY()), kSlack)
        << what << " at (" << r.x << ", " << r.y << ") size " << r.width << " x " << r.height
        << "; main window at (" << main.x << ", " << main.y << ") size " << main.width << " x "
        << main.height;
  }

  void DataWindowsOpenOverTheMiddle();
  void AboutBoxOpensOverTheMiddle();
  void HelpWindowOpensOverTheMiddle();

  static WindowManager* manager;
  NorvoFrame* frame = nullptr;
  FixedChooser* chooser = nullptr;
  ScreenRect main;
};

WindowManager* WindowPlacementTest::manager = nullptr;

// A design or outputs file of n rows of three long numbers.
std::string Table(int rows, int columns) {
  std::string text;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j)
      text += std::to_string(0.123456789 * (i + 1) + 1.37 * j) + (j + 1 < columns ? " " : "\n");
  }
  return text;
}

// The cases below, under a window manager that places a window where the
// program asked (before it is shown) and under one that places every new
// window itself at the screen's corner, from where the program moves it.
void WindowPlacementTest::DataWindowsOpenOverTheMiddle() {
  struct Case {
    const char* what;
    int command;
    int rows, columns;
  };
  const Case cases[] = {
      {"Inputs window of 200 points", kCmdInputOpen, 200, 3},
      {"Inputs window of 3 points", kCmdInputOpen, 3, 3},
      {"Outputs window of 200 points", kCmdOutputOpen, 200, 1},
      {"Outputs window of 3 points", kCmdOutputOpen, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText("table.txt", Table(c.rows, c.columns));
    chooser->path = scratch + "/table.txt";
    Command(c.command);
    wxWindow* window = c.command == kCmdInputOpen ? static_cast<wxWindow*>(frame->inputDlg)
                                                  : static_cast<wxWindow*>(frame->outputDlg);
    ASSERT_NE(window, nullptr);
    ScreenRect r;
    ASSERT_TRUE(SettledRect(XWindowOf(window), &r)) << "the window was never placed";
    ExpectOverTheMiddle(r, c.what);
    window->Close(true);
    WaitFor([&] { return frame->inputDlg == nullptr && frame->outputDlg == nullptr; });
  }
}

void WindowPlacementTest::AboutBoxOpensOverTheMiddle() {
  SettleWatch watch;
  bool placed = false;
  int polls = 0;
  Poller poller([&] {
    AboutDialog* about = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<AboutDialog*>(w)) about = d;
    if (!about) return false;
    // The box is modal: it is looked at, then dismissed, from inside its loop.
    placed = watch.Poll(XWindowOf(about));
    if (!placed && ++polls < 1000) return false;
    about->EndModal(wxID_OK);
    return true;
  });
  Command(kCmdAbout);
  ASSERT_TRUE(placed) << "the About box was never placed";
  ExpectOverTheMiddle(watch.rect(), "About box");
}

void WindowPlacementTest::HelpWindowOpensOverTheMiddle() {
  ASSERT_TRUE(frame->chmHelpController.Initialize("dadideve")) << "no help book beside the tests";
  Command(kCmdHelp);
  wxHtmlHelpFrame* help = frame->chmHelpController.GetHelpFrame();
  ASSERT_NE(help, nullptr);
  ScreenRect r;
  ASSERT_TRUE(SettledRect(XWindowOf(help), &r)) << "the help window was never placed";
  ExpectOverTheMiddle(r, "help window");
}

TEST_F(WindowPlacementTest, DataWindowsOpenOverTheMiddleOfTheMainWindow) {
  DataWindowsOpenOverTheMiddle();
}
TEST_F(WindowPlacementTest, AboutBoxOpensOverTheMiddleOfTheMainWindow) {
  AboutBoxOpensOverTheMiddle();
}
TEST_F(WindowPlacementTest, HelpWindowOpensOverTheMiddleOfTheMainWindow) {
  HelpWindowOpensOverTheMiddle();
}

// A window manager that places every new window at the top-left corner,
// whatever the program asked for.
class CornerPlacementTest : public WindowPlacementTest {
 protected:
  static void SetUpTestSuite() { StartManager(kCornerPlacement); }
};

TEST_F(CornerPlacementTest, DataWindowsAreMovedOverTheMiddleOfTheMainWindow) {
  DataWindowsOpenOverTheMiddle();
}
TEST_F(CornerPlacementTest, AboutBoxIsMovedOverTheMiddleOfTheMainWindow) {
  AboutBoxOpensOverTheMiddle();
}
TEST_F(CornerPlacementTest, HelpWindowIsMovedOverTheMiddleOfTheMainWindow) {
  HelpWindowOpensOverTheMiddle();
}

// ---- A box during a run ------------------------------------------------------

// The program's display, doing one thing at each of its safe yields first.
class GuiAtYield : public GuiDisplay {
 public:
  void SafeYield() override {
    if (each) each();
    GuiDisplay::SafeYield();
  }
  std::function<void()> each;
};

ProgressDlg* RunWindow() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dlg = dynamic_cast<ProgressDlg*>(w))
      if (dlg->IsShown() && dlg->GetTitle() == "Analysis run") return dlg;
  return nullptr;
}

// The fit's rows, added to the run's window as a run does (the window
// manager may not have framed it yet) or once it stands, grow the window;
// the rows and the Cancel button are laid out only at a size that holds
// them, never squeezed below their height at the size the window had
// before (which the toolkit reports as a warning).
TEST_F(WindowPlacementTest, RunWindowGrowsForTheFitsRowsWithoutSqueezingThem) {
  for (const bool placedFirst : {false, true}) {
    SCOPED_TRACE(placedFirst ? "rows added once the window stands" : "rows added at once");
    GuiDisplay gui;
    gui.SetFrame(frame);
    SetDisplay(&gui);
    TakeToolkitWarnings();
    auto run =
        gui.OpenCancellableProgress("Analysis run", {"stage (of 12)      :", "running    :"});
    ProgressDlg* dlg = RunWindow();
    ASSERT_NE(dlg, nullptr);
    ScreenRect before;
    if (placedFirst) {
      ASSERT_TRUE(SettledRect(XWindowOf(dlg), &before)) << "the run's window was never placed";
    } else {
      gui.SafeYield();
    }
    {
      // As in a run: the phase's text widens the window, and before the
      // window manager has answered, the fit's rows heighten it.
      run->SetText(0, "3");
      run->SetText(1, "emulator fit of the code");
      gui.SafeYield();
      auto fit =
          gui.OpenProgress("Estimating emulator parameters", {"minimisation criteria      :   "});
      for (int k = 0; k < 10; ++k) {
        fit->SetText(0, wxString::Format("%g", -936.297 * (k + 1)));
        gui.SafeYield();
        WaitFor([] { return false; }, 0.02);
      }
      ScreenRect after;
      ASSERT_TRUE(SettledRect(XWindowOf(dlg), &after));
      if (placedFirst) {
        EXPECT_GT(after.height, before.height);
      }
      auto* cancel = dlg->FindWindow(wxID_CANCEL);
      ASSERT_NE(cancel, nullptr);
      EXPECT_GE(cancel->GetSize().y, cancel->GetBestSize().y);
      EXPECT_LE(cancel->GetRect().GetBottom(), dlg->GetClientSize().y);
    }
    run.reset();
    WaitFor([] { return false; }, 0.1);
    SetDisplay(&recorder);
    // (The main window behind may have its own complaints: only those of
    // a squeezed layout count here.)
    for (const std::string& warning : TakeToolkitWarnings())
      EXPECT_EQ(warning.find("Negative content"), std::string::npos) << warning;
  }
}

// The main window's close button, pressed once the run's window is on the
// screen, brings the box above the run's window, where its OK can be pressed.
TEST_F(WindowPlacementTest, BoxOfACloseDuringARunStandsAboveTheRunWindow) {
  SetSmallProject();
  ASSERT_TRUE(O::Save(scratch + "/run.prj", "run.prj"));
  chooser->path = scratch + "/run.prj";
  wxTEST_DIALOG(Command(kCmdOpen), wxExpectDismissableModal<OptionsDlg>(wxID_CANCEL));

  GuiAtYield gui;
  gui.SetFrame(frame);
  gui.SetPlotWindow(frame->notebook->plotWindow);
  unsigned long runWindow = 0;
  bool closeAsked = false;
  std::vector<unsigned long> before;  // the managed windows before the close
  bool started = false;
  gui.each = [&] {
    if (started || !RunWindow()) return;
    started = true;
    runWindow = XWindowOf(RunWindow());
    ScreenRect r;
    EXPECT_TRUE(SettledRect(runWindow, &r)) << "the run's window was never placed";
    before = Stacking();
    closeAsked = true;  // the poller below looks for the box from now on
    RequestClose(XWindowOf(frame));
  };

  bool seen = false;
  int polls = 0;
  std::vector<unsigned long> stacking;
  unsigned long box = 0, owner = 0;
  SettleWatch watch;
  Poller poller([&] {
    if (!closeAsked) return false;
    // The box is the window that came since the close (it has no title).
    box = 0;
    for (unsigned long w : Stacking())
      if (std::find(before.begin(), before.end(), w) == before.end()) box = w;
    if (!box) return ++polls > 1500;  // no box within 30 s: the test fails below
    if (!watch.Poll(box) && ++polls < 1500) return false;
    seen = true;
    stacking = Stacking();
    owner = TransientFor(box);
    RequestClose(box);
    return true;
  });

  SetDisplay(&gui);
  Command(kCmdRun);
  SetDisplay(&recorder);
  ASSERT_TRUE(closeAsked) << "the run never showed its window";
  ASSERT_TRUE(seen) << "no box was shown";
  const auto at = [&](unsigned long w) {
    return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
  };
  ASSERT_LT(at(runWindow), static_cast<long>(stacking.size())) << "the run's window is not managed";
  EXPECT_GT(at(box), at(runWindow)) << "the box stands below the run's window";
  EXPECT_EQ(owner, runWindow) << "the box does not belong to the run's window";
  // The close was refused: the window stays once the run has ended.
  EXPECT_TRUE(frame->IsShown());
}

}  // namespace
}  // namespace yol::test

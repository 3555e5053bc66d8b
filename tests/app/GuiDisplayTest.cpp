// The application's display drives the real widgets of the main window.
#include "app/GuiDisplay.h"
#include "app/NorvoFrame.h"
#include "app/ResultsNotebook.h"
#include "engine/services/Progress.h"
#include "engine/services/RunStop.h"
#include "display/MyStatusBar.h"
#include "display/ProgressDlg.h"
#include "display/mPlotWindow.h"
#include "project/NorvoOptions.h"
#include "tests/display/DisplayFixture.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

namespace yol::test {
namespace {

// A main window of its own, connected to a display as start-up connects
// them, so that the test does not depend on what earlier tests left.
class GuiDisplayTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    frame = new NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
    display.SetFrame(frame);
    display.SetPlotWindow(frame->notebook->plotWindow);
    SetDisplay(&display);
  }
  void TearDown() override {
    SetDisplay(&recorder);
    NorvoOptions::isModified = false;  // no save prompt on the way out
    frame->Destroy();
    Pump(3);
    DisplayTest::TearDown();
  }

  static ProgressDlg* OpenProgressWindow() {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<ProgressDlg*>(w))
        if (dlg->IsShown()) return dlg;
    return nullptr;
  }

  NorvoFrame* frame = nullptr;
  GuiDisplay display;
};

TEST_F(GuiDisplayTest, MainWindowHasTheStatusBarWithItsFirstTexts) {
  ASSERT_NE(frame->statusBar, nullptr);
  EXPECT_EQ(frame->GetStatusBar(), frame->statusBar);
  const char* texts[] = {"Ready", "", "No project", "No inputs", "No outputs", ""};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frame->statusBar->GetStatusText(i), texts[i]) << i;
  EXPECT_FALSE(frame->statusBar->gauge->IsShown());
  ASSERT_NE(frame->notebook->plotWindow, nullptr);
}

TEST_F(GuiDisplayTest, StatusAndGaugeCallsReachTheBar) {
  Show().StatusText(1, "YOL running...");
  EXPECT_EQ(frame->statusBar->GetStatusText(1), "YOL running...");
  Show().GaugeRange(50);
  Show().GaugeValue(20);
  EXPECT_EQ(frame->statusBar->gauge->GetRange(), 50);
  EXPECT_EQ(frame->statusBar->gauge->GetValue(), 20);
  Show().GaugeValue(80);  // beyond the range: held at its end
  EXPECT_EQ(frame->statusBar->gauge->GetValue(), 50);
  Show().StatusText(1, "");
  Show().GaugeRange(100);
  Show().GaugeValue(0);
}

TEST_F(GuiDisplayTest, ProgressWindowShowsTheCoreValuesAndGoesWithIt) {
  wxWeakRef<ProgressDlg> dlg;
  {
    Progress progress("Estimating emulator parameters", {"minimisation criteria      :   "});
    dlg = OpenProgressWindow();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->GetTitle(), "Estimating emulator parameters");
    EXPECT_EQ(dlg->Label(0), "minimisation criteria      :   ");
    EXPECT_EQ(dlg->ValueText(0), "   0.0   ");
    progress.SetValue(0, 123.5);
    EXPECT_EQ(dlg->ValueText(0), "123.5");
    progress.SetValue(0, 2.0);
    EXPECT_EQ(dlg->ValueText(0), "2");
  }
  EXPECT_TRUE(!dlg || !dlg->IsShown());
  PumpUntil([&] { return !dlg; });
  EXPECT_FALSE(dlg);
}

// The run's window: its Cancel stays usable through the safe yields and
// stops the run at the next one.
TEST_F(GuiDisplayTest, CancelOfTheRunWindowStopsTheRun) {
  ClearRunStop();
  {
    Progress progress("Analysis run", {"stage (of 12)      :   "}, true);
    ProgressDlg* dlg = OpenProgressWindow();
    ASSERT_NE(dlg, nullptr);
    auto* cancel = wxDynamicCast(dlg->FindWindow(wxID_CANCEL), wxButton);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(YieldOrStop());
    // The yield leaves the button enabled, so the user can press it.
    EXPECT_TRUE(cancel->IsThisEnabled());
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(display.CancelRequested());
    EXPECT_TRUE(YieldOrStop());
    EXPECT_TRUE(RunStopped());
  }
  ClearRunStop();
  // A plain progress window has no Cancel and asks for no stop.
  Progress plain("Estimating emulator parameters", {"minimisation criteria      :   "});
  ProgressDlg* dlg = OpenProgressWindow();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->FindWindow(wxID_CANCEL), nullptr);
  EXPECT_FALSE(YieldOrStop());
}

// A close request (the window manager's close button) never takes a progress
// window away; in the run's window it means Cancel.
TEST_F(GuiDisplayTest, CloseOfAProgressWindowKeepsItAndCancelsARun) {
  ClearRunStop();
  {
    Progress run("Analysis run", {"stage (of 12)      :   "}, true);
    ProgressDlg* dlg = OpenProgressWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->Close());
    Pump(3);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_NE(dlg->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_TRUE(display.CancelRequested());
    EXPECT_TRUE(YieldOrStop());
  }
  ClearRunStop();
  Progress plain("Generating design points", {"minimising"});
  ProgressDlg* dlg = OpenProgressWindow();
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(dlg->Close());
  Pump(3);
  EXPECT_TRUE(dlg->IsShown());
  EXPECT_FALSE(display.CancelRequested());
}

// A progress window opened inside a run (the fit's) shows its rows in the
// run's window, below the run's own and above its Cancel, which stays in
// view; the rows go with the inner window.
TEST_F(GuiDisplayTest, OneProgressWindowPerRun) {
  auto shown = [] {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
      if (dynamic_cast<ProgressDlg*>(w) && w->IsShown()) ++n;
    return n;
  };
  Progress run("Analysis run", {"stage (of 12)      :   ", "running      :   "}, true);
  ProgressDlg* dlg = OpenProgressWindow();
  ASSERT_NE(dlg, nullptr);
  run.SetText(1, "emulator fit");
  {
    Progress fit("Estimating emulator parameters", {"minimisation criteria      :   "});
    Pump(3);
    EXPECT_EQ(shown(), 1);
    ASSERT_EQ(dlg->Count(), 3);
    EXPECT_EQ(dlg->GetTitle(), "Analysis run");
    EXPECT_EQ(dlg->Label(2), "minimisation criteria      :   ");
    fit.SetValue(0, -1234.56789);
    EXPECT_EQ(dlg->ValueText(2), "-1234.57");
    EXPECT_EQ(dlg->ValueText(1), "emulator fit");
    // Every row and the Cancel lie inside the window, the Cancel below the rows.
    auto* cancel = dlg->FindWindow(wxID_CANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->IsShownOnScreen());
    const wxRect client(dlg->GetClientSize());
    EXPECT_TRUE(client.Contains(cancel->GetRect())) << "Cancel cut off";
    for (wxWindow* child : dlg->GetChildren()) {
      if (child == cancel) continue;
      EXPECT_TRUE(client.Contains(child->GetRect()));
      EXPECT_LT(child->GetRect().GetBottom(), cancel->GetRect().GetTop());
    }
  }
  EXPECT_EQ(dlg->Count(), 2);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(dlg->ValueText(1), "emulator fit");
}

// While a progress window is open the other windows take no input, but the
// main window itself stays enabled, so that its close request reaches it;
// the status bar with the gauge stays enabled too, and is drawn so.
TEST_F(GuiDisplayTest, ProgressHoldsInputFromTheOtherWindowsButNotTheMainWindowsClose) {
  auto* other = new wxFrame(nullptr, wxID_ANY, "other");
  other->Show();
  {
    Progress run("Analysis run", {"stage (of 12)      :   "}, true);
    bool checked = false;
    frame->CallAfter([&] {
      checked = true;
      EXPECT_TRUE(frame->IsEnabled());
      EXPECT_TRUE(frame->statusBar->IsEnabled());
      EXPECT_TRUE(frame->statusBar->gauge->IsEnabled());
      EXPECT_FALSE(frame->notebook->IsEnabled());
      EXPECT_FALSE(frame->toolBar->IsEnabled());
      EXPECT_FALSE(other->IsEnabled());
      EXPECT_TRUE(OpenProgressWindow()->IsEnabled());
    });
    Show().SafeYield();
    EXPECT_TRUE(checked);
  }
  EXPECT_TRUE(frame->notebook->IsEnabled());
  EXPECT_TRUE(frame->toolBar->IsEnabled());
  EXPECT_TRUE(other->IsEnabled());
  other->Destroy();
}

TEST_F(GuiDisplayTest, PlotCallsReachThePlotWindow) {
  mPlotWindow* plot = frame->notebook->plotWindow;
  Show().PlotInitialise(2);
  EXPECT_EQ(plot->Boxes(), 2);
  EXPECT_EQ(plot->Columns(), 1);
  EXPECT_EQ(plot->Rows(), 2);
  Show().PlotSetBox(1, 0.0, 1.0, -1.0, 1.0, "X2", "Main effect");
  ASSERT_NE(plot->Box(1), nullptr);
  EXPECT_EQ(plot->Box(1)->xlabel, "X2");
  Show().PlotDrawBox(1);
  const MainPlotBox& box = *plot->Box(1);
  Show().PlotPoints(1, {{0.0, 0.0}, {1.0, 0.0}});
  const wxSize size = plot->GetClientSize();
  const wxImage image = Pixels(*plot->BackBuffer(), size.x, size.y);
  const int y = box.y + box.h / 2;
  EXPECT_TRUE(DarkNear(image, box.x + box.w / 2, y));
  EXPECT_TRUE(White(image, box.x + box.w / 2, box.y + box.h / 4));
}

}  // namespace
}  // namespace yol::test

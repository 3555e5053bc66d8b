#include "app/NorvoApp.h"
#include "app/NorvoFrame.h"
#include "project/NorvoOptions.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

namespace {

TEST(Startup, MainWindowAppearsWithItsTitle) {
  wxWindow* top = wxTheApp->GetTopWindow();
  ASSERT_NE(top, nullptr);
  auto* frame = dynamic_cast<yol::NorvoFrame*>(top);
  ASSERT_NE(frame, nullptr);
  for (int i = 0; i < 50 && !frame->IsShownOnScreen(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(frame->GetTitle(), "Yolvane - Calibration");
}

// Without its help book the program starts all the same: one log line in
// the log pane says why there is no help, and the window closes cleanly.
TEST(Startup, MissingHelpBookIsALogLine) {
  auto* frame = new yol::NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
  wxWeakRef<yol::NorvoFrame> alive(frame);
  frame->Show(true);
  frame->logWindow->Clear();
  EXPECT_TRUE(yol::NorvoApp::InitialiseHelp(*frame, "nosuchbook"));
  wxLog::FlushActive();
  const wxString log = frame->logWindow->GetValue();
  EXPECT_TRUE(log.Contains("Cannot initialize the help system: the help book nosuchbook.hhp is "
                           "not in "))
      << log;
  EXPECT_EQ(log.Freq('\n'), 1) << log;
  EXPECT_TRUE(frame->chmHelpController.GetBookPath().empty());
  EXPECT_FALSE(frame->chmHelpController.DisplayContents());
  yol::NorvoOptions::isModified = false;  // no save prompt
  frame->Close(false);
  for (int i = 0; i < 20 && alive; ++i) {
    wxYield();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  EXPECT_FALSE(alive);
}

}  // namespace

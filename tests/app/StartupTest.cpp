#include "app/NorvoApp.h"
#include "app/NorvoFrame.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <new>

namespace {

// An allocation failure in any command's handler ends the program as the
// out-of-memory box with exit status 1 (the save offer first), not an abort.
TEST(Startup, AllocationFailureInACommandEndsAsTheOutOfMemoryBox) {
  EXPECT_EXIT(
      {
        yol::test::Recorder recorder;  // no modal box in the child
        yol::SetDisplay(&recorder);
        yol::SetBeforeFatal([] { std::fprintf(stderr, "save offered\n"); });
        wxEvtHandler handler;
        handler.Bind(wxEVT_MENU, [](wxCommandEvent&) { throw std::bad_alloc(); });
        wxCommandEvent event(wxEVT_MENU);
        handler.SafelyProcessEvent(event);
        std::fprintf(stderr, "went on\n");
        std::exit(2);
      },
      ::testing::ExitedWithCode(1), "save offered\nfatal: out of memory: ");
}

TEST(Startup, MainWindowAppearsWithItsTitle) {
  wxWindow* top = wxTheApp->GetTopWindow();
  ASSERT_NE(top, nullptr);
  auto* frame = dynamic_cast<yol::NorvoFrame*>(top);
  ASSERT_NE(frame, nullptr);
  for (int i = 0; i < 1000 && !frame->IsShownOnScreen(); ++i) {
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
  EXPECT_TRUE(
      log.Contains("Cannot initialize the help system: the help book nosuchbook.hhp is "
                   "not in "))
      << log;
  EXPECT_EQ(log.Freq('\n'), 1) << log;
  EXPECT_TRUE(frame->chmHelpController.GetBookPath().empty());
  EXPECT_FALSE(frame->chmHelpController.DisplayContents());
  yol::NorvoOptions::isModified = false;  // no save prompt
  frame->Close(false);
  for (int i = 0; i < 2000 && alive; ++i) {
    wxYield();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  EXPECT_FALSE(alive);
}

}  // namespace

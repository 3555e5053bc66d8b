// Test main for the GUI: starts the toolkit and the application object on
// the Xvfb display, turns toolkit asserts into test failures, then runs the tests.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <unistd.h>

#include "app/NorvoApp.h"

wxIMPLEMENT_APP_NO_MAIN(yol::NorvoApp);

namespace {
void FailOnAssert(const wxString& file, int line, const wxString& func,
                  const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line)
      << "toolkit assert in " << func.utf8_str() << ": " << cond.utf8_str() << " "
      << msg.utf8_str();
}
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  alarm(110);  // watchdog: an unexpected modal dialog must not hang the run
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
    return 1;
  }
  wxSetAssertHandler(FailOnAssert);
  // Toolkit messages go to the terminal; the main window's log target, which
  // this replaces, is ours to delete.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  int result = 1;
  {
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    result = RUN_ALL_TESTS();
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}

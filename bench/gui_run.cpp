// Times Project > Run in the program's own main window, for comparison with
// the headless runner on the same project: the window is maximised, the
// status-bar gauge, the run's window, the plots and the log pane live, as
// for a user. Needs a display (xvfb-run -a gui-run ...). Usage:
//   gui-run PROJECT.prj
// The project is opened as Project > Open does (its options dialog is
// dismissed unchanged), then run once; the time of each phase goes to
// standard error as the headless runner writes it, the wall time of the Run
// command to standard output, the log pane's last lines after it.
#include "app/NorvoApp.h"
#include "app/NorvoFrame.h"
#include "engine/run/AnalysisRun.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <memory>

wxIMPLEMENT_APP_NO_MAIN(yol::NorvoApp);

namespace {

class OneFile : public yol::FileChooser {
 public:
  explicit OneFile(const wxString& path) : path_(path) {}
  wxString ChooseOpen(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return path_;
  }
  wxString ChooseSave(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return "";
  }

 private:
  wxString path_;
};

// Closes the options dialog that Open shows, as Cancel would.
class DismissOptions : public wxTimer {
 public:
  DismissOptions() { Start(50); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<yol::OptionsDlg*>(w))
        if (dlg->IsModal()) dlg->EndModal(wxID_CANCEL);
  }
};

void PrintPhase(const char* phase, double seconds) {
  std::fprintf(stderr, "%-28s %10.3f s\n", phase, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui-run PROJECT.prj\n");
    return 2;
  }
  const wxString project = wxFileName(wxString::FromUTF8(argv[1])).GetAbsolutePath();
  int one = 1;
  if (!wxEntryStart(one, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
    return 1;
  }
  yol::SetPhaseObserver(&PrintPhase);
  auto* frame = dynamic_cast<yol::NorvoFrame*>(wxTheApp->GetTopWindow());
  if (!frame) return 1;
  int status = 0;
  {
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    // The window as the user sees it before the first command.
    for (int i = 0; i < 50; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    frame->SetFileChooser(std::make_unique<OneFile>(project));
    {
      DismissOptions dismiss;
      frame->ProcessCommand(yol::kCmdOpen);
    }
    const auto start = std::chrono::steady_clock::now();
    frame->ProcessCommand(yol::kCmdRun);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Run command: %.3f s\n", seconds);
    const wxString log = frame->logWindow->GetValue();
    const size_t tail = log.size() > 600 ? log.size() - 600 : 0;
    std::printf("%s\n", static_cast<const char*>(log.substr(tail).utf8_str()));
    if (!frame->printable) status = 1;  // the run did not reach its end
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

#include "app/NorvoApp.h"

#include "app/GuiDisplay.h"
#include "app/NorvoFrame.h"
#include "app/ResultsNotebook.h"
#include "seam/Display.h"

#include <wx/cshelp.h>
#include <wx/log.h>

namespace yol {

// The help book of the program.
const char* const kHelpBook = "dadideve";

NorvoApp::NorvoApp() = default;
NorvoApp::~NorvoApp() = default;

bool NorvoApp::OnInit() {
  display_ = std::make_unique<GuiDisplay>();
  SetDisplay(display_.get());

  auto* provider = new wxHelpControllerHelpProvider(nullptr);
  wxHelpProvider::Set(provider);

  auto* frame = new NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
  display_->SetFrame(frame);
  display_->SetPlotWindow(frame->notebook->plotWindow);
  provider->SetHelpController(&frame->chmHelpController);
  frame->Show(true);
  SetTopWindow(frame);
  // SIGTERM, SIGINT and SIGHUP end the program as a fatal end does: the box,
  // the save offer, then the end, with no temporary left.
  EndOnSignals(true);
  signalCheck_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { EndIfSignalled(); });
  signalCheck_.Start(250);

  if (InitialiseHelp(*frame, kHelpBook)) return true;
  // The window goes now, while its log target is still the active one.
  SetTopWindow(nullptr);
  display_->SetFrame(nullptr);
  display_->SetPlotWindow(nullptr);
  delete frame;
  return false;
}

bool NorvoApp::InitialiseHelp(NorvoFrame& frame, const wxString& book) {
  // The messages go to the main window's log pane. Without its book the
  // program runs on without help.
  if (FindHelpBook(book).empty()) {
    wxLogError("Cannot initialize the help system: the help book %s.hhp is not in %s", book,
               HelpDirectory());
    return true;
  }
  if (!frame.winHelpController.Initialize(book)) {
    wxLogError("Cannot initialize the help system, aborting.");
    return false;
  }
  if (!frame.chmHelpController.Initialize(book))
    wxLogError("Cannot initialize the MS HTML Help system.");
  // No command displays this controller: start-up goes on without it.
  if (!frame.bestHelpController.Initialize(book))
    wxLogError("Cannot initialize the best help system, aborting.");
  return true;
}

bool NorvoApp::OnExceptionInMainLoop() {
  EndIfOutOfMemory();
  return wxApp::OnExceptionInMainLoop();
}

void NorvoApp::OnUnhandledException() {
  EndIfOutOfMemory();
  wxApp::OnUnhandledException();
}

int NorvoApp::OnExit() {
  signalCheck_.Stop();
  delete wxHelpProvider::Set(nullptr);
  SetDisplay(nullptr);
  display_.reset();
  return wxApp::OnExit();
}

}  // namespace yol

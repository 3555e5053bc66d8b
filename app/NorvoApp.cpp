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

  // The messages go to the main window's log pane.
  if (!frame->winHelpController.Initialize(kHelpBook)) {
    wxLogError("Cannot initialize the help system, aborting.");
    frame->Destroy();
    return false;
  }
  if (!frame->chmHelpController.Initialize(kHelpBook))
    wxLogError("Cannot initialize the MS HTML Help system.");
  // No command displays this controller: start-up goes on without it.
  if (!frame->bestHelpController.Initialize(kHelpBook))
    wxLogError("Cannot initialize the best help system, aborting.");
  return true;
}

int NorvoApp::OnExit() {
  delete wxHelpProvider::Set(nullptr);
  SetDisplay(nullptr);
  display_.reset();
  return wxApp::OnExit();
}

}  // namespace yol

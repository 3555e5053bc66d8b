#include "app/NorvoApp.h"

#include "app/GuiDisplay.h"
#include "app/NorvoFrame.h"
#include "app/ResultsNotebook.h"
#include "seam/Display.h"

namespace yol {

NorvoApp::NorvoApp() = default;
NorvoApp::~NorvoApp() = default;

bool NorvoApp::OnInit() {
  display_ = std::make_unique<GuiDisplay>();
  SetDisplay(display_.get());
  auto* frame = new NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
  display_->SetFrame(frame);
  display_->SetPlotWindow(frame->notebook->plotWindow);
  frame->Show(true);
  SetTopWindow(frame);
  return true;
}

int NorvoApp::OnExit() {
  SetDisplay(nullptr);
  display_.reset();
  return wxApp::OnExit();
}

}  // namespace yol

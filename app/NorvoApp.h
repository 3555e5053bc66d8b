// The application object: creates and shows the main window.
#pragma once

#include <wx/app.h>

#include <memory>

namespace yol {
class GuiDisplay;

class NorvoApp : public wxApp {
 public:
  NorvoApp();
  ~NorvoApp() override;
  bool OnInit() override;
  int OnExit() override;

 private:
  std::unique_ptr<GuiDisplay> display_;
};

}  // namespace yol

wxDECLARE_APP(yol::NorvoApp);

// The application object: creates and shows the main window.
#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <memory>

namespace yol {
class GuiDisplay;
class NorvoFrame;

class NorvoApp : public wxApp {
 public:
  NorvoApp();
  ~NorvoApp() override;
  bool OnInit() override;
  int OnExit() override;
  // An allocation failure in any command ends the program with the
  // out-of-memory box (after the save offer), never an abort.
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;

  // Initialises the window's help controllers with the book, logging each
  // failure. False when start-up must end; a missing book is only logged.
  static bool InitialiseHelp(NorvoFrame& frame, const wxString& book);

 private:
  std::unique_ptr<GuiDisplay> display_;
  // Looks for a signal to end between commands (during one, the safe yields do).
  wxTimer signalCheck_;
};

}  // namespace yol

wxDECLARE_APP(yol::NorvoApp);

// The main window.
#pragma once

#include <wx/frame.h>

namespace yol {

class MyStatusBar;
class mPlotWindow;

class NorvoFrame : public wxFrame {
 public:
  NorvoFrame();

  MyStatusBar* statusBar = nullptr;
  mPlotWindow* plotWindow = nullptr;
};

}  // namespace yol

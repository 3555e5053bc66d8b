#include "app/NorvoFrame.h"

#include "engine/display/MyStatusBar.h"
#include "engine/display/mPlotWindow.h"

namespace yol {

NorvoFrame::NorvoFrame()
    : wxFrame(nullptr, wxID_ANY, "Yolvane - Calibration", wxDefaultPosition,
              wxSize(1000, 700)) {
  statusBar = new MyStatusBar(this);
  SetStatusBar(statusBar);
  const char* first[] = {"Ready", "", "No project", "No inputs", "No outputs"};
  for (int i = 0; i < 5; ++i) SetStatusText(first[i], i);
  plotWindow = new mPlotWindow(this, wxDefaultPosition, GetClientSize());
}

}  // namespace yol

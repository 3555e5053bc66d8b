#include "app/NorvoFrame.h"

namespace yol {

NorvoFrame::NorvoFrame()
    : wxFrame(nullptr, wxID_ANY, "Yolvane - Calibration", wxDefaultPosition,
              wxSize(1000, 700)) {}

}  // namespace yol

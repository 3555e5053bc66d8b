// The main window.
#pragma once

#include <wx/frame.h>

namespace yol {

class NorvoFrame : public wxFrame {
 public:
  NorvoFrame();
};

}  // namespace yol

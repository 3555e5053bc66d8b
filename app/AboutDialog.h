// The About box: program name and version with an OK button.
#pragma once

#include <wx/dialog.h>

namespace yol {

class AboutDialog : public wxDialog {
 public:
  // Titled "About YOL-DAZ", 200 x 200 at the default position; OK
  // (wxID_OK) ends the modal loop with wxID_OK.
  explicit AboutDialog(wxWindow* parent);
};

}  // namespace yol

#include "options/FileChooser.h"

#include <wx/filedlg.h>

namespace yol {
namespace {

class SystemFileChooser : public FileChooser {
 public:
  bool ChooseOpenFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                      wxString* path) override {
    wxFileDialog dialog(parent, message, wxEmptyString, wxEmptyString, wildcard, wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK) return false;
    *path = dialog.GetPath();
    return true;
  }
};

SystemFileChooser systemChooser;
FileChooser* current = &systemChooser;

}  // namespace

FileChooser& Chooser() { return *current; }

void SetFileChooser(FileChooser* chooser) { current = chooser ? chooser : &systemChooser; }

}  // namespace yol

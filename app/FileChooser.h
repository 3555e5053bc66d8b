// File choosing for the commands: the system's open and save dialogs behind a
// small interface, so that tests can answer in their place.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace yol {

// The wildcard of the data-file dialogs.
extern const char* const kTextFilesWildcard;  // "Text Files(*.txt)|*.txt|All files(*.*)|*.*"

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full path of an existing file chosen in an open dialog, or empty on Cancel.
  // The default folder is empty (the dialog's own choice).
  virtual wxString ChooseOpen(wxWindow* parent, const wxString& title, const wxString& wildcard,
                              const wxString& defaultFile) = 0;
  // The full path chosen in a save dialog with an overwrite prompt, or empty on Cancel.
  virtual wxString ChooseSave(wxWindow* parent, const wxString& title, const wxString& wildcard,
                              const wxString& defaultFile) = 0;
};

// The system's file dialogs.
class DialogFileChooser : public FileChooser {
 public:
  wxString ChooseOpen(wxWindow* parent, const wxString& title, const wxString& wildcard,
                      const wxString& defaultFile) override;
  wxString ChooseSave(wxWindow* parent, const wxString& title, const wxString& wildcard,
                      const wxString& defaultFile) override;
};

}  // namespace yol

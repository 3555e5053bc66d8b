// File choosing: the system's open and save dialogs behind a small interface,
// so that tests can answer in their place (file dialogs cannot be driven by a
// test). The options editor uses one process-wide chooser; the main window
// holds its own.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace yol {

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

// The options editor's chooser: the system dialogs unless SetFileChooser
// installed another.
FileChooser& Chooser();
// Installs a chooser (not owned); nullptr restores the system dialogs.
void SetFileChooser(FileChooser* chooser);

}  // namespace yol

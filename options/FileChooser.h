// Choosing a file to open: behind a small interface so that tests can put a
// scripted chooser in place of the system dialog.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace yol {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows an open dialog over parent; true with the chosen full path, false
  // when the user cancelled.
  virtual bool ChooseOpenFile(wxWindow* parent, const wxString& message,
                              const wxString& wildcard, wxString* path) = 0;
};

// The chooser in use: the system dialog unless SetFileChooser installed another.
FileChooser& Chooser();
// Installs a chooser (not owned); nullptr restores the system dialog.
void SetFileChooser(FileChooser* chooser);

}  // namespace yol

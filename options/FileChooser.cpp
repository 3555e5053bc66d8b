/*
 * Routes file choosing through one replaceable chooser: Chooser returns whichever chooser
 * SetFileChooser last installed, or the static system chooser, and both dialog methods share
 * Choose, differing only in their style flags.
 */
#include "options/FileChooser.h"

#include <wx/filedlg.h>

namespace yol {
namespace {

wxString Choose(wxWindow* parent, const wxString& title, const wxString& wildcard,
                const wxString& defaultFile, long style) {
  wxFileDialog dialog(parent, title, wxEmptyString, defaultFile, wildcard, style);
  // Cancel or closing the dialog gives an empty path, which callers read as no choice.
  if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
  return dialog.GetPath();
}

DialogFileChooser systemChooser;
FileChooser* current = &systemChooser;

}  // namespace

wxString DialogFileChooser::ChooseOpen(wxWindow* parent, const wxString& title,
                                       const wxString& wildcard, const wxString& defaultFile) {
  return Choose(parent, title, wildcard, defaultFile, wxFD_OPEN);
}

wxString DialogFileChooser::ChooseSave(wxWindow* parent, const wxString& title,
                                       const wxString& wildcard, const wxString& defaultFile) {
  return Choose(parent, title, wildcard, defaultFile, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
}

FileChooser& Chooser() { return *current; }

// The installed chooser must outlive its use here, since only its pointer is kept.
void SetFileChooser(FileChooser* chooser) { current = chooser ? chooser : &systemChooser; }

}  // namespace yol

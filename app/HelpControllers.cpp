#include "app/HelpControllers.h"

#include "app/Placement.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/bookctrl.h>
#include <wx/stdpaths.h>

namespace yol {

wxString HelpDirectory() {
  wxFileName dir(wxStandardPaths::Get().GetExecutablePath());
  dir.AppendDir("help");
  return dir.GetPath();
}

wxString FindHelpBook(const wxString& book) {
  // A book is a plain name inside the help folder, never a path.
  if (book.empty() || book == "." || book == ".." || book.find_first_of("/\\") != wxString::npos)
    return wxString();
  const wxFileName file(HelpDirectory(), book, "hhp");
  return file.FileExists() ? file.GetFullPath() : wxString();
}

// ---------------------------------------------------------------------------

bool WinHelpController::Initialize(const wxString& book) {
  bookPath_ = FindHelpBook(book);
  return !bookPath_.empty();
}

bool WinHelpController::Initialize(const wxString& book, int) { return Initialize(book); }

bool WinHelpController::LoadFile(const wxString& file) {
  if (!file.empty()) return Initialize(file);
  return !bookPath_.empty() && wxFileExists(bookPath_);
}

// ---------------------------------------------------------------------------

namespace {

// The help frame is made at its size, but the pages of its notebook (the
// contents, the index, the search) keep the toolkit's small start size until
// they are first shown; laid out there, their lists' scroll bars would be
// smaller than their arrows. Each page is given the notebook's page area and
// laid out before the frame is shown.
void LayOutBeforeShowing(wxWindow* window) {
  window->Layout();
  for (wxWindow* child : window->GetChildren()) {
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) {
      const wxSize probe(100, 100);
      const wxSize page = book->GetSize() - (book->CalcSizeFromPage(probe) - probe);
      for (size_t k = 0; k < book->GetPageCount(); ++k) {
        book->GetPage(k)->SetSize(page);
        book->GetPage(k)->Layout();
      }
    }
    if (!child->IsTopLevel()) LayOutBeforeShowing(child);
  }
}

// The toolkit's viewer, placing its frame before showing it.
class PlacedViewer : public wxHtmlHelpController {
 public:
  PlacedViewer(int style, const wxWeakRef<wxWindow>& over)
      : wxHtmlHelpController(style), over_(over) {}

 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    if (!frame) return frame;
    LayOutBeforeShowing(frame);
    if (over_) KeepCentredOver(frame, over_);
    return frame;
  }

 private:
  const wxWeakRef<wxWindow>& over_;
};

}  // namespace

HtmlBookController::HtmlBookController() = default;

HtmlBookController::~HtmlBookController() { DropViewer(); }

void HtmlBookController::DropViewer() {
  if (!viewer_) return;
  // Close an open help frame through its own close handling first, so the
  // frame lets go of the viewer before the viewer goes.
  if (wxHtmlHelpFrame* frame = viewer_->GetFrame()) frame->Close(true);
  viewer_.reset();
}

bool HtmlBookController::Initialize(const wxString& book) {
  DropViewer();
  bookPath_.clear();
  const wxString path = FindHelpBook(book);
  if (path.empty()) return false;
  auto viewer = std::make_unique<PlacedViewer>(wxHF_DEFAULT_STYLE | wxHF_FRAME, over_);
  // The help frame must not keep the program alive after the main window goes.
  viewer->SetShouldPreventAppExit(false);
  if (!viewer->AddBook(wxFileName(path), false)) return false;
  viewer_ = std::move(viewer);
  bookPath_ = path;
  return true;
}

bool HtmlBookController::Initialize(const wxString& book, int) { return Initialize(book); }

bool HtmlBookController::LoadFile(const wxString& file) {
  if (!file.empty()) return Initialize(file);
  return viewer_ != nullptr;
}

bool HtmlBookController::DisplayContents() { return viewer_ && viewer_->DisplayContents(); }

bool HtmlBookController::DisplaySection(int sectionNo) {
  return viewer_ && viewer_->DisplaySection(sectionNo);
}

bool HtmlBookController::DisplaySection(const wxString& section) {
  return viewer_ && viewer_->DisplaySection(section);
}

bool HtmlBookController::DisplayBlock(long blockNo) {
  return viewer_ && viewer_->DisplayBlock(blockNo);
}

bool HtmlBookController::DisplayTextPopup(const wxString& text, const wxPoint& pos) {
  return viewer_ && viewer_->DisplayTextPopup(text, pos);
}

bool HtmlBookController::KeywordSearch(const wxString& k, wxHelpSearchMode mode) {
  return viewer_ && viewer_->KeywordSearch(k, mode);
}

bool HtmlBookController::Quit() {
  if (viewer_ && viewer_->GetFrame()) viewer_->GetFrame()->Close(true);
  return true;
}

void HtmlBookController::CentreFramesOver(wxWindow* window) { over_ = window; }

wxHtmlHelpFrame* HtmlBookController::GetHelpFrame() const {
  return viewer_ ? viewer_->GetFrame() : nullptr;
}

wxHtmlHelpData* HtmlBookController::GetHelpData() const {
  return viewer_ ? viewer_->GetHelpData() : nullptr;
}

}  // namespace yol

// The program's help controllers. The help book "<name>.hhp" lives in the
// folder "help" next to the executable. The Windows help formats do not exist
// on this platform, so the three controllers are our own: each checks that its
// book is there, and the two that display help present it with the toolkit's
// HTML help viewer in a frame of its own that never keeps the program running.
#pragma once

#include <wx/helpbase.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <memory>

class wxHtmlHelpController;
class wxHtmlHelpData;
class wxHtmlHelpFrame;

namespace yol {

// The folder that holds the help books: "help" beside the executable.
wxString HelpDirectory();

// Full path of the book's project file "<book>.hhp" in HelpDirectory(), or
// the empty string when the name is empty, names a path, or the file is not there.
wxString FindHelpBook(const wxString& book);

// Finds its book but never displays it: every Display call returns false.
class WinHelpController : public wxHelpControllerBase {
 public:
  WinHelpController() = default;

  // True when the book's project file exists.
  bool Initialize(const wxString& book) override;
  bool Initialize(const wxString& book, int server) override;
  // An empty name checks the book of Initialize again.
  bool LoadFile(const wxString& file = wxEmptyString) override;
  bool DisplayContents() override { return false; }
  bool DisplaySection(int) override { return false; }
  bool DisplaySection(const wxString&) override { return false; }
  bool DisplayBlock(long) override { return false; }
  bool KeywordSearch(const wxString&, wxHelpSearchMode = wxHELP_SEARCH_ALL) override {
    return false;
  }
  bool Quit() override { return true; }

  // Full path of the book found by the last successful Initialize, else empty.
  const wxString& GetBookPath() const { return bookPath_; }

 private:
  wxString bookPath_;
};

// Finds its book, loads it into an HTML help viewer and shows it on demand.
class HtmlBookController : public wxHelpControllerBase {
 public:
  HtmlBookController();
  ~HtmlBookController() override;
  HtmlBookController(const HtmlBookController&) = delete;
  HtmlBookController& operator=(const HtmlBookController&) = delete;

  // Finds "<book>.hhp" and loads it into a fresh viewer (closing any help frame
  // of an earlier book); false when the book is missing or cannot be loaded,
  // and the controller then has no book.
  bool Initialize(const wxString& book) override;
  bool Initialize(const wxString& book, int server) override;
  // An empty name keeps the loaded book (true when there is one); another
  // name initialises with that book.
  bool LoadFile(const wxString& file = wxEmptyString) override;
  // Opens the help frame (or raises it) on the book's contents page; false
  // without a book.
  bool DisplayContents() override;
  bool DisplaySection(int sectionNo) override;
  bool DisplaySection(const wxString& section) override;
  bool DisplayBlock(long blockNo) override;
  bool DisplayTextPopup(const wxString& text, const wxPoint& pos) override;
  bool KeywordSearch(const wxString& k, wxHelpSearchMode mode = wxHELP_SEARCH_ALL) override;
  // Closes the help frame if one is open.
  bool Quit() override;
  // Help frames that open from now on open over the middle of window.
  void CentreFramesOver(wxWindow* window);

  const wxString& GetBookPath() const { return bookPath_; }
  // The open help frame, or null.
  wxHtmlHelpFrame* GetHelpFrame() const;
  // The loaded book's contents and index, or null without a book.
  wxHtmlHelpData* GetHelpData() const;

 private:
  void DropViewer();

  wxString bookPath_;
  // Before the viewer, which refers to it.
  wxWeakRef<wxWindow> over_;
  std::unique_ptr<wxHtmlHelpController> viewer_;
};

// The compiled-HTML help controller: shows the contents and serves the
// context-help provider.
class CHMHelpController : public HtmlBookController {};

// The best available help controller.
class BestHelpController : public HtmlBookController {};

}  // namespace yol

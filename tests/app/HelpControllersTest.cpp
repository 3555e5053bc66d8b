// The help controllers: finding the book next to the program, refusing names
// that are missing or are paths, and the help frame that shows the contents.
#include "app/HelpControllers.h"
#include "tests/support/ToolkitWarnings.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yol {
namespace {

// Runs the event loop until cond holds or, on a machine however busy, long
// enough that it never will.
bool PumpUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 3000; ++i) {
    if (cond()) return true;
    wxYield();
    wxMilliSleep(10);
  }
  return cond();
}

// Help frames, also those waiting for deletion.
size_t AllHelpFrames() {
  size_t n = 0;
  for (wxWindow* win : wxTopLevelWindows)
    if (dynamic_cast<wxHtmlHelpFrame*>(win)) ++n;
  return n;
}

// Runs idle processing, which deletes the windows waiting for it, until no
// help frame is left at all.
bool AllHelpFramesDeleted() {
  return PumpUntil([] {
    wxTheApp->ProcessIdle();
    return AllHelpFrames() == 0;
  });
}

// Help frames that exist and are not waiting for deletion.
std::vector<wxHtmlHelpFrame*> LiveHelpFrames() {
  std::vector<wxHtmlHelpFrame*> frames;
  for (wxWindow* win : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxHtmlHelpFrame*>(win))
      if (!wxTheApp->IsScheduledForDestruction(frame)) frames.push_back(frame);
  return frames;
}

// Lets frames of an earlier test go before the next one looks for its own.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PumpUntil([] { return LiveHelpFrames().empty(); }));
  }
  void TearDown() override {
    for (wxHtmlHelpFrame* frame : LiveHelpFrames()) frame->Close(true);
    PumpUntil([] { return LiveHelpFrames().empty(); });
  }
};

struct Kind {
  const char* label;
  std::function<std::unique_ptr<wxHelpControllerBase>()> make;
};

std::vector<Kind> Kinds() {
  return {{"Win", [] { return std::make_unique<WinHelpController>(); }},
          {"CHM", [] { return std::make_unique<CHMHelpController>(); }},
          {"Best", [] { return std::make_unique<BestHelpController>(); }}};
}

TEST_F(HelpTest, BookIsFoundInTheHelpFolderNextToTheProgram) {
  const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  const wxFileName expected(exe.GetPath() + wxFILE_SEP_PATH + "help", "dadideve", "hhp");
  EXPECT_EQ(FindHelpBook("dadideve"), expected.GetFullPath());
  EXPECT_TRUE(expected.FileExists());
}

TEST_F(HelpTest, EveryControllerInitialisesWithTheBookAndRefusesOtherNames) {
  const char* const refused[] = {
      "nosuchbook", "", "help/dadideve", "../help/dadideve", "dadideve.hhp", ".", ".."};
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    auto controller = kind.make();
    EXPECT_TRUE(controller->Initialize("dadideve"));
    EXPECT_TRUE(controller->LoadFile());
    for (const char* name : refused) {
      SCOPED_TRACE(name);
      auto fresh = kind.make();
      EXPECT_FALSE(fresh->Initialize(name));
      EXPECT_FALSE(fresh->LoadFile());
    }
    // A failed initialisation leaves no book behind, even after a good one.
    EXPECT_FALSE(controller->Initialize("nosuchbook"));
    EXPECT_FALSE(controller->LoadFile());
    EXPECT_FALSE(controller->DisplayContents());
  }
  EXPECT_TRUE(LiveHelpFrames().empty());
}

TEST_F(HelpTest, TheToolkitReadsTheBooksContentsAndIndex) {
  CHMHelpController chm;
  ASSERT_TRUE(chm.Initialize("dadideve"));
  wxHtmlHelpData* data = chm.GetHelpData();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetBookRecArray().size(), 1u);
  const wxHtmlBookRecord& book = data->GetBookRecArray()[0];
  EXPECT_EQ(book.GetTitle(), "Yolvane Help");
  EXPECT_EQ(book.GetStart(), "index.html");
  // The toolkit's node for the book and its seven pages;
  // every index entry points at a page.
  EXPECT_EQ(data->GetContentsArray().size(), 8u);
  EXPECT_GE(data->GetIndexArray().size(), 20u);
  const wxHtmlHelpDataItems& index = data->GetIndexArray();
  for (size_t i = 0; i < index.size(); ++i) EXPECT_FALSE(index[i].page.empty()) << index[i].name;
}

TEST_F(HelpTest, WindowsControllerNeverDisplays) {
  WinHelpController win;
  ASSERT_TRUE(win.Initialize("dadideve"));
  EXPECT_FALSE(win.DisplayContents());
  EXPECT_FALSE(win.DisplaySection(1));
  EXPECT_FALSE(win.KeywordSearch("Run"));
  wxYield();
  EXPECT_TRUE(LiveHelpFrames().empty());
}

TEST_F(HelpTest, ContentsOpenAHelpFrameOnTheContentsPageThatCanBeClosed) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "CHM" : "Best");
    std::unique_ptr<HtmlBookController> controller;
    if (which == 0)
      controller = std::make_unique<CHMHelpController>();
    else
      controller = std::make_unique<BestHelpController>();
    ASSERT_TRUE(controller->Initialize("dadideve"));
    EXPECT_EQ(controller->GetHelpFrame(), nullptr);

    ASSERT_TRUE(controller->DisplayContents());
    wxHtmlHelpFrame* frame = controller->GetHelpFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(LiveHelpFrames(), std::vector<wxHtmlHelpFrame*>{frame});
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->GetTitle().Contains("Yolvane Help")) << frame->GetTitle();
    // The frame must not keep the program running once the main window goes.
    EXPECT_FALSE(frame->ShouldPreventAppExit());
    wxHtmlWindow* page = frame->GetHelpWindow()->GetHtmlWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->GetOpenedPage().EndsWith("index.html")) << page->GetOpenedPage();

    // Asking again raises the same frame.
    ASSERT_TRUE(controller->DisplayContents());
    EXPECT_EQ(controller->GetHelpFrame(), frame);

    frame->Close();
    EXPECT_TRUE(AllHelpFramesDeleted());
    EXPECT_EQ(controller->GetHelpFrame(), nullptr);

    // After closing, the contents open again in a new frame.
    ASSERT_TRUE(controller->DisplayContents());
    EXPECT_NE(controller->GetHelpFrame(), nullptr);
    EXPECT_EQ(LiveHelpFrames().size(), 1u);
    EXPECT_TRUE(controller->Quit());
    EXPECT_TRUE(AllHelpFramesDeleted());
  }
}

// The help frame shows its pages and lists without a control laid out
// below the size the toolkit can draw (a scroll bar below its arrows),
// which the toolkit reports as a critical.
TEST_F(HelpTest, HelpFrameOpensWithoutToolkitWarnings) {
  CHMHelpController controller;
  ASSERT_TRUE(controller.Initialize("dadideve"));
  test::TakeToolkitWarnings();
  ASSERT_TRUE(controller.DisplayContents());
  ASSERT_NE(controller.GetHelpFrame(), nullptr);
  for (int i = 0; i < 20; ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_EQ(test::TakeToolkitWarnings(), std::vector<std::string>{});
  EXPECT_TRUE(controller.Quit());
  EXPECT_TRUE(AllHelpFramesDeleted());
}

TEST_F(HelpTest, ControllerGoingAwayTakesItsOpenFrameWithIt) {
  {
    CHMHelpController chm;
    ASSERT_TRUE(chm.Initialize("dadideve"));
    ASSERT_TRUE(chm.DisplayContents());
    ASSERT_EQ(LiveHelpFrames().size(), 1u);
  }
  // The frame is deleted after its controller has gone.
  EXPECT_TRUE(AllHelpFramesDeleted());
  // A new book for the same controller closes the frame of the old one.
  CHMHelpController chm;
  ASSERT_TRUE(chm.Initialize("dadideve"));
  ASSERT_TRUE(chm.DisplayContents());
  ASSERT_TRUE(chm.Initialize("dadideve"));
  EXPECT_EQ(chm.GetHelpFrame(), nullptr);
  EXPECT_TRUE(AllHelpFramesDeleted());
  EXPECT_TRUE(chm.DisplayContents());
}

}  // namespace
}  // namespace yol

// The printout in the toolkit's print preview (headless) and the Print
// command's outcomes with a stand-in for the system printer.
#include "app/MyPrintout.h"

#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"
#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/print.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

class MyPrintoutTest : public test::CoreTest {
 protected:
  void SetUp() override {
    previous_ = &Show();
    CoreTest::SetUp();
    O::Reset();
    O::ninputs = 2;
    O::nreg = 1;
    frame = new wxFrame(nullptr, wxID_ANY, "grid");
    grid = new wxGrid(frame, wxID_ANY);
    grid->CreateGrid(0, 5);
    const char* labels[] = {"Input name", "Variance (%)", "St.deviation", "Total effect",
                            "St.deviation"};
    for (int c = 0; c < 5; ++c) grid->SetColLabelValue(c, labels[c]);
    report.AddProjectName("proj");
    report.AddPrecision(2);
  }
  void TearDown() override {
    frame->Destroy();
    CoreTest::TearDown();
    SetDisplay(previous_);
  }
  void Rows(int n) {
    grid->AppendRows(n);
    for (int r = 0; r < n; ++r) {
      grid->SetCellValue(r, 0, wxString::Format("X%d", r + 1));
      grid->SetCellValue(r, 1, "12.345678");
      grid->SetCellValue(r, 2, "hidden");
      grid->SetCellValue(r, 3, "55.5");
    }
  }

  // A preview of the printout in its frame (which owns both); the first
  // page is rendered, which prepares the printout as printing does.
  wxPreviewFrame* Preview(MyPrintout* shown, wxPrintPreview** preview) {
    wxPrintData data;
    data.SetPaperId(wxPAPER_A4);
    *preview = new wxPrintPreview(shown, new MyPrintout("Analysis results", grid, &report), &data);
    EXPECT_TRUE((*preview)->IsOk());
    auto* previewFrame = new wxPreviewFrame(*preview, frame, "Preview");
    previewFrame->Initialize();
    EXPECT_TRUE((*preview)->RenderPage(1));
    return previewFrame;
  }

  ModelReport report;
  wxFrame* frame = nullptr;
  wxGrid* grid = nullptr;
  Display* previous_ = nullptr;
};

// The preview asks the printout for its pages: one for a short table, more
// when the table runs past the bottom rule, and every page renders.
TEST_F(MyPrintoutTest, PreviewKnowsEveryPage) {
  for (int rows : {3, 466}) {
    SCOPED_TRACE(rows);
    grid->ClearGrid();
    if (grid->GetNumberRows() > 0) grid->DeleteRows(0, grid->GetNumberRows());
    Rows(rows);
    auto* shown = new MyPrintout("Analysis results", grid, &report);
    wxPrintPreview* preview = nullptr;
    wxPreviewFrame* previewFrame = Preview(shown, &preview);
    const int n = static_cast<int>(shown->Pages().size());
    if (rows == 3)
      EXPECT_EQ(n, 1);
    else
      EXPECT_GT(n, 1);
    EXPECT_EQ(preview->GetMinPage(), 1);
    EXPECT_EQ(preview->GetMaxPage(), n);
    EXPECT_TRUE(shown->HasPage(n));
    EXPECT_FALSE(shown->HasPage(n + 1));
    for (int p = 1; p <= n; ++p) EXPECT_TRUE(preview->RenderPage(p)) << p;
    delete previewFrame;
  }
}

// The printed columns are the name, variance and total effect, with the
// texts stored in the grid (not the two-decimal display of the screen).
TEST_F(MyPrintoutTest, PrintsTheStoredTextsOfThreeColumns) {
  Rows(2);
  auto* shown = new MyPrintout("Analysis results", grid, &report);
  wxPrintPreview* preview = nullptr;
  wxPreviewFrame* previewFrame = Preview(shown, &preview);
  ASSERT_EQ(shown->Pages().size(), 1u);
  std::vector<wxString> texts;
  for (const ReportText& t : shown->Pages()[0].texts) texts.push_back(t.text);
  auto has = [&](const char* s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
  EXPECT_TRUE(has("12.345678"));
  EXPECT_TRUE(has("55.5"));
  EXPECT_TRUE(has("Total effect"));
  EXPECT_FALSE(has("hidden"));
  EXPECT_FALSE(has("St.deviation"));
  EXPECT_EQ(shown->GetTitle(), "Analysis results");
  delete previewFrame;
}

TEST_F(MyPrintoutTest, NoContextNoPage) {
  MyPrintout printout("Analysis results", grid, &report);
  EXPECT_FALSE(printout.OnPrintPage(1));
}

class FakePrinter : public ReportPrinter {
 public:
  explicit FakePrinter(Outcome outcome) : outcome_(outcome) {}
  Outcome Print(wxWindow*, wxPrintout& printout, wxPrintData& data) override {
    title = printout.GetTitle();
    seenCopies = data.GetNoCopies();
    data.SetNoCopies(7);  // what the user chose in the dialog
    return outcome_;
  }
  wxString title;
  int seenCopies = 0;

 private:
  Outcome outcome_;
};

// Success keeps the dialog's settings for the next Print; a failure or a
// cancel tells the user and keeps the earlier settings.
TEST_F(MyPrintoutTest, PrintCommandOutcomes) {
  struct Case {
    ReportPrinter::Outcome outcome;
    const char* box;  // null: no box
    int copiesAfter;
  };
  const Case cases[] = {
      {ReportPrinter::Outcome::Printed, nullptr, 7},
      {ReportPrinter::Outcome::Cancelled, "You cancelled printing", 2},
      {ReportPrinter::Outcome::Failed,
       "There was a problem printing.\nPerhaps your current printer is not set correctly?", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copiesAfter);
    recorder.Clear();
    wxPrintData data;
    data.SetNoCopies(2);
    FakePrinter printer(c.outcome);
    PrintResults(frame, printer, grid, &report, data);
    EXPECT_EQ(printer.title, "Analysis results");
    EXPECT_EQ(printer.seenCopies, 2);
    EXPECT_EQ(data.GetNoCopies(), c.copiesAfter);
    if (c.box) {
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    } else {
      EXPECT_TRUE(recorder.Boxes().empty());
    }
  }
}

// Preview in the system print dialog shows the toolkit's own preview
// window over the results; the dialog's own preview would hand a file to an
// external viewer, and nothing would appear where none is installed.
TEST_F(MyPrintoutTest, PreviewInThePrintDialogShowsThePreviewWindow) {
  test::WindowManager wm;
  ASSERT_TRUE(wm.Ready()) << wm.Why();
  Rows(3);
  frame->Show();
  const unsigned long main = test::XWindowOf(frame);
  ASSERT_TRUE(test::WaitFor([&] { return test::IsFramed(main); }));
  const std::vector<unsigned long> before = test::Stacking();
  // The print dialog runs a loop of its own: a timer presses its Preview
  // button (Alt+V) once a new window has come and holds the keyboard focus.
  wxTimer timer;
  wxUIActionSimulator sim;
  int presses = 0;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const unsigned long focus = test::FocusedXWindow();
    const std::vector<unsigned long> now = test::Stacking();
    const bool dialog = std::any_of(now.begin(), now.end(), [&](unsigned long w) {
      return std::find(before.begin(), before.end(), w) == before.end();
    });
    if (!dialog || !focus || focus == main || presses > 0) return;
    ++presses;
    sim.Char('v', wxMOD_ALT);
  });
  timer.Start(50);
  wxPrintData data;
  PrintResults(frame, *MakeSystemPrinter(), grid, &report, data);
  timer.Stop();
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  wxPreviewFrame* shown = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* f = dynamic_cast<wxPreviewFrame*>(w)) shown = f;
  ASSERT_NE(shown, nullptr) << "no preview window";
  EXPECT_TRUE(shown->IsShown());
  // The preview keeps the other windows from input while it is open.
  EXPECT_FALSE(frame->IsEnabled());
  shown->Close(true);
  EXPECT_TRUE(test::WaitFor([&] { return frame->IsEnabled(); }));
}

}  // namespace
}  // namespace yol

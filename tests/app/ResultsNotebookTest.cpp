// The results notebook: its pages, the sensitivity table and the summary
// page before and after a run.
#include "app/ResultsNotebook.h"

#include "engine/results/ModelReport.h"
#include "display/PlotLayout.h"
#include "display/mPlotWindow.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <functional>

namespace yol {
namespace {

using O = NorvoOptions;

class ResultsNotebookTest : public test::CoreTest {
 protected:
  void SetUp() override {
    previous_ = &Show();
    CoreTest::SetUp();
    O::Reset();
    frame = new wxFrame(nullptr, wxID_ANY, "results", wxDefaultPosition, wxSize(800, 600));
    notebook = new ResultsNotebook(frame, 5999);
    notebook->CreateAllPages();
    frame->Show();
  }
  void TearDown() override {
    frame->Destroy();
    CoreTest::TearDown();
    SetDisplay(previous_);
  }

  ModelReport FittedReport() {
    ModelReport r;
    r.Setgotreport(true);
    r.AddProjectName("demo");
    r.AddPrecision(4);
    r.AddNprecision(100);
    r.AddBiasPrecision(2);
    r.AddErrorPrecision(5);
    return r;
  }

  wxFrame* frame = nullptr;
  ResultsNotebook* notebook = nullptr;
  Display* previous_ = nullptr;
};

TEST_F(ResultsNotebookTest, PagesBeforeAnyRun) {
  EXPECT_EQ(notebook->GetName(), "notebook");
  EXPECT_EQ(notebook->GetId(), 5999);
  ASSERT_EQ(notebook->GetPageCount(), 3u);
  EXPECT_EQ(notebook->GetPageText(0), "Sensitivity Analysis");
  EXPECT_EQ(notebook->GetPageText(1), "Main Effects");
  EXPECT_EQ(notebook->GetPageText(2), "Output Summary");
  EXPECT_EQ(notebook->GetSelection(), 0);
  EXPECT_EQ(notebook->reportPanel, notebook->GetPage(2));
  ASSERT_NE(notebook->plotWindow, nullptr);
  // The plots lie in a scrolled window that fills the page.
  EXPECT_EQ(notebook->plotWindow->GetParent()->GetParent(), notebook->GetPage(1));
  EXPECT_NE(dynamic_cast<wxScrolledWindow*>(notebook->plotWindow->GetParent()), nullptr);
  EXPECT_EQ(notebook->plotWindow->Boxes(), 0);

  wxGrid* grid = notebook->grid;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetParent(), notebook->GetPage(0));
  EXPECT_EQ(grid->GetNumberRows(), 31);
  ASSERT_EQ(grid->GetNumberCols(), 5);
  const char* labels[5] = {"Input name", "Variance (%)", "St.deviation", "Total effect",
                           "St.deviation"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->GetColLabelValue(c), labels[c]);
  for (int r = 0; r < 31; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(grid->GetCellValue(r, c).empty());

  EXPECT_EQ(notebook->ReportLines(), InitialSummaryLines());
  EXPECT_EQ(notebook->ReportLines().size(), 16u);
}

// A larger main window, as when it is maximised, lays the main-effect plots
// out again for the plot page's new size; a smaller one does the same.
TEST_F(ResultsNotebookTest, MainEffectPlotsFollowTheWindowSize) {
  const auto pumpUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    return done();
  };
  notebook->SetSelection(1);
  mPlotWindow* plot = notebook->plotWindow;
  ASSERT_TRUE(pumpUntil([&] { return plot->IsShownOnScreen() && plot->GetClientSize().x > 0; }));
  plot->Initialise(2);
  for (int i = 0; i < 2; ++i) {
    plot->SetBox(i, 0, 1, 0, 1, "x", "Main effect");
    plot->DrawBox(i);
  }
  for (const wxSize frameSize : {wxSize(1100, 850), wxSize(500, 400)}) {
    const wxSize before = plot->GetClientSize();
    frame->SetSize(frameSize);
    ASSERT_TRUE(pumpUntil([&] { return plot->GetClientSize() != before; }));
    ASSERT_TRUE(pumpUntil([&] { return plot->BufferSize() == plot->GetClientSize(); }));
    const wxSize now = plot->GetClientSize();
    for (int i = 0; i < 2; ++i) {
      const PlotRect r = PlotFrame(i, PlotGrid{2, 1}, now.x, now.y, plot->Margins());
      const MainPlotBox& b = *plot->Box(i);
      EXPECT_EQ(wxRect(b.x, b.y, b.w, b.h), wxRect(r.x, r.y, r.w, r.h)) << i;
    }
  }
}

// Thirty inputs in a low window: every frame keeps a readable height, and
// the frames that do not fit are reached with a vertical scroll bar; in a
// window high enough the frames fill the page without one.
TEST_F(ResultsNotebookTest, ManyPlotsKeepAMinimumHeightAndScroll) {
  const auto pumpUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    return done();
  };
  notebook->SetSelection(1);
  mPlotWindow* plot = notebook->plotWindow;
  auto* scroller = dynamic_cast<wxScrolledWindow*>(plot->GetParent());
  ASSERT_NE(scroller, nullptr);
  frame->SetSize(640, 360);
  ASSERT_TRUE(pumpUntil([&] { return plot->IsShownOnScreen() && plot->GetClientSize().x > 0; }));
  plot->Initialise(30);
  for (int i = 0; i < 30; ++i) {
    plot->SetBox(i, 0, 1, 0, 1, wxString::Format("X%d", i + 1), "Main effect");
    plot->DrawBox(i);
  }
  ASSERT_TRUE(pumpUntil([&] {
    return plot->BufferSize() == plot->GetClientSize() &&
           plot->GetClientSize().y > scroller->GetClientSize().y;
  }));
  const wxSize low = plot->GetClientSize();
  EXPECT_GE(low.y, PlotMinimumHeight(PlotGrid{plot->Rows(), plot->Columns()}, plot->Margins()));
  EXPECT_LE(low.x, scroller->GetClientSize().x);  // no sideways scrolling
  int virtualHeight = 0;
  scroller->GetVirtualSize(nullptr, &virtualHeight);
  EXPECT_GT(virtualHeight, scroller->GetClientSize().y);
  EXPECT_TRUE(scroller->HasScrollbar(wxVERTICAL));
  for (int i = 0; i < 30; ++i) {
    const MainPlotBox* b = plot->Box(i);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b->h, kMinFrameHeight) << i;
    EXPECT_GE(b->y - plot->Margins().top, 0) << i;  // the box's top texts inside the window
    EXPECT_LE(b->y + b->h + plot->Margins().bottom, low.y) << i;
  }

  frame->SetSize(1200, 1000);
  ASSERT_TRUE(pumpUntil([&] {
    return plot->GetSize().y == scroller->GetClientSize().y &&
           plot->BufferSize() == plot->GetClientSize();
  }));
  EXPECT_GT(plot->Box(0)->h, kMinFrameHeight);
  // Cleared, the window asks for no height of its own again.
  plot->Clear();
  EXPECT_EQ(plot->GetMinSize().y, -1);
}

// The Run command's rows: stored texts, number columns shown with two
// decimals, read-only cells.
TEST_F(ResultsNotebookTest, RunRowsAndClearing) {
  SensitivityRow a = {"speed", "12.345678", "0.5", "40", ""};
  SensitivityRow total = {"", "Total = 99.5", "", "", ""};
  notebook->ShowSensitivityRows({a, total});
  wxGrid* grid = notebook->grid;
  ASSERT_EQ(grid->GetNumberRows(), 2);
  EXPECT_EQ(grid->GetCellValue(0, 1), "12.345678");  // stored text kept
  // Columns 1 to 4 render as numbers of width 5 with 2 decimals; the name
  // column renders text.
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    wxGridCellRenderer* renderer = grid->GetCellRenderer(0, c);
    auto* floats = dynamic_cast<wxGridCellFloatRenderer*>(renderer);
    EXPECT_EQ(floats != nullptr, c > 0);
    if (floats) {
      EXPECT_EQ(floats->GetWidth(), 5);
      EXPECT_EQ(floats->GetPrecision(), 2);
    }
    renderer->DecRef();
  }
  EXPECT_EQ(grid->GetCellValue(1, 1), "Total = 99.5");
  for (int c = 0; c < 5; ++c) EXPECT_TRUE(grid->IsReadOnly(0, c));

  // New and Open empty the cells and keep the rows.
  notebook->ClearTable();
  EXPECT_EQ(grid->GetNumberRows(), 2);
  EXPECT_TRUE(grid->GetCellValue(0, 0).empty());
  EXPECT_TRUE(grid->GetCellValue(1, 1).empty());
}

// Each update replaces all sixteen lines: nothing of an earlier run stays.
TEST_F(ResultsNotebookTest, UpdateReplacesEveryLine) {
  O::ninputs = 1;
  O::nreg = 1;
  O::usemcmc = false;
  O::addnugget = false;
  O::cvchoice = O::kNoCrossValidation;
  O::ua = false;
  ModelReport first = FittedReport();
  notebook->UpdateReportPage(&first);
  std::vector<wxString> lines = notebook->ReportLines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines, SummaryLines(first));
  EXPECT_EQ(lines[0], "OUTPUT REPORT FOR PROJECT: demo output 1");
  EXPECT_NE(lines[2].Find(",   nugget sigma-squared = 0.0,"), wxNOT_FOUND);
  EXPECT_EQ(lines[9], "Cross-validation root mean squared error not calculated");
  EXPECT_EQ(lines[15], "Mean of total variance in code output not calculated");

  ModelReport second = FittedReport();
  second.AddProjectName("again");
  O::ua = true;
  second.AddUAResults(1.5, 0.25, 3);
  notebook->UpdateReportPage(&second);
  lines = notebook->ReportLines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines, SummaryLines(second));
  EXPECT_EQ(lines[0], "OUTPUT REPORT FOR PROJECT: again output 1");
  EXPECT_EQ(lines[15], "Mean of total variance in code output = 3");
  // The page holds exactly the sixteen static texts of the last update.
  EXPECT_EQ(notebook->reportPanel->GetChildren().size(), 16u);
}

}  // namespace
}  // namespace yol

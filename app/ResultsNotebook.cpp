#include "app/ResultsNotebook.h"

#include "engine/results/ModelReport.h"
#include "display/mPlotWindow.h"

#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace yol {

wxBEGIN_EVENT_TABLE(ResultsNotebook, wxNotebook)
wxEND_EVENT_TABLE()

namespace {
wxPanel* NewPage(wxWindow* parent) {
  return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxNO_BORDER | wxTAB_TRAVERSAL);
}
}  // namespace

ResultsNotebook::ResultsNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxNotebook(parent, id, pos, size, style, "notebook"), grid(nullptr), plotWindow(nullptr),
      reportSizer(new wxBoxSizer(wxVERTICAL)), reportPanel(nullptr) {}

ResultsNotebook::~ResultsNotebook() {
  // Once the summary page exists the sizer belongs to it.
  if (!reportPanel) delete reportSizer;
}

void ResultsNotebook::CreateAllPages() {
  wxPanel* sa = CreateSAPage();
  wxPanel* effects = CreateMainEffectsPage();
  wxPanel* summary = CreateReportPage();
  AddPage(sa, "Sensitivity Analysis", false);
  AddPage(effects, "Main Effects", false);
  AddPage(summary, "Output Summary", false);
  SetSelection(0);
}

wxPanel* ResultsNotebook::CreateSAPage() {
  wxPanel* page = NewPage(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  grid = new wxGrid(page, wxID_ANY, wxPoint(0, 0), wxSize(400, 300), wxWANTS_CHARS);
  grid->CreateGrid(kInitialRows, 5);
  const char* labels[5] = {"Input name", "Variance (%)", "St.deviation", "Total effect",
                           "St.deviation"};
  for (int c = 0; c < 5; ++c) {
    grid->SetColLabelValue(c, labels[c]);
    // Text that is not a number is shown as it is.
    if (c > 0) grid->SetColFormatFloat(c, 5, 2);
    grid->AutoSizeColLabelSize(c);
    grid->SetColMinimalWidth(c, grid->GetColSize(c));
  }
  sizer->Add(grid, 1, wxEXPAND, 0);
  page->SetSizer(sizer);
  page->SetAutoLayout(true);
  return page;
}

wxPanel* ResultsNotebook::CreateMainEffectsPage() {
  wxPanel* page = NewPage(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The plots fill the page, and scroll up and down when the page is too
  // low for their minimum height. The scroller starts as large as the table
  // of the first page: the toolkit lays it out at that size before the page
  // has its own, and a window of the default 20 x 20 pixels is too low for its
  // scroll bar.
  auto* scroller = new wxScrolledWindow(page, wxID_ANY, wxDefaultPosition, wxSize(400, 300),
                                        wxVSCROLL | wxNO_BORDER);
  scroller->SetScrollRate(0, 10);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  plotWindow = new mPlotWindow(scroller, GetClientAreaOrigin(), GetClientSize());
  inner->Add(plotWindow, 1, wxEXPAND, 0);
  scroller->SetSizer(inner);
  sizer->Add(scroller, 1, wxEXPAND, 0);
  page->SetSizer(sizer);
  page->SetAutoLayout(true);
  return page;
}

wxPanel* ResultsNotebook::CreateReportPage() {
  reportPanel = NewPage(this);
  reportPanel->SetSizer(reportSizer);
  reportPanel->SetAutoLayout(true);
  SetReportLines(InitialSummaryLines());
  return reportPanel;
}

void ResultsNotebook::SetReportLines(const std::vector<wxString>& lines) {
  reportSizer->Clear(true);  // each line's static text goes with it
  for (const wxString& line : lines)
    reportSizer->Add(new wxStaticText(reportPanel, wxID_ANY, line), 1, wxALL, 3);
  reportPanel->Layout();
}

void ResultsNotebook::UpdateReportPage(ModelReport* report) {
  if (!reportPanel || !report) return;
  SetReportLines(SummaryLines(*report));
}

void ResultsNotebook::ResetReportPage() {
  if (reportPanel) SetReportLines(InitialSummaryLines());
}

void ResultsNotebook::ClearResults() {
  ClearTable();
  if (plotWindow) plotWindow->Clear();
  ResetReportPage();
}

std::vector<wxString> ResultsNotebook::ReportLines() const {
  std::vector<wxString> lines;
  for (wxSizerItem* item : reportSizer->GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow()))
      lines.push_back(text->GetLabel());
  return lines;
}

void ResultsNotebook::ShowSensitivityRows(const std::vector<SensitivityRow>& rows) {
  if (!grid) return;
  grid->ClearGrid();
  if (grid->GetNumberRows() > 0) grid->DeleteRows(0, grid->GetNumberRows());
  grid->AppendRows(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < 5; ++c) {
      grid->SetCellValue(r, c, rows[r][c]);
      grid->SetReadOnly(r, c);
    }
  grid->AutoSizeColumns();
}

void ResultsNotebook::ClearTable() {
  if (grid) grid->ClearGrid();
}

}  // namespace yol

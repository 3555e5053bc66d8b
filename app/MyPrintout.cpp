#include "app/MyPrintout.h"

#include "seam/Display.h"

#include <wx/dcmemory.h>
#include <wx/grid.h>

namespace yol {
namespace {
const char kMeasure[] = "OUTPUT REPORT FOR PROJECT: ";

void UseFont(wxDC& dc) {
  if (!dc.GetFont().IsOk()) dc.SetFont(*wxNORMAL_FONT);
}
}  // namespace

const int MyPrintout::printcols[3] = {0, 1, 3};

MyPrintout::MyPrintout(const wxString& title, wxGrid* grid_, const ModelReport* report_)
    : wxPrintout(title), grid(grid_), report(report_) {}

MyPrintout::~MyPrintout() = default;

bool MyPrintout::OnBeginDocument(int startPage, int endPage) {
  return wxPrintout::OnBeginDocument(startPage, endPage);
}

void MyPrintout::ScaleForPage(wxDC& dc) {
  int ppiPrinterX = 0, ppiPrinterY = 0, ppiScreenX = 0, ppiScreenY = 0;
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  if (ppiPrinterX <= 0 || ppiScreenX <= 0) return;
  int w = 0, h = 0, pageW = 0, pageH = 0;
  dc.GetSize(&w, &h);
  GetPageSizePixels(&pageW, &pageH);
  const float s = static_cast<float>(ppiPrinterX) / static_cast<float>(ppiScreenX);
  const float scale = pageW > 0 ? s * static_cast<float>(w) / static_cast<float>(pageW) : s;
  dc.SetUserScale(scale, scale);
}

ReportTable MyPrintout::TableFromGrid() const {
  ReportTable table;
  if (!grid) return table;
  for (int c = 0; c < 3; ++c)
    if (printcols[c] < grid->GetNumberCols())
      table.labels[c] = grid->GetColLabelValue(printcols[c]);
  table.labelHeight = grid->GetColLabelSize();
  for (int r = 0; r < grid->GetNumberRows(); ++r) {
    std::array<wxString, 3> row;
    for (int c = 0; c < 3; ++c)
      if (printcols[c] < grid->GetNumberCols()) row[c] = grid->GetCellValue(r, printcols[c]);
    table.rows.push_back(row);
    table.rowHeights.push_back(grid->GetRowSize(r));
  }
  return table;
}

void MyPrintout::OnPreparePrinting() {
  int ppiPrinterX = 0, ppiPrinterY = 0, ppiScreenX = 0, ppiScreenY = 0;
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  int widthMM = 0, heightMM = 0;
  GetPageSizeMM(&widthMM, &heightMM);
  if (ppiPrinterX <= 0 || ppiScreenX <= 0) {
    pages_.clear();
    return;
  }
  geometry_ = MakeReportGeometry(static_cast<float>(ppiPrinterX), static_cast<float>(ppiScreenX),
                                 widthMM, heightMM);

  // Text is measured in logical units: on the printer's context at the page
  // scale when there is one, otherwise on a screen context, whose pixels are
  // the logical units.
  wxBitmap scratch(1, 1);
  wxMemoryDC screen(scratch);
  wxDC* dc = GetDC();
  if (dc) {
    UseFont(*dc);
    ScaleForPage(*dc);
  } else {
    screen.SetFont(*wxNORMAL_FONT);
    dc = &screen;
  }
  wxCoord w = 0, h = 0;
  dc->GetTextExtent(kMeasure, &w, &h);
  auto width = [dc](const wxString& text) {
    wxCoord tw = 0, th = 0;
    dc->GetTextExtent(text, &tw, &th);
    return static_cast<double>(tw);
  };
  static const ModelReport kEmpty;
  pages_ = LayoutReport(report ? *report : kEmpty, TableFromGrid(), geometry_, h, width);
}

bool MyPrintout::HasPage(int page) {
  return page >= 1 && page <= static_cast<int>(std::max<size_t>(pages_.size(), 1));
}

void MyPrintout::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) {
  const int n = static_cast<int>(std::max<size_t>(pages_.size(), 1));
  *minPage = 1;
  *maxPage = n;
  *selPageFrom = 1;
  *selPageTo = n;
}

bool MyPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc) return false;
  DrawGridPage(*dc, page);
  dc->SetDeviceOrigin(0, 0);
  dc->SetUserScale(1.0, 1.0);
  return true;
}

void MyPrintout::DrawGridPage(wxDC& dc, int page) {
  if (page < 1 || page > static_cast<int>(pages_.size())) return;
  UseFont(dc);
  ScaleForPage(dc);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const ReportGeometry& g = geometry_;
  dc.DrawLine(g.left, g.left, g.right, g.left);
  dc.DrawLine(g.left, g.bottom, g.right, g.bottom);
  for (const ReportText& t : pages_[page - 1].texts) dc.DrawText(t.text, t.x, t.y);
}

namespace {
class SystemPrinter : public ReportPrinter {
 public:
  Outcome Print(wxWindow* parent, wxPrintout& printout, wxPrintData& data) override {
    wxPrintDialogData dialogData(data);
    wxPrinter printer(&dialogData);
    if (printer.Print(parent, &printout, true)) {
      data = printer.GetPrintDialogData().GetPrintData();
      return Outcome::Printed;
    }
    return wxPrinter::GetLastError() == wxPRINTER_ERROR ? Outcome::Failed : Outcome::Cancelled;
  }
};
}  // namespace

std::unique_ptr<ReportPrinter> MakeSystemPrinter() { return std::make_unique<SystemPrinter>(); }

void PrintResults(wxWindow* parent, ReportPrinter& printer, wxGrid* grid, const ModelReport* report,
                  wxPrintData& printData) {
  MyPrintout printout("Analysis results", grid, report);
  wxPrintData settings(printData);
  switch (printer.Print(parent, printout, settings)) {
    case ReportPrinter::Outcome::Printed:
      printData = settings;
      break;
    case ReportPrinter::Outcome::Failed:
      Show().MessageBox(
          "There was a problem printing.\nPerhaps your current printer is not set correctly?");
      break;
    case ReportPrinter::Outcome::Cancelled:
      Show().MessageBox("You cancelled printing");
      break;
  }
}

}  // namespace yol

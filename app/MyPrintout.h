// The printed results of the last analysis: fitted parameters, the accuracy
// and uncertainty figures when they exist, and three columns of the
// sensitivity table. The report is laid out into pages when printing is
// prepared, so the framework knows every page (the table may continue on
// further pages) before it prints one.
#pragma once

#include "app/ReportLayout.h"

#include <wx/print.h>

#include <memory>

class wxGrid;

namespace yol {

class MyPrintout : public wxPrintout {
 public:
  // Neither the table nor the record is owned.
  MyPrintout(const wxString& title, wxGrid* grid, const ModelReport* report);
  ~MyPrintout() override;

  bool OnBeginDocument(int startPage, int endPage) override;
  void OnPreparePrinting() override;
  bool HasPage(int page) override;
  bool OnPrintPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

  // Draws one page of the laid-out report (1-based) on dc.
  void DrawGridPage(wxDC& dc, int page);

  // The pages as laid out by the last preparation.
  const std::vector<ReportPage>& Pages() const { return pages_; }
  const ReportGeometry& Geometry() const { return geometry_; }

  // The grid columns that are printed.
  static const int printcols[3];

 private:
  // Sets the user scale that makes one logical unit one screen pixel on paper.
  void ScaleForPage(wxDC& dc);
  ReportTable TableFromGrid() const;

  wxGrid* grid;
  const ModelReport* report;
  ReportGeometry geometry_;
  std::vector<ReportPage> pages_;
};

// The system printer, behind a small interface so that tests replace it.
class ReportPrinter {
 public:
  // Previewed: the user asked the dialog for a preview, which the caller
  // shows.
  enum class Outcome { Printed, Previewed, Cancelled, Failed };
  virtual ~ReportPrinter() = default;
  // Prints with the system print dialog shown first, starting from the
  // settings in data; when printed or previewed, data receives the settings
  // of the dialog.
  virtual Outcome Print(wxWindow* parent, wxPrintout& printout, wxPrintData& data) = 0;
};

std::unique_ptr<ReportPrinter> MakeSystemPrinter();

// The Print command's work: prints the results, or shows them in the
// toolkit's preview window when the dialog's Preview was chosen, and tells
// the user when printing failed or was cancelled; printData keeps its
// settings then.
void PrintResults(wxWindow* parent, ReportPrinter& printer, wxGrid* grid, const ModelReport* report,
                  wxPrintData& printData);

}  // namespace yol

// The results of the last analysis run in three pages: the "Sensitivity
// Analysis" table, the "Main Effects" plots and the "Output Summary" lines.
#pragma once

#include "engine/results/ResultsText.h"

#include <wx/notebook.h>

#include <vector>

class wxBoxSizer;
class wxGrid;
class wxPanel;

namespace yol {

class ModelReport;
class mPlotWindow;

class ResultsNotebook : public wxNotebook {
 public:
  ResultsNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0);
  ~ResultsNotebook() override;

  // Builds the three pages and selects the first.
  void CreateAllPages();
  wxPanel* CreateSAPage();
  wxPanel* CreateMainEffectsPage();
  wxPanel* CreateReportPage();
  // Replaces the summary lines with those of the record and the settings.
  void UpdateReportPage(ModelReport* report);
  // The summary page's lines before any run ("not calculated").
  void ResetReportPage();
  // Every page as before any run: empty table cells (rows kept), no plots,
  // the initial summary lines.
  void ClearResults();

  // The Run command's table: one row per entry, read-only cells.
  void ShowSensitivityRows(const std::vector<SensitivityRow>& rows);
  // New and Open: empty cells, rows kept.
  void ClearTable();
  // The texts of the summary page, top to bottom.
  std::vector<wxString> ReportLines() const;

  // Rows of the table before any run.
  static constexpr int kInitialRows = 31;

  wxGrid* grid;
  mPlotWindow* plotWindow;
  wxBoxSizer* reportSizer;
  wxPanel* reportPanel;

 private:
  void SetReportLines(const std::vector<wxString>& lines);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

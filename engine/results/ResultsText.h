// The texts that show the results of one analysis: the rows of the
// "Sensitivity Analysis" table and the lines of the "Output Summary" page.
// Plain functions over the results, the results record and the settings
// record, shared by the Run command and the headless runner.
#pragma once

#include "engine/results/ModelReport.h"

#include <wx/string.h>

#include <array>
#include <vector>

namespace yol {

// One row of the sensitivity table: the texts of its five columns ("Input
// name", "Variance (%)", "St.deviation", "Total effect", "St.deviation");
// an empty text is an empty cell.
using SensitivityRow = std::array<wxString, 5>;

// The table rows of one run: one per input, one per pair of jointsel (the
// 0-based joint-effect inputs, empty when joint effects are off) in list
// order, and the "Total = " row. A share within rounding of zero (below
// 1e-6 percent either way) shows as 0 and counts as 0 in the total. None when mainpercent[0] is
// negative (no uncertainty analysis produced percentages: the table is left alone). Reads ninputs,
// inputnames and usemcmc from the settings record.
std::vector<SensitivityRow> SensitivityTableRows(const double* mainpercent,
                                                 const double* totalpercent,
                                                 const double* jointpercent, const double* mainvar,
                                                 const double* totalvar,
                                                 const std::vector<int>& jointsel);

// value as "%g" formats it: the numbers of the log lines, the table and the summary.
wxString G(double value);

// The name shown for input j: its name, or "X" and j + 1 when it has none.
wxString InputLabel(int j);

// The sixteen lines of the summary page before any run.
std::vector<wxString> InitialSummaryLines();

// The sixteen lines of the summary page after a run: the fitted form when the
// record holds fitted results, the chain form otherwise. Without a fitted
// discrepancy its parts (bias and error sigma-squared, rho, bias roughness,
// bias mean parameter) read "not fitted".
std::vector<wxString> SummaryLines(const ModelReport& report);

}  // namespace yol

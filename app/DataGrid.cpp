#include "app/DataGrid.h"

#include "data/DesignEdit.h"
#include "seam/Display.h"

#include <wx/grid.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

namespace yol {

wxGrid* NewDataGrid(wxWindow* parent, const double* values, int n, int dim) {
  auto* grid = new wxGrid(parent, wxID_ANY);
  grid->CreateGrid(n, dim);
  for (int k = 0; k < dim; ++k) {
    // A cell shows its text as it is, right-aligned as numbers are: the text
    // holds the digits the value has, which a fixed number of decimals would
    // cut or pad. A plain text editor keeps every digit the user types, so
    // the value stored is the one typed.
    auto* attr = new wxGridCellAttr;
    attr->SetRenderer(new wxGridCellStringRenderer);
    attr->SetEditor(new wxGridCellTextEditor);
    attr->SetAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);
    grid->SetColAttr(k, attr);
  }
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < dim; ++k) grid->SetCellValue(i, k, DesignCellText(values[i * dim + k]));
  grid->AutoSizeColumns(true);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxEXPAND);
  parent->SetSizer(sizer);
  return grid;
}

bool EditedCellValue(wxGrid* grid, const wxGridEvent& event, int n, int dim, double* value) {
  const int row = event.GetRow();
  const int col = event.GetCol();
  if (!grid || row < 0 || row >= n || col < 0 || col >= dim) return false;
  if (ParseEditedValue(grid->GetCellValue(row, col), value)) return true;
  Show().MessageBox("invalid point entered");
  // The stored value stays, so the cell shows it again rather than the text
  // that was refused.
  grid->SetCellValue(row, col, event.GetString());
  return false;
}

bool MayCloseDataWindow(wxWindow* window, bool changed, bool canVeto, const wxString& question) {
  if (!canVeto || !changed) return true;
  wxMessageDialog prompt(window, question, "Text changed", wxYES_NO | wxNO_DEFAULT);
  return prompt.ShowModal() == wxID_YES;
}

}  // namespace yol

// The table of the data windows: n rows by dim columns, each cell showing the
// digits its value has.
#pragma once

class wxGrid;
class wxGridEvent;
class wxString;
class wxWindow;

namespace yol {

// A grid filling parent (through a sizer) with the values, row-major.
wxGrid* NewDataGrid(wxWindow* parent, const double* values, int n, int dim);

// The number typed into the cell of a change event, when the cell lies in
// the n x dim table: true with *value. A text that is no number shows the box
// "invalid point entered", puts the cell's previous text (the kept value)
// back and gives false; a cell outside the table gives false.
bool EditedCellValue(wxGrid* grid, const wxGridEvent& event, int n, int dim, double* value);

// The "Text changed" prompt of a data window closing with unsaved edits:
// true when the window may close (nothing changed, the close cannot be
// vetoed, or the user answers Yes).
bool MayCloseDataWindow(wxWindow* window, bool changed, bool canVeto, const wxString& question);

}  // namespace yol

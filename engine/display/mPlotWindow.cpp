/*
 * Draws the main-effect plot boxes into an off-screen bitmap through a memory DC and copies that
 * bitmap to the screen. Initialise must come first: it sizes the grid for the inputs that are not
 * known, empties the box array and builds the buffer, and ready_ tells the drawing calls whether
 * the buffer can be used. SetBox places each box with PlotPosition and PlotFrame. DrawBox and
 * SendPlotPointsToABox draw into the buffer and blit it at once, and OnPaint copies it again for
 * the regions that need repainting.
 */
#include "engine/display/mPlotWindow.h"

#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/dcclient.h>
#include <wx/region.h>

#include <algorithm>

namespace yol {

wxBEGIN_EVENT_TABLE(mPlotWindow, wxWindow)
  EVT_CLOSE(mPlotWindow::OnClose)
  EVT_PAINT(mPlotWindow::OnPaint)
wxEND_EVENT_TABLE()

mPlotWindow::mPlotWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, wxID_ANY, pos, size, wxSIMPLE_BORDER | wxCLIP_CHILDREN) {}

mPlotWindow::~mPlotWindow() {
  boxes.reset();
  ReleaseBuffer();
}

// ready_ is cleared first so drawing stops, and the bitmap is deselected from the DC before either
// of them is freed.
void mPlotWindow::ReleaseBuffer() {
  ready_ = false;
  if (memoryDC) memoryDC->SelectObject(wxNullBitmap);
  bitmap.reset();
  memoryDC.reset();
}

void mPlotWindow::Initialise(int n) {
  nboxes = std::max(n, 0);
  GetClientSize(&width, &height);
  // Only unknown inputs get cells; for example n = 7 with 2 known gives m = 5, ncols = 2 and nrows
  // = 3.
  const PlotGrid grid = PlotGridFor(nboxes - NorvoOptions::_nknown);
  nrows = grid.nrows;
  ncols = grid.ncols;
  // Earlier boxes are discarded, and every slot starts empty until SetBox fills it.
  boxes.reset(new std::unique_ptr<MainPlotBox>[nboxes]);
  ReleaseBuffer();

  // A window without area has no bitmap to draw into.
  if (width > 0 && height > 0) bitmap = std::make_unique<wxBitmap>(width, height);
  memoryDC = std::make_unique<wxMemoryDC>();
  if (bitmap && bitmap->IsOk()) memoryDC->SelectObject(*bitmap);
  // When this fails, ready_ stays false, so the drawing calls and OnPaint do nothing.
  if (!bitmap || !bitmap->IsOk() || !memoryDC->IsOk()) {
    if (memoryDC) memoryDC->SelectObject(wxNullBitmap);
    yol::Show().MessageBox("Error: problem with wxMemoryDC or wxBitmap");
    return;
  }
  ready_ = true;
  memoryDC->SetBackground(*wxWHITE_BRUSH);
  memoryDC->Clear();
  memoryDC->SetPen(*wxBLACK_PEN);
  memoryDC->SetBrush(*wxWHITE_BRUSH);
  memoryDC->SetTextForeground(*wxBLACK);
  memoryDC->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

void mPlotWindow::Clear() {
  boxes.reset();
  nboxes = nrows = ncols = 0;
  ReleaseBuffer();
  Refresh();
}

void mPlotWindow::SetBox(int index, double xmin, double xmax, double ymin, double ymax,
                         const wxString& xlabel, const wxString& ylabel) {
  if (index < 0 || index >= nboxes) {
    yol::Show().MessageBox("requested invalid plot number");
    return;
  }
  // The box is still replaced after this message.
  if (boxes[index]) yol::Show().MessageBox("but this _plot is already set!");
  // With every input known the grid has no cell for a box.
  if (nrows < 1 || ncols < 1) {
    boxes[index].reset();
    return;
  }
  const PlotRect r =
      PlotFrame(PlotPosition(index), PlotGrid{nrows, ncols}, width, height);
  boxes[index] = std::make_unique<MainPlotBox>(r.x, r.y, r.w, r.h, xmin, xmax, ymin, ymax,
                                               xlabel, ylabel, 5, 3);
}

void mPlotWindow::DrawBox(int index) {
  if (index < 0 || index >= nboxes || !boxes[index] || !ready_) return;
  boxes[index]->DrawAxes(*memoryDC);
  ShowBuffer();
}

void mPlotWindow::SendPlotPointsToABox(int index, int npoints, const wxRealPoint* points) {
  if (index < 0 || index >= nboxes || !boxes[index] || !ready_) return;
  boxes[index]->DrawLines(*memoryDC, npoints, points);
  ShowBuffer();
}

void mPlotWindow::ShowBuffer() {
  // The buffer keeps what was drawn while the window was hidden.
  if (!IsShownOnScreen()) return;  // the next paint copies it
  wxClientDC clientDC(this);
  if (clientDC.IsOk()) clientDC.Blit(0, 0, width, height, memoryDC.get(), 0, 0, wxCOPY);
}

// Closing only hides the window and keeps its boxes and buffer.
void mPlotWindow::OnClose(wxCloseEvent&) {
  ClearBackground();
  Hide();
}

void mPlotWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // The paint DC must still be made when nothing is drawn.
  if (nboxes < 1 || !ready_) return;
  for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
    // Only the region the back buffer covers (the window may have grown since).
    wxRect rect = it.GetRect().Intersect(wxRect(0, 0, width, height));
    if (rect.IsEmpty()) continue;
    dc.Blit(rect.x, rect.y, rect.width, rect.height, memoryDC.get(), rect.x, rect.y, wxCOPY);
  }
}

}  // namespace yol

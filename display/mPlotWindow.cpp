#include "display/mPlotWindow.h"

#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/scrolwin.h>

#include <algorithm>
#include <cmath>

namespace yol {

wxBEGIN_EVENT_TABLE(mPlotWindow, wxWindow)
  EVT_CLOSE(mPlotWindow::OnClose)
  EVT_PAINT(mPlotWindow::OnPaint)
  EVT_SIZE(mPlotWindow::OnSize)
wxEND_EVENT_TABLE()

mPlotWindow::mPlotWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, wxID_ANY, pos, size, wxSIMPLE_BORDER | wxCLIP_CHILDREN) {}

mPlotWindow::~mPlotWindow() {
  boxes.reset();
  ReleaseBuffer();
}

void mPlotWindow::ReleaseBuffer() {
  ready_ = false;
  if (memoryDC) memoryDC->SelectObject(wxNullBitmap);
  bitmap.reset();
  memoryDC.reset();
}

bool mPlotWindow::MakeBuffer() {
  ReleaseBuffer();
  GetClientSize(&width, &height);
  // A window without area has no bitmap to draw into.
  if (width > 0 && height > 0) bitmap = std::make_unique<wxBitmap>(width, height);
  memoryDC = std::make_unique<wxMemoryDC>();
  if (bitmap && bitmap->IsOk()) memoryDC->SelectObject(*bitmap);
  if (!bitmap || !bitmap->IsOk() || !memoryDC->IsOk()) {
    if (memoryDC) memoryDC->SelectObject(wxNullBitmap);
    return false;
  }
  ready_ = true;
  memoryDC->SetBackground(*wxWHITE_BRUSH);
  memoryDC->Clear();
  memoryDC->SetPen(*wxBLACK_PEN);
  memoryDC->SetBrush(*wxWHITE_BRUSH);
  memoryDC->SetTextForeground(*wxBLACK);
  memoryDC->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Room for the axis texts in the fonts the boxes draw them in.
  memoryDC->SetFont(MainPlotBox::LabelFont());
  const int labelHeight = memoryDC->GetCharHeight();
  memoryDC->SetFont(MainPlotBox::TickFont());
  margins_ = PlotMarginsFor(labelHeight, memoryDC->GetCharHeight());
  return true;
}

void mPlotWindow::Initialise(int n) {
  nboxes = std::max(n, 0);
  const PlotGrid grid = PlotGridFor(nboxes - NorvoOptions::_nknown);
  nrows = grid.nrows;
  ncols = grid.ncols;
  boxes.reset(new std::unique_ptr<MainPlotBox>[nboxes]);
  content_.assign(nboxes, BoxContent{});
  if (!MakeBuffer()) yol::Show().MessageBox("Error: problem with wxMemoryDC or wxBitmap");
  KeepFramesReadable();
}

void mPlotWindow::KeepFramesReadable() {
  const int least = PlotMinimumHeight(PlotGrid{nrows, ncols}, margins_);
  // The frames are laid out in the client area, inside the window's border.
  const int border = GetSize().y - GetClientSize().y;
  SetMinSize(wxSize(-1, least > 0 ? least + border : -1));
  // In a scrolled window the frames that do not fit are scrolled to.
  if (auto* scroller = dynamic_cast<wxScrolledWindow*>(GetParent())) scroller->FitInside();
}

void mPlotWindow::PlaceBox(int index) {
  const BoxContent& c = content_[index];
  const PlotRect r =
      PlotFrame(PlotPosition(index), PlotGrid{nrows, ncols}, width, height, margins_);
  boxes[index] = std::make_unique<MainPlotBox>(r.x, r.y, r.w, r.h, c.xmin, c.xmax, c.ymin, c.ymax,
                                               c.xlabel, c.ylabel, 5, 3);
}

void mPlotWindow::Clear() {
  boxes.reset();
  nboxes = nrows = ncols = 0;
  ReleaseBuffer();
  KeepFramesReadable();
  Refresh();
}

void mPlotWindow::SetBox(int index, double xmin, double xmax, double ymin, double ymax,
                         const wxString& xlabel, const wxString& ylabel) {
  if (index < 0 || index >= nboxes) {
    yol::Show().MessageBox("requested invalid plot number");
    return;
  }
  if (boxes[index]) yol::Show().MessageBox("but this _plot is already set!");
  // With every input known the grid has no cell for a box.
  if (nrows < 1 || ncols < 1) {
    boxes[index].reset();
    return;
  }
  content_[index] = BoxContent{true, xmin, xmax, ymin, ymax, xlabel, ylabel, false, {}};
  PlaceBox(index);
}

void mPlotWindow::DrawBox(int index) {
  if (index < 0 || index >= nboxes || !boxes[index] || !ready_) return;
  content_[index].drawn = true;
  content_[index].curves.clear();
  boxes[index]->DrawAxes(*memoryDC);
  ShowBuffer();
}

namespace {

// Widens the y range of a box to hold a curve: the effects of an input can
// lie beyond the range of the code outputs the box was set with. The side
// that grows gets a twentieth of the new span beyond the curve, so that the
// curves that follow (realisations of the same effect) seldom widen it
// again. True when the range changed.
bool HoldCurve(double& ymin, double& ymax, int npoints, const wxRealPoint* points) {
  double lo = ymin, hi = ymax;
  for (int i = 0; i < npoints; ++i) {
    const double y = points[i].y;
    if (!std::isfinite(y)) continue;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  if (lo >= ymin && hi <= ymax) return false;
  const double margin = (hi - lo) / 20.0;
  if (lo < ymin) ymin = lo - margin;
  if (hi > ymax) ymax = hi + margin;
  return true;
}

}  // namespace

void mPlotWindow::RedrawBox(int index) {
  MainPlotBox& old = *boxes[index];
  // The whole cell: the tick texts beside the frame change with the range.
  const wxRect cell(old.x - margins_.left, old.y - margins_.top,
                    old.w + margins_.left + margins_.right, old.h + margins_.top + margins_.bottom);
  if (cell.width > 0 && cell.height > 0) {
    memoryDC->SetPen(*wxWHITE_PEN);
    memoryDC->DrawRectangle(cell);
    memoryDC->SetPen(*wxBLACK_PEN);
  }
  PlaceBox(index);
  boxes[index]->DrawAxes(*memoryDC);
  for (const std::vector<wxRealPoint>& curve : content_[index].curves)
    boxes[index]->DrawLines(*memoryDC, static_cast<int>(curve.size()), curve.data());
  ShowBuffer(cell);
}

void mPlotWindow::SendPlotPointsToABox(int index, int npoints, const wxRealPoint* points) {
  if (index < 0 || index >= nboxes || !boxes[index] || !ready_) return;
  if (npoints > 0 && points) {
    BoxContent& c = content_[index];
    c.curves.emplace_back(points, points + npoints);
    if (c.drawn && HoldCurve(c.ymin, c.ymax, npoints, points)) {
      RedrawBox(index);
      return;
    }
  }
  const MainPlotBox& box = *boxes[index];
  box.DrawLines(*memoryDC, npoints, points);
  if (npoints < 2 || !points) return;
  // Only the pixels the curve can have changed are copied to the window: the
  // extent of its runs within the frame, widened by the line's own width. A
  // copy of the whole buffer per curve would cost far more than the curve.
  wxRect area;
  for (const std::vector<wxPoint>& run : box.PixelRuns(npoints, points))
    for (const wxPoint& p : run)
      area = area.IsEmpty() ? wxRect(p, wxSize(1, 1)) : area.Union(wxRect(p, wxSize(1, 1)));
  area = area.Inflate(2).Intersect(wxRect(box.x, box.y, box.w, box.h).Inflate(1));
  if (!area.IsEmpty()) ShowBuffer(area);
}

void mPlotWindow::Relayout() {
  if (!MakeBuffer()) return;  // nothing shows until the window has an area again
  for (int i = 0; i < nboxes; ++i) {
    if (!content_[i].set) continue;
    PlaceBox(i);
    if (!content_[i].drawn) continue;
    boxes[i]->DrawAxes(*memoryDC);
    for (const std::vector<wxRealPoint>& curve : content_[i].curves)
      boxes[i]->DrawLines(*memoryDC, static_cast<int>(curve.size()), curve.data());
  }
  Refresh(false);
}

void mPlotWindow::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (nboxes < 1) return;
  const wxSize size = GetClientSize();
  if (size.x == width && size.y == height && ready_) return;
  Relayout();
}

void mPlotWindow::ShowBuffer() { ShowBuffer(wxRect(0, 0, width, height)); }

void mPlotWindow::ShowBuffer(const wxRect& area) {
  if (!IsShownOnScreen()) return;  // the next paint copies it
  const wxRect r = area.Intersect(wxRect(0, 0, width, height));
  if (r.IsEmpty()) return;
  wxClientDC clientDC(this);
  if (clientDC.IsOk()) clientDC.Blit(r.x, r.y, r.width, r.height, memoryDC.get(), r.x, r.y, wxCOPY);
}

void mPlotWindow::OnClose(wxCloseEvent&) {
  ClearBackground();
  Hide();
}

void mPlotWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (nboxes < 1 || !ready_) return;
  for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
    // Only the region the back buffer covers (the window may have grown since).
    wxRect rect = it.GetRect().Intersect(wxRect(0, 0, width, height));
    if (rect.IsEmpty()) continue;
    dc.Blit(rect.x, rect.y, rect.width, rect.height, memoryDC.get(), rect.x, rect.y, wxCOPY);
  }
}

}  // namespace yol

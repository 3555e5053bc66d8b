// The main-effect plot window: a grid of x-y frames, one per plotted input,
// drawn into a back buffer that is copied to the screen after every change
// and on every repaint, so curves accumulate without being redrawn. The
// window keeps what it was asked to draw, so that when its size changes it
// lays the frames out again for the new size and draws them afresh. Its
// minimum height keeps every frame readable; placed in a scrolled window, it
// is scrolled when the window is lower than that.
#pragma once

#include "display/MainPlotBox.h"
#include "display/PlotLayout.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/window.h>

#include <memory>
#include <vector>

namespace yol {

class mPlotWindow : public wxWindow {
 public:
  mPlotWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size);
  ~mPlotWindow() override;

  // A new, blank layout for one analysis of n code inputs (known ones included).
  void Initialise(int n);
  // No boxes and a blank window, as before the first analysis.
  void Clear();
  // Creates the frame of input index (0-based) in its grid cell.
  void SetBox(int index, double xmin, double xmax, double ymin, double ymax, const wxString& xlabel,
              const wxString& ylabel);
  // Draws the frame of a box (erasing its curves) and shows the back buffer.
  void DrawBox(int index);
  // Adds one polyline through npoints points in data units and shows the back buffer.
  void SendPlotPointsToABox(int index, int npoints, const wxRealPoint* points);

  void OnClose(wxCloseEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);

  int Boxes() const { return nboxes; }
  int Rows() const { return nrows; }
  int Columns() const { return ncols; }
  const MainPlotBox* Box(int index) const {
    return index >= 0 && index < nboxes ? boxes[index].get() : nullptr;
  }
  // The back buffer, or null while there is none.
  wxMemoryDC* BackBuffer() const { return ready_ ? memoryDC.get() : nullptr; }
  // The size of the back buffer and the margins of the frames in their cells.
  wxSize BufferSize() const { return wxSize(width, height); }
  const PlotMargins& Margins() const { return margins_; }

 private:
  // What one box was asked to show: its ranges and labels, whether its frame
  // is drawn, and the curves drawn into it since.
  struct BoxContent {
    bool set = false;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    wxString xlabel, ylabel;
    bool drawn = false;
    std::vector<std::vector<wxRealPoint>> curves;
  };

  void ReleaseBuffer();
  // The window's minimum height: every frame at least kMinFrameHeight high.
  void KeepFramesReadable();
  // A white back buffer of the client size with the drawing tools selected;
  // false when none can be made.
  bool MakeBuffer();
  // The box of index at its cell for the current size, from its content.
  void PlaceBox(int index);
  // Draws a box afresh in its cell, frame and curves, from its content.
  void RedrawBox(int index);
  // Lays every box out for the current size and draws what it held again.
  void Relayout();
  // Copies the whole back buffer to the window, or only the part of it in area.
  void ShowBuffer();
  void ShowBuffer(const wxRect& area);

  std::unique_ptr<std::unique_ptr<MainPlotBox>[]> boxes;
  int nboxes = 0;
  int nrows = 0;
  int ncols = 0;
  int width = 0;
  int height = 0;
  // A context on the client area is opened for each copy instead of being
  // kept: one made while the window is not yet shown never draws.
  std::unique_ptr<wxBitmap> bitmap;
  std::unique_ptr<wxMemoryDC> memoryDC;
  bool ready_ = false;  // bitmap selected into memoryDC
  PlotMargins margins_;
  std::vector<BoxContent> content_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol

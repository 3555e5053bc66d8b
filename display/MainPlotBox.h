// One x-y frame of the main-effect plot window: its rectangle in pixels of the
// back buffer, the data-to-pixel mapping, the tick values and their pixels.
// The mapping and the text positions are plain arithmetic; DrawAxes and
// DrawLines put them on a device context.
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class wxDC;

namespace yol {

class MainPlotBox {
 public:
  MainPlotBox(int x, int y, int w, int h, double xmin, double xmax, double ymin, double ymax,
              const wxString& xlabel, const wxString& ylabel, int nx, int ny);

  // Frame, axis labels and tick values; the tick values are rounded for
  // display (to the digits TickDigits gives for half a pixel of the axis)
  // and kept rounded. A middle tick text that would touch a neighbour is
  // left out; the texts of the axis ends are always drawn.
  void DrawAxes(wxDC& dc);
  // One polyline through n points in data units, clipped to the frame.
  void DrawLines(wxDC& dc, int n, const wxRealPoint* points) const;

  // Data to pixels, each coordinate rounded to the nearest integer, halves
  // away from zero (for points whose pixels lie within kPixelLimit).
  wxPoint ToPixel(const wxRealPoint& p) const;
  // The pixel runs DrawLines draws: the mapped points, split where a point is
  // not finite; a segment reaching beyond kPixelLimit pixels is first cut to
  // the frame (widened by a pixel) in floating point, so that no pixel
  // coordinate overflows and the visible part keeps its direction.
  std::vector<std::vector<wxPoint>> PixelRuns(int n, const wxRealPoint* points) const;

  // Top-left corners of the texts (the point a text reading upwards is drawn
  // at is its lower left corner on the screen): the x label of width tw, the
  // y label of width tw and height th, and the tick texts. The tick texts
  // lie in a row of height tickHeight beside the frame, each centred on its
  // tick but kept within the frame's extent, so that the two axes' texts
  // never meet at the corner; the labels lie beyond the tick texts.
  wxPoint XLabelAt(int tw, int tickHeight) const;
  wxPoint YLabelAt(int tw, int th, int tickHeight) const;
  wxPoint XTickTextAt(int i, int tw) const;
  wxPoint YTickTextAt(int i, int tw, int th) const;

  // The fonts of the axis labels and of the tick texts.
  static wxFont LabelFont();
  static wxFont TickFont();

  static constexpr double kPixelLimit = 1.0e6;

  int x, y, w, h;
  wxString xlabel, ylabel;
  int nx, ny;
  std::unique_ptr<double[]> xtickval, ytickval;
  std::unique_ptr<int[]> xtickpix, ytickpix;
  double xoffset, xscale, yoffset, yscale;
  // The screen rectangles of the texts the last DrawAxes drew.
  std::vector<wxRect> textRects;
};

}  // namespace yol

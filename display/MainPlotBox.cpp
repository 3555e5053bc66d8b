#include "display/MainPlotBox.h"

#include "display/PlotLayout.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/font.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace yol {
namespace {

// Ticks left by rounding in the division (such as 1e-17 for 0) show as 0.
double ZeroIfTiny(double v) { return std::fabs(v) < DBL_EPSILON ? 0.0 : v; }

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// A range of zero width (or an infinite one) has no finite mapping: every
// value then goes to the middle of the axis.
bool UsableRange(double d) { return d != 0.0 && std::isfinite(d); }

// Cuts the segment a-b to the rectangle [x0, x1] x [y0, y1] (parametric
// clipping); false when it misses the rectangle. t0, t1 give the visible part.
bool ClipSegment(double ax, double ay, double bx, double by, double x0, double y0, double x1,
                 double y1, double* t0, double* t1) {
  // Halved so that differences of huge coordinates cannot overflow.
  ax *= 0.5;
  ay *= 0.5;
  bx *= 0.5;
  by *= 0.5;
  x0 *= 0.5;
  y0 *= 0.5;
  x1 *= 0.5;
  y1 *= 0.5;
  const double dx = bx - ax;
  const double dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
  double lo = 0.0;
  double hi = 1.0;
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0.0)
      lo = std::max(lo, r);
    else
      hi = std::min(hi, r);
    if (lo > hi) return false;
  }
  *t0 = lo;
  *t1 = hi;
  return true;
}

wxPoint Round(double px, double py) {
  return wxPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
}

}  // namespace

MainPlotBox::MainPlotBox(int x_, int y_, int w_, int h_, double xmin, double xmax, double ymin,
                         double ymax, const wxString& xlabel_, const wxString& ylabel_, int nx_,
                         int ny_)
    : x(x_), y(y_), w(w_), h(h_), xlabel(xlabel_), ylabel(ylabel_), nx(std::max(nx_, 2)),
      ny(std::max(ny_, 2)), xtickval(new double[nx]), ytickval(new double[ny]),
      xtickpix(new int[nx]), ytickpix(new int[ny]) {
  const double dx = xmax - xmin;
  const double dy = ymax - ymin;
  if (UsableRange(dx)) {
    xscale = w / dx;
    xoffset = x - xmin * w / dx;
  } else {
    xscale = 0.0;
    xoffset = x + 0.5 * w;
  }
  if (UsableRange(dy)) {
    yscale = -h / dy;
    yoffset = y + ymax * h / dy;
  } else {
    yscale = 0.0;
    yoffset = y + 0.5 * h;
  }
  for (int i = 0; i < nx; ++i) {
    xtickpix[i] = x + Trunc(static_cast<double>(w) * i / (nx - 1));
    xtickval[i] = ZeroIfTiny(xmin + dx * i / (nx - 1));
  }
  for (int i = 0; i < ny; ++i) {
    ytickpix[i] = y + Trunc(h * (1.0 - static_cast<double>(i) / (ny - 1)));
    ytickval[i] = ZeroIfTiny(ymin + dy * i / (ny - 1));
  }
}

wxPoint MainPlotBox::ToPixel(const wxRealPoint& p) const {
  return Round(p.x * xscale + xoffset, p.y * yscale + yoffset);
}

std::vector<std::vector<wxPoint>> MainPlotBox::PixelRuns(int n, const wxRealPoint* points) const {
  std::vector<std::vector<wxPoint>> runs;
  std::vector<wxPoint> run;
  auto flush = [&] {
    if (run.size() >= 2) runs.push_back(run);
    run.clear();
  };
  auto near = [](double px, double py) {
    return std::fabs(px) <= kPixelLimit && std::fabs(py) <= kPixelLimit;
  };
  bool havePrev = false;
  double ax = 0.0, ay = 0.0;
  for (int i = 0; i < n; ++i) {
    const double bx = points[i].x * xscale + xoffset;
    const double by = points[i].y * yscale + yoffset;
    if (!std::isfinite(bx) || !std::isfinite(by)) {
      flush();
      havePrev = false;
      continue;
    }
    if (!havePrev) {
      havePrev = true;
      ax = bx;
      ay = by;
      continue;
    }
    if (near(ax, ay) && near(bx, by)) {
      if (run.empty()) run.push_back(Round(ax, ay));
      run.push_back(Round(bx, by));
    } else {
      double t0 = 0.0, t1 = 1.0;
      if (ClipSegment(ax, ay, bx, by, x - 1.0, y - 1.0, x + w + 1.0, y + h + 1.0, &t0, &t1)) {
        if (t0 > 0.0) flush();
        if (run.empty()) run.push_back(Round(ax * (1 - t0) + bx * t0, ay * (1 - t0) + by * t0));
        run.push_back(Round(ax * (1 - t1) + bx * t1, ay * (1 - t1) + by * t1));
        if (t1 < 1.0) flush();
      } else {
        flush();
      }
    }
    ax = bx;
    ay = by;
  }
  flush();
  return runs;
}

wxPoint MainPlotBox::XLabelAt(int tw, int tickHeight) const {
  return wxPoint(x + Trunc((w - tw) * 0.5), y + h + kTickGap + tickHeight + kTitleGap);
}

wxPoint MainPlotBox::YLabelAt(int tw, int th, int tickHeight) const {
  return wxPoint(x - kTickGap - tickHeight - kTitleGap - th, y + Trunc((tw + h) * 0.5));
}

wxPoint MainPlotBox::XTickTextAt(int i, int tw) const {
  const int centred = Trunc(xtickpix[i] - tw / 2.0);
  return wxPoint(std::max(x, std::min(centred, x + w - tw)), y + h + kTickGap);
}

wxPoint MainPlotBox::YTickTextAt(int i, int tw, int th) const {
  const int centred = Trunc(ytickpix[i] + tw / 2.0);
  return wxPoint(x - kTickGap - th, std::min(y + h, std::max(centred, y + tw)));
}

wxFont MainPlotBox::LabelFont() {
  return wxFont(10, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                wxEmptyString, wxFONTENCODING_DEFAULT);
}

wxFont MainPlotBox::TickFont() {
  return wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
}

namespace {

// One tick text of an axis: its text, where it is drawn and what it covers.
struct TickLabel {
  wxString text;
  wxPoint at;
  wxRect rect;
};

// The tick texts to draw: the first end, the other end, then each middle
// one, each only when it keeps a gap of two pixels to those already taken
// (in a frame too small for both ends only the first is drawn).
std::vector<const TickLabel*> Uncrowded(const std::vector<TickLabel>& ticks) {
  std::vector<const TickLabel*> taken;
  if (ticks.empty()) return taken;
  taken.push_back(&ticks.front());
  if (ticks.size() > 1 && !ticks.back().rect.Inflate(2, 2).Intersects(ticks.front().rect))
    taken.push_back(&ticks.back());
  for (size_t i = 1; i + 1 < ticks.size(); ++i) {
    const wxRect room = ticks[i].rect.Inflate(2, 2);
    bool free = true;
    for (const TickLabel* t : taken) free = free && !room.Intersects(t->rect);
    if (free) taken.push_back(&ticks[i]);
  }
  return taken;
}

// Rounds an axis's tick values to the digits of half a pixel of the axis
// (scale pixels per data unit) and gives their texts.
std::vector<wxString> RoundedTicks(double* values, int n, double scale) {
  const double tolerance = scale != 0.0 ? 0.5 / std::fabs(scale) : 0.0;
  const int digits = TickDigits(values, n, tolerance);
  std::vector<wxString> texts(n);
  for (int i = 0; i < n; ++i) {
    const std::string text = TickText(values[i], digits);
    if (std::isfinite(values[i])) values[i] = ZeroIfTiny(std::strtod(text.c_str(), nullptr));
    texts[i] = TickText(values[i], digits);
  }
  return texts;
}

}  // namespace

void MainPlotBox::DrawAxes(wxDC& dc) {
  textRects.clear();
  // A cell too small for a frame (a tiny window) draws nothing.
  if (w < 1 || h < 1) return;
  dc.DrawRectangle(x, y, w, h);

  dc.SetFont(TickFont());
  const int tickHeight = dc.GetCharHeight();
  // A label longer than its side of the frame is shortened with an ellipsis,
  // so that it stays in the frame's cell.
  dc.SetFont(LabelFont());
  wxCoord tw = 0, th = 0;
  const wxString xshown = wxControl::Ellipsize(xlabel, dc, wxELLIPSIZE_END, w);
  dc.GetTextExtent(xshown, &tw, &th);
  const wxPoint xAt = XLabelAt(tw, tickHeight);
  dc.DrawText(xshown, xAt);
  if (!xshown.empty()) textRects.push_back(wxRect(xAt, wxSize(tw, th)));
  const wxString yshown = wxControl::Ellipsize(ylabel, dc, wxELLIPSIZE_END, h);
  dc.GetTextExtent(yshown, &tw, &th);
  const wxPoint yAt = YLabelAt(tw, th, tickHeight);
  dc.DrawRotatedText(yshown, yAt, 90.0);
  if (!yshown.empty()) textRects.push_back(wxRect(yAt.x, yAt.y - tw, th, tw));

  dc.SetFont(TickFont());
  std::vector<TickLabel> xticks(nx);
  const std::vector<wxString> xtexts = RoundedTicks(xtickval.get(), nx, xscale);
  for (int i = 0; i < nx; ++i) {
    dc.GetTextExtent(xtexts[i], &tw, &th);
    const wxPoint at = XTickTextAt(i, tw);
    xticks[i] = {xtexts[i], at, wxRect(at, wxSize(tw, th))};
  }
  for (const TickLabel* t : Uncrowded(xticks)) {
    dc.DrawText(t->text, t->at);
    textRects.push_back(t->rect);
  }
  std::vector<TickLabel> yticks(ny);
  const std::vector<wxString> ytexts = RoundedTicks(ytickval.get(), ny, yscale);
  for (int i = 0; i < ny; ++i) {
    dc.GetTextExtent(ytexts[i], &tw, &th);
    const wxPoint at = YTickTextAt(i, tw, th);
    yticks[i] = {ytexts[i], at, wxRect(at.x, at.y - tw, th, tw)};
  }
  for (const TickLabel* t : Uncrowded(yticks)) {
    dc.DrawRotatedText(t->text, t->at, 90.0);
    textRects.push_back(t->rect);
  }
}

void MainPlotBox::DrawLines(wxDC& dc, int n, const wxRealPoint* points) const {
  if (w < 1 || h < 1 || n < 2 || points == nullptr) return;
  dc.SetClippingRegion(x, y, w, h);
  for (const std::vector<wxPoint>& run : PixelRuns(n, points))
    dc.DrawLines(static_cast<int>(run.size()), run.data());
  dc.DestroyClippingRegion();
}

}  // namespace yol

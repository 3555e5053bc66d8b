#include "display/PlotLayout.h"

#include "project/NorvoOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace yol {

PlotGrid PlotGridFor(int m) {
  PlotGrid grid;
  if (m < 1) return grid;
  grid.ncols = static_cast<int>(std::floor(std::sqrt(static_cast<double>(m))));
  grid.nrows = static_cast<int>(std::ceil(static_cast<double>(m) / grid.ncols));
  return grid;
}

int PlotPosition(int index, int nknown, const std::function<int(int)>& known) {
  int p = 0;
  int k = 0;
  bool have = false;
  int next = 0;  // entry k of the known list, once read
  for (int j = 0; j < index; ++j) {
    if (k < nknown && !have) {
      next = known(k);
      have = true;
    }
    if (have && j == next) {
      ++k;
      have = false;
      continue;
    }
    ++p;
  }
  return p;
}

int PlotPosition(int index) {
  // The run plots every input that is not in the known list, whatever the
  // uncertainty choice, so the list places the boxes whenever it has entries
  // (the grid is sized for n - _nknown boxes in every case too).
  if (NorvoOptions::_nknown < 1) return index;
  return PlotPosition(index, NorvoOptions::_nknown,
                      [](int k) { return NorvoOptions::GetKnowninputs(k); });
}

PlotMargins PlotMarginsFor(int titleHeight, int tickHeight) {
  const int side = kTickGap + tickHeight + kTitleGap + titleHeight + kCellEdge;
  return PlotMargins{side, 2 * kCellEdge + kTickGap, 3 * kCellEdge, side};
}

int PlotMinimumHeight(const PlotGrid& grid, const PlotMargins& m) {
  if (grid.nrows < 1) return 0;
  // PlotFrame's cell height is (height - 4) / nrows.
  return 4 + grid.nrows * (m.top + m.bottom + kMinFrameHeight);
}

PlotRect PlotFrame(int p, const PlotGrid& grid, int width, int height, const PlotMargins& m) {
  const int cellw = (width - 4) / grid.ncols;
  const int cellh = (height - 4) / grid.nrows;
  const int column = p / grid.nrows;
  const int row = p % grid.nrows;
  return PlotRect{column * cellw + m.left, row * cellh + m.top, cellw - m.left - m.right,
                  cellh - m.top - m.bottom};
}

std::string TickText(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

int TickDigits(const double* values, int n, double tolerance) {
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return 6;
  for (int digits = 1; digits < 15; ++digits) {
    bool close = true;
    for (int i = 0; i < n && close; ++i) {
      if (!std::isfinite(values[i])) continue;
      const double shown = std::strtod(TickText(values[i], digits).c_str(), nullptr);
      close = std::fabs(shown - values[i]) <= tolerance;
    }
    if (close) return digits;
  }
  return 15;
}

}  // namespace yol

#include "engine/display/PlotLayout.h"

#include "project/NorvoOptions.h"

#include <cmath>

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

PlotRect PlotFrame(int p, const PlotGrid& grid, int width, int height) {
  const int cellw = (width - 4) / grid.ncols;
  const int cellh = (height - 4) / grid.nrows;
  const int column = p / grid.nrows;
  const int row = p % grid.nrows;
  return PlotRect{column * cellw + 27, row * cellh + 27, cellw - 50, cellh - 50};
}

double RoundTickValue(double v) {
  if (v == 0.0 || !std::isfinite(v)) return v;
  int k = 0;
  while (std::fabs(v) < 10.0) {
    v *= 10.0;
    ++k;
  }
  v = std::round(v);
  for (int i = 0; i < k; ++i) v /= 10.0;
  return v;
}

}  // namespace yol

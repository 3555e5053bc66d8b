// Layout of the main-effect plot window: the grid of plot cells, the cell of
// each plotted input and the frame inside a cell. Pure arithmetic, no drawing.
#pragma once

#include <functional>

namespace yol {

struct PlotGrid {
  int nrows = 0;
  int ncols = 0;
};

struct PlotRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The grid for m plotted inputs: ncols = floor(sqrt(m)), nrows = ceil(m / ncols);
// 0 x 0 when there is nothing to plot (m < 1).
PlotGrid PlotGridFor(int m);

// Position of input `index` among the plotted inputs: the number of inputs
// before it that are not known, walking the inputs 0, 1, ... in step with the
// ascending known list (known(k) is entry k, nknown entries); an input equal
// to the next known entry is skipped and that entry consumed. Each entry is
// read at most once.
int PlotPosition(int index, int nknown, const std::function<int(int)>& known);

// The same from the settings record's known list.
int PlotPosition(int index);

// The frame of the box at position p: cells fill column by column in a
// window of width x height; each frame keeps 27 pixels left of and above it
// and 23 pixels right of and below it within its cell. The grid must not be empty.
PlotRect PlotFrame(int p, const PlotGrid& grid, int width, int height);

// A plotted number as the axes show it: 0 stays 0; below 10 in magnitude two
// significant digits are kept, larger values become integers; halves go away
// from zero.
double RoundTickValue(double v);

}  // namespace yol

// Layout of the main-effect plot window: the grid of plot cells, the cell of
// each plotted input and the frame inside a cell. Pure arithmetic, no drawing.
#pragma once

#include <functional>
#include <string>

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

// The room a frame keeps within its cell, in pixels.
struct PlotMargins {
  int left = 27;
  int top = 27;
  int right = 23;
  int bottom = 23;
};

// Gaps of the axis texts, in pixels: frame to tick texts, tick texts to the
// axis title, and title to the edge of the cell.
constexpr int kTickGap = 2;
constexpr int kTitleGap = 3;
constexpr int kCellEdge = 4;

// Margins with room for the texts of the axes: left of the frame the y tick
// texts and the y title (both reading upwards, so their heights count),
// below it the x tick texts and the x title. The tick texts are kept within
// the frame's extent along their axis, so above and right of the frame only
// a little space is kept.
PlotMargins PlotMarginsFor(int titleHeight, int tickHeight);

// The smallest height of a frame: below it the curves and the axis texts
// could not be read. A window too low for every row of frames at this height
// scrolls instead.
constexpr int kMinFrameHeight = 60;

// The window height at which every frame of the grid is kMinFrameHeight high
// (0 for an empty grid).
int PlotMinimumHeight(const PlotGrid& grid, const PlotMargins& margins);

// The frame of the box at position p: cells fill column by column in a
// window of width x height; each frame keeps the margins within its cell.
// The grid must not be empty.
PlotRect PlotFrame(int p, const PlotGrid& grid, int width, int height,
                   const PlotMargins& margins = PlotMargins{});

// Significant digits for the tick texts of one axis: the fewest, up to 15,
// with which the "%.*g" text of every value reads back within tolerance of
// it (half a pixel of the axis, so that the texts, the axis ends among them,
// show the data's values as closely as the axis can); 6 when the tolerance
// is not positive and finite.
int TickDigits(const double* values, int n, double tolerance);

// A tick value's text with the given significant digits ("%.*g").
std::string TickText(double v, int digits);

}  // namespace yol

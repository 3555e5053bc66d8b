// The printed report laid out into pages before anything is drawn: the texts
// of each page with their positions in logical units (one unit is one screen
// pixel on paper). Every page also carries the two rules of the geometry.
// The printing framework asks for the page count before it prints, so the
// whole report, table continuation pages included, is laid out first.
#pragma once

#include "engine/results/ModelReport.h"

#include <wx/string.h>

#include <array>
#include <functional>
#include <vector>

namespace yol {

// The page in logical units. a: logical units per millimetre.
struct ReportGeometry {
  float a = 0;
  int left = 0;            // L = 20 a: x of both rules' start and y of the top rule
  int right = 0;           // R = a (page width mm - 20)
  int bottom = 0;          // B = a (page height mm - 20): y of the bottom rule
  double widthLimit = 0;   // a (page width mm - 20), unrounded
  double bottomLimit = 0;  // a (page height mm - 20), unrounded
};

// a = ppiScreen / 25.1 logical units per millimetre, and the margins from it.
ReportGeometry MakeReportGeometry(float ppiPrinter, float ppiScreen, int pageWidthMM,
                                  int pageHeightMM);

// The printed columns of the sensitivity table ("Input name", "Variance (%)",
// "Total effect") as the grid holds them.
struct ReportTable {
  std::array<wxString, 3> labels;
  std::vector<std::array<wxString, 3>> rows;
  int labelHeight = 0;          // height of the grid's column labels
  std::vector<int> rowHeights;  // one per row
};

struct ReportText {
  int x;
  int y;
  wxString text;
};

struct ReportPage {
  std::vector<ReportText> texts;
};

// Text width in logical units in the font the page is drawn in.
using TextWidth = std::function<double(const wxString&)>;

// Lays the report out: lineHeight is the height of the title text.
std::vector<ReportPage> LayoutReport(const ModelReport& report, const ReportTable& table,
                                     const ReportGeometry& geometry, int lineHeight,
                                     const TextWidth& width);

}  // namespace yol

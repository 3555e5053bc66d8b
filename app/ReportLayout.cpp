/*
 * Lays the report out as positioned texts, page by page, through a Writer that keeps the running y
 * and the list of pages. The parameter, accuracy and uncertainty lines go one below another on the
 * first page. Only the sensitivity table starts new pages, repeating its heading and column labels
 * on each. MakeReportGeometry derives the scale and limits that the layout checks against.
 */
#include "app/ReportLayout.h"

#include "engine/results/ResultsText.h"
#include "project/NorvoOptions.h"

namespace yol {
namespace {

using O = NorvoOptions;

constexpr int kX = 70;    // x of every line
constexpr int kTop = 90;  // y of the first line of a page
const char kTitle[] = "OUTPUT REPORT FOR PROJECT: ";
const char kTableHeading[] = "OUTPUT VARIANCE PERCENTAGES";

// Places the lines of the report one below the other on the current page.
class Writer {
 public:
  // Starts with one empty page, so At always has a page to write into.
  Writer(const ReportGeometry& g, int h, const TextWidth& width) : g_(g), h_(h), width_(width) {
    pages_.emplace_back();
  }

  void At(int x, int y, const wxString& text) { pages_.back().texts.push_back({x, y, text}); }
  // A line, then y grows by advance.
  void Line(const wxString& text, int advance) {
    At(kX, y_, text);
    y_ += advance;
  }
  // Title advances three line heights, a heading or a section's last line two, and a plain line
  // one plus 3 units.
  void Title(const wxString& text) { Line(text, 3 * h_); }
  void Heading(const wxString& text) { Line(text, 2 * h_); }
  void Plain(const wxString& text) { Line(text, h_ + 3); }
  void Last(const wxString& text) { Line(text, 2 * h_); }

  // A label and its values, continued on lines that begin with four blanks
  // where the next value would pass the right margin.
  void List(const wxString& label, const std::vector<double>& values) {
    wxString line = label;
    for (double v : values) {
      const wxString candidate = line + G(v) + " ";
      // A value wraps when the line holding it, plus 20 mm, would pass the width limit. With a = 3
      // and widthLimit = 570, a line wraps once it would be wider than 510.
      if (width_(candidate) + 20.0 * g_.a > g_.widthLimit) {
        Plain(line);
        line = "    " + G(v) + " ";
      } else {
        line = candidate;
      }
    }
    Plain(line);
  }

  void Table(const ReportTable& table) {
    Heading(kTableHeading);
    // Columns sit 0, 50 and 100 mm right of kX: a = 3 gives x = 70, 220 and 370.
    const int xs[3] = {kX + static_cast<int>(g_.a * 0), kX + static_cast<int>(g_.a * 50),
                       kX + static_cast<int>(g_.a * 100)};
    auto labels = [&] {
      for (int c = 0; c < 3; ++c) At(xs[c], y_, table.labels[c]);
    };
    labels();
    // d is each row's offset below the labels' y. It grows by that row's height, or by 0 when
    // rowHeights is shorter than rows.
    int d = table.labelHeight + 10;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      // If the next row would pass bottomLimit, a new page repeats the heading at kTop and the
      // labels two line heights below it, and d starts over.
      if (y_ + d + h_ > g_.bottomLimit) {
        pages_.emplace_back();
        At(kX, kTop, kTableHeading);
        y_ = kTop + 2 * h_;
        labels();
        d = table.labelHeight + 10;
      }
      for (int c = 0; c < 3; ++c) At(xs[c], y_ + d, table.rows[r][c]);
      d += r < table.rowHeights.size() ? table.rowHeights[r] : 0;
    }
  }

  // The pages are moved out, so the Writer holds none afterwards.
  std::vector<ReportPage> Pages() { return std::move(pages_); }

 private:
  const ReportGeometry& g_;
  const int h_;
  const TextWidth& width_;
  int y_ = kTop;
  std::vector<ReportPage> pages_;
};

// Calls the getter for indices 0 to n - 1 in order; n of 0 or less gives an empty list.
std::vector<double> Values(int n, double (ModelReport::*get)(int) const,
                           const ModelReport& report) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back((report.*get)(i));
  return values;
}

}  // namespace

ReportGeometry MakeReportGeometry(float ppiPrinter, float ppiScreen, int pageWidthMM,
                                  int pageHeightMM) {
  ReportGeometry g;
  // Since s = ppiPrinter / ppiScreen, a = ppiScreen / 25.1. A 96 ppi screen gives a ≈ 3.82, so an
  // A4 width of 210 mm gives widthLimit ≈ 727 and left = 76.
  const float s = ppiPrinter / ppiScreen;
  g.a = ppiPrinter / (25.1f * s);
  g.widthLimit = g.a * (pageWidthMM - 20);
  g.bottomLimit = g.a * (pageHeightMM - 20);
  g.left = static_cast<int>(20 * g.a);
  g.right = static_cast<int>(g.widthLimit);
  g.bottom = static_cast<int>(g.bottomLimit);
  return g;
}

std::vector<ReportPage> LayoutReport(const ModelReport& report, const ReportTable& table,
                                     const ReportGeometry& geometry, int lineHeight,
                                     const TextWidth& width) {
  Writer w(geometry, lineHeight, width);
  // The output number is shown one-based: outputchoice 0 prints "output 1".
  w.Title(kTitle + report.GetProjectname() + wxString::Format(" output %d", O::outputchoice + 1));

  w.Heading("FITTED MODEL PARAMETERS (based on standardised input/output)");
  // The report holds precisions, so each sigma-squared printed is the reciprocal: precision 4
  // prints 0.25.
  w.Plain("sigma-squared = " + G(1.0 / report.GetPrecision()));
  if (O::addnugget) w.Plain("nugget sigma-squared = " + G(1.0 / report.GetNprecision()));
  w.List("roughness = ", Values(O::ninputs, &ModelReport::GetRoughness, report));
  w.List("mean parameters = ", Values(O::nreg, &ModelReport::GetMuparams, report));
  if (report.GetBiasFitted()) {
    w.Plain("rho = " + G(report.GetRho()));
    w.Plain("bias sigma-squared = " + G(1.0 / report.GetBiasPrecision()));
    w.Plain("error sigma-squared = " + G(1.0 / report.GetErrorPrecision()));
    w.List("bias roughness = ", Values(O::nfieldinputs, &ModelReport::GetBiasRoughness, report));
    w.Last("bias mean = " + G(report.GetBiasMuparams()));
  } else {
    // Without field data the discrepancy was not fitted.
    w.Plain("rho not fitted");
    w.Plain("bias sigma-squared not fitted");
    w.Plain("error sigma-squared not fitted");
    w.Plain("bias roughness not fitted");
    w.Last("bias mean not fitted");
  }

  // The accuracy section appears only after cross-validation; the uncertainty section only when
  // the mean total variance is positive.
  if (O::donecrossvalidations) {
    w.Heading("EMULATOR ACCURACY");
    w.Plain("Cross-validation root mean squared error = " + G(report.GetCVRMSE()));
    w.Plain("Cross-validation root mean squared relative error = " + G(report.GetCVRMSRE()) +
            " percent");
    w.Plain("Cross-validation root mean squared standardised error = " + G(report.GetCVRMSSE()));
    w.Last("Largest cross-validation standardised error = " + G(report.GetCVmaxSE()) +
           " for data point " + G(report.GetCVimaxSE()));
  }

  if (report.GetEV() > 0) {
    w.Heading("UNCERTAINTY ANALYSIS RESULTS");
    w.Plain("Mean and variance of expected code output = " + G(report.GetEM()) + ", " +
            G(report.GetVarM()));
    w.Last("Mean of total variance in code output = " + G(report.GetEV()));
  }

  w.Table(table);
  return w.Pages();
}

}  // namespace yol

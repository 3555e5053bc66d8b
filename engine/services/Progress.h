// A progress window of labelled values, as long computations show it: the
// computation creates it, sets values (each shown as "%g") and yields, and the
// window goes when this object is destroyed. The widget is the display's. A
// cancellable window has a Cancel button, which the owner's loops poll
// through the display (Display::CancelRequested).
#pragma once

#include "seam/Display.h"

#include <memory>
#include <vector>

namespace yol {

class Progress {
 public:
  Progress(const wxString& caption, const std::vector<wxString>& labels, bool cancellable = false);

  // Shows value in row index: 1, or 0 (after a box) for an index outside the rows.
  int SetValue(int index, double value);
  // Shows text in row index: 1, or 0 (after the same box) for an index outside the rows.
  int SetText(int index, const wxString& text);
  double Value(int index) const { return values_.at(index); }
  int Count() const { return static_cast<int>(values_.size()); }

 private:
  std::vector<double> values_;
  std::unique_ptr<ProgressView> view_;
};

}  // namespace yol

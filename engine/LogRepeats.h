// One message per cause: while an object of this class lives (one phase of
// the analysis run), a log line identical to one already shown in the phase
// is not shown again but counted; when the phase ends, every repeated line is
// shown once more with its count. Every other call goes to the display that
// was in use, which is put back at the end.
#pragma once

#include "seam/Display.h"

#include <map>
#include <vector>

namespace yol {

class LogRepeats : public Display {
 public:
  LogRepeats();
  ~LogRepeats() override;
  LogRepeats(const LogRepeats&) = delete;
  LogRepeats& operator=(const LogRepeats&) = delete;

  void MessageBox(const wxString& text) override { next_.MessageBox(text); }
  void LogLine(const wxString& text) override;
  void StandardOutput(const wxString& text) override { next_.StandardOutput(text); }
  void SafeYield() override { next_.SafeYield(); }
  void StatusText(int field, const wxString& text) override { next_.StatusText(field, text); }
  void GaugeRange(int range) override { next_.GaugeRange(range); }
  void GaugeValue(int value) override { next_.GaugeValue(value); }
  std::unique_ptr<ProgressView> OpenProgress(const wxString& caption,
                                             const std::vector<wxString>& labels) override {
    return next_.OpenProgress(caption, labels);
  }
  std::unique_ptr<ProgressView> OpenCancellableProgress(
      const wxString& caption, const std::vector<wxString>& labels) override {
    return next_.OpenCancellableProgress(caption, labels);
  }
  bool CancelRequested() override { return next_.CancelRequested(); }
  void PlotInitialise(int ninputs) override { next_.PlotInitialise(ninputs); }
  void PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                  const wxString& xlabel, const wxString& ylabel) override {
    next_.PlotSetBox(index, xmin, xmax, ymin, ymax, xlabel, ylabel);
  }
  void PlotDrawBox(int index) override { next_.PlotDrawBox(index); }
  void PlotPoints(int index, const std::vector<PlotPoint>& points) override {
    next_.PlotPoints(index, points);
  }
  void CopyToClipboard(const wxString& text) override { next_.CopyToClipboard(text); }

 private:
  Display& next_;
  std::map<wxString, long long> counts_;
  std::vector<wxString> repeated_;  // lines seen twice, in the order of their first repeat
};

}  // namespace yol

// A display that keeps every call of the seam, in order, for tests.
#pragma once

#include "seam/Display.h"

#include <string>
#include <vector>

namespace yol::test {

struct Call {
  std::string kind;           // "box", "log", "stdout", "yield", "status", ...
  std::string text;           // the text shown, if any
  std::vector<int> ints;      // field, range, value, index, row ...
  std::vector<double> reals;  // plot ranges, points
};

class Recorder : public Display {
 public:
  void MessageBox(const wxString& text) override;
  void LogLine(const wxString& text) override;
  void StandardOutput(const wxString& text) override;
  void SafeYield() override;
  void StatusText(int field, const wxString& text) override;
  void GaugeRange(int range) override;
  void GaugeValue(int value) override;
  std::unique_ptr<ProgressView> OpenProgress(const wxString& caption,
                                             const std::vector<wxString>& labels) override;
  // Kept as "cancellable-open", "-text" and "-close"; CancelRequested is true from the
  // cancelAfterYields-th safe yield on (never when it is 0).
  std::unique_ptr<ProgressView> OpenCancellableProgress(
      const wxString& caption, const std::vector<wxString>& labels) override;
  bool CancelRequested() override;
  void PlotInitialise(int ninputs) override;
  void PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                  const wxString& xlabel, const wxString& ylabel) override;
  void PlotDrawBox(int index) override;
  void PlotPoints(int index, const std::vector<PlotPoint>& points) override;
  void CopyToClipboard(const wxString& text) override;

  std::vector<Call> calls;
  int cancelAfterYields = 0;

  // The texts of every call of one kind, in order.
  std::vector<std::string> Texts(const std::string& kind) const;
  std::vector<std::string> Boxes() const { return Texts("box"); }
  std::vector<std::string> Logs() const { return Texts("log"); }
  int Count(const std::string& kind) const;
  // True when some call of this kind has exactly this text.
  bool Has(const std::string& kind, const std::string& text) const;
  // True when some call of this kind contains this text.
  bool HasSubstring(const std::string& kind, const std::string& part) const;
  void Clear() {
    calls.clear();
    yields_ = 0;
  }

 private:
  int yields_ = 0;
};

}  // namespace yol::test

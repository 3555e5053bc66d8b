// The seam's display with the program's real widgets.
#pragma once

#include "seam/Display.h"

class wxFrame;

namespace yol {

class GuiDisplay : public Display {
 public:
  void SetFrame(wxFrame* frame) { frame_ = frame; }

  void MessageBox(const wxString& text) override;
  void LogLine(const wxString& text) override;
  void StandardOutput(const wxString& text) override;
  void SafeYield() override;
  void StatusText(int field, const wxString& text) override;
  void GaugeRange(int range) override;
  void GaugeValue(int value) override;
  std::unique_ptr<ProgressView> OpenProgress(
      const wxString& caption, const std::vector<wxString>& labels) override;
  void PlotInitialise(int ninputs) override;
  void PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                  const wxString& xlabel, const wxString& ylabel) override;
  void PlotDrawBox(int index) override;
  void PlotPoints(int index, const std::vector<PlotPoint>& points) override;
  void CopyToClipboard(const wxString& text) override;

 private:
  wxFrame* frame_ = nullptr;
};

}  // namespace yol

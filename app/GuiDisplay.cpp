#include "app/GuiDisplay.h"

#include "engine/display/MyStatusBar.h"
#include "engine/display/ProgressDlg.h"

#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>

namespace yol {
namespace {

// A shown progress window; it goes when the view goes.
class DialogProgress : public ProgressView {
 public:
  explicit DialogProgress(ProgressDlg* dlg) : dlg_(dlg) {}
  ~DialogProgress() override {
    if (dlg_) dlg_->Destroy();
  }
  void SetText(int row, const wxString& text) override {
    if (!dlg_ || !dlg_->SetText(row, text)) return;
    dlg_->Refresh();
    dlg_->Update();
  }

 private:
  wxWeakRef<ProgressDlg> dlg_;
};

}  // namespace

void GuiDisplay::MessageBox(const wxString& text) {
  wxMessageBox(text, "Message", wxOK | wxCENTRE);
}

void GuiDisplay::LogLine(const wxString& text) { wxLogMessage("%s", text); }

void GuiDisplay::StandardOutput(const wxString& text) {
  std::fputs(text.mb_str(), stdout);
  std::fflush(stdout);
}

// Every window but an open cancellable progress window is disabled while
// pending events go through, so its Cancel can be pressed.
void GuiDisplay::SafeYield() { wxSafeYield(cancellable_.get()); }

void GuiDisplay::StatusText(int field, const wxString& text) {
  if (frame_ && frame_->GetStatusBar() && field < frame_->GetStatusBar()->GetFieldsCount())
    frame_->SetStatusText(text, field);
}

wxGauge* GuiDisplay::Gauge() const {
  auto* bar = frame_ ? dynamic_cast<MyStatusBar*>(frame_->GetStatusBar()) : nullptr;
  return bar ? bar->gauge : nullptr;
}

void GuiDisplay::GaugeRange(int range) {
  if (wxGauge* gauge = Gauge()) gauge->SetRange(std::max(range, 1));
}

void GuiDisplay::GaugeValue(int value) {
  // The toolkit refuses a value outside 0 .. range.
  if (wxGauge* gauge = Gauge()) gauge->SetValue(std::clamp(value, 0, gauge->GetRange()));
}

std::unique_ptr<ProgressView> GuiDisplay::OpenProgress(const wxString& caption,
                                                       const std::vector<wxString>& labels) {
  auto* dlg = new ProgressDlg(frame_, caption, static_cast<int>(labels.size()), labels.data());
  dlg->Show();
  return std::make_unique<DialogProgress>(dlg);
}

std::unique_ptr<ProgressView> GuiDisplay::OpenCancellableProgress(
    const wxString& caption, const std::vector<wxString>& labels) {
  auto* dlg =
      new ProgressDlg(frame_, caption, static_cast<int>(labels.size()), labels.data(), true);
  dlg->Show();
  cancellable_ = dlg;
  return std::make_unique<DialogProgress>(dlg);
}

bool GuiDisplay::CancelRequested() { return cancellable_ && cancellable_->CancelPressed(); }

void GuiDisplay::PlotInitialise(int ninputs) {
  if (plot_) plot_->Initialise(ninputs);
}

void GuiDisplay::PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                            const wxString& xlabel, const wxString& ylabel) {
  if (!plot_) return;
  // Plotting shows the window again if it was closed.
  if (!plot_->IsShown()) plot_->Show(true);
  plot_->SetBox(index, xmin, xmax, ymin, ymax, xlabel, ylabel);
}

void GuiDisplay::PlotDrawBox(int index) {
  if (plot_) plot_->DrawBox(index);
}

void GuiDisplay::PlotPoints(int index, const std::vector<PlotPoint>& points) {
  if (!plot_) return;
  std::vector<wxRealPoint> real;
  real.reserve(points.size());
  for (const PlotPoint& p : points) real.emplace_back(p.x, p.y);
  plot_->SendPlotPointsToABox(index, static_cast<int>(real.size()), real.data());
}

void GuiDisplay::CopyToClipboard(const wxString& text) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
  }
}

}  // namespace yol

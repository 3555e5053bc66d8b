#include "app/GuiDisplay.h"

#include "app/NorvoFrame.h"
#include "display/MyStatusBar.h"
#include "display/ProgressDlg.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace yol {
namespace {

// A shown progress window, or rows of one from first on; the window (or the
// rows) go when the view goes, and then closed is called.
class DialogProgress : public ProgressView {
 public:
  DialogProgress(ProgressDlg* dlg, int first, bool ownsWindow, std::function<void()> closed)
      : dlg_(dlg), first_(first), ownsWindow_(ownsWindow), closed_(std::move(closed)) {}
  ~DialogProgress() override {
    if (dlg_) {
      if (ownsWindow_)
        dlg_->Destroy();
      else
        dlg_->RemoveRowsFrom(first_);
    }
    closed_();
  }
  void SetText(int row, const wxString& text) override {
    if (row < 0 || !dlg_ || !dlg_->SetText(first_ + row, text)) return;
    // Painted at the owner's next safe yield.
    dlg_->Refresh();
  }

 private:
  wxWeakRef<ProgressDlg> dlg_;
  int first_;
  bool ownsWindow_;
  std::function<void()> closed_;
};

}  // namespace

class GuiDisplay::InputHold {
 public:
  explicit InputHold(wxFrame* frame) {
    for (wxWindow* top : wxTopLevelWindows) {
      if (dynamic_cast<ProgressDlg*>(top)) continue;
      if (top != frame) {
        Hold(top);
        continue;
      }
      // The main window's contents, but not its status bar with the gauge,
      // which would be drawn as disabled, nor the window itself.
      for (wxWindow* child : frame->GetChildren())
        if (!child->IsTopLevel() && child != frame->GetStatusBar()) Hold(child);
      if (frame->GetMenuBar()) Hold(frame->GetMenuBar());
    }
  }
  ~InputHold() {
    for (const wxWeakRef<wxWindow>& w : held_)
      if (w) w->Enable();
  }

 private:
  void Hold(wxWindow* w) {
    if (!w->IsThisEnabled()) return;
    w->Disable();
    held_.emplace_back(w);
  }
  std::vector<wxWeakRef<wxWindow>> held_;
};

GuiDisplay* GuiDisplay::live_ = nullptr;

GuiDisplay::GuiDisplay() { live_ = this; }
GuiDisplay::~GuiDisplay() {
  if (live_ == this) live_ = nullptr;
}

GuiDisplay::CommandHold::CommandHold() : display_(live_) {
  if (display_) display_->ProgressOpened();
}

GuiDisplay::CommandHold::~CommandHold() {
  if (display_ && display_ == live_) display_->ProgressClosed();
}

void GuiDisplay::ProgressOpened() {
  if (openProgress_++ == 0) hold_ = std::make_unique<InputHold>(frame_.get());
}

void GuiDisplay::ProgressClosed() {
  if (openProgress_ > 0 && --openProgress_ == 0) hold_.reset();
}

// While a progress window is open (a run, a design generation), a box
// belongs to the latest of them: it then stands above that window, centred
// on it, instead of opening behind it with its OK covered.
void GuiDisplay::MessageBox(const wxString& text) {
  wxWindow* owner = nullptr;
  for (wxWindow* top : wxTopLevelWindows)
    if (dynamic_cast<ProgressDlg*>(top) && top->IsShown()) owner = top;
  wxMessageBox(text, "Message", wxOK | wxCENTRE, owner);
}

void GuiDisplay::LogLine(const wxString& text) { wxLogMessage("%s", text); }

void GuiDisplay::StandardOutput(const wxString& text) {
  std::fputs(text.mb_str(), stdout);
  std::fflush(stdout);
}

// While a progress window is open, user input is already held off from the
// other windows and pending events simply go through: the progress windows
// stay usable, and the main window receives its close request. Otherwise
// every window is disabled for the time of the yield.
void GuiDisplay::SafeYield() {
  if (hold_)
    wxTheApp->Yield(true);
  else
    wxSafeYield();
  // A signal to end that came during a command ends the program here,
  // after the box and the save offer.
  EndIfSignalled();
}

void GuiDisplay::StatusText(int field, const wxString& text) {
  // The main window keeps what a run shows in field 0, to show it again.
  auto* main = dynamic_cast<NorvoFrame*>(frame_.get());
  if (main && field == kStatusFieldReady && main->analysisRunning) {
    main->ShowRunPhase(text);
    return;
  }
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
  // Inside a run (the fit's window), the rows go into the run's window, which
  // keeps its Cancel in view; a second window would open over it.
  const auto closed = [this] { ProgressClosed(); };
  if (cancellable_ && cancellable_->IsShown()) {
    const int first = cancellable_->AddRows(labels);
    ProgressOpened();
    return std::make_unique<DialogProgress>(cancellable_.get(), first, false, closed);
  }
  auto* dlg = new ProgressDlg(frame_, caption, static_cast<int>(labels.size()), labels.data());
  dlg->Show();
  ProgressOpened();
  return std::make_unique<DialogProgress>(dlg, 0, true, closed);
}

std::unique_ptr<ProgressView> GuiDisplay::OpenCancellableProgress(
    const wxString& caption, const std::vector<wxString>& labels) {
  auto* dlg =
      new ProgressDlg(frame_, caption, static_cast<int>(labels.size()), labels.data(), true);
  dlg->Show();
  cancellable_ = dlg;
  ProgressOpened();
  return std::make_unique<DialogProgress>(dlg, 0, true, [this] { ProgressClosed(); });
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

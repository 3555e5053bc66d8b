// The seam's display with the program's real widgets.
#pragma once

#include "display/ProgressDlg.h"
#include "display/mPlotWindow.h"
#include "seam/Display.h"

#include <wx/frame.h>
#include <wx/weakref.h>

#include <memory>
#include <vector>

class wxGauge;

namespace yol {

class GuiDisplay : public Display {
 public:
  GuiDisplay();
  ~GuiDisplay() override;

  void SetFrame(wxFrame* frame) { frame_ = frame; }
  // The window the main-effect plots go to (not owned; may go first).
  void SetPlotWindow(mPlotWindow* plot) { plot_ = plot; }

  void MessageBox(const wxString& text) override;
  void LogLine(const wxString& text) override;
  void StandardOutput(const wxString& text) override;
  void SafeYield() override;
  void StatusText(int field, const wxString& text) override;
  void GaugeRange(int range) override;
  void GaugeValue(int value) override;
  std::unique_ptr<ProgressView> OpenProgress(const wxString& caption,
                                             const std::vector<wxString>& labels) override;
  std::unique_ptr<ProgressView> OpenCancellableProgress(
      const wxString& caption, const std::vector<wxString>& labels) override;
  bool CancelRequested() override;
  void PlotInitialise(int ninputs) override;
  void PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                  const wxString& xlabel, const wxString& ylabel) override;
  void PlotDrawBox(int index) override;
  void PlotPoints(int index, const std::vector<PlotPoint>& points) override;
  void CopyToClipboard(const wxString& text) override;

  // While one lives, user input is held off the windows as while a progress
  // window is open: the safe yields of a command's work before its progress
  // window opens (a run reading its data) then let the window's events
  // through without disabling every window. Does nothing without a display.
  class CommandHold {
   public:
    CommandHold();
    ~CommandHold();
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;

   private:
    GuiDisplay* display_;
  };

 private:
  // Keeps user input from every window but the progress windows while one
  // is open; the main window itself stays enabled (its children are not),
  // so that its close request reaches it and is answered.
  class InputHold;
  // The gauge of the main window's status bar, if it has one.
  wxGauge* Gauge() const;
  // A progress window was opened or has gone.
  void ProgressOpened();
  void ProgressClosed();

  wxWeakRef<wxFrame> frame_;  // may go before the display
  wxWeakRef<mPlotWindow> plot_;
  // The open cancellable progress window (a run's): the safe yields leave it
  // usable, and progress windows opened while it is open show their rows in it.
  wxWeakRef<ProgressDlg> cancellable_;
  int openProgress_ = 0;
  static GuiDisplay* live_;  // the program's one display, while it lives
  std::unique_ptr<InputHold> hold_;
};

}  // namespace yol

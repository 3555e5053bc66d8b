// The one narrow seam through which the core shows anything: message boxes,
// log lines, standard output, the safe yield, the status bar and its gauge,
// progress windows, the main-effect plots, the clipboard and the fatal end.
// The GUI implements it with real widgets, the headless runner with text,
// and the tests with a recorder. Nothing in the core calls the toolkit's GUI.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

namespace yol {

// One point of a plotted curve, in data units.
struct PlotPoint {
  double x;
  double y;
};

// A progress window as the display shows it: rows of a label and a value text.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetText(int row, const wxString& text) = 0;
};

class Display {
 public:
  virtual ~Display() = default;

  // Modal box, caption "Message", an OK button, centred, no parent.
  virtual void MessageBox(const wxString& text) = 0;
  // One line of the log pane, without a time stamp.
  virtual void LogLine(const wxString& text) = 0;
  // Text for standard output (written as given, no line end added).
  virtual void StandardOutput(const wxString& text) = 0;
  // Processes pending events while user input is disabled.
  virtual void SafeYield() = 0;

  // Status bar: the text of one field, and the gauge over field 0.
  virtual void StatusText(int field, const wxString& text) = 0;
  virtual void GaugeRange(int range) = 0;
  virtual void GaugeValue(int value) = 0;

  // A modeless progress window with one row per label; it goes when the
  // returned view is destroyed.
  virtual std::unique_ptr<ProgressView> OpenProgress(const wxString& caption,
                                                     const std::vector<wxString>& labels) = 0;
  // The same with a Cancel button, which stays usable during the safe
  // yields; a display without one opens a plain progress window.
  virtual std::unique_ptr<ProgressView> OpenCancellableProgress(
      const wxString& caption, const std::vector<wxString>& labels) {
    return OpenProgress(caption, labels);
  }
  // True once the Cancel of an open cancellable progress window was pressed.
  virtual bool CancelRequested() { return false; }

  // Main-effect plot window.
  virtual void PlotInitialise(int ninputs) = 0;
  virtual void PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                          const wxString& xlabel, const wxString& ylabel) = 0;
  virtual void PlotDrawBox(int index) = 0;
  virtual void PlotPoints(int index, const std::vector<PlotPoint>& points) = 0;

  // Puts text on the system clipboard.
  virtual void CopyToClipboard(const wxString& text) = 0;
};

// The display in use; a silent one until SetDisplay installs another.
Display& Show();
// Installs a display (not owned); nullptr restores the silent one.
void SetDisplay(Display* display);

// A display laid over the one in use for its own lifetime: it installs
// itself when made and puts the earlier one back when it goes, and passes
// every call on to that one. A subclass overrides what it changes.
class DisplayOverlay : public Display {
 public:
  DisplayOverlay() : next_(Show()) { SetDisplay(this); }
  ~DisplayOverlay() override { SetDisplay(&next_); }
  DisplayOverlay(const DisplayOverlay&) = delete;
  DisplayOverlay& operator=(const DisplayOverlay&) = delete;

  void MessageBox(const wxString& text) override { next_.MessageBox(text); }
  void LogLine(const wxString& text) override { next_.LogLine(text); }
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

 protected:
  // The display this one lies over.
  Display& Next() { return next_; }

 private:
  Display& next_;
};

// The fatal end: the box, then the hook set below (once), then the
// temporaries of unfinished writes are removed and the program ends with exit
// status 1. showBox false: the text goes to standard error only (an end asked
// for by a signal, which no one may be there to acknowledge).
[[noreturn]] void Fatal(const wxString& box, bool showBox = true);
// What Fatal does before the end, such as offering to save unsaved work; an
// empty function for nothing (the start value).
void SetBeforeFatal(std::function<void()> hook);
// True while such a hook is set.
bool BeforeFatalSet();

// An end asked for by SIGTERM, SIGINT or SIGHUP. Once EndOnSignals has run,
// such a signal removes the temporaries of unfinished writes and ends the
// process by that signal; with deferred on (a display that offers a save),
// the first signal is only recorded and EndIfSignalled, called by the
// display where it may offer the save, makes it a fatal end (the hook, then
// the end, without a box).
void EndOnSignals(bool deferred = false);
// Makes a recorded end signal a fatal end; returns when there is none.
void EndIfSignalled();
// The box of the fatal end for the signal.
wxString SignalEndBox(int signal);

// The box of the out-of-memory end.
extern const char kOutOfMemoryBox[];
// The out-of-memory end: its box through Fatal, so the hook runs first.
[[noreturn]] void OutOfMemory();
// For a catch block: an allocation failure (std::bad_alloc) being handled
// ends the program through OutOfMemory; anything else returns.
void EndIfOutOfMemory();

}  // namespace yol

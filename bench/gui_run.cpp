// Times Project > Run in the program's own main window, for comparison with
// the headless runner on the same project: the window is maximised, the
// status-bar gauge, the run's window, the plots and the log pane live, as
// for a user. Needs a display (xvfb-run -a gui-run ...). Usage:
//   gui-run PROJECT.prj
// The project is opened as Project > Open does (its options dialog is
// dismissed unchanged), then run once; the time of each phase goes to
// standard error as the headless runner writes it, then the calls of the
// display that take the window's thread time, with their seconds; the longest
// interval without a safe yield (the window answers nothing) in each phase
// and after the run's end; the wall time of the Run command to standard output,
// the log pane's last lines after it.
#include "app/NorvoApp.h"
#include "app/NorvoFrame.h"
#include "engine/run/AnalysisRun.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"
#include "seam/Display.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(yol::NorvoApp);

namespace {

class OneFile : public yol::FileChooser {
 public:
  explicit OneFile(const wxString& path) : path_(path) {}
  wxString ChooseOpen(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return path_;
  }
  wxString ChooseSave(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return "";
  }

 private:
  wxString path_;
};

// Closes the options dialog that Open shows, as Cancel would.
class DismissOptions : public wxTimer {
 public:
  DismissOptions() { Start(50); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<yol::OptionsDlg*>(w))
        if (dlg->IsModal()) dlg->EndModal(wxID_CANCEL);
  }
};

// Counts the calls of the display that take the GUI thread's time, and the
// seconds they take, printed after the run.
class TimedDisplay : public yol::DisplayOverlay {
 public:
  TimedDisplay() : lastYield_(Now()) {}
  void SafeYield() override {
    const double start = Now();
    const double gap = start - lastYield_;
    if (gap > phaseLongest_) {
      phaseLongest_ = gap;
      longestAfter_ = textAtYield_ + "\" to \"" + lastText_;
    }
    if (gap > kListed)
      listed_.push_back(Format("%8.3f s: %.3f s without a yield, from \"%s\" to \"%s\"",
                               lastYield_ - start_, gap, textAtYield_.c_str(), lastText_.c_str()));
    Time(yields_, [&] { Next().SafeYield(); });
    lastYield_ = Now();
    const double took = lastYield_ - start;
    phaseLongestYield_ = std::max(phaseLongestYield_, took);
    if (took > kListed)
      listed_.push_back(Format("%8.3f s: a yield of %.3f s, after \"%s\"", start - start_, took,
                               lastText_.c_str()));
    textAtYield_ = lastText_;
  }
  // The longest interval without a yield that ended since the last call,
  // and the last texts shown before it began and before it ended.
  double TakeLongest(std::string& after) {
    const double longest = phaseLongest_;
    after = longestAfter_;
    phaseLongest_ = 0;
    return longest;
  }
  // The longest single yield (events handled in it) since the last call.
  double TakeLongestYield() {
    const double longest = phaseLongestYield_;
    phaseLongestYield_ = 0;
    return longest;
  }
  // The interval from the last yield to now.
  double SinceLastYield() const { return Now() - lastYield_; }
  void StatusText(int field, const wxString& text) override {
    if (!text.empty()) Mark(text);
    Time(texts_, [&] { Next().StatusText(field, text); });
  }
  void GaugeValue(int value) override {
    Time(gauges_, [&] { Next().GaugeValue(value); });
  }
  void PlotPoints(int index, const std::vector<yol::PlotPoint>& points) override {
    Time(plots_, [&] { Next().PlotPoints(index, points); });
  }
  void PlotDrawBox(int index) override {
    Time(boxes_, [&] { Next().PlotDrawBox(index); });
  }
  void LogLine(const wxString& text) override {
    Mark(text);
    Time(logs_, [&] { Next().LogLine(text); });
  }
  std::unique_ptr<yol::ProgressView> OpenProgress(const wxString& caption,
                                                  const std::vector<wxString>& labels) override {
    return std::make_unique<MarkedView>(*this, Next().OpenProgress(caption, labels));
  }
  std::unique_ptr<yol::ProgressView> OpenCancellableProgress(
      const wxString& caption, const std::vector<wxString>& labels) override {
    return std::make_unique<MarkedView>(*this, Next().OpenCancellableProgress(caption, labels));
  }
  void Print() const {
    for (const std::string& line : listed_) std::fprintf(stderr, "%s\n", line.c_str());
    for (const Tally* t : {&yields_, &texts_, &gauges_, &plots_, &boxes_, &logs_})
      std::fprintf(stderr, "%-18s %7ld calls %8.3f s, the longest %.3f s\n", t->name, t->calls,
                   t->seconds, t->longest);
  }

 private:
  struct Tally {
    const char* name;
    long calls = 0;
    double seconds = 0, longest = 0;
  };
  template <class F>
  static void Time(Tally& t, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.seconds += took;
    t.longest = std::max(t.longest, took);
    ++t.calls;
  }
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // A progress window's rows, whose texts mark the time line too.
  class MarkedView : public yol::ProgressView {
   public:
    MarkedView(TimedDisplay& owner, std::unique_ptr<yol::ProgressView> view)
        : owner_(owner), view_(std::move(view)) {}
    void SetText(int row, const wxString& text) override {
      owner_.Mark(text);
      view_->SetText(row, text);
    }

   private:
    TimedDisplay& owner_;
    std::unique_ptr<yol::ProgressView> view_;
  };
  template <class... A>
  static std::string Format(const char* format, A... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
  }
  // Intervals and yields longer than this are listed with their times.
  static constexpr double kListed = 0.1;
  void Mark(const wxString& text) { lastText_ = text.utf8_string().substr(0, 40); }
  const double start_ = Now();
  double lastYield_, phaseLongest_ = 0, phaseLongestYield_ = 0;
  std::string lastText_, textAtYield_, longestAfter_;
  std::vector<std::string> listed_;
  Tally yields_{"safe yields"}, texts_{"status texts"}, gauges_{"gauge values"},
      plots_{"plotted curves"}, boxes_{"plot boxes"}, logs_{"log lines"};
};

TimedDisplay* timedDisplay = nullptr;

void PrintPhase(const char* phase, double seconds) {
  if (timedDisplay) {
    std::string after;
    const double longest = timedDisplay->TakeLongest(after);
    std::fprintf(stderr,
                 "%-28s %10.3f s, without a yield at most %.3f s (from \"%s\"), "
                 "the longest yield %.3f s\n",
                 phase, seconds, longest, after.c_str(), timedDisplay->TakeLongestYield());
  } else {
    std::fprintf(stderr, "%-28s %10.3f s\n", phase, seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui-run PROJECT.prj\n");
    return 2;
  }
  const wxString project = wxFileName(wxString::FromUTF8(argv[1])).GetAbsolutePath();
  int one = 1;
  if (!wxEntryStart(one, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
    return 1;
  }
  yol::SetPhaseObserver(&PrintPhase);
  auto* frame = dynamic_cast<yol::NorvoFrame*>(wxTheApp->GetTopWindow());
  if (!frame) return 1;
  int status = 0;
  {
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    // The window as the user sees it before the first command.
    for (int i = 0; i < 50; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    frame->SetFileChooser(std::make_unique<OneFile>(project));
    {
      DismissOptions dismiss;
      frame->ProcessCommand(yol::kCmdOpen);
    }
    TimedDisplay timed;
    timedDisplay = &timed;
    const auto start = std::chrono::steady_clock::now();
    frame->ProcessCommand(yol::kCmdRun);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The results shown after the last phase, up to the command's return
    // (the window's events then flow again).
    std::fprintf(stderr, "after the last phase: without a yield %.3f s\n", timed.SinceLastYield());
    timedDisplay = nullptr;
    timed.Print();
    std::printf("Run command: %.3f s\n", seconds);
    const wxString log = frame->logWindow->GetValue();
    const size_t tail = log.size() > 600 ? log.size() - 600 : 0;
    std::printf("%s\n", static_cast<const char*>(log.substr(tail).utf8_str()));
    if (!frame->printable) status = 1;  // the run did not reach its end
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

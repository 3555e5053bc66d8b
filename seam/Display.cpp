#include "seam/Display.h"

#include "seam/ProcessState.h"
#include "seam/TextWriter.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace yol {
namespace {

class SilentProgress : public ProgressView {
 public:
  void SetText(int, const wxString&) override {}
};

class SilentDisplay : public Display {
 public:
  void MessageBox(const wxString&) override {}
  void LogLine(const wxString&) override {}
  void StandardOutput(const wxString& text) override { std::fputs(text.mb_str(), stdout); }
  void SafeYield() override {}
  void StatusText(int, const wxString&) override {}
  void GaugeRange(int) override {}
  void GaugeValue(int) override {}
  std::unique_ptr<ProgressView> OpenProgress(const wxString&,
                                             const std::vector<wxString>&) override {
    return std::make_unique<SilentProgress>();
  }
  void PlotInitialise(int) override {}
  void PlotSetBox(int, double, double, double, double, const wxString&, const wxString&) override {}
  void PlotDrawBox(int) override {}
  void PlotPoints(int, const std::vector<PlotPoint>&) override {}
  void CopyToClipboard(const wxString&) override {}
};

SilentDisplay silent;
Display* current = &silent;
std::function<void()> beforeFatal;
StateResetRegistration resetBeforeFatal([] { beforeFatal = nullptr; });

volatile std::sig_atomic_t pendingSignal = 0;
std::atomic<bool> deferSignals{false};

void OnEndSignal(int signal) {
  if (deferSignals.load() && pendingSignal == 0) {
    pendingSignal = signal;
    return;
  }
  // Asked again, or nothing to offer: the temporaries go, then the process
  // ends by the signal as it would have without this handler.
  RemoveTemporaries();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

Display& Show() { return *current; }

void SetDisplay(Display* display) { current = display ? display : &silent; }

void SetBeforeFatal(std::function<void()> hook) { beforeFatal = std::move(hook); }

bool BeforeFatalSet() { return static_cast<bool>(beforeFatal); }

const char kOutOfMemoryBox[] =
    "out of memory: this machine cannot give the memory the command needs, and the program ends";

void OutOfMemory() { Fatal(kOutOfMemoryBox); }

void EndIfOutOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (...) {
  }
}

void EndOnSignals(bool deferred) {
  deferSignals.store(deferred);
  struct sigaction action = {};
  action.sa_handler = &OnEndSignal;
  // A second end signal waits until the handler of the first has returned
  // (or ended the process): so the one that is recorded is never lost, and
  // the temporaries are removed by one handler at a time.
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

wxString SignalEndBox(int signal) {
  const char* name = signal == SIGTERM  ? "SIGTERM"
                     : signal == SIGINT ? "SIGINT"
                     : signal == SIGHUP ? "SIGHUP"
                                        : "a signal";
  return wxString::Format("The program was asked to end (%s) and ends now", name);
}

void EndIfSignalled() {
  // No box waits for an answer here: whoever sent the signal may be gone;
  // the save offer comes only where there is unsaved work.
  if (const int signal = pendingSignal) Fatal(SignalEndBox(signal), false);
}

void Fatal(const wxString& box, bool showBox) {
  if (showBox) Show().MessageBox(box);
  // Taken out first, so that a fatal end inside the hook ends at once.
  if (std::function<void()> hook = std::move(beforeFatal)) {
    beforeFatal = nullptr;
    hook();
  }
  // Also on standard error, so that whoever started the program sees why it ended.
  std::fprintf(stderr, "fatal: %s\n", static_cast<const char*>(box.mb_str()));
  std::fflush(stdout);
  RemoveTemporaries();
  std::exit(1);
}

}  // namespace yol

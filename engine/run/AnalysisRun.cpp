// The analysis run's order of phases, its timing and its progress window.
#include "engine/run/AnalysisRun.h"

#include "engine/results/LogRepeats.h"
#include "engine/services/Progress.h"
#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"
#include "seam/Display.h"

#include <chrono>

namespace yol {
namespace {

PhaseObserver observer = nullptr;

}  // namespace

void SetPhaseObserver(PhaseObserver o) { observer = o; }

namespace {
// The phase in the run's window and, while the run is under way, in the
// first field of the status bar.
void ShowPhase(Progress& window, const wxString& phase) {
  window.SetText(1, phase);
  Show().StatusText(0, "Running: " + phase);
}
}  // namespace

wxString ChainProgressText(int j, int n, bool tuning) {
  return wxString::Format(tuning ? "calibration chain, tuning: iteration %d of %d"
                                 : "calibration chain: iteration %d of %d",
                          j, n);
}

void AnalysisRun::ShowChainProgress(int j, int n, bool tuning) {
  if (!runwindow) return;
  // The text changes at every iteration; it is shown about four times a
  // second (each change relays the window out and repaints it, and faster
  // digits could not be read), at the first iteration of a round and the
  // last, and when the tuning ends or begins again.
  const auto now = std::chrono::steady_clock::now();
  if (j > 1 && j < n && tuning == progresstuning &&
      now - lastprogress < std::chrono::milliseconds(250))
    return;
  lastprogress = now;
  progresstuning = tuning;
  runwindow->SetText(1, ChainProgressText(j, n, tuning));
}

AnalysisRun::AnalysisRun(const RunInputs& inputs, const RunOutputs& outputs)
    : in(inputs), out(outputs) {}

bool AnalysisRun::Run() {
  using Clock = std::chrono::steady_clock;
  auto timed = [](const char* name, auto&& phase) {
    const auto start = Clock::now();
    {
      LogRepeats once;  // a line repeated within the phase is shown once, then with its count
      phase();
    }
    if (observer) observer(name, std::chrono::duration<double>(Clock::now() - start).count());
  };
  ClearRunStop();
  // The realisation files of each phase take their place when the phase has
  // ended; those of a stopped phase are discarded, the earlier files kept.
  ResultSeries phaseseries;
  series = &phaseseries;
  // The run's own window, whose Cancel stops the run at its next yield: the
  // stage, and what is running with how far it is.
  Progress window("Analysis run", {"stage (of 12)      :   ", "running      :   "}, true);
  runwindow = &window;
  struct Forget {
    Progress*& p;
    ResultSeries*& s;
    ~Forget() {
      p = nullptr;
      s = nullptr;
    }
  } forget{runwindow, series};
  ShowPhase(window, "set-up");
  timed("P0 set-up", [&] { Setup(); });
  if (!effect.sa) return false;  // the working set could not be had: nothing else is run
  timed("P1 output standardisation", [&] { StandardiseOutputs(); });
  if (flag.failed) return false;  // straight to the release of the working set
  // A stop (Cancel, or a result file that could not be written) skips every
  // later phase; the wrap-up says so.
  struct Phase {
    const char* name;   // for the phase observer
    const char* shown;  // in the run's window
    void (AnalysisRun::*run)();
  };
  const Phase phases[] = {
      {"P2 regression matrices", "regression matrices", &AnalysisRun::RegressionMatrices},
      {"P3 emulator fit", "emulator fit", &AnalysisRun::FitOrReuse},
      {"P4 combined model", "combined model", &AnalysisRun::CombinedModel},
      {"P5 emulator export", "emulator export", &AnalysisRun::ExportEmulator},
      {"P6 cross-validation", "cross-validation", &AnalysisRun::CrossValidation},
      {"P7 predictions", "predictions", &AnalysisRun::Predictions},
      {"P8 sensitivity", "sensitivity analysis", &AnalysisRun::Sensitivity},
      {"P9-P11 calibration chain", "calibration chain", &AnalysisRun::Calibrate}};
  int stage = 2;
  for (const Phase& phase : phases) {
    if (YieldOrStop()) break;
    window.SetValue(0, stage++);
    ShowPhase(window, phase.shown);
    timed(phase.name, [&] { (this->*phase.run)(); });
    series->Commit();
  }
  if (RunStopped()) {
    Show().LogLine("The run was stopped: its remaining steps were not done");
    Show().StatusText(1, "");
    return false;
  }
  window.SetValue(0, 12);
  ShowPhase(window, "wrap-up");
  timed("P12 wrap-up", [&] { WrapUp(); });
  return !flag.failed;
}

}  // namespace yol

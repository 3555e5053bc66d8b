// The analysis run's order of phases, its timing and its progress window.
#include "engine/run/AnalysisRun.h"

#include "engine/results/LogRepeats.h"
#include "engine/services/Progress.h"
#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"
#include "engine/fit/NorvoParameters.h"
#include "seam/Display.h"

#include <chrono>
#include <cmath>
#include <vector>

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

namespace {
// The loop's phases whose gauge calls have sections of their own.
constexpr int kSensitivityPhase = 6, kChainPhase = 7;
// Iterations of the chain's tuning rounds, as the gauge counts them.
constexpr int kTuningIterations = 500;
}  // namespace

// Rough counts: a factor of order m m^3 / 3, a solve of k right-hand sides
// k m^2, each value of a result file a few hundred operations to format.
// The fit's search takes some hundred evaluations per parameter. Only the
// shares between the phases matter: the gauge tells how much of the run is
// done, not its seconds.
std::vector<double> AnalysisRun::ExpectedWork() const {
  const double n = in.ncode, N = in.nfield, d = opt.ninputs, g = opt.gridsize;
  const double s = opt.nsamp, m = size.npred, t = n + N;
  const double factor = n * n * n / 3, correlations = n * n * d;
  const bool fits = !NorvoParameters::FitCacheCurrent();
  double nmain = 0, npairs = 0, nshared = 0;
  for (int i = 0; i < opt.ninputs; ++i) {
    if (flag.domain && !IsKnown(i)) ++nmain;
    if (in.invar[i] > 0) ++nshared;
  }
  if (flag.dojoint) npairs = sel.njointsel * (sel.njointsel - 1) / 2.0;
  const double main = g * n * n * 2 + g * g * g + s * g * g;
  const double pair = g * g * n * n * 2 + std::pow(g, 6) / 3 + s * std::pow(g, 4);
  const double shares = flag.doany ? 3.5 * (2 * nshared + npairs + 1) * n * n * n : 0.0;
  const double chain =
      N >= 1 && opt.iter > 0 ? (opt.iter + 2.0 * kTuningIterations) * (N * t * t + t * d * N) : 0.0;
  return {
      n * opt.nreg * 2,                                         // P2 regression matrices
      fits ? 100 * (d + 2) * (factor + correlations) : factor,  // P3 fit or reuse
      N >= 1 ? t * t * t / 3 : 0.0,                             // P4 combined model
      300 * (n * n + n * d),                                    // P5 export
      opt.cvchoice != 0 ? 2 * n * n * n : 0.0,                  // P6 cross-validation
      flag.dopred ? m * (n * n + n * d) * 2 : 0.0,              // P7 predictions
      nmain * main + npairs * pair + shares,                    // P8 sensitivity
      chain,                                                    // P9-P11 chain
  };
}

std::vector<RunGauge::Section> AnalysisRun::GaugeSections(int index) const {
  std::vector<RunGauge::Section> sections;
  if (index == kSensitivityPhase) {
    // A range for each main-effect curve, then for each pair, then the
    // shares (which have no range: NextSection).
    const std::vector<double> work = ExpectedWork();
    const double n = in.ncode, g = opt.gridsize, s = opt.nsamp;
    const double main = g * n * n * 2 + g * g * g + s * g * g;
    const double pair = g * g * n * n * 2 + std::pow(g, 6) / 3 + s * std::pow(g, 4);
    double curves = 0;
    for (int i = 0; i < opt.ninputs; ++i)
      if (flag.domain && !IsKnown(i)) {
        sections.push_back({main});
        curves += main;
      }
    const int npairs = flag.dojoint ? sel.njointsel * (sel.njointsel - 1) / 2 : 0;
    for (int k = 0; k < npairs; ++k) sections.push_back({pair});
    curves += npairs * pair;
    sections.push_back({std::max(work[kSensitivityPhase] - curves, 0.0)});
  } else if (index == kChainPhase) {
    // The tuning's rounds, then the chain itself.
    sections.push_back({2.0 * kTuningIterations, kTuningIterations, true});
    sections.push_back({static_cast<double>(std::max(opt.iter, 1)), opt.iter});
  }
  return sections;
}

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
  // The gauge over the phases, from here to the end of the run.
  RunGauge runGauge(ExpectedWork());
  gauge = &runGauge;
  struct ForgetGauge {
    RunGauge*& g;
    ~ForgetGauge() { g = nullptr; }
  } forgetGauge{gauge};
  int stage = 2;
  for (const Phase& phase : phases) {
    if (YieldOrStop()) break;
    const int index = static_cast<int>(&phase - phases);
    runGauge.BeginPhase(index, GaugeSections(index));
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
  // The wrap-up is quick: the gauge is full as it begins.
  runGauge.Done();
  window.SetValue(0, 12);
  ShowPhase(window, "wrap-up");
  timed("P12 wrap-up", [&] { WrapUp(); });
  return !flag.failed;
}

}  // namespace yol

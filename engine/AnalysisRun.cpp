/*
 * Runs one whole analysis as a fixed sequence of phases. Run starts with Setup (P0) and
 * StandardiseOutputs (P1), then calls P2 to P11 from a table, and ends with the wrap-up (P12).
 * Each phase is timed and its seconds are passed to the phase observer, if one is set. The phases
 * share their state through AnalysisRun's members: the option snapshot and sizes from Setup, the
 * work matrices, the factors and the `failed` flag. A phase reads what earlier phases left, so the
 * order is fixed; for example, the fit needs the H built by P2. A stop checked between phases
 * skips every phase that remains.
 */
#include "engine/AnalysisRun.h"

#include "engine/LogRepeats.h"
#include "engine/Progress.h"
#include "engine/ResultFile.h"
#include "engine/RunStop.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace yol {
namespace {

using O = NorvoOptions;

// Shared by every run in the program. While it is null, phase timings are measured but not
// reported.
PhaseObserver observer = nullptr;

// Uses printf's %g, so 0.5 gives "0.5" and 1e-7 gives "1e-07".
wxString G(double v) { return wxString::Format("%g", v); }

std::unique_ptr<Matrix> NewMatrix(int rows, int cols, bool& failed) {
  return std::make_unique<Matrix>(rows, cols, failed);
}

// A work array of the run: null after its log line when it cannot be had.
template <typename T>
std::unique_ptr<T[]> NewArray(long long n, const char* name, bool& failed) {
  // A count of zero or less still allocates one element, so an empty grid is not taken for a
  // failed allocation. The nothrow form turns an allocation failure into a null pointer instead of
  // an exception.
  std::unique_ptr<T[]> p(new (std::nothrow) T[n > 0 ? n : 1]);
  if (!p) {
    Show().LogLine(wxString("Cannot allocate storage for ") + name);
    // Only ever set here, never cleared, so a series of allocations can be made first and checked
    // once.
    failed = true;
  }
  return p;
}

// y = M x for a matrix of rows x cols and a vector of cols values.
void Apply(const Matrix& m, const double* x, double* y) {
  // Elements are stored row by row: (i, k) is at i * cols + k. The product is taken in long long
  // because it can pass INT_MAX; for example, 50000 rows of 50000 columns already reach 2.5e9.
  for (int i = 0; i < m.rows; ++i) {
    const double* row = m.elements.get() + static_cast<long long>(i) * m.cols;
    double s = 0;
    for (int k = 0; k < m.cols; ++k) s += row[k] * x[k];
    y[i] = s;
  }
}

}  // namespace

// Replaces any earlier observer for all later runs. Passing null turns reporting off.
void SetPhaseObserver(PhaseObserver o) { observer = o; }

wxString ChainProgressText(int j, int n, bool tuning) {
  return wxString::Format(tuning ? "calibration chain, tuning: iteration %d of %d"
                                 : "calibration chain: iteration %d of %d",
                          j, n);
}

// Skips an update only when all three hold: this is not the last iteration, the tuning state is
// unchanged, and less than 100 ms have passed. For example, j=5 of n=1000 at 40 ms is skipped,
// while j=1000 is always shown.
void AnalysisRun::ShowChainProgress(int j, int n, bool tuning) {
  // Null outside Run, because the Forget guard resets it when Run returns.
  if (!runwindow) return;
  // The text changes at every iteration; it is shown about ten times a
  // second, at the last iteration, and when the tuning ends or begins again.
  const auto now = std::chrono::steady_clock::now();
  if (j < n && tuning == progresstuning && now - lastprogress < std::chrono::milliseconds(100))
    return;
  lastprogress = now;
  // Remembered so that a change between tuning and sampling is shown at once, whatever the time
  // since the last update.
  progresstuning = tuning;
  // Row 1 is the "running" row of the window built in Run.
  runwindow->SetText(1, ChainProgressText(j, n, tuning));
}

AnalysisRun::AnalysisRun(wxWindow* parent, MhInfo& mhinfo, NorvoParameters& params,
                         HyperParams& hyper, CodeInputData& codeinputs, CodeOutputData& codeoutputs,
                         FieldInputData& fieldinputs, FieldOutputData& fieldoutputs,
                         PredInputData& predinputs, int ncode, int nfield, int gaugerange,
                         double* inmean, double* invar, double* inmin, double* inmax,
                         mPlotWindow* plotwindow, MyStatusBar* statusbar, double* mainpercent,
                         double* totalpercent, double* jointpercent, double* mainvar,
                         double* totalvar, ModelReport* report)
    : parent(parent), mhinfo(mhinfo), params(params), hyper(hyper), codeinputs(codeinputs),
      codeoutputs(codeoutputs), fieldinputs(fieldinputs), fieldoutputs(fieldoutputs),
      predinputs(predinputs), ncode(ncode), nfield(nfield), gaugerange(gaugerange), inmean(inmean),
      invar(invar), inmin(inmin), inmax(inmax), plotwindow(plotwindow), statusbar(statusbar),
      mainpercent(mainpercent), totalpercent(totalpercent), jointpercent(jointpercent),
      mainvar(mainvar), totalvar(totalvar), report(report) {}

bool AnalysisRun::Run() {
  using Clock = std::chrono::steady_clock;
  // The inner block destroys the LogRepeats before the end time is read, so whatever it does on
  // destruction counts toward this phase's time.
  auto timed = [](const char* name, auto&& phase) {
    const auto start = Clock::now();
    {
      LogRepeats once;  // a line repeated within the phase is shown once, then with its count
      phase();
    }
    // Reports the phase name and its elapsed wall-clock time in seconds.
    if (observer) observer(name, std::chrono::duration<double>(Clock::now() - start).count());
  };
  // Clears a stop left over from an earlier run; otherwise that stop would skip this run's phases
  // at the first check.
  ClearRunStop();
  // The realisation files of each phase take their place when the phase has
  // ended; those of a stopped phase are discarded, the earlier files kept.
  ResultSeries series;
  // The run's own window, whose Cancel stops the run at its next yield: the
  // stage, and what is running with how far it is.
  Progress window("Analysis run", {"stage (of 12)      :   ", "running      :   "}, true);
  // runwindow points at a local window. The Forget guard below sets it back to null on every
  // return path, so ShowChainProgress never reaches the window after it is gone.
  runwindow = &window;
  struct Forget {
    Progress*& p;
    ~Forget() { p = nullptr; }
  } forget{runwindow};
  window.SetText(1, "set-up");
  timed("P0 set-up", [&] { Setup(); });
  // sa is created only after the grid arrays are allocated, so a null sa means Setup returned
  // early.
  if (!sa) return false;  // the working set could not be had: nothing else is run
  timed("P1 output standardisation", [&] { StandardiseOutputs(); });
  if (failed) return false;  // straight to the release of the working set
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
  // P0 and P1 have already run, so the table starts at stage 2. Its eight entries show stages 2 to
  // 9, because P9 to P11 are one entry, and the wrap-up then sets 12 directly.
  int stage = 2;
  for (const Phase& phase : phases) {
    // Checked before each phase, so a stop that comes during a phase lets that phase finish and
    // skips the next ones.
    if (YieldOrStop()) break;
    window.SetValue(0, stage++);
    window.SetText(1, phase.shown);
    timed(phase.name, [&] { (this->*phase.run)(); });
    // Runs after each phase that ran, including the one during which a stop was requested.
    CommitResultSeries();
  }
  // The loop leaves early only on a stop. A `failed` set during P2 to P11 does not end the loop;
  // it only shapes the result returned after the wrap-up.
  if (RunStopped()) {
    Show().LogLine("The run was stopped: its remaining steps were not done");
    Show().StatusText(1, "");
    return false;
  }
  window.SetValue(0, 12);
  window.SetText(1, "wrap-up");
  timed("P12 wrap-up", [&] { WrapUp(); });
  // True only when the run was not stopped and nothing set `failed`.
  return !failed;
}

// ---------------------------------------------------------------- P0
void AnalysisRun::Setup() {
  // From here on the run reads these members, not the options.
  ninputs = O::ninputs;
  nfieldinputs = O::nfieldinputs;
  nreg = O::nreg;
  nfieldreg = O::nfieldreg;
  iter = O::iter;
  burn = O::burn;
  thin = O::thin;
  nsamp = O::nsamp;
  gridsize = O::gridsize;
  addnugget = O::addnugget;
  sumeffects = O::sumeffects;
  maineff = O::maineff;
  jointeff = O::jointeff;
  ua = O::ua;
  inputuncertchoice = O::inputuncertchoice;
  predchoice = O::predchoice;
  cvchoice = O::cvchoice;
  outputchoice = O::outputchoice;
  PredInputFile = O::PredInputFile;
  PredictionsFile = O::PredictionsFile;
  BiasPredictionsFile = O::BiasPredictionsFile;
  // Resets the flag so that a failure in an earlier run does not end this one.
  failed = false;

  if (codeinputs.points)
    codecolumns = ColumnDesign(codeinputs.points.get(), codeinputs.N, codeinputs.dim);
  if (fieldinputs.points && nfield >= 1)
    fieldcolumns = ColumnDesign(fieldinputs.points.get(), nfield, fieldinputs.GetDim());
  nreps.assign(nfield, 0);
  for (int j = 0; j < nfield; ++j) nreps[j] = fieldoutputs.GetNreps(j);

  // The calibration inputs are the code inputs that the field data do not carry. For example, 5
  // code inputs with 3 field inputs give ntheta = 2.
  ntheta = ninputs - nfieldinputs;
  ntotal = ncode + nfield;
  ndatareg = nreg + nfieldreg;
  dof = static_cast<double>(ntotal - nreg - nfieldreg);
  // For example, iter 10000, burn 2000 and thin 10 give 800 stored draws. A thin below 1 gives 0
  // and avoids a division by zero.
  nstore = thin >= 1 ? (iter - burn) / thin : 0;
  npred = predinputs.Getnumpoints();
  noutputs = codeoutputs.GetDim();
  realise = ntheta >= 1 || predchoice == 0;
  dopred = npred >= 1 && !PredInputFile.empty();
  domain = maineff || jointeff;
  dojoint = jointeff;
  doany = ua || maineff || jointeff;
  // Without realisations, one prediction slot is enough. Cross-validation also needs at least one
  // slot even when there are no prediction points.
  npredstore = realise ? npred : 1;
  if (cvchoice >= 1 && npredstore == 0) npredstore = 1;

  if (jointeff) {
    jointsel.clear();
    const int n = O::_n_jointselections;
    // A first selection of 0 means every input. Otherwise selections are 1-based: with 5 inputs,
    // {3, 1, 7} gives {2, 0}, and 7 is dropped. The list stops growing at ninputs entries.
    if (n >= 1 && O::GetJointselections(0) == 0) {
      for (int k = 0; k < ninputs; ++k) jointsel.push_back(k);
    } else {
      // Selections beyond the inputs, or naming none, are left out.
      for (int j = 0; j < n && static_cast<int>(jointsel.size()) < ninputs; ++j) {
        const int input = O::GetJointselections(j) - 1;
        if (input >= 0 && input < ninputs) jointsel.push_back(input);
      }
    }
    njointsel = static_cast<int>(jointsel.size());
  }

  mhinfo.SetTuned(true);

  // Taken in long long because gridsize squared, and gridsize to the fourth power below, can
  // overflow int.
  const long long g2 = static_cast<long long>(gridsize) * gridsize;
  ppivot = NewArray<int>(g2, "ppivot", failed);
  pmean = NewArray<double>(g2, "pmean", failed);
  mcov = NewMatrix(gridsize, gridsize, failed);
  // The g^2 x g^2 covariance of a joint effect is needed only with joint
  // effects; main effects factorise a g x g covariance in the same work array.
  const long long gj = jointeff ? g2 : 0;
  // A 0 x 0 matrix when joint effects are off.
  jcov = NewMatrix(static_cast<int>(gj), static_cast<int>(gj), failed);
  ngridtmp = NewArray<double>(static_cast<long long>(ncode) * g2, "ngridtmp", failed);
  // With joint effects this holds g^4 doubles: a grid of 20 points needs 160000.
  grid2tmp = NewArray<double>(jointeff ? g2 * g2 : g2, "grid2tmp", failed);

  // Choices 1 and 4 use the mean and variance of a uniform distribution on [min, max]. For
  // example, [0, 6] gives mean 3 and variance 36/12 = 3.
  if (inputuncertchoice == 1 || inputuncertchoice == 4) {
    for (int k = 0; k < ninputs; ++k) {
      inmean[k] = 0.5 * (inmin[k] + inmax[k]);
      invar[k] = (inmax[k] - inmin[k]) * (inmax[k] - inmin[k]) / 12.0;
    }
  }

  // A grid that cannot be had ends this run, not the program.
  if (failed) {
    Show().MessageBox(wxString::Format(
        "out of memory: cannot allocate sensitivity analysis memory for an effects grid of "
        "size %d",
        gridsize));
    return;
  }
  // Failures from here on are not checked in Setup. StandardiseOutputs returns at once on
  // `failed`, and Run then returns after P1.
  sa = std::make_unique<Sa>(nreg, codeinputs, failed);
  Show().GaugeRange(gaugerange);
  H = NewMatrix(ncode, nreg, failed);
  Ht = NewMatrix(nreg, ncode, failed);
  Hb = NewMatrix(nfield, nfieldreg, failed);
  Hbt = NewMatrix(nfieldreg, nfield, failed);
  Hfull = NewMatrix(ntotal, ndatareg, failed);
  Hfullt = NewMatrix(ndatareg, ntotal, failed);
  Hp = NewMatrix(npredstore, nreg, failed);
  Hpb = NewMatrix(npred, nfieldreg, failed);
  c0 = NewMatrix(ncode, ncode, failed);
  ainv = NewMatrix(ncode, ncode, failed);
  ainvh = NewMatrix(ncode, nreg, failed);
  muprec = NewMatrix(nreg, nreg, failed);
  inv_hainvh = NewMatrix(nreg, nreg, failed);
  bias_c0 = NewMatrix(nfield, nfield, failed);
  bias_c0inv = NewMatrix(nfield, nfield, failed);
  bias_hvh = NewMatrix(nfieldreg, nfieldreg, failed);
  bias_hvhinv = NewMatrix(nfieldreg, nfieldreg, failed);
  // The joint covariance and its products serve only the combined model.
  const int njoint = nfield >= 1 ? ntotal : 0;
  data_cov = NewMatrix(njoint, njoint, failed);
  data_covinv = NewMatrix(njoint, njoint, failed);
  data_covfactor = std::make_unique<SpdFactor>();
  data_covinvh = NewMatrix(njoint, ndatareg, failed);
  data_muprec = NewMatrix(ndatareg, ndatareg, failed);
  inv_data_muprec = NewMatrix(ndatareg, ndatareg, failed);
  g.assign(ncode, 0.0);
  data_resid.assign(ntotal, 0.0);
  // One work vector serves both the code fit and the field fit, so it takes the larger of the two
  // sizes.
  workr.assign(ncode > nfield ? ncode : nfield, 0.0);
  works.assign(ndatareg, 0.0);

  // The same seed at every run, so the draws repeat from run to run.
  random.setseed(100);

  predstore = std::make_unique<PredRealisation>(npredstore, failed);

  ymod.resize(noutputs);
  diff.resize(noutputs);
  for (int m = 0; m < noutputs; ++m) {
    // Each output gets its own copies. The code values are copied in only while no allocation has
    // failed.
    ymod[m].reset(new (std::nothrow) double[ncode]);
    if (!ymod[m]) {
      Show().MessageBox("Cannot allocate memory for ymod output data");
      failed = true;
    }
    diff[m].reset(new (std::nothrow) double[ncode]);
    if (!diff[m]) {
      Show().MessageBox("Cannot allocate memory for diff output data");
      failed = true;
    }
    if (!failed)
      for (int i = 0; i < ncode; ++i) ymod[m][i] = codeoutputs.GetPoint(i, m);
  }

  nknown = O::_nknown;
  knownlist.assign(nknown, 0);
  for (int i = 0; i < nknown; ++i) knownlist[i] = O::GetKnowninputs(i);
  // Main effects need at least one unknown input and joint effects need two. For example, 4 inputs
  // with 3 known keep main effects (3 ≤ 3) but lose joint effects (3 > 2).
  if (domain && nknown > ninputs - 1) {
    Show().LogLine("main effects will not be produced, since too many inputs are known");
    domain = false;
  }
  if (dojoint) {
    if (nknown > ninputs - 2) {
      Show().LogLine("joint effects will not be produced, since too many inputs are known");
      dojoint = false;
    } else {
      // If even one selected input is known, joint effects are turned off as a whole, not only for
      // that pair.
      bool selectedknown = false;
      for (int a : jointsel)
        for (int k : knownlist)
          if (a == k) selectedknown = true;
      if (selectedknown) {
        Show().LogLine("joint effects will not be produced, since selected inputs are known");
        dojoint = false;
      }
    }
  }
  // Falls back to inputs 0 and 1 when joint effects are off or fewer than two inputs were
  // selected.
  if (dojoint && njointsel >= 2) {
    firstpair[0] = jointsel[0];
    firstpair[1] = jointsel[1];
  } else {
    firstpair[0] = 0;
    firstpair[1] = 1;
  }
  firstunknown = 0;
  // Finds the lowest index that is not in knownlist. For example, known {0, 1, 3} gives 2, and all
  // inputs known gives ninputs.
  for (bool known = true; known && firstunknown < ninputs;) {
    known = false;
    for (int k : knownlist)
      if (k == firstunknown) known = true;
    if (known) ++firstunknown;
  }
}

// ---------------------------------------------------------------- P1
void AnalysisRun::StandardiseOutputs() {
  if (failed) return;
  outmean.assign(noutputs, 0.0);
  outsd.assign(noutputs, 0.0);
  for (int m = 0; m < noutputs; ++m) {
    double mean = 0, var = 0;
    stats.meanvar(ymod[m].get(), ncode, &mean, &var);
    outmean[m] = mean;
    outsd[m] = std::sqrt(var);
  }
  for (int m = 0; m < noutputs; ++m) {
    // A constant output would divide by zero. With sd set to 1, it becomes all zeros instead.
    if (outsd[m] == 0.0) outsd[m] = 1.0;
    for (int i = 0; i < ncode; ++i) ymod[m][i] = (ymod[m][i] - outmean[m]) / outsd[m];
  }
  if (nfield >= 1) {
    // The field outputs are put on the scale of the chosen code output, so both kinds of data are
    // compared in the same units.
    fieldoutputs.Scale(0, outmean[outputchoice], outsd[outputchoice]);
    // The error precision is fitted on the standardised scale, so the
    // replicates' sum of squares that goes with it must be on that scale too.
    params.ssquared = fieldoutputs.GetSsquared();
  }
  if (noutputs == 1)
    Show().LogLine("Working with standardised output (mean 0, variance 1 for code outputs)");
  else
    Show().LogLine(wxString::Format("Working with standardised output %d", outputchoice + 1) +
                   " (mean 0, variance 1 for code outputs)");
  fieldmod.assign(nfield, 0.0);
  for (int j = 0; j < nfield; ++j) fieldmod[j] = fieldoutputs.GetPoint(j, 0);
  // The code values come first and then the field values, ntotal values in all: the same row order
  // as Hfull.
  ydata.assign(ntotal, 0.0);
  for (int i = 0; i < ncode; ++i) ydata[i] = Y(i);
  for (int j = 0; j < nfield; ++j) ydata[ncode + j] = fieldmod[j];
  // For example, 3 regression terms need at least 6 code points.
  if (ncode < nreg + 3) {
    Show().MessageBox(
        "Error! number of model data points must be greater than 2 + the number of regression "
        "parameters");
    failed = true;
  }
}

// ---------------------------------------------------------------- P2
void AnalysisRun::RegressionMatrices() {
  // The calibration inputs are the first ntheta inputs, and they start at their input means.
  for (int k = 0; k < ntheta; ++k) params.theta[k] = inmean[k];
  const double* x = codeinputs.points.get();
  double* h = H->elements.get();
  for (int i = 0; i < ncode; ++i)
    for (int k = 0; k < nreg; ++k) {
      // An index of 0 is the constant term; an index r ≥ 1 takes input r-1. For example, indices
      // {0, 2} give the row [1, x_i1].
      const int r = O::GetReginds(k);
      h[i * nreg + k] = r == 0 ? 1.0 : x[i * ninputs + r - 1];
    }
  H->transpose(*Ht);

  const double* f = nfield >= 1 ? fieldinputs.points.get() : nullptr;
  double* hb = Hb->elements.get();
  for (int j = 0; j < nfield; ++j)
    for (int k = 0; k < nfieldreg; ++k) {
      const int r = O::GetBiasReginds(k);
      hb[j * nfieldreg + k] = r == 0 ? 1.0 : f[j * nfieldinputs + r - 1];
    }
  Hb->transpose(*Hbt);

  double* hf = Hfull->elements.get();
  const double rho = params.rho;
  // Hfull is built in blocks: code rows are [H | 0], and field rows are [rho * code terms at
  // (theta, field x) | Hb].
  for (int i = 0; i < ncode; ++i) {
    for (int k = 0; k < nreg; ++k) hf[i * ndatareg + k] = h[i * nreg + k];
    for (int k = 0; k < nfieldreg; ++k) hf[i * ndatareg + nreg + k] = 0.0;
  }
  for (int j = 0; j < nfield; ++j) {
    double* row = hf + static_cast<long long>(ncode + j) * ndatareg;
    for (int k = 0; k < nreg; ++k) {
      const int r = O::GetReginds(k);
      if (r == 0)
        row[k] = rho;
      else if (r > ntheta)
        row[k] = rho * f[j * nfieldinputs + r - ntheta - 1];
      else
        row[k] = rho * params.theta[r - 1];
    }
    for (int k = 0; k < nfieldreg; ++k) row[nreg + k] = hb[j * nfieldreg + k];
  }
  Hfull->transpose(*Hfullt);

  if (dopred && realise) {
    double* hpb = Hpb->elements.get();
    // Every entry of Hpb is set to 1.0, whatever the field regression indices are.
    for (int i = 0; i < npred * nfieldreg; ++i) hpb[i] = 1.0;
    const double* p = predinputs.points.get();
    const int pdim = predinputs.Getdiminput();
    double* hp = Hp->elements.get();
    for (int i = 0; i < npred; ++i)
      for (int k = 0; k < nreg; ++k) {
        const int r = O::GetReginds(k);
        double v;
        if (r == 0)
          v = 1.0;
        else if (r > ntheta)
          // Prediction points of known inputs may have fewer columns: the
          // input's mean stands in for a coordinate they do not carry.
          v = r - ntheta - 1 < pdim ? p[i * pdim + r - ntheta - 1] : inmean[r - 1];
        else
          v = params.theta[r - 1];
        hp[i * nreg + k] = v;
      }
  }
  // May be set again by FitOrReuse when a new fit is made.
  newfit = !O::donecrossvalidations;
}

// ---------------------------------------------------------------- P3
void AnalysisRun::GlsAtCurrentRoughness() {
  sa->SetTmat(codeinputs, params, inmean, invar, inmin, inmax);
  params.GenerateCorrMat(*c0, codecolumns, addnugget);
  if (!c0factor.Factor(*c0, SpdFactor::CorrelationJitter(c0->elements.get(), ncode)))
    Show().LogLine("WARNING: small condition number for initial-max c0");
  // The export and the predictions need A^-1 itself; everything else here
  // comes from the factor.
  c0factor.Inverse(*ainv);
  *ainvh = *H;
  c0factor.Solve(ainvh->elements.get(), nreg);
  c0factor.CrossForm(*H, *muprec);
  if (!muprecfactor.Factor(*muprec))
    Show().LogLine("WARNING: small condition number for initial muprec");
  muprecfactor.Inverse(*inv_hainvh);
  // muparams = (H' A^-1 H)^-1 H' (A^-1 y)
  const double* y = ymod[outputchoice].get();
  // Solves on a copy, so the standardised outputs stay as they are.
  std::vector<double> ay(y, y + ncode);
  c0factor.Solve(ay.data());
  Apply(*Ht, ay.data(), params.muparams.get());
  muprecfactor.Solve(params.muparams.get());
  // Stores the residuals y - H mu in diff for the chosen output. g then takes A^-1 times those
  // residuals.
  double* e = diff[outputchoice].get();
  const double* h = H->elements.get();
  for (int i = 0; i < ncode; ++i) {
    double s = 0;
    for (int k = 0; k < nreg; ++k) s += params.muparams[k] * h[i * nreg + k];
    e[i] = y[i] - s;
  }
  std::copy(e, e + ncode, g.begin());
  c0factor.Solve(g.data());
  halves.Set(c0factor, muprecfactor, e, H->elements.get(), ncode, nreg);
}

void AnalysisRun::ReportFit() {
  report->AddPrecision(params.precision);
  report->AddRoughness(ninputs, params.roughness.get());
  report->AddMuparams(nreg, params.muparams.get());
  if (addnugget) report->AddNprecision(params.nprecision);
  report->SetBiasFitted(nfield >= 1);
  // Without field points no bias values are recorded.
  if (nfield < 1) return;
  report->AddBiasPrecision(params.bias_precision);
  report->AddBiasRoughness(nfieldinputs, params.bias_roughness.get());
  report->AddBiasMuparams(params.bias_muparams[0]);
  report->AddErrorPrecision(params.error_precision);
  report->AddRho(params.rho);
}

void AnalysisRun::FitOrReuse() {
  // The reused fit still needs the GLS step, since A^-1 and the other products depend on the
  // roughness. No parameter files are written on this path.
  if (NorvoParameters::FitCacheCurrent()) {
    params.Getglobal();
    Show().LogLine("The emulator fit is unchanged");
    GlsAtCurrentRoughness();
    // The record was cleared when the run began: it takes the reused fit.
    ReportFit();
    return;
  }
  Show().LogLine("Estimating emulator parameters by maximising probability distribution...");
  newfit = true;
  // The precisions the maximisation starts from.
  params.precision = 1.0;
  params.bias_precision = 10.0;
  params.Maximise(parent, codecolumns, *c0, *ainv, *H, *Ht, *muprec, *inv_hainvh, hyper, ncode,
                  ninputs, ymod[outputchoice].get(), diff[outputchoice].get(), workr.data(),
                  works.data(), addnugget);
  // Variance is the inverse of precision: a precision of 4 gives 0.25.
  params.sigma[0] = 1.0 / params.precision;
  GlsAtCurrentRoughness();
  if (nfield >= 1)
    params.get_fieldcodeMV(ninputs, ncode, codeinputs.points.get(), c0factor, *Ht, *inv_hainvh,
                           g.data(), inmean, invar, fieldinputs.points.get(), nfieldinputs);
  // Without field points the bias stage fits nothing and only records the field files' times.
  params.Maximise_bias(parent, fieldcolumns, *bias_c0, *bias_c0inv, *Hb, *Hbt, *bias_hvh,
                       *bias_hvhinv, hyper, nfield, nfieldinputs, fieldmod.data(),
                       data_resid.data(), workr.data(), works.data(), addnugget,
                       fieldoutputs.GetSumnreps());
  params.bias_sigma[0] = 1.0 / params.bias_precision;

  wxString line =
      "maximised posterior for emulator parameters: sigma-squared = " + G(1.0 / params.precision);
  if (addnugget) line << ", nugget sigma-squared = " << G(1.0 / params.nprecision);
  line << ", roughness =";
  for (int k = 0; k < ninputs; ++k) line << " " << G(params.roughness[k]);
  Show().LogLine(line);
  if (nfield >= 1) {
    line = "maximised posterior for model bias: sigma-squared = " + G(1.0 / params.bias_precision) +
           ", error sigma-squared = " + G(1.0 / params.error_precision) + ", roughness =";
    for (int k = 0; k < nfieldinputs; ++k) line << " " << G(params.bias_roughness[k]);
    Show().LogLine(line);
  }
  ReportFit();

  auto write = [](const char* path, const double* v, int n) {
    // Nothing is written once the run is stopped, and unlike in P5, a failed write here does not
    // stop the run.
    if (!RunStopped()) NorvoParameters::dwritevec(path, v, 1, n, false);
  };
  auto write1 = [&](const char* path, double v) { write(path, &v, 1); };
  write("emulator_mu_out.dat", params.muparams.get(), nreg);
  write1("emulator_precision_out.dat", params.precision);
  write1("emulator_sigmasq_out.dat", 1.0 / params.precision);
  if (addnugget) {
    write1("emulator_nprecision_out.dat", params.nprecision);
    write1("emulator_nsigmasq_out.dat", 1.0 / params.nprecision);
  }
  write("emulator_rough_out.dat", params.roughness.get(), ninputs);
  if (nfield >= 1) {
    write("bias_mu_out.dat", params.bias_muparams.get(), nfieldreg);
    write1("bias_precision_out.dat", params.bias_precision);
    write1("error_precision_out.dat", params.error_precision);
    write1("bias_sigmasq_out.dat", 1.0 / params.bias_precision);
    write1("error_sigmasq_out.dat", 1.0 / params.error_precision);
    write("bias_rough_out.dat", params.bias_roughness.get(), nfieldinputs);
  }
}

// ---------------------------------------------------------------- P4
void AnalysisRun::CombinedModel() {
  // Calibration is skipped when there are no field points.
  if (nfield < 1) {
    // The combined model needs field points; predictions come from the code emulator.
    Show().LogLine("No field data: no calibration is done");
    return;
  }
  // The field points' calibration coordinates are the current theta, so that
  // the combined model and lpost belong to the theta the chain starts from.
  params.GenerateDataCovMat(*data_cov, *data_covfactor, codecolumns, fieldcolumns, nreps.data());
  *data_covinvh = *Hfull;
  // As in the code-only GLS, the solve turns the copy of Hfull into cov^-1 Hfull.
  data_covfactor->Solve(data_covinvh->elements.get(), ndatareg);
  data_covfactor->CrossForm(*Hfull, *data_muprec);
  if (!data_muprecfactor.Factor(*data_muprec))
    Show().LogLine("WARNING: small condition number for initial data_muprec");
  data_muprecfactor.Inverse(*inv_data_muprec);
  CombinedGls(*data_covfactor);
  lpost = params.LogFullPosterior(*data_covfactor, nfield, ntotal, ntheta, data_resid.data(),
                                  fieldoutputs.GetSumnreps(), inmean, invar, inputuncertchoice,
                                  data_muprecfactor);
}

// ---------------------------------------------------------------- P5
void AnalysisRun::ExportEmulator() {
  // Each file that cannot be written has had its box: the run stops there.
  const double scale[2] = {outmean[outputchoice], outsd[outputchoice]};
  // The && chain stops at the first file that fails, so the files after it are not attempted.
  const bool written = ainv->write("emulator_ainv.txt") && ainvh->write("emulator_ainvh.txt") &&
                       NorvoParameters::dwritevec("emulator_g.txt", g.data(), 1, ncode, false) &&
                       NorvoParameters::dwritevec("emulator_scale.txt", scale, 1, 2, false) &&
                       inv_hainvh->write("emulator_inv_hainvh.txt");
  if (!written) {
    StopRun();
  } else if (!codeinputs.Export()) {
    StopRun();  // the export has named the file in its box
  }
  // The gauge range is reset whether or not the export succeeded.
  Show().GaugeRange(0);
}

}  // namespace yol

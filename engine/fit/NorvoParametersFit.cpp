// The two-stage maximisation of the hyperparameters: stage 1 fits the code
// emulator (roughnesses, and with the nugget its two precisions), stage 2 the
// model discrepancy and the observation error given the code emulator at the
// field points. Both minimise minus a log posterior over the logarithms of
// the parameters with the direction-set search. The steps numbered below are
// those of the lists in docs/method.md (stage 1, stage 2).
#include "engine/fit/NorvoParameters.h"

#include "engine/fit/FitWorkSetUp.h"

#include "engine/fit/powell.h"
#include "engine/services/Parallel.h"
#include "engine/services/Progress.h"
#include "engine/services/RunStop.h"
#include "engine/services/ServedParallel.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace yol {
namespace {

// The starts of the search with the nugget, as (roughness scale, ln g):
// the start values' own roughnesses and ratio; the same roughnesses at the
// ratio's lower bound; and roughnesses a tenth of the start's under a
// nugget as large as the signal.
//   The objective often has several modes: a smooth signal under a large
// nugget, a signal that follows the runs under a small one, and fits that
// switch an input off (its roughness at the lower bound, its effect taken
// for noise). A search from the start values' ratio (g = 1 in an analysis
// run) reaches the interior mode of a noisy code but may stay in the smooth
// one when the code is deterministic and varies fast; a search from the
// lower bound finds the second; a search from smooth roughnesses reaches
// inputs that a search from rough ones has switched off. The best end is
// kept.
struct NuggetStart {
  double roughscale;
  double logratio;
};
std::vector<NuggetStart> NuggetStarts(double startratio) {
  const double lo = std::log(NorvoParameters::kNuggetRatioMin);
  if (startratio <= lo) return {{1.0, lo}, {0.1, 0.0}};
  return {{1.0, startratio}, {1.0, lo}, {0.1, 0.0}};
}

// The starts of the code fit without the nugget, as scales of the start
// values' roughnesses. A search from rough start values (the usual 3) can end
// in a mode that gives one input's variation to a rougher neighbour, below
// the smooth fit's; a search from far smoother ones (0.3) can end, with many
// inputs, in a mode that switches inputs off, far below the rough fit's.
// Roughnesses 0.3 times the start's (0.9 at the usual start) reached the best
// mode in every case measured, from 2 to 30 inputs, where each of the other
// two missed one.
constexpr double kCodeStarts[] = {0.3};

// The further starts of the discrepancy fit, beside the start values' own:
// every bias roughness at `roughness`, the error precision `errorscale`
// times the start's (the bias precision the start's). The field objective
// can have a mode with a nearly flat discrepancy (roughness at its lower
// bound) and a large observation error, below the mode where the
// discrepancy follows the data with a small error; a search from one start
// stays in the mode it begins in.
struct BiasStart {
  double roughness;
  double errorscale;
};
constexpr BiasStart kBiasStarts[] = {
    {0.1, 1.0}, {10.0, 1.0}, {1.0, 30.0}, {10.0, 30.0}, {50.0, 30.0}};

// The tolerance of the searches: a sweep that gains less than this, in
// log-density units, ends a search (confirmed along the coordinate axes).
constexpr double kFtol = 1e-4;

// The roughnesses that the objectives take from the search's logarithms:
// held within the range that the fit reports, so that the reported point is
// the point the search evaluated (and flat beyond it).
constexpr double kRoughMin = 0.0001, kRoughMax = 100.0;
double RoughnessOf(double logr) { return std::clamp(std::exp(logr), kRoughMin, kRoughMax); }

// Whether a search's end value a beats the best so far b: a lower value,
// and any value beats none. Equal values keep the earlier start, so that
// the choice depends on the starts' order alone, never on the order in
// which their searches end.
bool Better(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// The message names its cause: the quadratic form of the code outputs'
// residuals is 0 only when the regression mean fits the outputs exactly.
const char* const kNotPositiveDefinite =
    "correlation matrix is not positive-definite: the code outputs' residuals from the "
    "regression mean give the quadratic form 0 (the mean fits the outputs exactly, as it does a "
    "constant output column), so the emulator's precision cannot be estimated";

// The box the first time in a search, a log line after that.
void ReportNotPositiveDefinite(FitWork& work) {
  if (work.pdboxshown) {
    Show().LogLine(kNotPositiveDefinite);
  } else {
    work.pdboxshown = true;
    Show().MessageBox(kNotPositiveDefinite);
  }
}

// An identity direction set of order n, or null after the box.
std::unique_ptr<double[]> NewDirections(int n, const wxString& box) {
  std::unique_ptr<double[]> dir(new (std::nothrow) double[n * n]);
  if (!dir) {
    Show().MessageBox(box);
    return dir;
  }
  std::fill(dir.get(), dir.get() + n * n, 0.0);
  for (int i = 0; i < n; ++i) dir[i * n + i] = 1.0;
  return dir;
}

// What both drivers set up before their search: the work record over the
// stage's matrices with its own A^-1 H, the start point's storage (npar
// values) and the identity direction set. Ready() is false after an
// allocation failure; the boxes for the start point and the directions name
// the driver.
struct StageSetUp {
  StageSetUp(const char* driver, int npar, const ColumnDesign& X, FitMatrices m,
             const HyperParams& hp, int n, int k, const FitVectors& v, bool nugget)
      : AinvH(n, m.H->cols, failed) {
    if (failed) return;
    m.AinvH = &AinvH;
    work = MakeFitWork(X, m, hp, n, k, v, nugget);
    x.reset(new (std::nothrow) double[npar]);
    if (!x) {
      Show().MessageBox(wxString("Error in ") + driver + ": cannot allocate memory for min");
      failed = true;
      return;
    }
    dir = NewDirections(npar, wxString("Error in ") + driver + ": cannot allocate memory for dir");
    failed = !dir;
  }
  bool Ready() const { return !failed; }

  bool failed = false;
  Matrix AinvH;
  FitWork work;
  std::unique_ptr<double[]> x, dir;
};

// The generalised-least-squares fit of y on the basis H from the factor of
// the correlation matrix A: r = A^-1 y, s = H' r, HAH = H' A^-1 H, its
// factor, mu = HAH^-1 s. Returns whether HAH took the fallback.
bool LeastSquares(FitWork& w, double* mu) {
  const int m = w.H->cols;
  std::copy(w.y, w.y + w.n, w.r);
  w.afactor.Solve(w.r);
  w.Ht->multiply(w.r, w.n, 1, w.s);
  w.afactor.CrossForm(*w.H, *w.HAH, w.loop);
  const bool pseudo = !w.hfactor.Factor(*w.HAH);
  std::copy(w.s, w.s + m, mu);
  w.hfactor.Solve(mu);
  return pseudo;
}

// The explicit matrices at the estimates: Ainv = A^-1, AinvH = A^-1 H and
// HAHinv = HAH^-1, from the factors.
void ExplicitInverses(FitWork& w) {
  w.afactor.Inverse(*w.Ainv);
  *w.AinvH = *w.H;
  w.afactor.Solve(w.AinvH->elements.get(), w.H->cols);
  w.hfactor.Inverse(*w.HAHinv);
}

// Factorises the code correlation matrix with its jitter, whole, in one
// LAPACK call on one thread. The blocked factor on the stage's loop gains
// 5-25 % on an idle machine of 8 processors at 400 runs, but its two waits
// for the workers at each block step cost the fit twice its time on a
// machine whose processors are busy with other work; the correlation rows
// and the basis's half-solves, one wait each, stay on the loop.
bool FactorCorrelation(SpdFactor& f, const Matrix& A) {
  return f.Factor(A, SpdFactor::CorrelationJitter(A.elements.get(), A.rows));
}

// e = y - H mu.
void Residuals(const FitWork& w, const double* mu, double* e) {
  const int m = w.H->cols;
  const double* h = w.H->elements.get();
  for (int i = 0; i < w.n; ++i) {
    double fit = 0.0;
    for (int k = 0; k < m; ++k) fit += h[i * m + k] * mu[k];
    e[i] = w.y[i] - fit;
  }
}

// True when a factor has no finite log-determinant: its matrix had a value
// that is not finite, or nothing of it was kept. An objective at such a point
// has no finite value.
bool Degenerate(const SpdFactor& f) {
  return !f.Ok() || !std::isfinite(f.LogDet()) || (f.Order() > 0 && f.Rank() == 0);
}

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The trial point of roughnesses exp(x_k), k < c, held as RoughnessOf holds them.
CodeTrial RoughnessesAt(const double* x, int c) {
  CodeTrial t;
  for (int k = 0; k < c; ++k) t.roughness[k] = RoughnessOf(x[k]);
  return t;
}

// Steps 3 to 5 of the code objective at the trial point t: the correlation
// matrix (with the nugget term when asked) and its factor, the regression
// coefficients into w.mu and the residuals into w.e. False where a factor has
// no finite log-determinant (the objective has no value there).
bool CodeFitAt(const CodeTrial& t, bool nugget, FitWork& w) {
  NorvoParameters::GenerateCorrUpper(*w.A, *w.X, t, nugget, w.loop);
  FactorCorrelation(w.afactor, *w.A);
  if (Degenerate(w.afactor)) return false;
  LeastSquares(w, w.mu.data());
  if (Degenerate(w.hfactor)) return false;
  Residuals(w, w.mu.data(), w.e);
  return true;
}

}  // namespace

void NorvoParameters::powell(wxWindow* /*parent*/, double* p, double* xi, int n, double ftol,
                             int* iter, double* fret, FitWork& work) {
  SearchObjective target([this, &work](const double* x) { return (this->*objective)(x, work); });
  ::yol::powell(p, xi, n, ftol, iter, fret, target);
}

NorvoParameters::SearchEnd NorvoParameters::SearchFrom(wxWindow* /*parent*/,
                                                       const std::vector<double>& start,
                                                       FitWork& work, const char* driver,
                                                       bool worker) {
  const int n = static_cast<int>(start.size());
  SearchEnd end{start, kNoValue, {}};
  std::unique_ptr<double[]> dir =
      NewDirections(n, wxString("Error in ") + driver + ": cannot allocate memory for dir");
  if (!dir) return end;
  SearchObjective target([this, &work](const double* x) { return (this->*objective)(x, work); });
  if (worker) target.OnWorker();
  int iter = 0;
  ::yol::powell(end.x.data(), dir.get(), n, kFtol, &iter, &end.value, target);
  if (!std::isfinite(end.value)) end.value = kNoValue;
  end.log = target.KeptLines();
  return end;
}

NorvoParameters::NorvoParameters(const NorvoParameters& from, SearchTwinTag)
    : nbias_(from.nbias_), precision(from.precision), nprecision(from.nprecision), rho(from.rho),
      bias_precision(from.bias_precision), error_precision(from.error_precision),
      dimoutput(from.dimoutput), nreg(from.nreg), ninputs(from.ninputs),
      codeFieldCov(from.codeFieldCov.rows, from.codeFieldCov.cols, failed_),
      fieldV(from.fieldV.rows, from.fieldV.cols, failed_), nfield(from.nfield),
      dimfieldoutput(from.dimfieldoutput), ssquared(from.ssquared), nreps(from.nreps),
      sumnreps(from.sumnreps), nfreg(from.nfreg), objective(from.objective) {
  auto copy = [this](const std::unique_ptr<double[]>& source, int count) {
    std::unique_ptr<double[]> to;
    if (!source || failed_) return to;
    to.reset(new (std::nothrow) double[std::max(count, 1)]);
    if (!to)
      failed_ = true;
    else
      std::copy(source.get(), source.get() + count, to.get());
    return to;
  };
  roughness = copy(from.roughness, ninputs);
  muparams = copy(from.muparams, dimoutput * nreg);
  sigma = copy(from.sigma, dimoutput * dimoutput);
  bias_roughness = copy(from.bias_roughness, nbias_);
  bias_muparams = copy(from.bias_muparams, nfreg * dimfieldoutput);
  bias_sigma = copy(from.bias_sigma, dimfieldoutput * dimfieldoutput);
  theta = copy(from.theta, ninputs - nbias_);
  data_muparams = copy(from.data_muparams, dimfieldoutput * (nreg + nfreg));
  codeFieldMean = copy(from.codeFieldMean, nfield);
  fieldFit = copy(from.fieldFit, nfield);
  if (failed_) return;
  codeFieldCov = from.codeFieldCov;
  fieldV = from.fieldV;
}

namespace {

// The storage of one search on a worker: a work record like the stage's,
// reading the same points, basis and outputs, with matrices, vectors and
// factors of its own for everything an evaluation writes, and a pool of its
// share of the threads.
struct SearchWork {
  SearchWork(const FitWork& from, int threads)
      : A(from.A->rows, from.A->cols, failed), HAH(from.HAH->rows, from.HAH->cols, failed),
        e(from.n), r(from.n), s(from.H->cols) {
    w = from;
    w.A = &A;
    w.HAH = &HAH;
    w.Ainv = w.AinvH = w.HAHinv = nullptr;
    w.e = e.data();
    w.r = r.data();
    w.s = s.data();
    w.pool = std::make_shared<WorkerPool>(threads);
    w.loop = w.pool.get();
  }
  bool failed = false;
  Matrix A, HAH;
  std::vector<double> e, r, s;
  FitWork w;
};

}  // namespace

std::vector<NorvoParameters::SearchEnd> NorvoParameters::SearchesFrom(
    wxWindow* parent, const std::vector<std::vector<double>>& starts, FitWork& work,
    const char* driver) {
  const int count = static_cast<int>(starts.size());
  std::vector<SearchEnd> ends;
  auto inturn = [&] {
    for (const std::vector<double>& start : starts)
      ends.push_back(SearchFrom(parent, start, work, driver));
    return ends;
  };
  const int threads = ThreadsFor(count);
  if (threads <= 1) return inturn();
  // The parameter sets and work records of the searches, set up here; where
  // one cannot be allocated the searches run in turn (the same ends).
  std::vector<std::unique_ptr<NorvoParameters>> sets;
  std::vector<std::unique_ptr<SearchWork>> records;
  const int share = std::max(1, Workers() / threads);
  for (int i = 0; i < count; ++i) {
    sets.emplace_back(new (std::nothrow) NorvoParameters(*this, SearchTwinTag{}));
    records.emplace_back(new (std::nothrow) SearchWork(work, share));
    if (!sets.back() || sets.back()->Failed() || !records.back() || records.back()->failed)
      return inturn();
  }
  // The window is served meanwhile; its value is the best end so far.
  ends.resize(count);
  std::vector<std::atomic<double>> ended(count);
  for (std::atomic<double>& v : ended) v = kNoValue;
  Progress progress("Estimating emulator parameters", {"minimisation criteria      :   "});
  YieldPace pace;
  ServedParallelFor(
      count,
      [&](int i, int) {
        ends[i] = sets[i]->SearchFrom(parent, starts[i], records[i]->w, driver, true);
        ended[i] = ends[i].value;
      },
      [&] {
        pace.Yield([&] {
          double best = kNoValue;
          for (const std::atomic<double>& v : ended)
            if (Better(v, best)) best = v;
          if (!std::isnan(best)) progress.SetValue(0, best);
        });
        return false;
      });
  for (const SearchEnd& end : ends)
    for (const wxString& line : end.log) Show().LogLine(line);
  return ends;
}

double NorvoParameters::ObjectiveFn2(const double* x, FitWork& w) {
  const int c = w.k;
  // Steps 1 and 2 of the code objective: the roughnesses from their logarithms.
  CodeTrial t = RoughnessesAt(x, c);
  // Steps 3 to 5: the correlation matrix, the mean coefficients, the residuals.
  if (!CodeFitAt(t, false, w)) return kNoValue;
  // Step 7: the precision at its profile value.
  const double Q = w.afactor.QuadForm(w.e);
  if (Q <= 0.0) ReportNotPositiveDefinite(w);
  t.precision = (w.n - nreg - 2) / Q;
  return -LogIntBetaSigmaPosterior(w.afactor, *w.hp, w.n, c, t, w.hfactor);
}

double NorvoParameters::FullNuggetObjective(const double* x, FitWork& w) {
  const int c = w.k;
  // Steps 1 and 2 of the code objective: the parameters from their
  // logarithms, the ratio g = tau / tau_n held within its bounds (flat beyond
  // them).
  CodeTrial t = RoughnessesAt(x, c);
  t.precision = std::exp(x[c + 1]);
  t.nprecision = t.precision / NuggetRatio(x[c + 1] - x[c]);
  // An overflowed or vanished precision has no finite posterior; a
  // correlation matrix built from it would not be finite and would stop
  // its log-determinant.
  if (!std::isfinite(t.nprecision) || !std::isfinite(t.precision) || !(t.nprecision > 0.0))
    return kNoValue;
  // Steps 3 to 5.
  if (!CodeFitAt(t, true, w)) return kNoValue;
  // Step 6, with the nugget. Outputs that the regression fits exactly (Q = 0)
  // leave the posterior rising without bound as tau grows: no finite value.
  if (!(w.afactor.QuadForm(w.e) > 0.0)) return kNoValue;
  return -LogIntBetaPosterior(w.afactor, *w.hp, w.n, c, t, w.e, w.hfactor);
}

void NorvoParameters::Maximise(wxWindow* parent, const ColumnDesign& X, Matrix& A, Matrix& Ainv,
                               Matrix& H, Matrix& Ht, Matrix& HAH, Matrix& HAHinv,
                               const HyperParams& hp, int n, int c, const double* y, double* e,
                               double* r, double* s, bool nugget) {
  // Step 1 of the code maximisation: the start point, the logarithms of the
  // current values.
  const int npar = nugget ? c + 2 : c;
  StageSetUp stage("Maximise", npar, X, {&A, &Ainv, &H, &Ht, &HAH, &HAHinv}, hp, n, c, {y, e, r, s},
                   nugget);
  if (!stage.Ready()) return;
  FitWork& w = stage.work;
  double* x = stage.x.get();
  for (int k = 0; k < c; ++k) x[k] = std::log(roughness[k]);
  if (nugget) {
    if (nprecision == 0.0) Show().MessageBox("ERROR: nprecision == 0  !!!");
    x[c] = std::log(nprecision);
    x[c + 1] = std::log(precision);
  }

  // Step 2: the search on the code objective.
  objective = &NorvoParameters::ObjectiveFn2;
  nuggetbound_ = 0;
  if (nugget) {
    objective = &NorvoParameters::ObjectiveFnNugget;
    NuggetSearch(parent, x, w);
  } else {
    // From each start of kCodeStarts (the start values' roughnesses
    // scaled); the best end is kept.
    std::vector<SearchEnd> ends;
    for (double scale : kCodeStarts) {
      std::vector<double> z(x, x + c);
      for (double& v : z) v += std::log(scale);
      ends.push_back(SearchFrom(parent, z, w, "Maximise"));
    }
    const SearchEnd* best = &ends.front();
    for (const SearchEnd& end : ends)
      if (Better(end.value, best->value)) best = &end;
    std::copy(best->x.begin(), best->x.end(), x);
  }

  // Step 3: the estimates, roughnesses held within [0.0001, 100] as the
  // objective held them.
  for (int k = 0; k < c; ++k) roughness[k] = RoughnessOf(x[k]);
  if (nugget) {
    precision = std::exp(x[c + 1]);
    nprecision = precision / NuggetRatio(x[c + 1] - x[c]);
  }

  // Steps 4 and 5: the emulator at the estimates.
  GenerateCorrMat(A, X, nugget);
  if (!FactorCorrelation(w.afactor, A))
    Show().LogLine("bad condition of correlation matrix for estimated roughnesses");
  if (LeastSquares(w, muparams.get()))
    Show().LogLine("bad condition of mean precision matrix for estimated roughnesses");
  ExplicitInverses(w);

  // Step 6: the profile precision.
  if (!nugget) {
    Residuals(w, muparams.get(), e);
    const double Q = w.afactor.QuadForm(e);
    if (Q <= 0.0) ReportNotPositiveDefinite(w);
    precision = (n - nreg - 2) / Q;
    if (precision <= 0.0)
      Show().MessageBox(wxString("zero or negative precision in maximise = ") +
                        wxString::Format("%g", static_cast<double>(n - nreg - 2)) + "/" +
                        wxString::Format("%g", Q));
  }

  // Step 7: the result and the code part of the fit cache.
  sigma[0] = 1.0 / precision;
  StoreCodeCache(c, nugget);
}

void NorvoParameters::StoreCodeCache(int c, bool nugget) {
  FitCache& f = fitcache;
  f.got = true;
  for (int k = 0; k < std::min(c, kMaxInputs); ++k) f.roughness[k] = roughness[k];
  for (int k = 0; k < std::min(nreg, 31); ++k) f.mu[k] = muparams[k];
  f.precision = precision;
  if (nugget) f.nprecision = nprecision;
  f.inputs = FileTime(NorvoOptions::InputDataFile);
  f.outputs = FileTime(NorvoOptions::OutputDataFile);
}

double NorvoParameters::ObjectiveFnNugget(const double* y, FitWork& w) {
  CodeTrial t;
  return NuggetProfile(y, w, t);
}

double NorvoParameters::NuggetProfile(const double* y, FitWork& w, CodeTrial& t) {
  // A = R + g I, built with tau = 1 and tau_n = 1 / g; then tau takes the
  // value that maximises the posterior at this (r, g), (n - nreg) / Q, as
  // the sum is concave in ln tau. The search thus moves in c + 1
  // coordinates along which the posterior is far better conditioned than
  // along (ln tau_n, ln tau), and reaches the same mode.
  const int c = w.k;
  t = RoughnessesAt(y, c);
  const double g = NuggetRatio(y[c]);
  t.precision = 1.0;
  t.nprecision = 1.0 / g;
  if (!CodeFitAt(t, true, w)) return kNoValue;
  const double Q = w.afactor.QuadForm(w.e);
  if (!(Q > 0.0) || w.n <= nreg) return kNoValue;
  // The log posterior reads tau alone: tau_n keeps the value that built A.
  t.precision = (w.n - nreg) / Q;
  return -LogIntBetaPosterior(w.afactor, *w.hp, w.n, c, t, w.e, w.hfactor);
}

void NorvoParameters::NuggetSearch(wxWindow* parent, double* x, FitWork& w) {
  const int c = w.k, m = c + 1;
  const double startratio = x[c + 1] - x[c];
  std::vector<std::vector<double>> starts;
  for (const NuggetStart& st : NuggetStarts(startratio)) {
    std::vector<double> z(x, x + m);
    for (int k = 0; k < c; ++k) z[k] = x[k] + std::log(st.roughscale);
    z[c] = std::clamp(st.logratio, std::log(kNuggetRatioMin), std::log(kNuggetRatioMax));
    starts.push_back(z);
  }
  const std::vector<SearchEnd> ends = SearchesFrom(parent, starts, w, "Maximise");
  const SearchEnd* best = nullptr;
  for (const SearchEnd& end : ends)
    if (!best || Better(end.value, best->value)) best = &end;
  if (!best || std::isnan(best->value)) return;  // no finite value anywhere: the start stays
  std::vector<double> y = best->x;
  // The ratio held within its bounds, as the objective held it.
  y[c] = std::log(NuggetRatio(y[c]));
  CodeTrial at;
  NuggetProfile(y.data(), w, at);  // the profile precision at the reported point
  if (y[c] <= std::log(kNuggetRatioMin)) nuggetbound_ = -1;
  if (y[c] >= std::log(kNuggetRatioMax)) nuggetbound_ = 1;
  std::copy(y.begin(), y.begin() + c, x);
  x[c + 1] = std::log(at.precision);
  x[c] = x[c + 1] - y[c];
}

double NorvoParameters::ObjectiveFn_bias(const double* x, FitWork& w) {
  const int d = w.k;
  // Step 1 of the field objective: the parameters from their logarithms.
  for (int j = 0; j < d; ++j) bias_roughness[j] = std::exp(x[j]);
  bias_precision = std::exp(x[d]);
  error_precision = std::exp(x[d + 1]);
  // Step 2: the admissible box.
  for (int j = 0; j < d; ++j)
    if (bias_roughness[j] < 0.0001 || bias_roughness[j] > 100.0) return 1e6;
  if (bias_precision < 0.001 || bias_precision > 100000.0) return 1e6;
  if (error_precision < 0.001 || error_precision > 100000.0) return 1e6;
  // Steps 3 to 5: the field fit.
  FieldFit(w);
  if (Degenerate(w.afactor) || Degenerate(w.hfactor)) return kNoValue;
  // Step 6: minus the log posterior.
  return -LogPosterior_bias(w.afactor, *w.hp, d, w.e, w.hfactor);
}

void NorvoParameters::FieldFit(FitWork& w) {
  const int nf = w.n;
  // Step 3 of the field objective: V = B / tau_b + rho^2 codeFieldCov + N^-1 / tau_e, N the
  // diagonal of the replicate counts: a mean of n_j observations has the error variance
  // 1 / (tau_e n_j), as in the joint covariance (codeFieldCov holds its upper triangle).
  GenerateBiasCorrMat(*w.A, *w.X);
  const double* b = w.A->elements.get();
  const double* cov = codeFieldCov.elements.get();
  double* v = fieldV.elements.get();
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < nf; ++j) {
      const double code = i <= j ? cov[i * nf + j] : cov[j * nf + i];
      v[i * nf + j] = b[i * nf + j] / bias_precision + rho * rho * code;
    }
    v[i * nf + i] += 1.0 / (error_precision * nreps[i]);
  }
  w.afactor.Factor(fieldV);
  if (Degenerate(w.afactor)) return;
  // Step 4: the bias coefficients by generalised least squares on the
  // residuals of the code part.
  for (int k = 0; k < nf; ++k) w.e[k] = w.y[k] - rho * codeFieldMean[k];
  const double* saved_y = w.y;
  w.y = w.e;
  LeastSquares(w, bias_muparams.get());
  w.y = saved_y;
  // Step 5: the fitted field mean and its residuals.
  const int m = w.H->cols;
  const double* hb = w.H->elements.get();
  for (int j = 0; j < nf; ++j) {
    double fit = rho * codeFieldMean[j];
    for (int k = 0; k < m; ++k) fit += bias_muparams[k] * hb[j * m + k];
    fieldFit[j] = fit;
    w.e[j] = w.y[j] - fit;
  }
}

void NorvoParameters::Maximise_bias(wxWindow* parent, const ColumnDesign& Z, Matrix& B,
                                    Matrix& Vinv, Matrix& Hb, Matrix& Hbt, Matrix& HbVHb,
                                    Matrix& HbVHbinv, const HyperParams& hp, int nf, int d,
                                    const double* y, double* resid, double* r, double* s,
                                    bool nugget) {
  errorbound_ = 0;
  if (nf == 0) {
    // Nothing to fit: the discrepancy keeps its start values, which the
    // cache records with the (absent) field files' stamps.
    Show().LogLine("The model discrepancy is not fitted: there are no field data");
    if (bias_sigma && dimfieldoutput > 0) bias_sigma[0] = 1.0 / bias_precision;
    StoreBiasCache(d);
    return;
  }
  // Step 1 of the field maximisation: the start point.
  const int npar = d + 2;
  StageSetUp stage("Maximise_bias", npar, Z, {&B, &Vinv, &Hb, &Hbt, &HbVHb, &HbVHbinv}, hp, nf, d,
                   {y, resid, r, s}, nugget);
  if (!stage.Ready()) return;
  FitWork& w = stage.work;
  double* x = stage.x.get();
  for (int j = 0; j < d; ++j) x[j] = std::log(bias_roughness[j]);
  x[d] = std::log(bias_precision);
  x[d + 1] = std::log(error_precision);
  if (nprecision == 0.0) Show().MessageBox("ERROR: nprecision == 0  !!!");

  // Step 2: the search on the field objective, from the start values and
  // from each further start (kBiasStarts); the best end is kept.
  objective = &NorvoParameters::ObjectiveFn_bias;
  std::vector<std::vector<double>> starts{std::vector<double>(x, x + npar)};
  for (const BiasStart& b : kBiasStarts) {
    starts.push_back(starts.front());
    std::fill(starts.back().begin(), starts.back().begin() + d, std::log(b.roughness));
    starts.back()[d + 1] += std::log(b.errorscale);
  }
  const std::vector<SearchEnd> ends = SearchesFrom(parent, starts, w, "Maximise_bias");
  const SearchEnd* best = &ends.front();
  for (const SearchEnd& end : ends)
    if (Better(end.value, best->value)) best = &end;
  std::copy(best->x.begin(), best->x.end(), x);

  // Steps 3 and 4: the estimates, without limits, and the fit there.
  for (int j = 0; j < d; ++j) bias_roughness[j] = std::exp(x[j]);
  bias_precision = std::exp(x[d]);
  error_precision = std::exp(x[d + 1]);
  // The search stays inside the box: a bound is reached within 1 %.
  if (x[d + 1] >= std::log(100000.0) - 0.01) errorbound_ = -1;
  if (x[d + 1] <= std::log(0.001) + 0.01) errorbound_ = 1;
  FieldFit(w);
  if (!Degenerate(w.afactor) && !Degenerate(w.hfactor)) ExplicitInverses(w);
  // The residual store holds y - rho codeFieldMean, as the caller expects.
  for (int k = 0; k < nf; ++k) resid[k] = y[k] - rho * codeFieldMean[k];

  // Step 5: the result and the discrepancy part of the fit cache.
  bias_sigma[0] = 1.0 / bias_precision;
  StoreBiasCache(d);
}

void NorvoParameters::StoreBiasCache(int d) {
  FitCache& f = fitcache;
  f.got = true;
  for (int j = 0; j < std::min({d, nbias_, kMaxInputs}); ++j)
    f.bias_roughness[j] = bias_roughness[j];
  for (int k = 0; k < std::min(nfreg * dimfieldoutput, 31); ++k) f.bias_mu[k] = bias_muparams[k];
  f.bias_precision = bias_precision;
  f.error_precision = error_precision;
  f.fieldinputs = FileTime(NorvoOptions::FieldInputDataFile);
  f.fieldoutputs = FileTime(NorvoOptions::FieldOutputDataFile);
}

}  // namespace yol

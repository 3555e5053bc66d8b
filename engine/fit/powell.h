// Direction-set minimisation: Powell's method over a set of directions, each
// line search bracketing the minimum with golden-section steps and parabolic
// extrapolation (mnbrak) and refining it by Brent's method (brent).
//
// The objective is deterministic. A value that is not finite (an overflowing
// precision, a singular fit) counts as worse than every finite value: it is
// replaced by +infinity, and two infinite values count as equal.
#pragma once

#include "engine/services/RunStop.h"

#include <wx/string.h>

#include <functional>
#include <limits>
#include <vector>

namespace yol {

// The function minimised, with the count of its evaluations and the pace
// of the search's safe yields. A search on the calling thread yields and
// shows its progress window; one on a worker thread (OnWorker) touches no
// window: it neither yields nor shows progress, and keeps its log lines,
// which its caller shows once the searches are done, in the order of the
// searches, whichever finished first.
class SearchObjective {
 public:
  explicit SearchObjective(std::function<double(const double* x)> f) : f_(std::move(f)) {}

  // f(x), or +infinity where f(x) is not finite.
  double operator()(const double* x);
  long Evaluations() const { return evaluations_; }
  // The search's safe yield. An evaluation may take far less than a yield,
  // which disables and enables every window: the yields of one search go by
  // elapsed time (every kPacedYieldInterval), and now forces one.
  void Yield(bool now = false) {
    if (!worker_) pace_.Yield({}, now);
  }

  // The search runs on a worker thread from now on.
  void OnWorker() { worker_ = true; }
  bool Worker() const { return worker_; }
  // A log line of the search: shown at once on the calling thread, kept on
  // a worker.
  void Log(const wxString& line);
  // The lines kept (on a worker), in the order logged.
  const std::vector<wxString>& KeptLines() const { return kept_; }

 private:
  std::function<double(const double* x)> f_;
  long evaluations_ = 0;
  YieldPace pace_;
  bool worker_ = false;
  std::vector<wxString> kept_;
};

// g(t) = objective(p + t xi) along one line, remembering the values already
// computed on it so that no abscissa is evaluated twice.
class SearchLine {
 public:
  SearchLine(const double* p, const double* xi, int n, SearchObjective& objective);

  double operator()(double t);
  // Records a value known without evaluating it (g(0) is the current fret).
  void Know(double t, double value);
  // The search's safe yield, paced by its objective.
  void Yield() { objective_.Yield(); }
  // A log line of the search, as its objective logs it.
  void Log(const wxString& line) { objective_.Log(line); }

 private:
  const double* p_;
  const double* xi_;
  int n_;
  SearchObjective& objective_;
  std::vector<double> xt_;
  static constexpr int kMemory = 4;
  double known_t_[kMemory];
  double known_f_[kMemory];
  int nknown_ = 0;
  int next_ = 0;
};

// Caps and constants of the search.
inline constexpr int kPowellMaxIterations = 200;
inline constexpr int kBrentMaxIterations = 100;
inline constexpr int kMnbrakMaxIterations = 100;
// The line searches' tolerance: in the abscissa (relative), and in the
// objective's units for the gain of a step and for the gain that the
// parabola through the best three points still promises.
inline constexpr double kBrentTolerance = 0.001;
// The smallest first trial step of a line search along a direction that has
// been searched before.
inline constexpr double kMinTrialStep = 0.01;

// Minimises from p (n values) along the directions xi (n x n, row i is
// direction i) until one sweep decreases the objective by at most ftol (an
// absolute amount, in the objective's units), along the coordinate axes: a
// sweep that converges along directions the search has built is followed by
// one along the axes from the same point, which must gain no more than ftol
// too. The line searches take brent's tolerance at ten times ftol, at most
// kBrentTolerance. At most 200 sweeps. p ends at the minimum, xi holds the updated
// directions, fret the minimum and iter the number of sweeps. Shows the
// progress window "Estimating emulator parameters" while it runs (not on a
// worker thread).
void powell(double* p, double* xi, int n, double ftol, int* iter, double* fret,
            SearchObjective& objective);

// Moves p to the minimum along xi (xi becomes the step taken); fret holds the
// objective at p on entry and at the new p on return. step is the first
// trial abscissa of the bracket; tmin, when given, receives the abscissa of
// the minimum (the step taken in units of xi); tol is brent's tolerance.
void linmin(double* p, double* xi, int n, double* fret, SearchObjective& objective,
            double step = 1.0, double* tmin = nullptr, double tol = kBrentTolerance);

// The objective at p + t xi.
double f1dim(double t, int n, const double* p, const double* xi, SearchObjective& objective);

// From the abscissae ax and bx, a triple ax, bx, cx with fb below fa and fc
// (or values equal within 0.0001); at most 100 steps, then a log warning.
void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc, SearchLine& g);

// Brent's line minimisation within the bracket (ax, bx, cx); returns the
// minimum value and its abscissa in xmin; at most 100 iterations. fa and fc,
// when both finite, are the values at ax and cx: they start the second and
// third points, and the first step can then be parabolic. Ends also when the
// parabola through the best three points promises less than tol.
double brent(double ax, double bx, double cx, double tol, double* xmin, SearchLine& g,
             double fa = std::numeric_limits<double>::quiet_NaN(),
             double fc = std::numeric_limits<double>::quiet_NaN());

}  // namespace yol

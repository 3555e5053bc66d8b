#include "engine/fit/powell.h"

#include "engine/services/Progress.h"
#include "seam/Display.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace yol {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// |a - b|, with two equal values (also two infinite ones) 0 apart.
double Gap(double a, double b) { return a == b ? 0.0 : std::fabs(a - b); }

// The convergence test of one sweep: its decrease |fp - fret| is at most ftol,
// in the objective's own units (log-density units for the fits), whatever the
// size of the values: a test relative to |f| would stop a search near
// |f| = 1000 while a sweep still gains about one unit. A sweep from or to a
// non-finite value has not converged unless both are.
bool SweepConverged(double fp, double fret, double ftol) {
  const double gap = Gap(fp, fret);
  if (gap == 0.0) return true;
  return std::isfinite(gap) && gap <= ftol;
}

// Row i of the n x n direction set becomes the unit vector of axis i.
void ResetDirections(double* xi, int n) {
  std::fill(xi, xi + n * n, 0.0);
  for (int i = 0; i < n; ++i) xi[i * n + i] = 1.0;
}

}  // namespace

void SearchObjective::Log(const wxString& line) {
  if (worker_)
    kept_.push_back(line);
  else
    Show().LogLine(line);
}

double SearchObjective::operator()(const double* x) {
  ++evaluations_;
  const double value = f_(x);
  return std::isfinite(value) ? value : kInfinity;
}

SearchLine::SearchLine(const double* p, const double* xi, int n, SearchObjective& objective)
    : p_(p), xi_(xi), n_(n), objective_(objective) {}

double SearchLine::operator()(double t) {
  for (int i = 0; i < nknown_; ++i)
    if (known_t_[i] == t) return known_f_[i];
  const double value = f1dim(t, n_, p_, xi_, objective_);
  Know(t, value);
  return value;
}

void SearchLine::Know(double t, double value) {
  known_t_[next_] = t;
  known_f_[next_] = value;
  next_ = (next_ + 1) % kMemory;
  nknown_ = std::min(nknown_ + 1, kMemory);
}

double f1dim(double t, int n, const double* p, const double* xi, SearchObjective& objective) {
  std::vector<double> xt(n);
  for (int j = 0; j < n; ++j) xt[j] = p[j] + t * xi[j];
  return objective(xt.data());
}

void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc, SearchLine& g) {
  constexpr double GOLD = 1.618034;
  constexpr double GLIMIT = 100.0;
  constexpr double TINY = 1e-20;
  constexpr double kFlat = 0.0001;

  // Step 1 of the bracket (docs/method.md): downhill from a to b, then a
  // first golden step beyond b.
  *fa = g(*ax);
  *fb = g(*bx);
  if (*fb > *fa) {
    std::swap(*ax, *bx);
    std::swap(*fa, *fb);
  }
  *cx = *bx + GOLD * (*bx - *ax);
  *fc = g(*cx);

  // Step 2: extend until c rises above b (or the values are flat).
  for (int step = 0;; ++step) {
    if (*fb < *fc || Gap(*fb, *fc) < kFlat) return;
    if (step == kMnbrakMaxIterations) {
      g.Log("WARNING: mnbrak exceeded maximum iterations");
      return;
    }
    // The minimum of the parabola through a, b and c.
    const double r = (*bx - *ax) * (*fb - *fc);
    const double q = (*bx - *cx) * (*fb - *fa);
    const double s = std::copysign(std::max(std::fabs(q - r), TINY), q - r);
    double u = *bx - ((*bx - *cx) * q - (*bx - *ax) * r) / (2.0 * s);
    const double ulim = *bx + GLIMIT * (*cx - *bx);
    double fu;
    if ((*bx - u) * (u - *cx) > 0.0) {  // u between b and c
      fu = g(u);
      if (fu < *fc) {  // minimum between b and c
        *ax = *bx;
        *bx = u;
        *fa = *fb;
        *fb = fu;
        return;
      }
      if (fu > *fb) {  // minimum between a and u
        *cx = u;
        *fc = fu;
        return;
      }
      u = *cx + GOLD * (*cx - *bx);
      fu = g(u);
    } else if ((*cx - u) * (u - ulim) > 0.0) {  // u between c and its limit
      fu = g(u);
      if (fu < *fc) {
        *bx = *cx;
        *cx = u;
        *fb = *fc;
        *fc = fu;
        u = *cx + GOLD * (*cx - *bx);
        fu = g(u);
      }
    } else if ((u - ulim) * (ulim - *cx) >= 0.0) {  // u at or beyond its limit
      u = ulim;
      fu = g(u);
    } else {  // parabola unusable (also when a value is not finite)
      u = *cx + GOLD * (*cx - *bx);
      fu = g(u);
    }
    *ax = *bx;
    *bx = *cx;
    *cx = u;
    *fa = *fb;
    *fb = *fc;
    *fc = fu;
    if (Gap(*fa, *fb) < kFlat) return;
  }
}

namespace {

// The state of the line minimum: the bracket (a, b), the best point x, the
// second best w and the previous w, v, with their values; d the last step
// and e the step before it.
struct BrentState {
  double a, b, x, w, v;
  double fx, fw, fv;
  double d = 0.0, e = 0.0;

  // Step 4: a parabolic step through x, w and v when it is acceptable, else
  // a golden-section step into the larger part of the bracket; the point to
  // evaluate next, at least tol1 from x.
  double NextPoint(double xm, double tol1, double tol2) {
    constexpr double CGOLD = 0.381966;
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      // Written so that a step from non-finite values is never acceptable.
      if (std::fabs(p) < std::fabs(0.5 * q * etemp) && p > q * (a - x) && p < q * (b - x)) {
        parabolic = true;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = std::copysign(tol1, xm - x);
      }
    }
    if (!parabolic) {
      e = (x >= xm ? a - x : b - x);
      d = CGOLD * e;
    }
    return (std::fabs(d) >= tol1 ? x + d : x + std::copysign(tol1, d));
  }

  // Step 5's update by the value fu at u: the bracket shrinks to the side
  // of the better point, and x, w and v move down the ranking.
  void Update(double u, double fu) {
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      w = x;
      x = u;
      fv = fw;
      fw = fx;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        w = u;
        fv = fw;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
};

}  // namespace

double brent(double ax, double bx, double cx, double tol, double* xmin, SearchLine& g, double fa,
             double fc) {
  constexpr double ZEPS = 1e-5;

  // Step 1 of the line minimum (docs/method.md): the bracket, and the three
  // points at bx.
  const double fb = g(bx);
  BrentState st{std::min(ax, cx), std::max(ax, cx), bx, bx, bx, fb, fb, fb};
  // With the bracket's end values known (from mnbrak), the ends are the
  // second and third points, so that the first step can be parabolic.
  if (std::isfinite(fa) && std::isfinite(fc) && ax != bx && cx != bx && ax != cx) {
    const bool alow = fa <= fc;
    st.w = alow ? ax : cx;
    st.fw = alow ? fa : fc;
    st.v = alow ? cx : ax;
    st.fv = alow ? fc : fa;
    st.e = st.b - st.a;
  }

  // Step 2: the iterations, each letting the display run (when a yield is
  // due).
  for (int iteration = 1; iteration <= kBrentMaxIterations; ++iteration) {
    g.Yield();
    // Step 3: done when the bracket is small about x.
    const double xm = 0.5 * (st.a + st.b);
    const double tol1 = tol * std::fabs(st.x) + ZEPS;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(st.x - xm) <= tol2 - 0.5 * (st.b - st.a)) {
      *xmin = st.x;
      return st.fx;
    }
    // Also done when the parabola through x, w and v has its vertex inside
    // the bracket and promises less than tol below fx: the line is at its
    // minimum to within tol in the objective's units, which is what the
    // sweeps' test asks of it.
    if (st.x != st.w && st.x != st.v && st.w != st.v && std::isfinite(st.fw) &&
        std::isfinite(st.fv) && std::isfinite(st.fx)) {
      const double sw = (st.fw - st.fx) / (st.w - st.x), sv = (st.fv - st.fx) / (st.v - st.x);
      const double c2 = (sw - sv) / (st.w - st.v);
      if (c2 > 0.0) {
        const double slope = sw - c2 * (st.w - st.x);
        const double d = -slope / (2.0 * c2);
        if (st.x + d >= st.a && st.x + d <= st.b && c2 * d * d < tol) {
          *xmin = st.x;
          return st.fx;
        }
      }
    }
    const double u = st.NextPoint(xm, tol1, tol2);
    // Step 5: evaluate, stop at once on a negligible gain, else update.
    const double fu = g(u);
    if (fu <= st.fx && Gap(fu, st.fx) < tol) {
      *xmin = u;
      return fu;
    }
    st.Update(u, fu);
  }
  g.Log("WARNING: Brent exceeded maximum iterations");
  *xmin = st.x;
  return st.fx;
}

void linmin(double* p, double* xi, int n, double* fret, SearchObjective& objective, double step,
            double* tmin, double tol) {
  SearchLine g(p, xi, n, objective);
  g.Know(0.0, *fret);  // p is where fret was found
  double ax = 0.0, bx = step, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  mnbrak(&ax, &bx, &cx, &fa, &fb, &fc, g);
  double xmin = 0.0;
  *fret = brent(ax, bx, cx, tol, &xmin, g, fa, fc);
  if (tmin) *tmin = xmin;
  for (int j = 0; j < n; ++j) {
    xi[j] *= xmin;
    p[j] += xi[j];
  }
}

void powell(double* p, double* xi, int n, double ftol, int* iter, double* fret,
            SearchObjective& objective) {
  // Step 1 of the direction-set search (docs/method.md): the progress window
  // and the sweep's origin.
  std::optional<Progress> progress;
  if (!objective.Worker())
    progress.emplace("Estimating emulator parameters",
                     std::vector<wxString>{"minimisation criteria      :   "});
  auto show = [&progress](double value) {
    if (progress) progress->SetValue(0, value);
  };
  std::vector<double> pt(p, p + n), ptt(n), xit(n);
  // Step 2: the objective at the start point. The caller's directions count
  // as fresh: a sweep along them that gains nothing ends the search.
  *fret = objective(p);
  bool fresh = true;
  // The first trial step of each direction's next line search: twice the
  // step its last one took, within [kMinTrialStep, 1]; 1 along a new
  // direction. Late sweeps move by hundredths, and a bracket of that size
  // lets the parabolic steps end the line search in a few evaluations.
  std::vector<double> steps(n, 1.0);
  // A line search is exact to within its tolerance in the objective's
  // units: ten times the sweep's is what the fits need of it (a sweep's
  // stop is confirmed along fresh axes), at most kBrentTolerance (also when
  // ftol is not positive and no sweep but one without gain stops).
  const double linetol = ftol > 0.0 ? std::min(kBrentTolerance, 10.0 * ftol) : kBrentTolerance;
  for (*iter = 1;; ++(*iter)) {
    // Step 3: a line search along every direction; del is the largest
    // decrease, along direction ibig. The first sweep's yield paints the
    // progress window at once; the others come when due.
    objective.Yield(*iter == 1);
    const double fp = *fret;
    double del = 0.0;
    int ibig = 0;
    for (int i = 0; i < n; ++i) {
      std::copy(xi + i * n, xi + (i + 1) * n, xit.begin());
      const double fptt = *fret;
      double tmin = 0.0;
      linmin(p, xit.data(), n, fret, objective, steps[i], &tmin, linetol);
      steps[i] = std::clamp(2.0 * std::fabs(tmin), kMinTrialStep, 1.0);
      show(*fret);
      objective.Yield();
      if (Gap(fptt, *fret) > del) {
        del = Gap(fptt, *fret);
        ibig = i;
      }
    }
    // Steps 4 and 5: convergence, and the log line at the last sweep. A
    // converged sweep along directions that the search has built is
    // confirmed by a sweep from the same point along the coordinate axes:
    // the built set can have lost a direction (two nearly parallel rows), and
    // a search along it can stall where the axes still descend.
    if (SweepConverged(fp, *fret, ftol)) {
      if (fresh) return;
      ResetDirections(xi, n);
      std::fill(steps.begin(), steps.end(), 1.0);
      fresh = true;
      std::copy(p, p + n, pt.begin());
      if (*iter == kPowellMaxIterations) return;
      continue;
    }
    if (*iter == kPowellMaxIterations - 1)
      objective.Log("WARNING: powell exceeding max iterations.");
    // Step 6: the extrapolated point and the average direction of the sweep.
    for (int j = 0; j < n; ++j) {
      ptt[j] = 2.0 * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    // Step 7: take the new direction when the extrapolation says it pays.
    const double fptt = objective(ptt.data());
    if (fptt < fp) {
      show(fptt);
      objective.Yield();
      const double t = 2.0 * (fp - 2.0 * (*fret) + fptt) * std::pow(fp - (*fret) - del, 2) -
                       del * std::pow(fp - fptt, 2);
      if (t < 0.0) {
        linmin(p, xit.data(), n, fret, objective, 1.0, nullptr, linetol);
        std::copy(xit.begin(), xit.end(), xi + ibig * n);
        steps[ibig] = 1.0;
        fresh = false;
      }
    }
    // Step 8: the iteration limit.
    if (*iter == kPowellMaxIterations) return;
  }
}

}  // namespace yol

// Phase P7 of the analysis run: predictions of the code at the prediction
// points when every input is a field input.
#include "engine/run/AnalysisRun.h"

#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"
#include "engine/services/Parallel.h"
#include "numerics/format.h"
#include "seam/Display.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace yol {
namespace {

const char kUnknownDistribution[] = "ERROR: Unknown input distribution specified";

}  // namespace

// A linear scan of sel.knownlist.
bool AnalysisRun::IsKnown(int input) const {
  for (int k : sel.knownlist)
    if (k == input) return true;
  return false;
}

void AnalysisRun::WritePredictionMoments(const std::vector<double>& means,
                                         const std::vector<double>& vars) {
  // The variances are written only when the WriteColumn call for the means returns true.
  if (WriteColumn(opt.PredictionsFile, means, "the prediction means", "%lf\n"))
    WriteColumn(opt.PredictionsVFile, vars, "the prediction variances", "%lf\n");
}

// ---------------------------------------------------------------- P7
void AnalysisRun::Predictions() {
  // The phase runs only when there are prediction points and a prediction file, and when ntheta is
  // 0, meaning every input is a field input.
  if (!flag.dopred || size.ntheta != 0) return;
  const int R = opt.inputuncertchoice;
  // A choice outside 0 to 4 logs an error and skips the phase.
  if (R < 0 || R > 4) {
    Show().LogLine(kUnknownDistribution);
    return;
  }
  // mu and sd undo the standardisation of the chosen output.
  const double mu = scaled.outmean[opt.outputchoice], sd = scaled.outsd[opt.outputchoice];
  // Pinned applies to choices 3 and 4 with at least one known input. Those inputs take each
  // point's values, and the rest are integrated over a normal distribution (3) or a uniform one
  // (4).
  const bool pinned = (R == 3 || R == 4) && sel.nknown >= 1;
  double* X = in.codeinputs.points.get();
  double* P = in.predinputs.points.get();
  // pdim is the row stride of P; in the pinned case, its columns are the known inputs in knownlist
  // order.
  const int pdim = in.predinputs.Getdiminput();

  if (flag.realise) {
    // Step A: correlated realisations at every prediction point.
    std::vector<double> t(static_cast<size_t>(size.npred) * in.ncode), work(size.ntotal);
    // t receives npred x ncode values, which the GenerateRealisation calls below draw from.
    if (!pinned)
      pred.predstore->CalculateMeanCov(in.params, code.g.data(), code.ainv.get(), *pred.Hp,
                                       t.data(), in.ncode, opt.ninputs, opt.nreg, X, P, *code.ainvh,
                                       *code.inv_hainvh, true, &code.c0factor);
    else if (R == 3)
      pred.predstore->uncert_norm_pred(code.halves, &in.params, in.ncode, X, work.data(), t.data(),
                                       sel.nknown, sel.knownlist.data(), P, in.inmean, in.invar,
                                       opt.sumeffects, opt.reginds.data(), opt.nreg, opt.ninputs,
                                       true);
    else
      pred.predstore->uncert_uniform_pred(code.halves, &in.params, in.ncode, X, work.data(),
                                          t.data(), sel.nknown, sel.knownlist.data(), P, in.inmean,
                                          in.invar, in.inmin, in.inmax, opt.reginds.data(),
                                          opt.nreg, opt.ninputs, true);
    // Each of the nsamp realisations is written as series k. After every 64th realisation the
    // phase yields, and a stop ends it before the remaining ones are written.
    for (int k = 0; k < opt.nsamp; ++k) {
      pred.predstore->GenerateRealisation(true, size.dof, mu, sd);
      pred.predstore->Write(opt.PredictionsFile, k, series);
      if (k % 64 == 63 && YieldOrStop()) return;
    }
    return;
  }

  std::vector<double> means(size.npred), vars(size.npred);
  if (!pinned) {
    // Step B: each prediction point's mean and variance on its own.
    const PredRealisation::PointEmulator em{
        in.params, code.g.data(),      X,           in.ncode,         opt.ninputs,
        opt.nreg,  opt.reginds.data(), *code.ainvh, *code.inv_hainvh, code.c0factor};
    // The moments come back on the standardised scale.
    PredRealisation::PointMoments(em, {P, size.npred, pdim}, true, means.data(), vars.data());
    for (int i = 0; i < size.npred; ++i) {
      // The mean maps as m*sd+mu, while the variance scales by sd squared only; for example, with
      // sd 2 and mu 10, a mean of 0.5 becomes 11 and a variance of 0.3 becomes 1.2.
      means[i] = means[i] * sd + mu;
      vars[i] = vars[i] * sd * sd;
    }
  } else {
    // Step C: the known inputs pinned to each point's values.
    std::vector<double> pmean_(in.inmean, in.inmean + opt.ninputs),
        pvar(in.invar, in.invar + opt.ninputs), pmin(in.inmin, in.inmin + opt.ninputs),
        pmax(in.inmax, in.inmax + opt.ninputs);
    // A known input gets zero variance and a collapsed range, so it is held fixed.
    for (int k : sel.knownlist) {
      pvar[k] = 0;
      pmax[k] = pmin[k];
    }
    for (int i = 0; i < size.npred; ++i) {
      for (int idx = 0; idx < sel.nknown; ++idx) {
        const int k = sel.knownlist[idx];
        // Each known input's mean and both bounds take this point's value from P.
        pmean_[k] = pmin[k] = pmax[k] = P[static_cast<size_t>(i) * pdim + idx];
      }
      // The transform is rebuilt for each point's pinned distribution before the point's mean and
      // variance are formed.
      effect.sa->SetTmat(in.codeinputs, in.params, pmean_.data(), pvar.data(), pmin.data(),
                         pmax.data());
      double v = 0;
      const double m = effect.sa->overallmean_reg(
          code.halves, &in.params, in.ncode, opt.reginds.data(), opt.nreg, opt.ninputs, &v,
          pmean_.data(), pvar.data(), pmin.data(), pmax.data());
      means[i] = m * sd + mu;
      vars[i] = v * sd * sd;
    }
    // This restores the transform for the run's own input distribution, so later uses of effect.sa
    // do not see the last point's pinned values.
    effect.sa->SetTmat(in.codeinputs, in.params, in.inmean, in.invar, in.inmin, in.inmax);
  }
  WritePredictionMoments(means, vars);
}

}  // namespace yol

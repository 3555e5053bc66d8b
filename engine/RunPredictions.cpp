// Phase P7 of the analysis run: predictions of the code at the prediction
// points when every input is a field input.
#include "engine/AnalysisRun.h"

#include "engine/ResultFile.h"
#include "engine/RunStop.h"
#include "engine/Parallel.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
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

using O = NorvoOptions;

// Logged by Predictions when inputuncertchoice lies outside 0 to 4; no prediction result is then
// written.
const char kUnknownDistribution[] = "ERROR: Unknown input distribution specified";

}  // namespace

// A linear scan of knownlist, so an empty list always gives false.
bool AnalysisRun::IsKnown(int input) const {
  for (int k : knownlist)
    if (k == input) return true;
  return false;
}

void AnalysisRun::WritePredictionMoments(const std::vector<double>& means,
                                         const std::vector<double>& vars) {
  // The variances file is written only when the means file was written, so a failed means write
  // leaves no variances file.
  if (WriteColumn(O::PredictionsFile, means, "the prediction means", "%lf\n"))
    WriteColumn(O::PredictionsVFile, vars, "the prediction variances", "%lf\n");
}

// ---------------------------------------------------------------- P7
void AnalysisRun::Predictions() {
  // Runs only when predictions were asked for (at least one prediction point and a prediction
  // input file) and ntheta is 0, that is when every input is a field input.
  if (!dopred || ntheta != 0) return;
  const int R = inputuncertchoice;
  if (R < 0 || R > 4) {
    Show().LogLine(kUnknownDistribution);
    return;
  }
  // The store works on the standardised scale and is mapped back with the chosen output's mean and
  // sd from StandardiseOutputs: a standardised mean of 0.5 with mu 10 and sd 2 becomes 11, and a
  // variance of 0.25 becomes 1.0.
  const double mu = outmean[outputchoice], sd = outsd[outputchoice];
  // Choices 3 and 4 with at least one known input take the uncertain-input routes: 3 the normal
  // one, 4 the uniform one.
  const bool pinned = (R == 3 || R == 4) && nknown >= 1;
  double* X = codeinputs.points.get();
  double* P = predinputs.points.get();
  const int pdim = predinputs.Getdiminput();

  // With ntheta 0, realise is true here only through predchoice 0, which Setup also covers by
  // sizing the store for every prediction point.
  if (realise) {
    // Step A: correlated realisations at every prediction point.
    std::vector<double> t(static_cast<size_t>(npred) * ncode), work(ntotal);
    if (!pinned)
      predstore->CalculateMeanCov(params, g.data(), ainv.get(), *Hp, t.data(), ncode, ninputs, nreg,
                                  X, P, *ainvh, *inv_hainvh, true, &c0factor);
    else if (R == 3)
      predstore->uncert_norm_pred(halves, &params, ncode, X, work.data(), t.data(), nknown,
                                  knownlist.data(), P, inmean, invar, sumeffects, O::reginds, nreg,
                                  ninputs, true);
    else
      predstore->uncert_uniform_pred(halves, &params, ncode, X, work.data(), t.data(), nknown,
                                     knownlist.data(), P, inmean, invar, inmin, inmax, O::reginds,
                                     nreg, ninputs, true);
    // Each realisation is written as column k. The yield comes every 64 realisations (k = 63, 127,
    // ...), and a stop returns at once, leaving the later columns unwritten.
    for (int k = 0; k < nsamp; ++k) {
      predstore->GenerateRealisation(true, dof, mu, sd);
      predstore->Write(O::PredictionsFile, k);
      if (k % 64 == 63 && YieldOrStop()) return;
    }
    // Realisation mode writes no means or variances files.
    return;
  }

  std::vector<double> means(npred), vars(npred);
  if (!pinned) {
    // Step B: a one-point store refilled per prediction point.
    std::vector<double> t(ncode);
    // npredstore is 1 outside realisation mode, so Hp has one row and is refilled for each point.
    double* hp = Hp->elements.get();
    for (int i = 0; i < npred; ++i) {
      double* point = P + static_cast<size_t>(i) * pdim;
      for (int l = 0; l < nreg; ++l) {
        // A regressor index of 0 is the constant term, and r otherwise takes coordinate r - 1:
        // indices {0, 2} at the point (0.3, 0.7) give hp = (1, 0.7).
        const int r = O::GetReginds(l);
        hp[l] = r == 0 ? 1.0 : point[r - 1];
      }
      predstore->CalculateMeanCov(params, g.data(), ainv.get(), *Hp, t.data(), ncode, ninputs, nreg,
                                  X, point, *ainvh, *inv_hainvh, true, &c0factor);
      // Index 0, since the store holds the single current point.
      means[i] = predstore->Getmean(0) * sd + mu;
      vars[i] = predstore->Getvariance(0) * sd * sd;
    }
  } else {
    // Step C: the known inputs pinned to each point's values.
    std::vector<double> pmean_(inmean, inmean + ninputs), pvar(invar, invar + ninputs),
        pmin(inmin, inmin + ninputs), pmax(inmax, inmax + ninputs);
    // A known input gets zero variance and a range of zero width; its mean and bounds are set per
    // point below.
    for (int k : knownlist) {
      pvar[k] = 0;
      pmax[k] = pmin[k];
    }
    for (int i = 0; i < npred; ++i) {
      for (int idx = 0; idx < nknown; ++idx) {
        // Prediction points are rows of pdim values, and column idx gives the value of known input
        // knownlist[idx].
        const int k = knownlist[idx];
        pmean_[k] = pmin[k] = pmax[k] = P[static_cast<size_t>(i) * pdim + idx];
      }
      // The Tmat is rebuilt for each point from its pinned values before the overall mean is
      // taken.
      sa->SetTmat(codeinputs, params, pmean_.data(), pvar.data(), pmin.data(), pmax.data());
      double v = 0;
      const double m = sa->overallmean_reg(halves, &params, ncode, O::reginds, nreg, ninputs, &v,
                                           pmean_.data(), pvar.data(), pmin.data(), pmax.data());
      means[i] = m * sd + mu;
      vars[i] = v * sd * sd;
    }
    // Restores the Tmat for the original input distribution, so later work does not see the last
    // point's pinned values.
    sa->SetTmat(codeinputs, params, inmean, invar, inmin, inmax);
  }
  WritePredictionMoments(means, vars);
}

}  // namespace yol

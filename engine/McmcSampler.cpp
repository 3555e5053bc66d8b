#include "engine/McmcSampler.h"

#include "engine/RunStop.h"

#include "numerics/random.h"
#include "numerics/stats.h"
#include "seam/Display.h"

#include <wx/string.h>

#include <cmath>

namespace yol {

int StorageRow(int j, bool tuned, int burn, int thin, int nstore) {
  if (!tuned || thin < 1 || j < burn || (j - burn) % thin != 0) return -1;
  const int s = (j - burn) / thin;
  return s < nstore ? s : -1;
}

int RealisationInterval(int iter, int burn, int nsamp) {
  if (nsamp < 1 || iter - burn < nsamp) return 0;
  return (iter - burn) / nsamp;
}

bool IsRealisationPoint(int j, bool tuned, int burn, int interval) {
  return interval >= 1 && tuned && j > burn && (j - burn) % interval == 0;
}

void SampleTheta(const ChainSettings& cs, MhInfo& mhinfo, double* theta, double& lpost,
                 ChainTarget& target, ChainResult& result) {
  Stats stats;
  Random random;
  const int nstore = cs.nstore > 0 ? cs.nstore : 0;
  result.samples.assign(static_cast<size_t>(nstore) * cs.ntheta, 0.0);
  result.stored.assign(nstore, 0);
  result.nrounds = 0;
  result.realisations = 0;
  result.failed = false;
  const int interval = cs.realise ? RealisationInterval(cs.iter, cs.burn, cs.nsamp) : 0;

  Show().GaugeRange(500);
  mhinfo.SetTuned(false);
  // An iteration takes far less than a yield and a repaint of the gauge: both
  // go by elapsed time, and at the first iteration of a round and the last
  // one, so that the start of the tuning and the end are shown.
  YieldPace pace;
  int iter = cs.iter;
  for (int j = 1; j <= iter; ++j) {
    const int row = StorageRow(j, mhinfo.IsTuned(), cs.burn, cs.thin, nstore);
    for (int k = 0; k < cs.ntheta; ++k) {
      // One normal draw per parameter, whether or not the box admits it.
      double candidate = 0, logratio = 0;
      stats.mhnorm(theta[k], mhinfo.GetThetaPropSd(k), &candidate, &logratio);
      // Only a candidate inside the box is evaluated; written so that a
      // candidate that is not a number (every comparison false) is outside.
      if (!(candidate >= 0.0 && candidate <= 1.0 && candidate >= cs.lo[k] && candidate <= cs.hi[k]))
        continue;
      const double previous = theta[k];
      theta[k] = candidate;
      const double L = target.Evaluate(k);
      // One uniform per evaluated candidate; NaN compares false and rejects.
      if (std::log(random.runi()) < L - lpost + logratio) {
        lpost = L;
        mhinfo.AddTheta(k);
        target.Accept(k);
      } else {
        theta[k] = previous;
        target.Reject(k);
      }
    }
    if (row >= 0) {
      for (int k = 0; k < cs.ntheta; ++k)
        result.samples[static_cast<size_t>(row) * cs.ntheta + k] = theta[k];
      result.stored[row] = 1;
    }

    if (j == kTuningIteration && !mhinfo.IsTuned()) {
      mhinfo.SetTuned(true);
      Show().StatusText(1, "Tuning MH algorithm...");
      for (int k = 0; k < cs.ntheta; ++k) {
        double x = 0;
        if (!mhinfo.ThetaWithinLimits(k, x)) {
          mhinfo.ScaleThetaPropSd(k, 2.0 * x + 1.0);
          mhinfo.SetTuned(false);
        }
      }
      if (cs.burn < 500 || !mhinfo.IsTuned()) {
        ++result.nrounds;
        if (result.nrounds <= kMaxTuningRestarts) {
          mhinfo.ResetCounters();
          for (int k = 0; k < cs.ntheta; ++k) mhinfo.SetThetaStart(k, theta[k]);
          lpost = target.Restart();
          j = 0;
        } else {
          target.Flush();
          mhinfo.ReportProbs();
          Show().MessageBox("Failed to tune the Metropolis-Hastings algorithm in " +
                            wxString::Format("%d", kMaxTuningRestarts) + " iterations");
          result.failed = true;
          j = iter;
          Show().StatusText(1, "");
        }
      }
      if (mhinfo.IsTuned() && !mhinfo.write_mhinfo(cs.mhfile)) {
        // The tuning file is a result of the run: one that cannot be
        // written stops the run, as any result file does (its box is shown).
        StopRun();
        result.failed = true;
        break;
      }
      if (mhinfo.IsTuned()) {
        Show().GaugeRange(iter);
        Show().StatusText(1, "McMC for inputs...");
      }
    }

    if (cs.onIteration && !result.failed) {
      if (mhinfo.IsTuned())
        cs.onIteration(j, iter, false);
      else
        cs.onIteration(j, kTuningIteration, true);
    }
    if (pace.YieldOrStop([j] { Show().GaugeValue(j); }, j == 1 || j == iter)) {
      result.failed = true;
      break;
    }
    if (!result.failed && IsRealisationPoint(j, mhinfo.IsTuned(), cs.burn, interval)) {
      target.Realise((j - cs.burn) / interval - 1);
      ++result.realisations;
    }
  }
}

}  // namespace yol

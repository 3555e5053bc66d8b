#include "engine/chain/McmcSampler.h"

#include "engine/services/RunStop.h"

#include "numerics/random.h"
#include "numerics/stats.h"
#include "seam/Display.h"

#include <wx/string.h>

#include <algorithm>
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

namespace {

// What the tuning check at the end of a round leaves the chain to do.
enum class RoundEnd {
  kGoOn,     // the chain goes on (tuned, or tuning on within this round)
  kRestart,  // a new round from iteration 1 at the present theta
  kFailed,   // the tuning failed: the chain runs out without more work
  kStopped,  // the tuning file could not be written: the run stops
};

void ClearResult(int nstore, int ntheta, ChainResult& result) {
  result.samples.assign(static_cast<size_t>(nstore) * ntheta, 0.0);
  result.stored.assign(nstore, 0);
  result.nrounds = 0;
  result.realisations = 0;
  result.failed = false;
}

// One iteration: a proposal for each parameter in turn.
void ProposeEach(const ChainSettings& cs, MhInfo& mhinfo, double* theta, double& lpost,
                 ChainTarget& target) {
  Stats stats;
  Random random;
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
}

void StoreSample(int ntheta, const double* theta, int row, ChainResult& result) {
  for (int k = 0; k < ntheta; ++k) result.samples[static_cast<size_t>(row) * ntheta + k] = theta[k];
  result.stored[row] = 1;
}

// The acceptance rates of the round against their limits: the proposal of
// each parameter outside them is widened or narrowed, and the chain is then
// not tuned.
void CheckAcceptance(const ChainSettings& cs, MhInfo& mhinfo) {
  mhinfo.SetTuned(true);
  Show().StatusText(1, "Tuning MH algorithm...");
  for (int k = 0; k < cs.ntheta; ++k) {
    double x = 0;
    if (!mhinfo.ThetaWithinLimits(k, x)) {
      mhinfo.ScaleThetaPropSd(k, 2.0 * x + 1.0);
      mhinfo.SetTuned(false);
    }
  }
}

// The end of a tuning round: the acceptance check, then a new round (a
// short burn-in always takes one), or the failure once the restarts are
// used up; a tuned chain writes its tuning file and shows the chain's gauge.
// Why the tuning failed, after the box's own words: each parameter whose
// rate was out of limits in the last round, with the width it had there,
// the width it started from (and the tuning file that gave it) and the
// range the proposals must fall in.
wxString TuningFailure(const ChainSettings& cs, const MhInfo& mhinfo,
                       const std::vector<double>& widths) {
  wxString text;
  for (int k = 0; k < cs.ntheta; ++k) {
    double x = 0;
    if (mhinfo.ThetaWithinLimits(k, x)) continue;
    const wxString name =
        k < static_cast<int>(cs.names.size()) ? cs.names[k] : wxString::Format("%d", k + 1);
    text << (text.empty() ? ": " : "; ")
         << wxString::Format(
                "calibration parameter %s accepted %d of the last %d proposals (the rate must "
                "lie between 0.23 and 0.44) with the proposal width %g",
                name, mhinfo.theta_accepts[k], kTuningIteration, widths[k]);
    if (!cs.widthsFrom.empty() && k < static_cast<int>(cs.startWidths.size()))
      text << wxString::Format(", tuned from the width %g read from the MH tuning file ",
                               cs.startWidths[k])
           << cs.widthsFrom;
    text << wxString::Format(", within %g to %g on the code design's [0, 1] scale",
                             std::max(0.0, cs.lo[k]), std::min(1.0, cs.hi[k]));
  }
  return text;
}

RoundEnd EndTuningRound(const ChainSettings& cs, MhInfo& mhinfo, const double* theta, double& lpost,
                        ChainTarget& target, ChainResult& result) {
  std::vector<double> widths(cs.ntheta);
  for (int k = 0; k < cs.ntheta; ++k) widths[k] = mhinfo.GetThetaPropSd(k);
  CheckAcceptance(cs, mhinfo);
  RoundEnd end = RoundEnd::kGoOn;
  if (cs.burn < 500 || !mhinfo.IsTuned()) {
    ++result.nrounds;
    if (result.nrounds <= kMaxTuningRestarts) {
      mhinfo.ResetCounters();
      for (int k = 0; k < cs.ntheta; ++k) mhinfo.SetThetaStart(k, theta[k]);
      lpost = target.Restart();
      end = RoundEnd::kRestart;
    } else {
      target.Flush();
      mhinfo.ReportProbs();
      Show().MessageBox("Failed to tune the Metropolis-Hastings algorithm in " +
                        wxString::Format("%d", kMaxTuningRestarts) + " iterations" +
                        TuningFailure(cs, mhinfo, widths));
      result.failed = true;
      end = RoundEnd::kFailed;
      Show().StatusText(1, "");
    }
  }
  if (mhinfo.IsTuned() && !mhinfo.write_mhinfo(cs.mhfile)) {
    // The tuning file is a result of the run: one that cannot be written
    // stops the run, as any result file does (its box is shown).
    StopRun();
    result.failed = true;
    return RoundEnd::kStopped;
  }
  if (mhinfo.IsTuned()) {
    Show().GaugeRange(cs.iter);
    Show().StatusText(1, "McMC for inputs...");
  }
  return end;
}

// Tells the settings' observer of iteration j, of the tuning round or of the
// chain.
void ReportIteration(const ChainSettings& cs, const MhInfo& mhinfo, int j) {
  if (!cs.onIteration) return;
  if (mhinfo.IsTuned())
    cs.onIteration(j, cs.iter, false);
  else
    cs.onIteration(j, kTuningIteration, true);
}

}  // namespace

void SampleTheta(const ChainSettings& cs, MhInfo& mhinfo, double* theta, double& lpost,
                 ChainTarget& target, ChainResult& result) {
  const int nstore = cs.nstore > 0 ? cs.nstore : 0;
  ClearResult(nstore, cs.ntheta, result);
  const int interval = cs.realise ? RealisationInterval(cs.iter, cs.burn, cs.nsamp) : 0;

  Show().GaugeRange(500);
  mhinfo.SetTuned(false);
  // An iteration takes far less than a yield and a repaint of the gauge: both
  // go by elapsed time, at the chain's own pace, and at the first iteration
  // of a round and the last one, so that the start of the tuning and the end
  // are shown.
  YieldPace pace(kChainYieldInterval);
  const int iter = cs.iter;
  for (int j = 1; j <= iter; ++j) {
    const int row = StorageRow(j, mhinfo.IsTuned(), cs.burn, cs.thin, nstore);
    ProposeEach(cs, mhinfo, theta, lpost, target);
    if (row >= 0) StoreSample(cs.ntheta, theta, row, result);
    if (j == kTuningIteration && !mhinfo.IsTuned()) {
      const RoundEnd end = EndTuningRound(cs, mhinfo, theta, lpost, target, result);
      if (end == RoundEnd::kStopped) break;
      if (end == RoundEnd::kRestart) j = 0;
      if (end == RoundEnd::kFailed) j = iter;
    }
    if (!result.failed) ReportIteration(cs, mhinfo, j);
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

// The componentwise random-walk Metropolis-Hastings chain over the
// calibration parameters theta, with its automatic proposal tuning in rounds
// of 499 iterations, the storage of thinned samples after the burn-in and the
// regular realisation points. The model whose posterior it samples is reached
// through ChainTarget, so the chain's bookkeeping (draws, storage, tuning,
// restarts, gauge, status texts) is the same for the analysis run and for
// the targets of the tests.
#pragma once

#include "engine/chain/MhInfo.h"

#include <functional>
#include <vector>

namespace yol {

// The model side of the chain. theta is owned by the caller; the chain sets
// theta[k] to a candidate before Evaluate and puts the old value back before
// Reject.
class ChainTarget {
 public:
  virtual ~ChainTarget() = default;
  // Log posterior with theta[k] at its candidate value (the candidate state).
  virtual double Evaluate(int k) = 0;
  // The candidate state becomes the current one.
  virtual void Accept(int k) = 0;
  // theta[k] is back at its current value: undo what Evaluate changed.
  virtual void Reject(int k) = 0;
  // A restart after a tuning round: rebuild the current state at the present
  // theta and return its log posterior.
  virtual double Restart() = 0;
  // A realisation point; index numbers the points from 0.
  virtual void Realise(int index) = 0;
  // Shows log lines the target holds back, before the chain logs its own.
  virtual void Flush() {}
};

struct ChainSettings {
  int iter = 0;                // iterations after the last restart
  int burn = 0;                // burn-in
  int thin = 1;                // storage interval; nothing is stored when below 1
  int nstore = 0;              // rows of the sample store
  int nsamp = 0;               // realisations wanted
  int ntheta = 0;              // calibration parameters
  const double* lo = nullptr;  // ntheta lower bounds of theta (inclusive)
  const double* hi = nullptr;  // ntheta upper bounds of theta (inclusive)
  bool realise = false;        // realisation points are wanted at all
  wxString mhfile;             // tuning file written after the passed check
  // For the box about a failed tuning: the parameters' names (their numbers
  // without them), and the tuning file the widths were read from with the
  // widths it gave (empty when they are the defaults).
  std::vector<wxString> names;
  wxString widthsFrom;
  std::vector<double> startWidths;
  // Told after every iteration j (from 1) of n, during the proposal tuning
  // (n the tuning iteration) or after it (n the chain length); none by default.
  std::function<void(int j, int n, bool tuning)> onIteration;
};

struct ChainResult {
  std::vector<double> samples;  // nstore x ntheta
  std::vector<char> stored;     // nstore flags: the row was stored
  int nrounds = 0;              // tuning rounds that ended in a restart or the failure
  int realisations = 0;         // realisation points served
  bool failed = false;          // tuning failed after 200 restarts
};

// Iteration of the first tuning check, also the length of a round.
constexpr int kTuningIteration = 499;
// Restarts allowed before the tuning fails.
constexpr int kMaxTuningRestarts = 200;

// Row of the sample store that iteration j fills, or -1.
int StorageRow(int j, bool tuned, int burn, int thin, int nstore);
// Iterations between realisation points, (iter - burn) / nsamp; 0 (no
// realisation points) when nsamp is 0 or iter - burn is below nsamp.
int RealisationInterval(int iter, int burn, int nsamp);
// True when iteration j is a realisation point.
bool IsRealisationPoint(int j, bool tuned, int burn, int interval);

// Runs the chain from theta with current log posterior lpost. Marks mhinfo
// not tuned at the start; the result's failed flag is set by the tuning
// failure, after which no realisation point is served.
void SampleTheta(const ChainSettings& settings, MhInfo& mhinfo, double* theta, double& lpost,
                 ChainTarget& target, ChainResult& result);

}  // namespace yol

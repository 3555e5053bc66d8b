#include "engine/services/RunStop.h"

#include "seam/Display.h"
#include "seam/ProcessState.h"

#include <atomic>
#include <chrono>

namespace yol {
namespace {

bool stopped = false;
// The clock's reading at the end of the last yield made here (YieldOrStop or
// a paced one); none yet before the first.
std::atomic<double> lastYield{-1e300};

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

YieldClock& Clock() {
  static YieldClock clock = SteadySeconds;
  return clock;
}

void ResetRunState() {
  ClearRunStop();
  SetYieldClock(nullptr);
  lastYield = -1e300;
}

StateResetRegistration reg(&ResetRunState);

}  // namespace

void StopRun() { stopped = true; }
bool RunStopped() { return stopped; }
void ClearRunStop() { stopped = false; }

bool YieldOrStop() {
  Show().SafeYield();
  lastYield = Clock()();
  if (Show().CancelRequested()) StopRun();
  return stopped;
}

void SetYieldClock(YieldClock clock) {
  Clock() = clock ? std::move(clock) : SteadySeconds;
  lastYield = -1e300;  // no yield yet by the new clock
}

YieldPace::YieldPace(double interval) : interval_(interval) {}

void YieldPace::Yield(const std::function<void()>& show, bool now) {
  if (!now && Clock()() - lastYield < interval_) return;
  if (show) show();
  Show().SafeYield();
  // The yield's own time does not count towards the next interval.
  lastYield = Clock()();
}

bool YieldPace::YieldOrStop(const std::function<void()>& show, bool now) {
  Yield(show, now);
  if (Show().CancelRequested()) StopRun();
  return stopped;
}

}  // namespace yol

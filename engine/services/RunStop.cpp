#include "engine/services/RunStop.h"

#include "seam/Display.h"
#include "seam/ProcessState.h"

#include <chrono>

namespace yol {
namespace {

bool stopped = false;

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
}

StateResetRegistration reg(&ResetRunState);

}  // namespace

void StopRun() { stopped = true; }
bool RunStopped() { return stopped; }
void ClearRunStop() { stopped = false; }

bool YieldOrStop() {
  Show().SafeYield();
  if (Show().CancelRequested()) StopRun();
  return stopped;
}

void SetYieldClock(YieldClock clock) { Clock() = clock ? std::move(clock) : SteadySeconds; }

YieldPace::YieldPace(double interval) : interval_(interval), last_(Clock()()) {}

void YieldPace::Yield(const std::function<void()>& show, bool now) {
  if (!now && Clock()() - last_ < interval_) return;
  if (show) show();
  Show().SafeYield();
  // The yield's own time does not count towards the next interval.
  last_ = Clock()();
}

bool YieldPace::YieldOrStop(const std::function<void()>& show, bool now) {
  Yield(show, now);
  if (Show().CancelRequested()) StopRun();
  return stopped;
}

}  // namespace yol

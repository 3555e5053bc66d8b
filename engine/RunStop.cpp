/*
 * Holds the run's stop in one file-local flag, which is set by StopRun or by a cancelled yield and
 * cleared by ClearRunStop or the process-state reset.
 */
#include "engine/RunStop.h"

#include "seam/Display.h"
#include "seam/ProcessState.h"

namespace yol {
namespace {

bool stopped = false;

StateResetRegistration reg(&ClearRunStop);

}  // namespace

void StopRun() { stopped = true; }
bool RunStopped() { return stopped; }
void ClearRunStop() { stopped = false; }

bool YieldOrStop() {
  // Pending events are handled first, so that a Cancel press can be seen. The result is also true
  // for a stop set earlier.
  Show().SafeYield();
  if (Show().CancelRequested()) StopRun();
  return stopped;
}

}  // namespace yol

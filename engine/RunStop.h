// The stop of the analysis run in progress: asked for by the Cancel of the
// run's progress window or by a failure of the run (a result file that cannot
// be opened or written). The run polls it between its phases and in its long
// loops, skips everything that is left, and the program goes on.
#pragma once

namespace yol {

void StopRun();
bool RunStopped();
// Cleared at the start of every run (and by the process-state reset).
void ClearRunStop();
// The safe yield of a long loop: lets pending events through, then stops
// the run when the Cancel of its progress window was pressed. True when the
// loop must end.
bool YieldOrStop();

}  // namespace yol

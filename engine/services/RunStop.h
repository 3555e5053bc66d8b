// The stop of the analysis run in progress: asked for by the Cancel of the
// run's progress window or by a failure of the run (a result file that cannot
// be opened or written). The run polls it between its phases and in its long
// loops, skips everything that is left, and the program goes on.
#pragma once

#include <functional>

namespace yol {

void StopRun();
bool RunStopped();
// Cleared at the start of every run (and by the process-state reset).
void ClearRunStop();
// The safe yield of a long loop: lets pending events through, then stops
// the run when the Cancel of its progress window was pressed. True when the
// loop must end.
bool YieldOrStop();

// Seconds of a monotonic clock, as the paced yields below read it.
using YieldClock = std::function<double()>;
// Replaces the clock of the paced yields (tests drive time themselves); an
// empty function, and the process-state reset, put the steady clock back.
// The first paced yield by the new clock falls due at once.
void SetYieldClock(YieldClock clock);

// Seconds between two paced yields: often enough that the windows stay live
// and a Cancel acts within a tenth of a second, seldom enough that a loop of
// short steps does not spend its time in yields and repaints.
constexpr double kPacedYieldInterval = 0.05;
// The same for the calibration chain, whose iterations are far shorter than
// a yield with its repaints and round trips to the display: ten yields a
// second keep the windows live and a Cancel within a fifth of a second,
// while the yields take a small part of the chain's time.
constexpr double kChainYieldInterval = 0.1;

// The yields of one loop whose steps may be short, paced by elapsed time:
// a yield falls due once interval seconds have passed since the window last
// had its turn through YieldOrStop or any pace (the last loop's yield
// counts for the next loop, so that a gap between two loops is no longer
// than within one).
class YieldPace {
 public:
  explicit YieldPace(double interval = kPacedYieldInterval);
  // Called at every step of the loop. Once the interval's seconds have
  // passed since the last yield (or when now is true), calls show, which
  // brings the loop's progress on screen, and yields. A stop asked for
  // (Cancel pressed, StopRun) is honoured at every call, yield or not. True
  // when the loop must end.
  bool YieldOrStop(const std::function<void()>& show = {}, bool now = false);
  // The same pacing without the stop: for a loop that cannot end early.
  void Yield(const std::function<void()>& show = {}, bool now = false);

 private:
  double interval_;
};

}  // namespace yol

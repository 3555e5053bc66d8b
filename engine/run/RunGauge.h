// The status-bar gauge over a whole analysis run: each phase owns a part of
// the gauge in proportion to its expected work, so that the gauge's fill
// tells how much of the run is done. Within a phase, the phase's own gauge
// calls (a range, then values in it) move the gauge through the phase's
// sections; the gauge never goes back.
#pragma once

#include "seam/Display.h"

#include <vector>

namespace yol {

class RunGauge : public DisplayOverlay {
 public:
  // The gauge's range for the whole run.
  static constexpr int kRange = 1000;

  // A part of a phase, as its gauge calls mark it: a range given starts the
  // phase's next section whose range is that one (or any, when range is 0).
  // A section that repeats takes the same range again without moving on
  // (rounds of the chain's tuning, each of at most the section's work).
  struct Section {
    double work = 1;
    int range = 0;
    bool repeats = false;
  };

  // work: the expected work of each phase, in any one unit; the gauge's
  // range becomes kRange at 0.
  explicit RunGauge(std::vector<double> work);

  // The phase begins: the gauge goes to the end of the phases before it.
  // Without sections, the phase's first range spans the whole phase.
  void BeginPhase(int phase, std::vector<Section> sections = {});
  // The phase's next section begins without a range of its own.
  void NextSection();
  // The run has ended: the gauge is full.
  void Done() { ShowDone(start_.back()); }
  // The gauge's value for the fraction (0 to 1) of the run done so far.
  int Shown() const { return shown_; }

  void GaugeRange(int range) override;
  void GaugeValue(int value) override;

 private:
  // Shows done (in the unit of work) unless the gauge shows more already.
  void ShowDone(double done);
  double SectionStart(int section) const;

  std::vector<double> start_;  // the work before each phase; the total last
  int phase_ = -1;
  std::vector<Section> sections_;
  int section_ = -1;
  int range_ = 0;
  int shown_ = 0;
};

}  // namespace yol

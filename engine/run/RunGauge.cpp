/*
 * Maps each phase's own gauge calls onto one run-wide gauge of kRange steps. start_ holds the
 * cumulative work before each phase, and SectionStart splits a phase's share among its sections in
 * proportion to their work. GaugeRange picks the section and GaugeValue moves the gauge within it.
 * ShowDone turns work done into a gauge value and passes it to Next() only when it grows. Calls
 * made before the first valid BeginPhase are ignored, because phase_ is still -1.
 */
#include "engine/run/RunGauge.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace yol {

// Negative or non-finite work counts as 0, so start_ never decreases; for example, work {2, -1, 3}
// gives start_ {0, 2, 2, 5}.
RunGauge::RunGauge(std::vector<double> work) : start_(work.size() + 1, 0.0) {
  for (size_t p = 0; p < work.size(); ++p)
    start_[p + 1] = start_[p] + (std::isfinite(work[p]) ? std::max(work[p], 0.0) : 0.0);
  Next().GaugeRange(kRange);
  Next().GaugeValue(0);
}

void RunGauge::BeginPhase(int phase, std::vector<Section> sections) {
  // phase + 1 must index start_, so phase must be below the number of phases; an out-of-range
  // phase leaves the current state untouched.
  if (phase < 0 || phase + 1 >= static_cast<int>(start_.size())) return;
  phase_ = phase;
  // One default section lets the phase's first range of any value span the whole phase.
  if (sections.empty()) sections.push_back(Section{});
  sections_ = std::move(sections);
  section_ = -1;
  range_ = 0;
  ShowDone(start_[phase]);
}

double RunGauge::SectionStart(int section) const {
  double total = 0, before = 0;
  for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
    total += sections_[s].work;
    if (s < section) before += sections_[s].work;
  }
  const double phaseWork = start_[phase_ + 1] - start_[phase_];
  // The phase's work is shared out by section work; for example, phase work 10 with section work
  // {1, 3} puts section 1 at 2.5 past the phase start and section 2 at its end. Zero total work
  // puts every section at the phase start.
  return start_[phase_] + (total > 0 ? phaseWork * before / total : 0.0);
}

void RunGauge::NextSection() {
  if (phase_ < 0 || section_ + 1 >= static_cast<int>(sections_.size())) return;
  ++section_;
  range_ = 0;
  ShowDone(SectionStart(section_));
}

void RunGauge::GaugeRange(int range) {
  if (phase_ < 0) return;
  const int n = static_cast<int>(sections_.size());
  const bool stays =
      section_ >= 0 && sections_[section_].repeats && sections_[section_].range == range;
  if (!stays) {
    int s = section_ + 1;
    while (s < n && sections_[s].range != 0 && sections_[s].range != range) ++s;
    if (s >= n) return;  // a range past the phase's sections moves nothing
    section_ = s;
    ShowDone(SectionStart(section_));
  }
  range_ = range;
}

void RunGauge::GaugeValue(int value) {
  if (phase_ < 0 || section_ < 0 || range_ <= 0) return;
  const double from = SectionStart(section_), to = SectionStart(section_ + 1);
  // For example, range 200 and value 50 land a quarter of the way from this section's start to the
  // next one's.
  const double fraction = std::clamp(static_cast<double>(value) / range_, 0.0, 1.0);
  ShowDone(from + (to - from) * fraction);
}

void RunGauge::ShowDone(double done) {
  const double total = start_.back();
  // The cast truncates toward zero.
  const int value = total > 0 ? static_cast<int>(std::clamp(done / total, 0.0, 1.0) * kRange) : 0;
  // shown_ only grows, so the gauge never steps back.
  if (value <= shown_) return;
  shown_ = value;
  Next().GaugeValue(value);
}

}  // namespace yol

// The run's gauge over its phases: each phase fills its share of the range
// in proportion to its expected work, its sections in proportion to theirs,
// and the gauge never goes back.
#include "engine/run/RunGauge.h"
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace yol::test {
namespace {

// Fixture that adds Last(), which reads the gauge value from the calls the recorder has collected.
class RunGaugeTest : public CoreTest {
 protected:
  // The gauge's value after the steps (the last value shown; 0 before any).
  int Last() const {
    // -1 stands for no gauge-value call yet; the loop below maps it to 0 with std::max(Last(), 0).
    int last = -1;
    for (const Call& c : recorder.calls)
      if (c.kind == "gauge-value") last = c.ints[0];
    return last;
  }
};

TEST_F(RunGaugeTest, PhasesAndSectionsFillTheirShares) {
  using S = RunGauge::Section;
  // Phase shares follow the work weights. With work {1, 3}, phase 0 spans 0 to k/4 and phase 1
  // spans k/4 to k. So value 5 of range 10 shows k/8, and value 2 of range 4 in phase 1 shows k/4
  // + 3k/8.
  const int k = RunGauge::kRange;
  struct Step {
    std::function<void(RunGauge&)> act;
    int shown;  // the gauge's value after it
  };
  struct Case {
    const char* what;
    std::vector<double> work;
    std::vector<Step> steps;
  } cases[] = {
      {"a phase's range spans the phase",
       {1, 3},
       {{[](RunGauge& g) { g.BeginPhase(0); }, 0},
        {[](RunGauge& g) { g.GaugeRange(10); }, 0},
        {[](RunGauge& g) { g.GaugeValue(5); }, k / 8},
        {[](RunGauge& g) { g.BeginPhase(1); }, k / 4},
        {[](RunGauge& g) { g.GaugeRange(4); }, k / 4},
        {[](RunGauge& g) { g.GaugeValue(2); }, k / 4 + 3 * k / 8},
        {[](RunGauge& g) { g.Done(); }, k}}},
      {"each range starts the next section; the last has none",
       {2, 2},
       {{[](RunGauge& g) {
           // Weights 1, 3 and 4 split phase 1's half (k/2 to k) into k/16, 3k/16 and k/4. Value 1
           // of 5 in the second section gives k/2 + k/16 + 3k/80 = 6k/10. NextSection jumps to k/2
           // + k/4.
           g.BeginPhase(1, {S{1}, S{3}, S{4}});
         },
         k / 2},
        {[](RunGauge& g) { g.GaugeRange(5); }, k / 2},
        {[](RunGauge& g) { g.GaugeValue(5); }, k / 2 + k / 16},
        {[](RunGauge& g) { g.GaugeRange(5); }, k / 2 + k / 16},
        {[](RunGauge& g) { g.GaugeValue(1); }, 6 * k / 10},
        {[](RunGauge& g) { g.NextSection(); }, k / 2 + k / 4},
        {[](RunGauge& g) { g.GaugeRange(5); }, k / 2 + k / 4}}},
      {"tuning rounds stay in their section, the chain moves on",
       {1},
       {{[](RunGauge& g) {
           // Weights 2 and 8 give k/5 and 4k/5. Ranges of 500 repeat inside the tuning section. A
           // range of 2000 moves to the second section, where value 1000 adds 2k/5.
           g.BeginPhase(0, {S{2, 500, true}, S{8, 2000}});
         },
         0},
        {[](RunGauge& g) { g.GaugeRange(500); }, 0},
        {[](RunGauge& g) { g.GaugeValue(500); }, k / 5},
        {[](RunGauge& g) { g.GaugeRange(500); }, k / 5},
        {[](RunGauge& g) { g.GaugeValue(250); }, k / 5},  // never back
        {[](RunGauge& g) { g.GaugeRange(2000); }, k / 5},
        {[](RunGauge& g) { g.GaugeValue(1000); }, k / 5 + 2 * k / 5}}},
      {"an untuned chain goes straight to its own section",
       {1},
       {{[](RunGauge& g) {
           g.BeginPhase(0, {S{2, 500, true}, S{8, 2000}});
         },
         0},
        {[](RunGauge& g) { g.GaugeRange(2000); }, k / 5},
        {[](RunGauge& g) { g.GaugeValue(2000); }, k}}},
      {"a phase of no work moves nothing",
       {1, 0, 1},
       {{[](RunGauge& g) { g.BeginPhase(1); }, k / 2},
        {[](RunGauge& g) { g.GaugeRange(3); }, k / 2},
        {[](RunGauge& g) { g.GaugeValue(3); }, k / 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Clear();
    RunGauge gauge(c.work);
    // Constructing the gauge makes exactly two display calls, and the first sets the range to
    // kRange.
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].kind, "gauge-range");
    EXPECT_EQ(recorder.calls[0].ints[0], k);
    for (size_t s = 0; s < c.steps.size(); ++s) {
      c.steps[s].act(gauge);
      EXPECT_EQ(std::max(Last(), 0), c.steps[s].shown) << "step " << s;
    }
    // Every value shown was more than the one before.
    int before = -1;
    // Strictly greater: a value equal to the last one shown must not be sent again, and none may
    // go back.
    for (const Call& call : recorder.calls)
      if (call.kind == "gauge-value") {
        EXPECT_GT(call.ints[0], before);
        before = call.ints[0];
      }
  }
}

}  // namespace
}  // namespace yol::test

/*
 * Keeps the registered resets in one list and calls each, in registration order, when asked.
 */
#include "seam/ProcessState.h"

#include <vector>

namespace yol {
namespace {
// A function-local static, so namespace-scope registrations in other files find it built whatever
// their start order.
std::vector<StateReset>& Resets() {
  static std::vector<StateReset> resets;
  return resets;
}
}  // namespace

void RegisterStateReset(StateReset reset) { Resets().push_back(reset); }

void ResetProcessState() {
  for (StateReset reset : Resets()) reset();
}

}  // namespace yol

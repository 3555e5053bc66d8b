// Registry of the process-wide states (random stream, normal cache, settings
// record, fit cache, LP-tau state), so that a test fixture can put them all
// back to their start values and test order never changes a result.
#pragma once

namespace yol {

using StateReset = void (*)();

void RegisterStateReset(StateReset reset);
// Calls every registered reset, in registration order.
void ResetProcessState();

// A module registers its reset with a namespace-scope object of this type.
struct StateResetRegistration {
  explicit StateResetRegistration(StateReset reset) { RegisterStateReset(reset); }
};

}  // namespace yol

// The input limit of the data model, which the readers, the settings record,
// the fit cache, the results record and the GUI all keep: a design, a field
// design or a set of prediction points has at most this many inputs, and
// every input-indexed array of the program has this many slots.
#pragma once

namespace yol {

constexpr int kMaxInputs = 30;

}  // namespace yol

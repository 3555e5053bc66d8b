// The project consistency check: whether the settings record describes a
// project that can be analysed. Used by Open, New and Run; silent, each
// caller decides what the user sees.
#pragma once

namespace yol {

// Sets NorvoOptions::OptionsValid and returns it. A thinning interval below 1
// makes a project that uses the chain invalid (it divides the chain length).
bool projectValidityCheck();

}  // namespace yol

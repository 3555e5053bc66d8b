// A clock for the paced yields that moves on a second at every reading:
// every paced yield falls due, as on a machine where each step takes long,
// so that a test sees a yield at every step whatever the machine's speed.
// The process-state reset puts the steady clock back.
#pragma once

#include "engine/services/RunStop.h"

namespace yol::test {

inline void MakeEveryYieldDue() {
  SetYieldClock([now = 0.0]() mutable { return now += 1.0; });
}

}  // namespace yol::test

// Loops over independent items run side by side on the processor's cores.
// Each item must write only its own results, so that nothing computed
// depends on how many threads share the work or in which order they finish.
#pragma once

#include <functional>

namespace yol {

// The threads a loop may take: the processors this process may run on (so
// that a run confined to two cores, as by taskset, takes two).
int Workers();

// body(i) for every i in [0, count), on up to `threads` threads (Workers()
// when 0 or less; never more than count), items handed out in turn. Returns
// when every item is done; an exception from an item is thrown on here once
// all have stopped.
void ParallelFor(int count, const std::function<void(int)>& body, int threads = 0);

}  // namespace yol

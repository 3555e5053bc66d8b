// Loops over independent items run on worker threads while the calling
// thread (the window's) goes on serving: it is called back at once and then
// whenever a wait for the items runs out, so that the windows stay live and
// a Cancel is seen however long the loop takes, on one processor too. The
// items' results are those of ParallelForWorkers: each item writes only its
// own, whatever the threads and however often the caller was served.
#pragma once

#include "engine/services/RunStop.h"

#include <functional>

namespace yol {

// The calling thread's turn while it waits: true when the loop must end.
using ServeCaller = std::function<bool()>;

// body(i, worker) for every i in [0, count) on ThreadsFor(count, threads)
// threads of their own (worker in that range, one worker's items one after
// another), none of them the calling thread, which calls serve at once and
// then after each wait of wait_seconds until every item is done. Once serve
// returns true no further item is started: the items in hand are finished
// (serve is still called while they run) and the result is false. Where no
// thread can be started the items run on the calling thread, serve after
// each. An exception of an item is thrown on here once the others have
// stopped. Without serve it is ParallelForWorkers (and true).
bool ServedParallelFor(int count, const std::function<void(int, int)>& body,
                       const ServeCaller& serve, double wait_seconds = kPacedYieldInterval,
                       int threads = 0);

}  // namespace yol

// A pipeline of numbered items over a pool of workers, with the steps that
// must stay in item order: each item is drawn (as its random deviates, from
// one sequential stream) on one thread, then worked on by whichever worker
// is free, then written on the calling thread, in item order. The items'
// small storage lives in a ring of records a bounded distance ahead of the
// next item to write; a worker takes the next drawn item as soon as it is
// free, so that one slow item holds back no worker.
#pragma once

#include <functional>

namespace yol {

struct PairPipelineSteps {
  // In item order on one thread, once the item's record is free: with one
  // worker on the calling thread, else on a thread of the pipeline's own,
  // so that the draws go on beside the writes (their stream is then used
  // by no other thread until the pipeline returns).
  std::function<void(int item, int record)> draw;
  // On a worker (worker in [0, nworkers)); one worker's items run one after
  // another, so that each worker may keep storage of its own.
  std::function<void(int item, int record, int worker)> work;
  // On the calling thread, in item order, once the item's work is done; its
  // record is free again on return. True when the run must end.
  std::function<bool(int item, int record)> write;
  // On the calling thread after each wait of wait_seconds for the next item
  // to write and each draw there. True when the run must end.
  std::function<bool()> serve;
};

// Draws, works on and writes items 0 .. count-1 on nworkers workers and
// nrecords records (each at least 1, at most count); item k's record is k
// modulo nrecords. Nothing drawn, computed or written depends on nworkers
// or nrecords. Returns false when write or serve asked for the end (the
// items in hand are finished first, the others dropped). An exception of
// the work is thrown on here once the workers have stopped; once it is seen
// no further item is written. Where the system cannot start a thread (the
// user's process limit), the pipeline goes on with the workers it has; with
// none, every step runs on the calling thread, item by item.
bool RunPairPipeline(int count, int nworkers, int nrecords, double wait_seconds,
                     const PairPipelineSteps& steps);

}  // namespace yol

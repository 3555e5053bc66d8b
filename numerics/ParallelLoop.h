// A loop over independent items that may run them side by side, as the
// numerics see it: they hand it the items of a step and know nothing of the
// threads behind it. Each item writes only its own results, so that what is
// computed does not depend on how many threads run the items or in which
// order they finish.
#pragma once

#include <functional>

namespace yol {

class ParallelLoop {
 public:
  virtual ~ParallelLoop() = default;
  // body(i) for every i in [0, count); returns when every item is done.
  virtual void Run(int count, const std::function<void(int)>& body) = 0;
};

}  // namespace yol

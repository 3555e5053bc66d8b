// Owned arrays of the data sets. A table that cannot be allocated ends the
// program with a box naming it: the data sets have no failure result of their
// own, and every caller would index the table at once.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <memory>

namespace yol {

using Doubles = std::unique_ptr<double[]>;
using Ints = std::unique_ptr<int[]>;

// n zeros; what names the table in the fatal box.
Doubles NewDoubles(std::size_t n, const char* what);
Ints NewInts(std::size_t n, const char* what);

}  // namespace yol

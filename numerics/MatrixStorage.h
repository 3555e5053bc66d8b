// Element storage of Matrix and of its decompositions' work arrays.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace yol {
namespace matrix_storage {

using Array = std::unique_ptr<double[]>;

// Null when the memory cannot be had.
inline double* NewDoubles(std::size_t count) { return new (std::nothrow) double[count]; }

// rows x cols elements, 0 for a non-positive dimension.
inline std::size_t Count(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 0;
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

}  // namespace matrix_storage
}  // namespace yol

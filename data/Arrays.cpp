/*
 * Allocates zero-filled tables without throwing, one element even for a size of zero; a failed
 * allocation goes to Fatal naming the table.
 */
#include "data/Arrays.h"

#include "seam/Display.h"

#include <new>

namespace yol {

Doubles NewDoubles(std::size_t n, const char* what) {
  Doubles p(new (std::nothrow) double[n > 0 ? n : 1]());
  if (!p) Fatal(wxString("out of memory: cannot allocate ") + what);
  return p;
}

Ints NewInts(std::size_t n, const char* what) {
  Ints p(new (std::nothrow) int[n > 0 ? n : 1]());
  if (!p) Fatal(wxString("out of memory: cannot allocate ") + what);
  return p;
}

}  // namespace yol

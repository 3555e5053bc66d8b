// A count followed by its noun in the number the count takes: "1 input",
// "2 inputs", "0 inputs".
#pragma once

#include <wx/string.h>

namespace yol {

inline wxString Counted(int n, const char* noun) {
  return wxString::Format(n == 1 ? "%d %s" : "%d %ss", n, noun);
}

}  // namespace yol

/*
 * The first occurrence of a line is passed on and the second records it; the destructor passes
 * each recorded line with its final count, such as "x (3 times)".
 */
#include "engine/results/LogRepeats.h"

namespace yol {

LogRepeats::~LogRepeats() {
  for (const wxString& line : repeated_)
    Next().LogLine(line + wxString::Format(" (%lld times)", counts_[line]));
}

void LogRepeats::LogLine(const wxString& text) {
  long long& count = counts_[text];
  if (++count == 1) {
    Next().LogLine(text);
  } else if (count == 2) {
    repeated_.push_back(text);
  }
}

}  // namespace yol

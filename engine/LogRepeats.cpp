/*
 * Installs itself as the display, passes on each first log line, and reports counted repeats at
 * destruction.
 */
#include "engine/LogRepeats.h"

namespace yol {

LogRepeats::LogRepeats() : next_(Show()) { SetDisplay(this); }

LogRepeats::~LogRepeats() {
  SetDisplay(&next_);
  for (const wxString& line : repeated_)
    next_.LogLine(line + wxString::Format(" (%lld times)", counts_[line]));
}

void LogRepeats::LogLine(const wxString& text) {
  long long& count = counts_[text];
  // Only the second sighting records the line, so each repeated line is reported once.
  if (++count == 1) {
    next_.LogLine(text);
  } else if (count == 2) {
    repeated_.push_back(text);
  }
}

}  // namespace yol

// One message per cause: while an object of this class lives (one phase of
// the analysis run), a log line identical to one already shown in the phase
// is not shown again but counted; when the phase ends, every repeated line is
// shown once more with its count. Every other call goes to the display that
// was in use (DisplayOverlay).
#pragma once

#include "seam/Display.h"

#include <map>
#include <vector>

namespace yol {

class LogRepeats : public DisplayOverlay {
 public:
  ~LogRepeats() override;

  void LogLine(const wxString& text) override;

 private:
  std::map<wxString, long long> counts_;
  std::vector<wxString> repeated_;  // lines seen twice, in the order of their first repeat
};

}  // namespace yol

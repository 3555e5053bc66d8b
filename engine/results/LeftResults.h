// The result files of the project that a run leaves as an earlier run wrote
// them. Each result file that exists when the run starts is noted with its
// identity and modification time; a file that is still that file, unchanged,
// when the run ends holds an earlier run's results. A run that did not write
// all of its result files names them in the log, so that they are not taken
// for its own.
#pragma once

#include <wx/string.h>

#include <sys/types.h>

#include <vector>

namespace yol {

class ResultFilesBefore {
 public:
  // The result files of the project in the settings record, as they stand
  // now (the MH tuning file, a setting the next run reads, is not one of them).
  ResultFilesBefore();

  // The files noted at the start that are still there unchanged, in the
  // order of the project's result files.
  std::vector<wxString> Unchanged() const;

 private:
  struct Noted {
    wxString name;
    dev_t device;
    ino_t inode;
    off_t size;
    long long seconds, nanoseconds;  // modification time
  };
  std::vector<Noted> noted_;
};

// "The run did not write all of its result files; left from an earlier run:
// predictions.out, bias_predictions.out", or nothing when none is left.
void LogLeftResults(const ResultFilesBefore& before);

}  // namespace yol

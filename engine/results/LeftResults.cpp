/*
 * Each regular result file present at construction, apart from the MH tuning file, is recorded by
 * device, inode, size and nanosecond modification time. Unchanged stats each recorded name again
 * and keeps those whose five values all still match. LogLeftResults joins those names into one log
 * line. The object must therefore be built before the run writes anything and asked after.
 */
#include "engine/results/LeftResults.h"

#include "project/ProjectCheck.h"
#include "seam/Display.h"

#include <sys/stat.h>

namespace yol {
namespace {

// Returns false for a name with no file-system form or an empty one, so stat is never called on an
// empty path.
bool StatOf(const wxString& name, struct stat* st) {
  const wxCharBuffer path = name.fn_str();
  return path.data() && *path.data() && ::stat(path.data(), st) == 0;
}

}  // namespace

ResultFilesBefore::ResultFilesBefore() {
  for (const NamedFile& f : ProjectResultFiles()) {
    if (f.role == "MH tuning file") continue;
    bool seen = false;
    // A name the project lists twice is recorded once, so it is reported at most once.
    for (const Noted& n : noted_) seen = seen || n.name == f.name;
    struct stat st;
    // Missing files and non-regular ones such as directories are skipped: a file absent at the
    // start cannot be left from an earlier run.
    if (seen || !StatOf(f.name, &st) || !S_ISREG(st.st_mode)) continue;
    noted_.push_back({f.name, st.st_dev, st.st_ino, st.st_size,
                      static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec)});
  }
}

std::vector<wxString> ResultFilesBefore::Unchanged() const {
  std::vector<wxString> left;
  for (const Noted& n : noted_) {
    // A file written anew is another file (the writers rename a new one into
    // place) or has a later time and usually another size.
    struct stat st;
    // A file deleted during the run fails StatOf and is not listed.
    if (StatOf(n.name, &st) && st.st_dev == n.device && st.st_ino == n.inode &&
        st.st_size == n.size && st.st_mtim.tv_sec == n.seconds &&
        st.st_mtim.tv_nsec == n.nanoseconds)
      left.push_back(n.name);
  }
  return left;
}

void LogLeftResults(const ResultFilesBefore& before) {
  const std::vector<wxString> left = before.Unchanged();
  if (left.empty()) return;
  wxString line = "The run did not write all of its result files; left from an earlier run: ";
  for (size_t i = 0; i < left.size(); ++i) line << (i ? ", " : "") << left[i];
  Show().LogLine(line);
}

}  // namespace yol

// An advisory lock on a folder for as long as the object lives: an exclusive
// flock on the folder itself, so no file is left behind and the system
// releases it when the holder ends, however it ends. Two analyses in one
// folder would mix their result files; the second finds the folder busy.
#pragma once

#include <wx/string.h>

namespace yol {

class FolderLock {
 public:
  explicit FolderLock(const wxString& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Another holder has the folder's lock. A folder that cannot be opened or
  // a file system without locks is not busy: the run's writes report
  // their own failures.
  bool Busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace yol

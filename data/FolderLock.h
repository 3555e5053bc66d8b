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

  // Another holder has the folder's lock.
  bool Busy() const { return busy_; }
  // This object holds the lock. Neither busy nor held: the lock could not be
  // taken (a folder this process may not read, a file system without locks),
  // and nothing keeps another run out of the folder.
  bool Held() const { return fd_ >= 0; }
  // Why the lock could not be taken, as the system says it; empty when held or busy.
  wxString Reason() const;

 private:
  int fd_ = -1;
  bool busy_ = false;
  int error_ = 0;
};

}  // namespace yol

/*
 * Holds an exclusive non-blocking flock on the folder's open descriptor until destruction; when
 * the lock is refused, the descriptor is closed and either busy or the errno is recorded.
 */
#include "data/FolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace yol {

FolderLock::FolderLock(const wxString& folder) {
  const wxCharBuffer name = folder.fn_str();
  if (!name.data()) {
    error_ = ENOENT;
    return;
  }
  fd_ = ::open(name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  // Only EWOULDBLOCK means another holder; any other error goes to Reason.
  busy_ = errno == EWOULDBLOCK;
  if (!busy_) error_ = errno;
  ::close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

wxString FolderLock::Reason() const {
  return error_ ? wxString(std::strerror(error_)) : wxString();
}

}  // namespace yol

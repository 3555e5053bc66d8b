#include "seam/TextWriter.h"

#include <wx/strconv.h>

#include "seam/ProcessState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace yol {
namespace {

long long budget = -1;
bool unnamedAllowed = true;

void ResetWriterState() {
  budget = -1;
  unnamedAllowed = true;
}
StateResetRegistration reg(&ResetWriterState);

// What the write of size bytes may put through under the budget.
bool Spend(size_t size) {
  if (budget < 0) return true;
  if (static_cast<unsigned long long>(budget) < size) {
    budget = 0;
    return false;
  }
  budget -= static_cast<long long>(size);
  return true;
}

// The named temporaries of unfinished writes, in fixed storage that a signal
// handler can read: a slot is claimed (1), filled, then published (2).
constexpr int kSlots = 64;
char slotPath[kSlots][PATH_MAX];
std::atomic<int> slotState[kSlots];

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free = 0;
    if (slotState[i].compare_exchange_strong(free, 1)) {
      std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
      slotState[i].store(2);
      return i;
    }
  }
  return -1;
}

void Unregister(int& slot) {
  if (slot >= 0) slotState[slot].store(0);
  slot = -1;
}

// A suffix of six letters and digits for a temporary's name, from a
// generator of its own (the analysis's random stream is not touched).
std::string Suffix() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long x = (static_cast<unsigned long long>(::getpid()) << 32) ^
                         static_cast<unsigned long long>(std::time(nullptr)) ^
                         (++counter * 0x9E3779B97F4A7C15ULL);
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, 'x');
  for (char& c : s) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 29;
    c = letters[x % 62];
  }
  return s;
}

// A regular file this process must not replace: nobody may write it, or
// this process may not.
bool IsReadOnly(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

// The permissions a replacement gets: those of the file it replaces, or the
// default ones under the user's umask for a new file.
mode_t ReplacementMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WriteTarget ResolveWriteTarget(const std::string& name) {
  WriteTarget t;
  t.path = name;
  for (int hops = 0;; ++hops) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(t.path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return t;  // not a link: the file itself, or none yet
    if (hops == 40) {
      t.error = ELOOP;
      return t;
    }
    buf[n] = '\0';
    std::string next(buf);
    t.via = true;
    if (next.empty()) {
      t.error = ENOENT;
      return t;
    }
    if (next[0] != '/') {
      const size_t slash = t.path.rfind('/');
      if (slash != std::string::npos) next = t.path.substr(0, slash + 1) + next;
    }
    t.path = next;
  }
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (slotState[i].load() == 2) ::unlink(slotPath[i]);
}

void SetUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

void SetWriteBudget(long long bytes) { budget = bytes; }

TextWriter::TextWriter(const wxString& path, Mode mode) : path_(path) {
  // A name that cannot be converted to the file system's encoding cannot be opened.
  const wxCharBuffer name = path.fn_str();
  if (!name.data() || !*name.data()) {
    Fail(ENOENT);
    return;
  }
  target_ = name.data();
  if (mode == Mode::Replace) {
    const WriteTarget t = ResolveWriteTarget(target_);
    if (t.error) {
      Fail(t.error);
      return;
    }
    target_ = t.path;
  }
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    // Only a regular file can be replaced by renaming; anything else (a
    // device, a pipe) is written in place, and a folder fails to open.
    if (!S_ISREG(st.st_mode)) {
      if (mode == Mode::Replace) mode = Mode::Create;
    } else if (IsReadOnly(target_, st)) {
      readOnly_ = true;
      Fail(EACCES);
      return;
    }
  }
  if (mode != Mode::Replace) {
    file_ = std::fopen(target_.c_str(), mode == Mode::Append ? "a" : "w");
    if (!file_) Fail(errno);
    return;
  }
  int fd = -1;
#ifdef O_TMPFILE
  if (unnamedAllowed) {
    fd = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    unnamed_ = fd >= 0;
  }
#endif
  if (fd < 0) {
    // A file system without unnamed files: a named temporary, registered so
    // that an end by a signal removes it.
    std::string pattern = target_ + ".XXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      Fail(errno);
      return;
    }
    temp_ = pattern;
    slot_ = Register(temp_);
  }
  if (::fchmod(fd, ReplacementMode(target_)) != 0) Fail(errno);
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    Fail(errno);
    ::close(fd);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    Unregister(slot_);
    temp_.clear();
    unnamed_ = false;
  }
}

// A Replace write that was not closed is incomplete: the earlier file stays.
TextWriter::~TextWriter() {
  if ((unnamed_ || !temp_.empty()) && !closed_) Abandon();
  Close();
}

void TextWriter::Fail(int error) {
  if (!failed_) error_ = error;
  failed_ = true;
}

void TextWriter::Put(const std::string& text) { Put(text.data(), text.size()); }

void TextWriter::Put(const char* bytes, size_t size) {
  if (!file_ || failed_ || size == 0) return;
  if (!Spend(size)) {
    Fail(ENOSPC);
    return;
  }
  if (std::fwrite(bytes, 1, size, file_) != size) Fail(errno);
}

void TextWriter::PutLine(const wxString& text) {
  const wxCharBuffer bytes = text.mb_str(wxCSConv(wxFONTENCODING_ISO8859_1));
  Put(std::string(bytes.data() ? bytes.data() : "") + "\n");
}

bool TextWriter::Flush() {
  if (!file_ || failed_) return false;
  if (std::fflush(file_) != 0) Fail(errno);
  return !failed_;
}

// Gives the unnamed temporary a name beside the file, for the rename. Where
// the system cannot link an open file, its bytes are copied into a named one.
bool TextWriter::NameTemporary() {
  const int fd = fileno(file_);
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target_ + "." + Suffix();
    int done = ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (done != 0 && errno != EEXIST)
      done = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (done == 0) {
      temp_ = name;
      slot_ = Register(temp_);
      return true;
    }
    if (errno != EEXIST) break;
  }
  std::string pattern = target_ + ".XXXXXX";
  const int copy = ::mkstemp(pattern.data());
  if (copy < 0) {
    Fail(errno);
    return false;
  }
  temp_ = pattern;
  slot_ = Register(temp_);
  if (::fchmod(copy, ReplacementMode(target_)) != 0) Fail(errno);
  char buf[65536];
  for (off_t at = 0; !failed_;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) Fail(errno);
    if (n <= 0) break;
    for (ssize_t put = 0; put < n && !failed_;) {
      const ssize_t w = ::write(copy, buf + put, static_cast<size_t>(n - put));
      if (w < 0) {
        Fail(errno);
      } else {
        put += w;
      }
    }
    at += n;
  }
  if (!failed_ && ::fsync(copy) != 0) Fail(errno);
  if (::close(copy) != 0) Fail(errno);
  return !failed_;
}

bool TextWriter::Close() {
  if (closed_) return !failed_;
  closed_ = true;
  if (!file_) {
    failed_ = true;
    return false;
  }
  const bool replace = unnamed_ || !temp_.empty();
  if (std::fflush(file_) != 0) Fail(errno);
  if (std::ferror(file_)) Fail(EIO);
  if (replace && !failed_ && ::fsync(fileno(file_)) != 0) Fail(errno);
  // The unnamed temporary is named and renamed onto the file at once, the
  // stream still open, so that the name lives for two calls only.
  const bool named = unnamed_ && !failed_ && NameTemporary();
  if (named && std::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  unnamed_ = false;
  if (!temp_.empty()) {
    if (!named && !failed_ && std::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (failed_) ::unlink(temp_.c_str());
    Unregister(slot_);
    temp_.clear();
  }
  return !failed_;
}

void TextWriter::Abandon() {
  if (unnamed_ || !temp_.empty()) Fail(ECANCELED);
  Close();
}

wxString TextWriter::Reason() const {
  if (readOnly_) return "it is read-only";
  return error_ ? wxString(std::strerror(error_)) : wxString();
}

}  // namespace yol

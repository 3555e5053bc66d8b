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

// The test seams below stand for properties of the file system (a full
// disk, one without unnamed files, the moments of a temporary's life), which
// every writer of the process shares as it shares the file system: a test
// reaches through them the writers deep inside a run, which no argument
// could. Each is put back by the process-state reset.
long long budget = -1;
bool unnamedAllowed = true;
void (*stepHook)(const char*) = nullptr;

void ResetWriterState() {
  budget = -1;
  unnamedAllowed = true;
  stepHook = nullptr;
}

// Tells the test seam that the system call step of a temporary's life has
// just returned; the error number is kept for the caller.
void Step(const char* step) {
  if (!stepHook) return;
  const int error = errno;
  stepHook(step);
  errno = error;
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
// Process-wide because the handler (RemoveTemporaries) has no other way to
// find them.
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
// generator of its own (the analysis's random stream is not touched). Its
// counter is the process's, so that writers on different threads draw
// different names.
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

// A name for a temporary beside target that no file has yet, registered:
// the name is known to the signal handler before the call that makes the
// file, so that a signal at any moment of the temporary's life finds it.
// The check that the name is free keeps the handler from taking away a file
// that was there before.
bool ClaimName(const std::string& target, std::string& name, int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + "." + Suffix();
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) continue;  // taken
    if (errno != ENOENT) return false;              // the folder cannot be reached (errno)
    slot = Register(name);
    return true;
  }
  errno = EEXIST;
  return false;
}

// A new named temporary beside target, open for reading and writing;
// registered before it exists. -1 (errno set) when none can be made.
int CreateNamed(const std::string& target, std::string& name, int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!ClaimName(target, name, slot)) return -1;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    Step("create");
    if (fd >= 0) return fd;
    const int error = errno;
    Unregister(slot);
    name.clear();
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// What a file that is not a regular one is, for the reason a write into it
// is refused; nullptr for a regular file, a folder (whose open fails by
// itself) and a device, which is written in place.
const char* RefusedKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return nullptr;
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

wxString OpenFailedBox(const wxString& path, const wxString& reason) {
  wxString box = "cannot open file " + path;
  if (!reason.empty()) box << ": " << reason;
  return box;
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (slotState[i].load() == 2) ::unlink(slotPath[i]);
}

void SetUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

void SetWriteBudget(long long bytes) { budget = bytes; }

void SetTemporaryStepHook(void (*hook)(const char* step)) { stepHook = hook; }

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
    // Only a regular file can be replaced by renaming; a device is written
    // in place, a folder fails to open, and a FIFO or a socket is refused
    // (a write into one would wait for a reader that may never come).
    if (const char* kind = RefusedKind(st.st_mode)) {
      refusal_ = kind;
      Fail(EINVAL);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      if (mode == Mode::Replace) mode = Mode::Create;
    } else if (IsReadOnly(target_, st)) {
      readOnly_ = true;
      Fail(EACCES);
      return;
    }
  }
  if (mode != Mode::Replace) {
    OpenInPlace(mode);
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
    fd = CreateNamed(target_, temp_, slot_);
    if (fd < 0) {
      Fail(errno);
      return;
    }
  }
  if (::fchmod(fd, ReplacementMode(target_)) != 0) Fail(errno);
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    Fail(errno);
    ::close(fd);
    if (!temp_.empty()) {
      ::unlink(temp_.c_str());
      Step("unlink");
    }
    Unregister(slot_);
    temp_.clear();
    unnamed_ = false;
  }
}

// Opened without waiting (a FIFO that appeared since the check would
// otherwise block the open until a reader comes), then checked again on
// what was opened.
void TextWriter::OpenInPlace(Mode mode) {
  const int flags =
      O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  const int fd = ::open(target_.c_str(), flags, 0666);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader.
    if (errno == ENXIO) refusal_ = RefusedKind(S_IFIFO);
    Fail(errno);
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Fail(errno);
    ::close(fd);
    return;
  }
  if (const char* kind = RefusedKind(st.st_mode)) {
    refusal_ = kind;
    Fail(EINVAL);
    ::close(fd);
    return;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    Fail(errno);
    ::close(fd);
    return;
  }
  file_ = ::fdopen(fd, mode == Mode::Append ? "a" : "w");
  if (!file_) {
    Fail(errno);
    ::close(fd);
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

bool TextWriter::Sync() {
  if (!Flush()) return false;
  if ((unnamed_ || !temp_.empty()) && ::fsync(fileno(file_)) != 0) Fail(errno);
  return !failed_;
}

// Gives the unnamed temporary a name beside the file, for the rename. Where
// the system cannot link an open file, its bytes are copied into a named one.
// Either name is registered before it exists.
bool TextWriter::NameTemporary() {
  const int fd = fileno(file_);
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!ClaimName(target_, temp_, slot_)) break;
    int done = ::linkat(AT_FDCWD, self, AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW);
    if (done != 0 && errno != EEXIST)
      done = ::linkat(fd, "", AT_FDCWD, temp_.c_str(), AT_EMPTY_PATH);
    Step("link");
    if (done == 0) return true;
    const int error = errno;
    Unregister(slot_);
    temp_.clear();
    if (error != EEXIST) break;
  }
  const int copy = CreateNamed(target_, temp_, slot_);
  if (copy < 0) {
    Fail(errno);
    return false;
  }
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
  // A name stays registered until after the call that takes it away.
  const bool named = unnamed_ && !failed_ && NameTemporary();
  if (named) Rename();
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  unnamed_ = false;
  if (!temp_.empty()) {
    if (!named && !failed_) Rename();
    if (failed_) {
      ::unlink(temp_.c_str());
      Step("unlink");
    }
    Unregister(slot_);
    temp_.clear();
  }
  return !failed_;
}

void TextWriter::Rename() {
  const int done = std::rename(temp_.c_str(), target_.c_str());
  Step("rename");
  if (done != 0) Fail(errno);
}

void TextWriter::Abandon() {
  if (unnamed_ || !temp_.empty()) Fail(ECANCELED);
  Close();
}

wxString TextWriter::Reason() const {
  if (readOnly_) return "it is read-only";
  if (refusal_) return refusal_;
  return error_ ? wxString(std::strerror(error_)) : wxString();
}

}  // namespace yol

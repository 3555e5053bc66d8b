#include "seam/TextWriter.h"

#include <wx/strconv.h>

#include "seam/ProcessState.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace yol {
namespace {

long long budget = -1;

void ResetBudget() { budget = -1; }
StateResetRegistration reg(&ResetBudget);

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

// The file a name stands for: a symbolic link is followed to the file it
// names (which need not exist yet), so that replacing it keeps the link.
std::string Resolved(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < 40; ++depth) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return path;
    buf[n] = '\0';
    std::string next(buf);
    if (next.empty() || next[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  return path;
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

}  // namespace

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
    target_ = Resolved(target_);
    // Only a regular file can be replaced by renaming; anything else (a
    // device, a pipe) is written in place, and a folder fails to open.
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) mode = Mode::Create;
  }
  if (mode != Mode::Replace) {
    file_ = std::fopen(target_.c_str(), mode == Mode::Append ? "a" : "w");
    if (!file_) Fail(errno);
    return;
  }
  std::string pattern = target_ + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    Fail(errno);
    return;
  }
  temp_ = pattern;
  if (::fchmod(fd, ReplacementMode(target_)) != 0) Fail(errno);
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    Fail(errno);
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

// A Replace write that was not closed is incomplete: the earlier file stays.
TextWriter::~TextWriter() {
  if (!temp_.empty() && !closed_) Abandon();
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

bool TextWriter::Close() {
  if (closed_) return !failed_;
  closed_ = true;
  if (!file_) {
    failed_ = true;
    return false;
  }
  if (std::fflush(file_) != 0) Fail(errno);
  if (std::ferror(file_)) Fail(EIO);
  if (!temp_.empty() && !failed_ && ::fsync(fileno(file_)) != 0) Fail(errno);
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  if (!temp_.empty()) {
    if (!failed_ && std::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (failed_) ::unlink(temp_.c_str());
    temp_.clear();
  }
  return !failed_;
}

void TextWriter::Abandon() {
  if (!temp_.empty()) Fail(ECANCELED);
  Close();
}

wxString TextWriter::Reason() const {
  return error_ ? wxString(std::strerror(error_)) : wxString();
}

}  // namespace yol

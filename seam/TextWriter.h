// A text file written through a C stream, each write checked. Three ways:
// Replace (the usual one) writes a temporary file in the same folder, then
// flushes, closes and renames it over the file, so a failure or a killed
// process never destroys or cuts short the earlier file (a symbolic link is
// written through, to the file it names; a target that is not a regular
// file, such as a device, is written in place, and a FIFO or a socket is
// refused without waiting for a reader); Create truncates (or
// creates) the file and writes into it; Append adds to its end.
// Close reports whether every byte reached the file.
//
// The temporary has no name where the file system allows (it is given one
// only for the moment of the rename), so that a process killed outright
// leaves nothing behind; a named one is registered, and RemoveTemporaries
// takes it away when the process is ended by a signal or a fatal end. A
// regular file that is read-only (no write permission for anyone, or none
// for this process) is not replaced: the writer fails with the reason "it is
// read-only".
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <string>

namespace yol {

class TextWriter {
 public:
  enum class Mode { Create, Append, Replace };

  explicit TextWriter(const wxString& path, Mode mode = Mode::Replace);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  void Put(const std::string& text);
  // One line of text in ISO-8859-1, the encoding the data files are read in.
  void PutLine(const wxString& text);
  void Put(const char* bytes, size_t size);
  // Pushes what was put so far to the system; false after any failure. The
  // file stays open (a Replace write keeps its temporary).
  bool Flush();
  // Flush, then for a Replace write the system's sync of the temporary to
  // the disk, which Close would otherwise wait for: Close then finds
  // nothing left to sync. False after any failure; the file stays open. It
  // may be called on another thread than the writer's other calls, never
  // beside one of them.
  bool Sync();
  // Closes the file (and, for Replace, renames it into place); false when
  // the open, a write, the flush, the close or the rename failed. Later
  // calls return the same result.
  bool Close();
  // Discards a Replace write (the earlier file stays) or closes the file.
  void Abandon();

  const wxString& Path() const { return path_; }
  // The system's reason for the first failure ("No space left on device").
  wxString Reason() const;
  // The file was not opened because it is read-only.
  bool ReadOnly() const { return readOnly_; }

 private:
  void Fail(int error);
  void OpenInPlace(Mode mode);
  bool NameTemporary();
  void Rename();

  wxString path_;
  std::string target_;    // the file itself, in the file system's encoding
  std::string temp_;      // the named temporary file of a Replace write
  bool unnamed_ = false;  // a Replace write into a temporary without a name
  int slot_ = -1;         // the temporary's place among the registered ones
  std::FILE* file_ = nullptr;
  bool closed_ = false;
  bool failed_ = false;
  bool readOnly_ = false;
  const char* refusal_ = nullptr;  // why a file that is not regular is not written
  int error_ = 0;
};

// The file a write to name lands in: each symbolic link is followed to the
// file it names, also when that file does not exist yet (a link's relative
// target is taken from the link's folder). error is ELOOP for a chain of more
// than 40 links, which the system does not follow either; via: the name was
// a link.
struct WriteTarget {
  std::string path;
  bool via = false;
  int error = 0;
};
WriteTarget ResolveWriteTarget(const std::string& name);

// The box about a file that could not be opened for writing: "cannot open
// file " and the path, then ": " and the reason when there is one.
wxString OpenFailedBox(const wxString& path, const wxString& reason);

// Removes every named temporary of an unfinished Replace write. Safe in a
// signal handler.
void RemoveTemporaries();

// Test seam: false makes every Replace write use a named temporary, as on a
// file system without unnamed files; true (the start value, put back by the
// process-state reset) uses unnamed ones where the system allows.
void SetUnnamedTemporaries(bool allowed);

// Test seam standing for a full disk: after bytes more bytes, every write of
// every TextWriter fails with "No space left on device". Negative: no limit
// (the start value, put back by the process-state reset).
void SetWriteBudget(long long bytes);

// Test seam: hook is called with "create", "link", "rename" or "unlink" as
// each system call that makes, names, renames or removes a temporary file
// returns, so that a test can end the process at that moment. None (the
// start value, put back by the process-state reset) calls nothing.
void SetTemporaryStepHook(void (*hook)(const char* step));

}  // namespace yol

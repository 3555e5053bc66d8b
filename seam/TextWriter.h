// A text file written through a C stream, each write checked. Three ways:
// Replace (the usual one) writes a temporary file in the same folder, then
// flushes, closes and renames it over the file, so a failure or a killed
// process never destroys or cuts short the earlier file (a symbolic link is
// written through, to the file it names; a target that is not a regular
// file, such as a device, is written in place); Create truncates (or
// creates) the file and writes into it; Append adds to its end.
// Close reports whether every byte reached the file.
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
  // Closes the file (and, for Replace, renames it into place); false when
  // the open, a write, the flush, the close or the rename failed. Later
  // calls return the same result.
  bool Close();
  // Discards a Replace write (the earlier file stays) or closes the file.
  void Abandon();

  const wxString& Path() const { return path_; }
  // The system's reason for the first failure ("No space left on device").
  wxString Reason() const;

 private:
  void Fail(int error);

  wxString path_;
  std::string target_;  // the file itself, in the file system's encoding
  std::string temp_;    // the temporary file of a Replace write
  std::FILE* file_ = nullptr;
  bool closed_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// Test seam standing for a full disk: after bytes more bytes, every write of
// every TextWriter fails with "No space left on device". Negative: no limit
// (the start value, put back by the process-state reset).
void SetWriteBudget(long long bytes);

}  // namespace yol

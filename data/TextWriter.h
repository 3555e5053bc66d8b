// A text file written through a C stream opened in text mode, so each line
// end is the platform's; Close reports whether every byte reached the file.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <string>

namespace yol {

class TextWriter {
 public:
  explicit TextWriter(const wxString& path);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  void Put(const std::string& text);
  // One line of text in ISO-8859-1, the encoding the data files are read in.
  void PutLine(const wxString& text);
  // Closes the file; false when a write or the close failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace yol

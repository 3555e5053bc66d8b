#include "data/TextWriter.h"

#include <wx/strconv.h>

namespace yol {

TextWriter::TextWriter(const wxString& path) {
  // A name that cannot be converted to the file system's encoding cannot be opened.
  const wxCharBuffer name = path.fn_str();
  if (name.data() && *name.data()) file_ = std::fopen(name.data(), "w");
}

TextWriter::~TextWriter() { Close(); }

void TextWriter::Put(const std::string& text) {
  if (file_ && std::fputs(text.c_str(), file_) < 0) failed_ = true;
}

void TextWriter::PutLine(const wxString& text) {
  const wxCharBuffer bytes = text.mb_str(wxCSConv(wxFONTENCODING_ISO8859_1));
  Put(std::string(bytes.data() ? bytes.data() : "") + "\n");
}

bool TextWriter::Close() {
  if (!file_) return !failed_;
  if (std::ferror(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace yol

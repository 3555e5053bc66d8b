/*
 * Add joins the lines with newlines into one string and flushes once the count reaches per_batch_;
 * the destructor flushes the remainder.
 */
#include "engine/results/LogBatch.h"

#include "seam/Display.h"

#include <cstdarg>
#include <cstdio>

namespace yol {

// A count below 1 becomes 1, so every Add flushes at once.
LogBatch::LogBatch(int lines_per_batch) : per_batch_(lines_per_batch < 1 ? 1 : lines_per_batch) {}

LogBatch::~LogBatch() { Flush(); }

void LogBatch::Add(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  // A longer line is cut to 511 bytes.
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (lines_ > 0) text_ += '\n';
  text_ += buf;
  if (++lines_ >= per_batch_) Flush();
}

void LogBatch::Flush() {
  if (lines_ == 0) return;
  Show().LogLine(wxString::FromUTF8(text_.data(), text_.size()));
  text_.clear();
  lines_ = 0;
}

}  // namespace yol

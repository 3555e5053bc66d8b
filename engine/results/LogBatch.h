// Collects log lines and hands them to the log pane in batches, so that a
// computation that logs one line per element (hundreds of thousands of lines)
// costs one display call per batch instead of one per line. The lines keep
// their order; the last partial batch goes out when the object is destroyed.
#pragma once

#include <string>

namespace yol {

class LogBatch {
 public:
  explicit LogBatch(int lines_per_batch = 2048);
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

  // Appends one line formatted as by printf.
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Shows the lines collected so far as one text, one line each.
  void Flush();

 private:
  std::string text_;
  int lines_ = 0;
  int per_batch_;
};

}  // namespace yol

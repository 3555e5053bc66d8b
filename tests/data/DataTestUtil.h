// Helpers of the data-set tests: file texts built from rows, and the boxes
// and log lines of the recorder in order.
#pragma once

#include "tests/support/Recorder.h"

#include <string>
#include <vector>

namespace yol::test {

// count copies of row, each ended by "\n".
inline std::string Rows(int count, const std::string& row) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row + "\n";
  return text;
}

// count values "1 2 3 ..." separated by blanks.
inline std::string Values(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(i + 1);
  return text;
}

// count names "a1 a2 ..." separated by blanks.
inline std::string Names(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " a" : "a") + std::to_string(i + 1);
  return text;
}

// The boxes and log lines in the order shown, each prefixed "box: " or "log: ".
inline std::vector<std::string> Messages(const Recorder& recorder) {
  std::vector<std::string> out;
  for (const Call& c : recorder.calls)
    if (c.kind == "box" || c.kind == "log") out.push_back(c.kind + ": " + c.text);
  return out;
}

}  // namespace yol::test

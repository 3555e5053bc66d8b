// Written text split into lines, and a line into its numbers, for the
// engine's file tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace yol::test {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

inline std::vector<double> Numbers(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

}  // namespace yol::test

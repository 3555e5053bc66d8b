// Helpers of the matrix tests: matrices from lists of values and from the
// fixtures computed by numpy, element-wise comparison, irregular values.
#pragma once

#include "numerics/Matrix.h"

#include "tests/support/CoreTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yol::test {

// A matrix filled from a row-major list of values.
inline std::unique_ptr<Matrix> Make(int rows, int cols, const std::vector<double>& values) {
  bool failed = false;
  auto m = std::make_unique<Matrix>(rows, cols, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(rows) * cols);
  for (std::size_t i = 0; i < values.size(); ++i) m->elements[i] = values[i];
  return m;
}

inline std::vector<double> Values(const Matrix& m) {
  return std::vector<double>(m.elements.get(), m.elements.get() + m.rows * m.cols);
}

// Matrices computed by numpy (tests/data/files/make_matrix_fixtures.py).
struct MatrixFixture {
  int rows = 0, cols = 0;
  std::vector<double> values;
};

inline const std::map<std::string, MatrixFixture>& Fixtures() {
  // Built once, on the first call, and shared by every later call; if the file cannot be opened
  // the map stays empty.
  static const std::map<std::string, MatrixFixture> fixtures = [] {
    std::map<std::string, MatrixFixture> all;
    std::ifstream in(TestDataDir() + "/matrix_fixtures.txt");
    std::string name;
    MatrixFixture f;
    // Each entry is a name, rows and cols, then rows*cols values in row-major order; reading stops
    // at the end or at the first token that does not parse.
    while (in >> name >> f.rows >> f.cols) {
      // The one record is reused across entries, so its value list is resized for each.
      f.values.resize(static_cast<std::size_t>(f.rows) * f.cols);
      for (double& v : f.values) in >> v;
      // A repeated name replaces the earlier entry.
      all[name] = f;
    }
    return all;
  }();
  return fixtures;
}

inline std::unique_ptr<Matrix> FromFixture(const std::string& name) {
  auto it = Fixtures().find(name);
  // An unknown name fails the test but yields an empty 0 x 0 matrix, so the caller can go on.
  EXPECT_NE(it, Fixtures().end()) << name;
  if (it == Fixtures().end()) return Make(0, 0, {});
  return Make(it->second.rows, it->second.cols, it->second.values);
}

// at() throws for an unknown name or an entry with no values.
inline double Scalar(const std::string& name) { return Fixtures().at(name).values.at(0); }

inline void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                       double tol) {
  // ASSERT returns from this helper only; the calling test keeps running.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tol) << "element " << i;
}

// Deterministic irregular values in (-2, 2).
inline std::vector<double> Irregular(int count, double seed) {
  std::vector<double> v(count);
  // For example, seed 1 and i = 0 give 2 sin(1), about 1.683.
  for (int i = 0; i < count; ++i) v[i] = 2.0 * std::sin(seed * (i + 1) + 0.3 * i * i);
  return v;
}

}  // namespace yol::test
